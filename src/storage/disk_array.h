#pragma once

// The disk array: which drives hold the job data, in which order, and whether the array is whole,
// degraded or failed. Lines of a job are striped over the data disks (line L on data disk
// L mod D); with three or more disks the last one holds a parity block for every stripe row, so
// that any one disk can be lost and rebuilt.
//
// Threading: DiscoverArray() fills the descriptor once at start, before any other thread uses
// it. Afterwards the rebuild thread writes `status` at its very end and the RebuildProgress
// fields while it runs, and MarkDiskFailed (any thread) writes `failed_disks`, `alarmed_disks`
// and `status`. Every other thread only reads. The fields that change while other threads
// read them are atomics.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "framework/panel_commands.h"
#include "platform/volume.h"

namespace vellora::storage {

constexpr int kMaxArrayDisks = 8;
constexpr int kSlotCount = 10;

enum class DiskArrayStatus : uint8_t {
  kFailure = 0,
  kReady = 1,
  kDegradedData = 2,
  kDegradedParity = 3,
  kRebuilding = 4,  // set by the database maintenance while it runs
};

struct DiskArray {
  std::atomic<DiskArrayStatus> status{DiskArrayStatus::kFailure};
  int32_t configured_count = 0;
  char letters[kMaxArrayDisks] = {};  // drive letter by array index; 0 = missing
  // Disks that serve. Atomic: the rebuild thread counts the rebuilt disk in while the web pages
  // read it.
  std::atomic<uint8_t> available_count{0};
  uint8_t data_disk_count = 0;  // D
  uint8_t parity_index = 0;     // 0 = no parity disk
  char new_letters[kMaxArrayDisks] = {};
  uint8_t new_count = 0;
  uint8_t missing_slot = 0;
  uint8_t missing_index = 0;
  uint8_t slot_present[kSlotCount] = {};
  bool embedded_mode = false;
  // The index of the disk being rebuilt while a rebuild is pending or running, else -1. Job
  // info and index files are never read from it, since it does not hold them yet.
  std::atomic<int> rebuild_target{-1};
  // Bit k: disk k of a parity array failed while the program ran (a file on it could not be
  // written, synced, closed or renamed). Set for the first such disk by MarkDiskFailed, from any
  // reception thread, and never cleared during the run: the disk takes part in no new job and
  // its files are not read.
  std::atomic<uint8_t> failed_disks{0};
  // Bit k: alarm 311 was raised for disk k during this run (raised once per disk).
  std::atomic<uint8_t> alarmed_disks{0};
  // Megabytes, refreshed by ComputeArraySpace().
  std::atomic<float> total_mb{0};
  std::atomic<float> free_mb{0};

  bool has_parity() const { return configured_count >= 3; }
  // The disk that takes part in no new job: one that failed while running, the replacement
  // being rebuilt, or the one missing since the start; -1 when every disk serves.
  int lost_disk() const;
  // Whether parity blocks are written and can be read: a parity disk that is not lost.
  bool parity_usable() const { return has_parity() && lost_disk() != parity_index; }
  DiskArrayStatus current_status() const { return status.load(std::memory_order_acquire); }
};

// Progress of the rebuild, shown by the panel's main page; the database maintenance uses
// text, total and done the same way.
struct RebuildProgress {
  std::atomic<uint8_t> phase{0};  // 0 none, 1 analysing, 2 processing, 3 syncing
  std::atomic<const char*> text{""};
  std::atomic<int32_t> total{0};
  std::atomic<int32_t> done{0};
};

DiskArray& TheDiskArray();
RebuildProgress& TheRebuildProgress();

// A disk failed under a job: a file on it could not be written, synced, closed or renamed (a
// full disk is not a failure of the disk). Logs `what`, and raises alarm 311 naming the disk
// once per run. On a parity array that had lost no disk the disk is taken out of service: the
// status becomes degraded, new jobs leave it out, and its identity file is set aside as
// "RivEve.failed", so that the next start takes it for a replacement and rebuilds it. A second
// lost disk fails the array (alarm 310). Returns whether the array goes on without the disk.
bool MarkDiskFailed(int index, const std::string& what);

// What the array needs from the application. The storage library stands below the application
// core, so alarms, panel commands, panel messages, the printer's print modes and the saving of
// the source queues are reached through these callbacks. Set once at start, before
// DiscoverArray(); a callback that is not set does nothing (print_modes then gives no mode).
using PrintModeBytes = std::array<uint8_t, 52>;
struct ArrayHooks {
  // `sub_code` is the alarm's first sub-code ($1 of its text): the disk number for 311.
  std::function<void(int number, int sub_code)> raise_alarm;
  std::function<void(int command)> post_panel_command;
  std::function<void(const std::string& text)> show_panel_message;
  std::function<std::vector<PrintModeBytes>()> print_modes;
  std::function<void()> save_source_queues;
  // Whether a queue list or the receiving list holds a record with this key, so that a new job
  // or layout name is never one in use. Called without any storage lock held.
  std::function<bool(const std::string& key)> name_in_use;
  // Seconds since 1970 for new names. Empty: the wall clock.
  std::function<int64_t()> now;
};
void SetArrayHooks(ArrayHooks hooks);
const ArrayHooks& TheArrayHooks();

constexpr int kAlarmRaid0Failure = 301;  // "<RAID0 critical failure>"
constexpr int kAlarmRaid4Failure = 310;  // "<RAID4 critical failure>"
constexpr int kAlarmDiskFailure = 311;   // "<Disk #$1 failure>\n<Replace disk as soon as possible>"

struct DiscoverOptions {
  bool embedded_mode = false;
  // Embedded mode: the id suffix of every disk device found (the part after the last
  // separator), matched against the slot tables.
  std::vector<std::string> device_suffixes;
  // Tests turn this off to run the rebuild themselves.
  bool start_rebuild = true;
};

// Finds the disks under the drives root, creates the array when none is configured, raises the
// array alarms, starts the rebuild when a replaced disk is present and empties the receiving
// folders. Run once at boot, before queues are loaded or ports opened.
void DiscoverArray(const DiscoverOptions& options = {});

// The body of the rebuild thread (background priority). Stops early between jobs when `stop`
// is requested, leaving the disk degraded; it is rebuilt again at the next start.
void RebuildArray(std::stop_token stop);
// Requests the rebuild thread to stop and waits for it; a no-op when none runs.
void StopArrayRebuild();

// One disk of the array as its volume reports it.
struct DiskVolume {
  platform::VolumeSpace space;
  bool parity = false;  // the parity disk of an array of three or more disks
};
// Total and free bytes for jobs on the disks that answered. Disks on volumes of their own: the
// data disks times the smallest disk (striping fills them evenly), less what the data disks
// hold (the parity disk fills as they do and has no room of its own, so counting its fill would
// show the array full while part of it is free); never negative. Disks that share a volume
// (folders of one file system) would count its space once per disk: each volume counts once.
struct ArraySpace {
  double total_bytes = 0;
  double free_bytes = 0;
};
ArraySpace ArraySpaceOf(const std::vector<DiskVolume>& disks);
// Refreshes total_mb and free_mb.
void ComputeArraySpace();

// Paths of the array's folders: VelloraPath('E', "data/x.data") is
// "<drives root>/E/Vellora/data/x.data".
std::string VelloraPath(char letter, const std::string& rest = "");

// The disk whose job info and line index files are read: 0, or 1 when disk 0 has no letter or
// is the one being rebuilt.
int InfoDiskIndex();

// An identity file "RivEve" holds "%d %d": the disk's 1-based index and the configured count.
// nullopt when it is not two numbers, the index is not 1..8, the count is not 1..5, or the
// index lies beyond the count.
struct Identity {
  int index = 0;
  int count = 0;
};
// The identity file of a disk that failed while the program ran, set aside (same contents).
constexpr char kFailedIdentityFile[] = "RivEve.failed";
std::optional<Identity> ParseIdentity(const std::string& text);

}  // namespace vellora::storage
