// Rebuilding the data or parity files of a replaced disk.

#include <algorithm>
#include <cstring>

#include "framework/log.h"
#include "framework/write_filter.h"
#include "platform/file_system.h"
#include "storage/line_codec.h"
#include "storage/storage_internal.h"
#include "storage/stored_job.h"

namespace vellora::storage {

namespace {

using internal::Channel;
using internal::JobFile;

// Appends the parity block of every stripe row to `out` and returns the parity index.
std::optional<std::vector<LineIndexRecord>> WriteParityBlocks(StoredJob& job,
                                                              platform::WritableFile& out) {
  // Each stripe row is `data_disks` consecutive lines. Their encoded records are XORed into one
  // zeroed block, and the block is appended rounded up to 8 bytes. Its entry in the returned index
  // records where it sits in `out`.
  const DiskArray& array = TheDiskArray();
  RebuildProgress& progress = TheRebuildProgress();
  int data_disks = array.data_disk_count;
  int32_t height = job.header.height;
  // One entry is allocated per line, but only the first ceil(height / data_disks) entries are
  // filled, one per row; the rest keep their default value.
  std::vector<LineIndexRecord> parity_index(static_cast<size_t>(height), LineIndexRecord{});
  std::vector<uint8_t> block(static_cast<size_t>(job.buffer_size));
  int64_t offset = 0;
  for (int32_t row = 0; row * data_disks < height; ++row) {
    // Zeroing first makes a shorter record XOR as if it were padded with zeros up to the longest
    // one.
    std::fill(block.begin(), block.end(), 0);
    size_t longest = 0;
    for (int j = 0; j < data_disks && row * data_disks + j < height; ++j) {
      const LineIndexRecord& record = job.line_index[static_cast<size_t>(row * data_disks + j)];
      const auto& mapping = job.mappings[j];
      // A record must lie inside both its mapping and the block. The sum is taken in 64 bits so a
      // large offset plus length cannot wrap past the check.
      if (!mapping || record.offset < 0 || record.length < 0 || record.length > job.buffer_size ||
          static_cast<uint64_t>(record.offset) + static_cast<uint64_t>(record.length) >
              mapping->size()) {
        Log(Channel(), "RebuildJob: damaged line %d of job %s", row * data_disks + j, job.name);
        return std::nullopt;
      }
      const uint8_t* bytes = mapping->data() + record.offset;
      for (int32_t i = 0; i < record.length; ++i) block[static_cast<size_t>(i)] ^= bytes[i];
      longest = std::max(longest, static_cast<size_t>(record.length));
    }
    // A longest record of 13 bytes gives 16; bytes 13 to 15 are still zero from the fill.
    size_t length = RoundUp8(longest);
    // A row whose records are all empty appends nothing and gets a zero-length entry at the
    // current offset.
    if (length > 0 && !out.Append(block.data(), length).ok()) return std::nullopt;
    parity_index[static_cast<size_t>(row)] = {offset, static_cast<int32_t>(length), 0, {}};
    offset += static_cast<int64_t>(length);
    // Progress counts lines, a full row's worth each time, even for a short last row.
    progress.done.fetch_add(data_disks, std::memory_order_relaxed);
  }
  return parity_index;
}

// Appends the record of every line of the lost data disk to `out`.
bool WriteLostLines(StoredJob& job, platform::WritableFile& out) {
  const DiskArray& array = TheDiskArray();
  RebuildProgress& progress = TheRebuildProgress();
  int data_disks = array.data_disk_count;
  std::vector<uint8_t> record;
  for (int32_t first = 0; first < job.header.height; first += data_disks) {
    if (first + job.skipped_disk < job.header.height) {
      // The row's lost line is rebuilt into `record`; a missing length means the row could not be
      // reconstructed.
      auto length = ReconstructRow(job, first, record);
      if (!length) {
        Log(Channel(), "RebuildJob: damaged row %d of job %s", first / data_disks, job.name);
        return false;
      }
      if (*length > 0 && !out.Append(record.data(), static_cast<size_t>(*length)).ok()) {
        return false;
      }
    }
    progress.done.fetch_add(data_disks, std::memory_order_relaxed);
  }
  return true;
}

// True when any configured slot has no letter or lacks this job's data file, so the job needs
// rebuilding.
bool DataMissingSomewhere(const std::string& name) {
  const DiskArray& array = TheDiskArray();
  for (int k = 0; k < array.configured_count; ++k) {
    if (array.letters[k] == 0 ||
        !platform::TheFileSystem().FileExists(JobFile(array.letters[k], "data", name, ".data"))) {
      return true;
    }
  }
  return false;
}

// "job.data" gives "job"; only the last dot is cut, and a name without a dot is returned whole.
std::string StemOf(const std::string& file_name) {
  size_t dot = file_name.rfind('.');
  return dot == std::string::npos ? file_name : file_name.substr(0, dot);
}

// One pass over the jobs of the source disk. Returns the number of jobs rebuilt, or -1 when
// nothing is left to rebuild.
int RebuildPass(int target, std::stop_token stop) {
  const DiskArray& array = TheDiskArray();
  RebuildProgress& progress = TheRebuildProgress();
  // Jobs are listed from disk 0, or from disk 1 when disk 0 is the target being rebuilt.
  char source = array.letters[target == 0 ? 1 : 0];
  char target_letter = array.letters[target];
  Log(Channel(), "Rebuilding RAID...");
  progress.phase = 1;
  progress.text = "<analizing files>...";
  std::string data_folder = VelloraPath(source, "data");
  platform::FileSystem& fs = platform::TheFileSystem();
  if (!fs.IsDirectory(data_folder)) return -1;
  std::vector<platform::DirEntry> files = fs.ListDirectory(data_folder, "*.data");
  progress.total = static_cast<int32_t>(files.size());
  progress.done = 0;
  int64_t lines = 0;
  // The first phase only sums the lines of jobs that need rebuilding, to size the progress total
  // of the second phase.
  for (size_t i = 0; i < files.size(); ++i) {
    progress.done = static_cast<int32_t>(i);
    StoredJob job;
    std::string name = StemOf(files[i].name);
    if (OpenJob(job, name, /*quiet=*/true) && DataMissingSomewhere(name))
      lines += job.header.height;
  }
  // -1 tells RebuildArray that nothing is left to rebuild, which ends its loop.
  if (lines == 0) return -1;
  progress.phase = 2;
  progress.text = "<processing data>...";
  // Clamped because the progress total is 32-bit while the line sum is 64-bit.
  progress.total = static_cast<int32_t>(std::min<int64_t>(lines, INT32_MAX));
  progress.done = 0;
  int rebuilt = 0;
  for (const platform::DirEntry& file : files) {
    // A stop returns 0, which also ends the loop in RebuildArray.
    if (stop.stop_requested()) return 0;
    StoredJob job;
    std::string name = StemOf(file.name);
    // Short-circuit order: data is opened only for jobs that open, and RebuildJob runs only for
    // jobs missing somewhere. CloseJob still runs for every job.
    if (OpenJob(job, name, true) && OpenJobData(job, 0) && DataMissingSomewhere(name) &&
        RebuildJob(job)) {
      ++rebuilt;
    }
    CloseJob(job);
  }
  progress.phase = 3;
  progress.text = "<syncing disks>...";
  // The parity disk's index is the parity index, written by RebuildJob; a line index copied
  // there would be read as parity.
  bool parity_target = array.has_parity() && target == array.parity_index;
  std::vector<std::pair<std::string, std::string>> copies;
  for (auto [folder, pattern] : {std::pair{"data", "*.index"}, std::pair{"source", "*.image"},
                                 std::pair{"layout", "*.layout"}}) {
    if (parity_target && std::strcmp(pattern, "*.index") == 0) continue;
    for (const auto& entry : fs.ListDirectory(VelloraPath(source, folder), pattern)) {
      std::string rest = std::string(folder) + "/" + entry.name;
      copies.emplace_back(VelloraPath(source, rest), VelloraPath(target_letter, rest));
    }
  }
  progress.total = static_cast<int32_t>(copies.size());
  progress.done = 0;
  for (const auto& [from, to] : copies) {
    // Index, image and layout files gathered above are brought over from the source disk to the
    // target.
    internal::CopyFileIfAbsent(from, to);
    progress.done.fetch_add(1, std::memory_order_relaxed);
  }
  if (TheArrayHooks().save_source_queues) TheArrayHooks().save_source_queues();
  return rebuilt;
}

}  // namespace

bool RebuildJob(StoredJob& job) {
  const DiskArray& array = TheDiskArray();
  // With the parity disk lost, parity blocks are recomputed onto it; otherwise the lines of the
  // disk this job skipped are reconstructed from parity.
  bool parity_lost = array.current_status() == DiskArrayStatus::kDegradedParity;
  int target = parity_lost ? array.parity_index : job.skipped_disk;
  if (target < 0 || target >= array.configured_count || array.letters[target] == 0) return false;
  // Reconstructing data lines needs a parity disk.
  if (!parity_lost && !array.has_parity()) return false;
  char letter = array.letters[target];
  // Output goes to the receiving folder and is renamed into the data folder only after every step
  // succeeded, so a partial file never carries the data name.
  std::string temp = JobFile(letter, "receiving", job.name, ".data");
  platform::FileSystem& fs = platform::TheFileSystem();
  std::unique_ptr<platform::WritableFile> out;
  if (!fs.NewWritableFile(temp, platform::WriteMode::kStreaming, &out).ok()) return false;
  bool ok;
  if (parity_lost) {
    auto parity_index = WriteParityBlocks(job, *out);
    // If the parity index is missing, `ok` is false, and the short-circuit keeps it from being
    // dereferenced below.
    ok = parity_index.has_value() && out->Sync().ok();
    std::string index_path = JobFile(letter, "data", job.name, ".index");
    ok = ok && platform::WriteFileAtomic(fs, index_path, EncodeIndex(*parity_index)).ok();
    if (ok) CommitFile(index_path);
  } else {
    ok = WriteLostLines(job, *out) && out->Sync().ok();
  }
  // Close runs even after a failure, and it runs before `ok` is tested, so the file is always
  // closed.
  ok = out->Close().ok() && ok;
  ok = ok && fs.RenameFile(temp, JobFile(letter, "data", job.name, ".data")).ok();
  if (!ok) {
    fs.RemoveFile(temp);
    Log(Channel(), "RebuildJob: job %s not rebuilt", job.name);
    return false;
  }
  FlushArrayVolume(letter);
  return true;
}

void RebuildArray(std::stop_token stop) {
  DiskArray& array = TheDiskArray();
  RebuildProgress& progress = TheRebuildProgress();
  // The rebuild target comes from the array; an unconfigured or letterless slot ends the rebuild
  // at once.
  int target = array.rebuild_target.load();
  if (target < 0 || target >= array.configured_count || array.letters[target] == 0) return;
  // Another pass follows a pass that rebuilt something, for jobs received meanwhile. A pass
  // that could rebuild nothing ends the rebuild, so that a job that cannot be rebuilt (it stays
  // readable through parity) does not keep the thread busy for ever.
  int rebuilt = 1;
  while (rebuilt > 0 && !stop.stop_requested()) rebuilt = RebuildPass(target, stop);
  progress.phase = 0;
  progress.text = "";
  // A stopped rebuild writes no identity file and leaves the rebuild target and the status
  // unchanged.
  if (stop.stop_requested()) return;
  if (rebuilt == 0) Log(Channel(), "Rebuild: some jobs could not be rebuilt");
  char letter = array.letters[target];
  // The slot is written one-based with the configured count, before the target is cleared, so the
  // disk is marked rebuilt only once it carries its identity.
  if (!internal::WriteIdentityFile(letter, target + 1, array.configured_count)) {
    Log(Channel(), "Rebuild: cannot write identity file on disk [%c]", letter);
    return;
  }
  array.rebuild_target.store(-1);
  // A second disk that failed meanwhile has failed the array; the rebuilt disk does not undo it.
  DiskArrayStatus degraded = array.current_status();
  if (degraded != DiskArrayStatus::kFailure) {
    // The exchange succeeds only if the status is still the degraded value just read, so a
    // concurrent change is not overwritten with ready.
    array.status.compare_exchange_strong(degraded, DiskArrayStatus::kReady,
                                         std::memory_order_release);
  }
  // The rebuilt disk serves from now on, not only from the next start.
  if (array.available_count.load() < array.configured_count) array.available_count.fetch_add(1);
  Log(Channel(), "Rebuild completed");
  // The hook is optional and is called only when set.
  if (TheArrayHooks().post_panel_command)
    TheArrayHooks().post_panel_command(kCommandDatabasesChanged);
}

}  // namespace vellora::storage
