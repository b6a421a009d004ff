#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "queues/queue_record.h"

// The job-queue reading of a queue record: one layout sent to print (or printed, archived,
// trashed). Same file rules as every queue record.
namespace vellora::queues {

enum class JobState : uint8_t {
  kNone = 0,       // stored without intent to print
  kPlay = 1,       // printed when its turn comes
  kPause = 2,      // held, and holds every entry below it
  kSkip = 3,       // passed over without holding the entries below
  kStopped = 4,    // stopped by the operator after printing had started
  kCompleted = 7,  // printed to the end
  kAborted = 8,    // aborted by the operator or the printer
};

// Byte-exact overlay of a QueueRecord (40960 bytes, little-endian).
struct JobEntry {
  char key[24];              // base name of the layout file, NUL-terminated
  uint8_t thumbnail[40000];  // 100 x 100, B G R x per pixel
  int32_t time;              // added to its list; Printed: start of printing (0: never)
  int32_t end_time;          // Printed: end of printing
  char layout_name[128];
  uint8_t zero1[128];
  char profile[128];  // empty: "<Undefined profile>"
  uint8_t state;      // JobState
  uint8_t zero2;
  int16_t copies;  // requested; Printed: the total at the end
  float width_mm;
  float length_mm;
  int16_t copies_done;  // Printed entries
  uint8_t zero3[114];
  uint8_t print_mode[52];  // byte 0 letter, from byte 1 the name, byte 47 direction
  float size_mb;           // 0 for job records
  uint8_t invalid;         // 1: images of the layout missing at load
  uint8_t reserved[335];
  uint64_t live_link;    // unused by job records
  int16_t swipe_offset;  // run time only
  uint8_t buttons[4];    // run time only
  uint8_t dimmed;        // run time only
  uint8_t selected;      // run time only
  uint8_t reserved_end[8];
};
static_assert(sizeof(JobEntry) == kRecordSize);
static_assert(offsetof(JobEntry, time) == kTimeOffset);
static_assert(offsetof(JobEntry, end_time) == kEndTimeOffset);
static_assert(offsetof(JobEntry, layout_name) == 40032);
static_assert(offsetof(JobEntry, profile) == 40288);
static_assert(offsetof(JobEntry, state) == kStateOffset);
static_assert(offsetof(JobEntry, copies) == 40418);
static_assert(offsetof(JobEntry, width_mm) == 40420);
static_assert(offsetof(JobEntry, length_mm) == 40424);
static_assert(offsetof(JobEntry, copies_done) == 40428);
static_assert(offsetof(JobEntry, print_mode) == kPrintModeOffset);
static_assert(offsetof(JobEntry, size_mb) == kSizeMbOffset);
static_assert(offsetof(JobEntry, invalid) == kInvalidOffset);
static_assert(offsetof(JobEntry, live_link) == kLiveLinkOffset);
static_assert(offsetof(JobEntry, swipe_offset) == kSwipeOffset);
static_assert(offsetof(JobEntry, buttons) == kButtonsOffset);
static_assert(offsetof(JobEntry, selected) == kSelectedOffset);

// Byte 47 of the print mode: the direction the layout prints in.
inline constexpr size_t kPrintModeDirectionByte = 47;

inline JobEntry JobEntryFromRecord(const QueueRecord& record) {
  JobEntry entry;
  std::memcpy(&entry, record.bytes, sizeof(entry));
  return entry;
}

inline QueueRecord JobEntryToRecord(const JobEntry& entry) {
  QueueRecord record;
  std::memcpy(record.bytes, &entry, sizeof(entry));
  return record;
}

}  // namespace vellora::queues
