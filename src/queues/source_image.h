#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "queues/queue_record.h"
#include "storage/job_format.h"

// The source-queue reading of a queue record: one image received from a RIP.
namespace vellora::queues {

enum class PrintDirection : uint8_t { kUni = 0, kBidi = 1, kSmartBidi = 2 };

// Byte-exact overlay of a QueueRecord (40960 bytes, little-endian). Copied to and from records
// with ToRecord/FromRecord; never aliased.
struct SourceImage {
  char key[24];               // base name of the image's files, NUL-terminated
  uint8_t thumbnail[40000];   // 100 x 100, B G R x per pixel, rows from the top
  int32_t time;               // seconds since 1970: created, or appended to its list
  int32_t end_time;           // unused by source records
  storage::JobHeader header;  // verbatim copy of the image's job header
  uint8_t print_mode[52];     // the print mode the image was ripped for
  float size_mb;              // all stored files of the image, MB
  uint8_t invalid;            // 1: files found incomplete at load
  uint8_t reserved[335];
  uint64_t live_link;    // run time only: id of the live reception (receiving list)
  int16_t swipe_offset;  // run time only
  uint8_t buttons[4];    // run time only: action codes, far left .. far right
  uint8_t dimmed;        // run time only
  uint8_t selected;      // run time only
  uint8_t reserved_end[8];
};
static_assert(sizeof(SourceImage) == kRecordSize);
static_assert(offsetof(SourceImage, key) == kKeyOffset);
static_assert(offsetof(SourceImage, thumbnail) == kThumbnailOffset);
static_assert(offsetof(SourceImage, time) == kTimeOffset);
static_assert(offsetof(SourceImage, end_time) == kEndTimeOffset);
static_assert(offsetof(SourceImage, header) == 40032);
static_assert(offsetof(SourceImage, header) + offsetof(storage::JobHeader, profile) == 40160);
static_assert(offsetof(SourceImage, header) + offsetof(storage::JobHeader, width) == 40416);
static_assert(offsetof(SourceImage, header) + offsetof(storage::JobHeader, height) == 40420);
static_assert(offsetof(SourceImage, header) + offsetof(storage::JobHeader, resolution_x) == 40428);
static_assert(offsetof(SourceImage, header) + offsetof(storage::JobHeader, resolution_y) == 40430);
static_assert(offsetof(SourceImage, header) + offsetof(storage::JobHeader, print_mode_byte1) ==
              40434);
static_assert(offsetof(SourceImage, header) + offsetof(storage::JobHeader, levels) == 40437);
static_assert(offsetof(SourceImage, header) + offsetof(storage::JobHeader, copies) == 40440);
static_assert(offsetof(SourceImage, print_mode) == kPrintModeOffset);
static_assert(offsetof(SourceImage, size_mb) == kSizeMbOffset);
static_assert(offsetof(SourceImage, invalid) == kInvalidOffset);
static_assert(offsetof(SourceImage, live_link) == kLiveLinkOffset);
static_assert(offsetof(SourceImage, swipe_offset) == kSwipeOffset);
static_assert(offsetof(SourceImage, buttons) == kButtonsOffset);
static_assert(offsetof(SourceImage, dimmed) == kDimmedOffset);
static_assert(offsetof(SourceImage, selected) == kSelectedOffset);
static_assert(offsetof(SourceImage, reserved_end) == kRunTimeEnd);

// Byte 48 of the print mode copy: the drop-size mask.
inline constexpr size_t kPrintModeDropMaskByte = 48;

SourceImage FromRecord(const QueueRecord& record);
QueueRecord ToRecord(const SourceImage& image);

// Display texts of the header fields; empty fields give the operator's placeholder keys.
std::string JobNameText(const SourceImage& image);      // "<Unknown job name>" when empty
std::string ProfileNameText(const SourceImage& image);  // "<Undefined profile>" when empty
// "Uni", "Bidi" or "SmartBidi"; an unknown byte reads as "Uni".
const char* DirectionText(uint8_t direction);

// The mode letter and drop-size mask as the entry is drawn: a level that is not 0 adds its bit
// to the mask (bits are only ever added), and a mode whose name's second character is "s" gets a
// lower-case letter. Changes the print mode copy of `image`.
void MarkDropSizes(SourceImage& image);

// A fresh record of a received image: zero-filled, `key`, the header and print mode copied, time
// set, thumbnail drawn from the RIP's preview (`preview` holds R, G, B bytes per pixel, rows from
// the top, of the header's preview size; shorter data leaves the rest black).
SourceImage NewSourceImage(std::string_view key, const storage::JobHeader& header,
                           const uint8_t (&print_mode)[52], std::string_view preview, int64_t now);

// Draws a w x h R,G,B preview scaled by max(w, h) / 100, centred in a black 100 x 100 bitmap
// of B, G, R, x pixels.
void DrawThumbnail(int width, int height, std::string_view rgb, uint8_t (&thumbnail)[40000]);

}  // namespace vellora::queues
