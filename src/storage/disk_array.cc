/*
 * Builds and keeps the process-wide disk array descriptor. DiscoverArray resets it, scans the
 * drive folders and places each disk by the index in its identity file, or writes identity files
 * to create a new array; it may also adopt an empty drive as a replacement. JudgeArray then sets
 * the status, raises alarms and may start the rebuild thread. While jobs run, MarkDiskFailed uses
 * atomic exchanges to take one disk of a parity array out of service, and lost_disk and InfoFile
 * steer which disk supplies job info. ArraySpaceOf turns per-volume space into usable array space.
 * The descriptor, progress, hooks and rebuild thread are function-local statics, and alarms go
 * through the hooks.
 */
#include "storage/disk_array.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <string_view>

#include "framework/drive_map.h"
#include "framework/log.h"
#include "framework/write_filter.h"
#include "platform/file_system.h"
#include "platform/thread.h"
#include "platform/volume.h"
#include "storage/storage_internal.h"
#include "storage/stored_job.h"

namespace vellora::storage {

namespace internal {

// Registered once, on the first call, through a function-local static, so every log line of this
// file shares one channel id.
int Channel() {
  static const int channel = RegisterChannel("Vellora");
  return channel;
}

// `ext` carries its own dot: ('E', "data", "x", ".data") gives VelloraPath('E', "data/x.data").
std::string JobFile(char letter, const char* folder, const std::string& name, const char* ext) {
  return VelloraPath(letter, std::string(folder) + "/" + name + ext);
}

// An existing target counts as success and its contents are not compared. The read is capped at 1
// GiB (1 << 30). CommitFile runs only after the atomic write reports ok.
bool CopyFileIfAbsent(const std::string& from, const std::string& to) {
  platform::FileSystem& fs = platform::TheFileSystem();
  if (fs.FileExists(to)) return true;
  auto bytes = fs.ReadFile(from, size_t{1} << 30);
  if (!bytes) return false;
  if (!platform::WriteFileAtomic(fs, to, *bytes).ok()) return false;
  CommitFile(to);
  return true;
}

// Rejects zero and negative sizes as well as oversized ones; both maxima are inclusive.
bool SizesAreSound(const JobHeader& h) {
  return h.width > 0 && h.height > 0 && h.width <= kMaxJobWidth && h.height <= kMaxJobHeight;
}

// Disk 2 of 3 gets the text "2 3", which ParseIdentity reads back. The 32-byte buffer holds two
// ints and a space.
bool WriteIdentityFile(char letter, int index, int count) {
  char text[32];
  std::snprintf(text, sizeof text, "%d %d", index, count);
  std::string path = VelloraPath(letter, "RivEve");
  if (!platform::WriteFileAtomic(platform::TheFileSystem(), path, text).ok()) return false;
  CommitFile(path);
  return true;
}

// Returns early when there is no letter or no name. RemoveFile results are not checked, so a job
// that never had one of these five files goes through the loop the same way.
void RemoveJobFilesOn(char letter, const std::string& name) {
  if (letter == 0 || name.empty()) return;
  platform::FileSystem& fs = platform::TheFileSystem();
  for (auto [folder, ext] :
       {std::pair{"data", ".data"}, std::pair{"data", ".index"}, std::pair{"source", ".image"},
        std::pair{"receiving", ".data"}, std::pair{"receiving", ".image"}}) {
    fs.RemoveFile(JobFile(letter, folder, name, ext));
  }
}

// Returns "" when the info disk has no letter. When the file is absent on the info disk, the other
// of disks 0 and 1 is tried. Example: info 0 with the file missing there, and disk 1 present, not
// lost and holding it, gives disk 1's path. Otherwise the primary path is returned even if it does
// not exist.
std::string InfoFile(const std::string& name, const char* folder, const char* ext) {
  const DiskArray& array = TheDiskArray();
  const int info = InfoDiskIndex();
  const char letter = array.letters[info];
  if (letter == 0) return "";
  std::string path = JobFile(letter, folder, name, ext);
  // Disks 0 and 1 both hold the job info and line index of every job (never the parity disk).
  const int other = 1 - info;
  // `other < data_disk_count` rules out disk 1 of a one-disk array (D = 1). It also keeps disk 1
  // of a two-disk striped array (D = 2).
  if (other < array.data_disk_count && array.letters[other] != 0 && other != array.lost_disk() &&
      !platform::TheFileSystem().FileExists(path)) {
    std::string fallback = JobFile(array.letters[other], folder, name, ext);
    if (platform::TheFileSystem().FileExists(fallback)) return fallback;
  }
  return path;
}

}  // namespace internal

namespace {

using internal::Channel;

// Device id suffixes of the disk slots of the embedded machine, by slot.
constexpr const char* kSlotsFive[] = {"5&E0C38A7&0&0.0.0",  "5&36ED5209&0&1.0.0",
                                      "5&E0C38A7&0&0.1.0",  "5&36ED5209&0&1.1.0",
                                      "5&20A8BC83&0&0.0.0", "5&33626D28&0&1.0.0"};
constexpr const char* kSlotsOther[] = {"4&1DFE505E&0&040000", "4&1DFE505E&0&030000",
                                       "4&1DFE505E&0&020000", "4&1DFE505E&0&010000",
                                       "4&1DFE505E&0&000000"};

// The hooks are a function-local static, so they exist before any caller. SetArrayHooks replaces
// the whole set at once.
ArrayHooks& MutableHooks() {
  static ArrayHooks hooks;
  return hooks;
}

platform::Thread& RebuildThread() {
  static platform::Thread thread;
  return thread;
}

// An unset raise_alarm makes this a no-op. sub_code defaults to 0 for alarms that name no disk.
void RaiseAlarm(int number, int sub_code = 0) {
  if (TheArrayHooks().raise_alarm) TheArrayHooks().raise_alarm(number, sub_code);
}

// The first character picks the table: '5' selects kSlotsFive (six slots), anything else
// kSlotsOther (five). Both fit in slot_present's 10 entries. An unmatched suffix marks nothing,
// and a duplicate marks the same slot again.
void MarkSlots(DiskArray& array, const std::vector<std::string>& suffixes) {
  for (const std::string& suffix : suffixes) {
    if (suffix.empty()) continue;
    if (suffix[0] == '5') {
      for (size_t slot = 0; slot < std::size(kSlotsFive); ++slot) {
        if (suffix == kSlotsFive[slot]) array.slot_present[slot] = 1;
      }
    } else {
      for (size_t slot = 0; slot < std::size(kSlotsOther); ++slot) {
        if (suffix == kSlotsOther[slot]) array.slot_present[slot] = 1;
      }
    }
  }
}

void MakeArrayFolders(char letter) {
  // The top folder is made first because the subfolders sit inside it. MakeDirectory results are
  // ignored, so existing folders are fine.
  platform::TheFileSystem().MakeDirectory(VelloraPath(letter));  // an empty new disk has none
  for (const char* folder : {"data", "source", "layout", "receiving"}) {
    platform::TheFileSystem().MakeDirectory(VelloraPath(letter, folder));
  }
}

// Scans the drives from `first` to 'Z' that carry a Vellora folder, at most kMaxArrayDisks.
std::vector<char> ScanDrives(char first) {
  std::vector<char> drives;
  // Letters are scanned in ascending order, and the scan stops once 8 drives are found. That order
  // becomes the index order in CreateArray.
  for (char letter = first; letter <= 'Z' && drives.size() < kMaxArrayDisks; ++letter) {
    if (platform::TheFileSystem().IsDirectory(VelloraPath(letter))) drives.push_back(letter);
  }
  return drives;
}

// A drive folder from `first` on that holds nothing (a freshly made file system's lost+found
// aside): a disk put in place of a failed one before anything was written to it. 0 when none.
char FindEmptyDrive(char first) {
  platform::FileSystem& fs = platform::TheFileSystem();
  for (char letter = first; letter <= 'Z'; ++letter) {
    const std::string folder = DriveFolder(letter);
    // A drive without a folder, or one already holding a Vellora folder, is skipped; the first
    // remaining drive that is empty wins.
    if (!fs.IsDirectory(folder) || fs.IsDirectory(VelloraPath(letter))) continue;
    bool empty = true;
    for (const platform::DirEntry& entry : fs.ListDirectory(folder, "*")) {
      if (entry.name != "." && entry.name != ".." && entry.name != "lost+found") empty = false;
    }
    if (empty) return letter;
  }
  return 0;
}

// Each drive lands in one of three places: in `letters` at its identity index, in `new_letters`,
// or nowhere. It lands nowhere when its file is invalid and deleted, or when it is cut off by the
// final count.
void ReadIdentities(DiskArray& array, const std::vector<char>& drives) {
  platform::FileSystem& fs = platform::TheFileSystem();
  for (char letter : drives) {
    std::string path = VelloraPath(letter, "RivEve");
    auto text = fs.ReadFile(path, 256);
    // Existence of the file decides whether a disk is new, not the read. A file that exists but
    // cannot be read falls into the invalid branch and is deleted.
    if (!fs.FileExists(path)) {
      if (array.new_count < kMaxArrayDisks) array.new_letters[array.new_count++] = letter;
      continue;
    }
    auto identity = text ? ParseIdentity(*text) : std::nullopt;
    if (!identity) {
      Log(Channel(), "Invalid identity file on disk [%c] deleted", letter);
      fs.RemoveFile(path);
      continue;
    }
    // ParseIdentity keeps index within 1..8, so index - 1 always fits `letters`.
    if (array.letters[identity->index - 1] != 0) {
      // Two disks claim one place: the first keeps it, the second is treated as new.
      Log(Channel(), "Disk [%c] claims index %d of disk [%c]", letter, identity->index,
          array.letters[identity->index - 1]);
      if (array.new_count < kMaxArrayDisks) array.new_letters[array.new_count++] = letter;
      continue;
    }
    array.letters[identity->index - 1] = letter;
    // Example: C holds "1 3", D holds "3 3" and E holds "2 2". Places 0, 2 and 1 are filled and
    // the count ends at 2. The loop below then clears place 2, so D is neither counted nor made
    // new, and available_count becomes 2.
    array.configured_count = identity->count;
  }
  // The last valid file sets the count; places beyond it are not part of the array.
  for (int i = 0; i < kMaxArrayDisks; ++i) {
    if (array.letters[i] == 0) continue;
    if (i < array.configured_count) {
      ++array.available_count;
    } else {
      array.letters[i] = 0;
    }
  }
}

// Drives get indices 1..n in scan order, and every identity records n, at most 8. A failed
// identity write is only logged: the disk is still placed. new_count is cleared because every
// drive is now a member. With no drives the count stays 0, and JudgeArray then fails the array.
void CreateArray(DiskArray& array, const std::vector<char>& drives) {
  Log(Channel(), "Creating the disks array");
  Log(Channel(), "..Total physical disks found: %d", static_cast<int>(drives.size()));
  std::fill(std::begin(array.letters), std::end(array.letters), 0);
  array.new_count = 0;
  int index = 0;
  for (char letter : drives) {
    MakeArrayFolders(letter);
    if (!internal::WriteIdentityFile(letter, index + 1, static_cast<int>(drives.size()))) {
      Log(Channel(), "..Cannot write identity file on disk [%c]", letter);
    }
    Log(Channel(), "..Disk [%c] => Index [%d]", letter, index + 1);
    array.letters[index++] = letter;
  }
  array.configured_count = index;
  array.available_count = static_cast<uint8_t>(index);
  Log(Channel(), "..Array configuration completed: %d", index);
}

// Sets the status and raises the alarms; true when a replaced disk is to be rebuilt.
bool JudgeArray(DiskArray& array) {
  int configured = array.configured_count;
  int missing = configured - array.available_count;
  if (configured == 0) {
    // No disk at all: nothing can be stored.
    Log(Channel(), "No array disk found");
    array.status.store(DiskArrayStatus::kFailure);
    RaiseAlarm(kAlarmRaid0Failure);
    return false;
  }
  if (missing <= 0) {
    array.status.store(DiskArrayStatus::kReady);
    return false;
  }
  Log(Channel(), "Array degraded!");
  if (configured < 3) {
    array.status.store(DiskArrayStatus::kFailure);
    RaiseAlarm(kAlarmRaid0Failure);
    return false;
  }
  if (missing >= 2) {
    array.status.store(DiskArrayStatus::kFailure);
    RaiseAlarm(kAlarmRaid4Failure);
    return false;
  }
  // With exactly one disk missing there is one gap, so the last match is that gap. missing_slot
  // only means something in embedded mode, where MarkSlots filled slot_present.
  for (int i = 0; i < configured; ++i) {
    if (array.letters[i] == 0) array.missing_index = static_cast<uint8_t>(i);
  }
  for (int slot = 0; slot < configured && slot < kSlotCount; ++slot) {
    if (!array.slot_present[slot]) array.missing_slot = static_cast<uint8_t>(slot);
  }
  bool parity_lost = array.missing_index == configured - 1;
  array.status.store(parity_lost ? DiskArrayStatus::kDegradedParity
                                 : DiskArrayStatus::kDegradedData);
  if (array.new_count == 0) {
    // The 1-based number fills $1 of alarm 311. It names the slot in embedded mode and the array
    // index otherwise.
    int number = (array.embedded_mode ? array.missing_slot : array.missing_index) + 1;
    RaiseAlarm(kAlarmDiskFailure, number);
    return false;
  }
  // Only the first new disk is used. Setting rebuild_target makes lost_disk return this index, so
  // InfoFile and InfoDiskIndex avoid the blank disk until it is rebuilt.
  char letter = array.new_letters[0];
  array.letters[array.missing_index] = letter;
  MakeArrayFolders(letter);
  array.rebuild_target.store(array.missing_index);
  Log(Channel(), "Disk [%c] replaces disk #%d", letter, array.missing_index + 1);
  return true;
}

// Only files are removed; subfolders and slots without a letter are left alone.
void EmptyReceiving(const DiskArray& array) {
  platform::FileSystem& fs = platform::TheFileSystem();
  for (int i = 0; i < array.configured_count; ++i) {
    if (array.letters[i] == 0) continue;
    std::string folder = VelloraPath(array.letters[i], "receiving");
    for (const platform::DirEntry& entry : fs.ListDirectory(folder, "*")) {
      if (!entry.is_directory) fs.RemoveFile(folder + "/" + entry.name);
    }
  }
}

}  // namespace

DiskArray& TheDiskArray() {
  static DiskArray array;
  return array;
}

RebuildProgress& TheRebuildProgress() {
  static RebuildProgress progress;
  return progress;
}

void SetArrayHooks(ArrayHooks hooks) { MutableHooks() = std::move(hooks); }
const ArrayHooks& TheArrayHooks() { return MutableHooks(); }

std::string VelloraPath(char letter, const std::string& rest) {
  std::string path = DriveFolder(letter) + "/Vellora";
  if (!rest.empty()) path += "/" + rest;
  return path;
}

// Disk 0 is also skipped when it has no letter, since lost_disk then finds it as the first gap.
int InfoDiskIndex() { return TheDiskArray().lost_disk() == 0 ? 1 : 0; }

// Order of precedence: a runtime failure (lowest set bit), then the rebuild target, then the first
// lettered-less index below configured_count. MarkDiskFailed sets failed_disks only from 0, so at
// most one bit is set.
int DiskArray::lost_disk() const {
  const uint8_t failed = failed_disks.load(std::memory_order_acquire);
  if (failed != 0) return std::countr_zero(failed);
  const int target = rebuild_target.load();
  if (target >= 0) return target;
  for (int k = 0; k < configured_count; ++k) {
    if (letters[k] == 0) return k;
  }
  return -1;
}

bool MarkDiskFailed(int index, const std::string& what) {
  DiskArray& array = TheDiskArray();
  // Out-of-range or letterless indices are refused before the shift below, so 1u << index stays
  // within the eight bits of a uint8_t.
  if (index < 0 || index >= array.configured_count || array.letters[index] == 0) return false;
  const char letter = array.letters[index];
  const auto bit = static_cast<uint8_t>(1u << index);
  Log(Channel(), "Disk [%c] failed: %s", letter, what.c_str());
  // fetch_or returns the old bits, so only the first caller for this disk raises alarm 311, even
  // when several threads report it at once.
  if ((array.alarmed_disks.fetch_or(bit) & bit) == 0) RaiseAlarm(kAlarmDiskFailure, index + 1);
  // Nothing stands in for a disk of a striped array: it stays, and each job tries it anew.
  if (!array.has_parity()) return false;
  const int lost = array.lost_disk();
  if (lost == index) return true;
  uint8_t none = 0;
  // Only the thread that swaps failed_disks from 0 takes the disk out. The status moves only from
  // kReady, so a failure or a maintenance kRebuilding status is left as it is. Example: index ==
  // parity_index gives kDegradedParity.
  if (lost < 0 && array.failed_disks.compare_exchange_strong(none, bit)) {
    DiskArrayStatus ready = DiskArrayStatus::kReady;
    array.status.compare_exchange_strong(ready, index == array.parity_index
                                                    ? DiskArrayStatus::kDegradedParity
                                                    : DiskArrayStatus::kDegradedData);
    Log(Channel(), "Disk [%c] taken out of service, the array goes on without it", letter);
    // Without its identity the disk is a replacement at the next start and gets rebuilt.
    platform::FileSystem& fs = platform::TheFileSystem();
    // A failed rename is only logged; the disk stays out of service for the rest of this run
    // either way.
    if (!fs.RenameFile(VelloraPath(letter, "RivEve"), VelloraPath(letter, kFailedIdentityFile))
             .ok()) {
      Log(Channel(), "Identity file of disk [%c] cannot be set aside", letter);
    }
    return true;
  }
  // Covers losing the exchange above to a thread that marked this same disk.
  if (array.lost_disk() == index) return true;  // another job marked it a moment ago
  // A second disk: nothing covers the jobs any more.
  // FIXME: a database maintenance running now puts its saved status back when it ends.
  if (array.status.exchange(DiskArrayStatus::kFailure) != DiskArrayStatus::kFailure) {
    Log(Channel(), "Array failed: disk [%c] lost as well", letter);
    RaiseAlarm(kAlarmRaid4Failure);
  }
  return false;
}

// The trailing %c catches extra text: "2 3x" converts three items and is rejected. In "2 3 \n" the
// space directive swallows the whitespace, %c meets the end, and two items are returned.
std::optional<Identity> ParseIdentity(const std::string& text) {
  Identity identity;
  char extra = 0;
  if (std::sscanf(text.c_str(), "%d %d %c", &identity.index, &identity.count, &extra) != 2) {
    return std::nullopt;
  }
  if (identity.index < 1 || identity.index > kMaxArrayDisks) return std::nullopt;
  // The count is capped at 5 while index allows up to 8; the index-beyond-count check below
  // therefore keeps a valid index at 5 or less.
  if (identity.count < 1 || identity.count > 5) return std::nullopt;
  if (identity.index > identity.count) return std::nullopt;
  return identity;
}

void DiscoverArray(const DiscoverOptions& options) {
  // The rebuild thread is joined first because it writes the descriptor that is cleared next. The
  // status stays kFailure until JudgeArray decides.
  StopArrayRebuild();
  DiskArray& array = TheDiskArray();
  array.status.store(DiskArrayStatus::kFailure);
  array.configured_count = 0;
  std::fill(std::begin(array.letters), std::end(array.letters), 0);
  std::fill(std::begin(array.new_letters), std::end(array.new_letters), 0);
  std::fill(std::begin(array.slot_present), std::end(array.slot_present), 0);
  array.available_count = array.new_count = array.missing_slot = array.missing_index = 0;
  array.rebuild_target.store(-1);
  array.failed_disks.store(0);
  array.alarmed_disks.store(0);
  array.embedded_mode = options.embedded_mode;
  internal::ResetNames();

  char first = 'C';
  // In embedded mode a Vellora folder is made on every drive from D on, so each disk is scanned,
  // and C is left out.
  if (options.embedded_mode) {
    MarkSlots(array, options.device_suffixes);
    for (char letter = 'D'; letter <= 'Z'; ++letter) {
      platform::FileSystem& fs = platform::TheFileSystem();
      if (fs.IsDirectory(DriveFolder(letter))) fs.MakeDirectory(VelloraPath(letter));
    }
    first = 'D';
  }
  std::vector<char> drives = ScanDrives(first);
  ReadIdentities(array, drives);
  // An array is created only when no disk carried a valid identity; every scanned drive is then
  // renumbered.
  if (array.configured_count == 0) CreateArray(array, drives);
  // An operator replacing a failed disk puts in an empty one: with one disk of a parity array
  // missing and no other new disk, an empty drive folder is that disk.
  if (array.configured_count >= 3 && array.available_count + 1 == array.configured_count &&
      array.new_count == 0) {
    if (const char letter = FindEmptyDrive(first)) {
      Log(Channel(), "Disk [%c] is empty: taken as the new disk", letter);
      array.new_letters[array.new_count++] = letter;
    }
  }
  Log(Channel(), "Array disk available/configured [%d/%d]", array.available_count.load(),
      array.configured_count);
  bool rebuild = JudgeArray(array);
  int count = array.configured_count;
  // Four disks give D = 3 and parity_index 3; two disks give D = 2 and parity_index 0. JudgeArray
  // runs before these are set and works from configured_count alone.
  array.data_disk_count = static_cast<uint8_t>(count < 3 ? count : count - 1);
  array.parity_index = static_cast<uint8_t>(count >= 3 ? count - 1 : 0);
  EmptyReceiving(array);
  // The thread is started last, once every field it reads is set. Tests pass start_rebuild = false
  // to run RebuildArray themselves.
  if (rebuild && options.start_rebuild) {
    RebuildThread().Start(
        "Rebuild", [](std::stop_token stop) { RebuildArray(stop); },
        /*background=*/true);
  }
}

void StopArrayRebuild() { RebuildThread().Join(); }

// When any two disks share a volume id, each volume is counted once and parity is ignored.
// Otherwise example: disks of 100, 120 and 100 GB with the last as parity, and 30 and 50 GB used
// on the data disks. Total is 2 × 100 = 200 GB and free is 200 - 80 = 120 GB. The parity disk
// counts towards the smallest size, and disks reporting 0 total are skipped.
ArraySpace ArraySpaceOf(const std::vector<DiskVolume>& disks) {
  ArraySpace result;
  std::vector<uint64_t> volumes;
  for (const DiskVolume& disk : disks) volumes.push_back(disk.space.volume_id);
  std::sort(volumes.begin(), volumes.end());
  if (std::adjacent_find(volumes.begin(), volumes.end()) != volumes.end()) {
    std::vector<uint64_t> counted;
    for (const DiskVolume& disk : disks) {
      const platform::VolumeSpace& space = disk.space;
      if (std::find(counted.begin(), counted.end(), space.volume_id) != counted.end()) continue;
      counted.push_back(space.volume_id);
      result.total_bytes += static_cast<double>(space.total_bytes);
      // Free space is capped at total, so a volume reporting more free than total cannot exceed
      // it.
      result.free_bytes += static_cast<double>(std::min(space.free_bytes, space.total_bytes));
    }
    return result;
  }
  int data_disks = 0;
  uint64_t smallest = 0;
  double used = 0;
  for (const DiskVolume& disk : disks) {
    const platform::VolumeSpace& space = disk.space;
    if (space.total_bytes == 0) continue;
    if (smallest == 0 || space.total_bytes < smallest) smallest = space.total_bytes;
    if (disk.parity) continue;
    ++data_disks;
    used += static_cast<double>(space.total_bytes - std::min(space.free_bytes, space.total_bytes));
  }
  result.total_bytes = static_cast<double>(data_disks) * static_cast<double>(smallest);
  result.free_bytes = std::max(0.0, result.total_bytes - used);
  return result;
}

void ComputeArraySpace() {
  DiskArray& array = TheDiskArray();
  std::vector<DiskVolume> disks;
  for (int i = 0; i < array.configured_count && i < kMaxArrayDisks; ++i) {
    if (array.letters[i] == 0) continue;
    if (auto space = platform::QueryVolumeSpace(DriveFolder(array.letters[i]))) {
      // The last configured index is the parity disk, as parity_index is set in DiscoverArray. A
      // disk whose volume cannot be queried is left out of both totals.
      disks.push_back({*space, array.has_parity() && i == array.configured_count - 1});
    }
  }
  const ArraySpace space = ArraySpaceOf(disks);
  // Bytes / 1024 / 1024 gives mebibytes, stored as float for readers on other threads.
  array.total_mb.store(static_cast<float>(space.total_bytes / 1024 / 1024));
  array.free_mb.store(static_cast<float>(space.free_bytes / 1024 / 1024));
}

}  // namespace vellora::storage
