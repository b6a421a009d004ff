// Creating, writing and finishing jobs, and the job info file.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "framework/log.h"
#include "framework/write_filter.h"
#include "platform/clock.h"
#include "storage/line_codec.h"
#include "storage/storage_internal.h"
#include "storage/stored_job.h"

namespace vellora::storage {

namespace {

using internal::Channel;
using internal::JobFile;
using internal::SizesAreSound;

std::atomic<uint8_t> job_counter{0};
std::atomic<uint8_t> layout_counter{0};

std::string MakeName(std::atomic<uint8_t>& counter) {
  auto seconds = static_cast<int32_t>(platform::NowWall().seconds);
  int number = counter.fetch_add(1, std::memory_order_relaxed);
  char name[kJobNameSize];
  std::snprintf(name, sizeof name, "%d-%d", seconds, number);
  return name;
}

// Disks that take part in a new job: every configured disk with a letter, except the missing
// disk of a degraded array (which may already carry the letter of its replacement while it is
// rebuilt; its files come from the rebuild).
bool TakesPart(const DiskArray& array, int k) {
  if (array.letters[k] == 0) return false;
  DiskArrayStatus status = array.current_status();
  bool degraded =
      status == DiskArrayStatus::kDegradedData || status == DiskArrayStatus::kDegradedParity;
  return !(degraded && k == array.missing_index);
}

// Writes the job info file into `folder` of every disk that takes part.
bool WriteJobInfo(StoredJob& job, const char* folder) {
  JobInfo info;
  std::memcpy(info.name, job.name, kJobNameSize);
  info.state = job.state;
  info.header = job.header;
  info.preview = job.preview;
  std::string bytes = EncodeJobInfo(info);
  const DiskArray& array = TheDiskArray();
  bool ok = true;
  for (int k = 0; k < array.configured_count; ++k) {
    // A disk whose data file could not be created takes no part in the job at all.
    if (!TakesPart(array, k) || k == job.skipped_disk) continue;
    std::string path = JobFile(array.letters[k], folder, job.name, ".image");
    if (platform::WriteFileAtomic(path, bytes).ok()) {
      CommitFile(path);
    } else {
      ok = false;
    }
  }
  return ok;
}

void PreparePreview(StoredJob& job) {
  JobHeader& h = job.header;
  if (PreviewBytes(h) == 0 && h.width > 0 && h.height > 0) {
    double scale = std::max(h.width / 1000.0, h.height / 5000.0);
    h.preview_width = static_cast<int16_t>(std::clamp(static_cast<int>(h.width / scale), 1, 1000));
    h.preview_height =
        static_cast<int16_t>(std::clamp(static_cast<int>(h.height / scale), 1, 5000));
    // One colour per job, the same for the same name.
    std::seed_seq seed(job.name, job.name + std::strlen(job.name));
    std::mt19937 random(seed);
    uint8_t rgb[3] = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                      static_cast<uint8_t>(random())};
    job.preview.resize(PreviewBytes(h));
    for (size_t i = 0; i < job.preview.size(); ++i) job.preview[i] = rgb[i % 3];
    job.preview_bitmap.clear();
  }
  job.preview.resize(PreviewBytes(h));
  if (job.preview_bitmap.empty() && !job.preview.empty()) {
    size_t pixels = job.preview.size() / 3;
    job.preview_bitmap.resize(pixels * 4);
    for (size_t p = 0; p < pixels; ++p) {
      job.preview_bitmap[p * 4 + 0] = job.preview[p * 3 + 2];
      job.preview_bitmap[p * 4 + 1] = job.preview[p * 3 + 1];
      job.preview_bitmap[p * 4 + 2] = job.preview[p * 3 + 0];
      job.preview_bitmap[p * 4 + 3] = 255;
    }
  }
  job.width_mm = h.resolution_x > 0 ? h.width / static_cast<double>(h.resolution_x) * 25.4 : 0;
  job.height_mm = h.resolution_y > 0 ? h.height / static_cast<double>(h.resolution_y) * 25.4 : 0;
}

void ReleaseWriting(StoredJob& job) {
  for (auto& stream : job.streams) stream.reset();
  for (auto& buffer : job.disk_buffers) std::vector<uint8_t>().swap(buffer);
  std::vector<LineIndexRecord>().swap(job.line_index);
  std::vector<LineIndexRecord>().swap(job.parity_index);
}

// Ends a job that cannot be stored: state failed, message, every file gone.
void FailJob(StoredJob& job, const char* message) {
  job.state = JobState::kFailed;
  job.SetMessage(message);
  job.files_open = false;
  ReleaseWriting(job);
  DeleteJobFiles(job.name);
}

}  // namespace

void StoredJob::SetMessage(const char* text) { std::snprintf(message, sizeof message, "%s", text); }

std::string NextJobName() { return MakeName(job_counter); }
std::string NextLayoutName() { return MakeName(layout_counter); }

bool OpenJob(StoredJob& job, const std::string& name, bool quiet) {
  job = StoredJob();
  const DiskArray& array = TheDiskArray();
  if (array.current_status() == DiskArrayStatus::kDegradedData)
    job.skipped_disk = array.missing_index;
  if (name.empty()) return true;
  char letter = array.letters[InfoDiskIndex()];
  if (letter == 0) {  // no disk holds the job info
    job.state = JobState::kFailed;
    job.SetMessage("<Cannot read job info!>");
    return false;
  }
  return ReadJobInfo(job, JobFile(letter, "source", name, ".image"), quiet);
}

bool ReadJobInfo(StoredJob& job, const std::string& path, bool quiet) {
  auto bytes = platform::ReadWholeFile(path, kJobInfoPreviewOffset + 3u * 32767 * 32767);
  auto info = bytes ? DecodeJobInfo(*bytes) : std::nullopt;
  if (!info) {
    job.state = JobState::kFailed;
    job.SetMessage("<Cannot read job info!>");
    return false;
  }
  std::memcpy(job.name, info->name, kJobNameSize);
  job.state = info->state;
  job.header = info->header;
  job.preview = std::move(info->preview);
  if (!quiet && !MatchPrintMode(job) && TheArrayHooks().show_panel_message) {
    TheArrayHooks().show_panel_message(
        "<Print mode not compatible with the current printer configuration>");
  }
  PreparePreview(job);
  return true;
}

bool MatchPrintMode(StoredJob& job) {
  const JobHeader& h = job.header;
  uint8_t job_mask = 0;
  for (uint8_t level : h.levels) {
    if (level >= 1 && level <= 8) job_mask |= static_cast<uint8_t>(1u << (level - 1));
  }
  std::vector<PrintModeBytes> modes;
  if (TheArrayHooks().print_modes) modes = TheArrayHooks().print_modes();
  for (const PrintModeBytes& mode : modes) {
    if (mode[0] == 0) break;
    int16_t res_x;
    int16_t res_y;
    std::memcpy(&res_x, &mode[40], 2);
    std::memcpy(&res_y, &mode[42], 2);
    uint8_t mode_mask = mode[48];
    bool levels_fit =
        mode_mask == 0 || mode_mask == 15 || (job_mask != 0 && (job_mask & mode_mask) == job_mask);
    if (res_x == h.resolution_x && res_y == h.resolution_y && mode[44] == h.drops_per_dot &&
        mode[45] == h.print_mode_byte0 && mode[46] == h.print_mode_byte3 && levels_fit) {
      job.print_mode = mode;
      return true;
    }
  }
  job.print_mode = {};
  job.state = JobState::kFailed;
  job.SetMessage("<Invalid print mode!>");
  return false;
}

bool CreateFiles(StoredJob& job) {
  job.files_open = true;
  if (!MatchPrintMode(job)) {
    job.SetMessage("<Invalid print mode>");
    Log(Channel(), "CreateFiles: invalid print mode");
    job.files_open = false;
    return false;
  }
  std::snprintf(job.name, sizeof job.name, "%s", NextJobName().c_str());
  if (!SizesAreSound(job.header)) {
    Log(Channel(), "CreateFiles: invalid image size %dx%d", job.header.width, job.header.height);
    job.state = JobState::kFailed;
    job.SetMessage("<Invalid image size>");
    job.files_open = false;
    return false;
  }
  const DiskArray& array = TheDiskArray();
  if (array.current_status() == DiskArrayStatus::kFailure || array.configured_count == 0) {
    FailJob(job, "<Cannot create storage file>");
    Log(Channel(), "CreateFiles: cannot create storage file");
    return false;
  }
  int failures = 0;
  for (int k = 0; k < array.configured_count; ++k) {
    if (!TakesPart(array, k)) {
      // The missing data disk takes no part; its lines still enter the parity.
      if (k < array.data_disk_count) job.skipped_disk = k;
      continue;
    }
    std::string path = JobFile(array.letters[k], "receiving", job.name, ".data");
    job.streams[k] = platform::File::Open(path, platform::File::Mode::kCreate);
    if (!job.streams[k]) {
      ++failures;
      job.skipped_disk = k;
      Log(Channel(), "CreateFiles: fopen error (%d)", errno);
      Log(Channel(), "FileName: %s", path.c_str());
    }
  }
  // A lost data disk is covered by parity; a lost parity disk (or any disk of a striped-only
  // array) is not.
  bool covered = array.has_parity() && job.skipped_disk != array.parity_index &&
                 array.current_status() == DiskArrayStatus::kReady;
  if (failures > 1 || (failures == 1 && !covered)) {
    FailJob(job, "<Cannot create storage file>");
    Log(Channel(), "CreateFiles: cannot create storage file");
    return false;
  }
  const JobHeader& h = job.header;
  job.pixels_per_byte = PixelsPerByte(h.drops_per_dot);
  job.bits_per_pixel = BitsPerPixel(h.drops_per_dot);
  job.line_bytes = (h.width + job.pixels_per_byte - 1) / job.pixels_per_byte;
  // Room for the worst case of the encoding of all eight channels, rounded for the parity XOR.
  size_t worst = kMaxChannels * MaxEncodedSize(static_cast<size_t>(job.line_bytes) + 1);
  size_t usual = 8 * static_cast<size_t>(job.line_bytes) + 10000;
  job.buffer_size = static_cast<int32_t>(RoundUp8(std::max(worst, usual)));
  std::fill(std::begin(job.offsets), std::end(job.offsets), 0);
  std::fill(std::begin(job.row_fill), std::end(job.row_fill), 0);
  job.row_max = 0;
  job.lines_stored = 0;
  job.line_index.assign(static_cast<size_t>(h.height), LineIndexRecord{});
  if (array.has_parity()) job.parity_index.assign(static_cast<size_t>(h.height), LineIndexRecord{});
  for (int k = 0; k < array.configured_count; ++k) {
    job.disk_buffers[k].assign(static_cast<size_t>(job.buffer_size), 0);
  }
  job.state = JobState::kReceiving;
  PreparePreview(job);
  if (!WriteJobInfo(job, "receiving")) {
    FailJob(job, "<Cannot write job info!>");
    return false;
  }
  return true;
}

bool StoreLine(StoredJob& job, const uint8_t* const channels[kMaxChannels]) {
  const DiskArray& array = TheDiskArray();
  int data_disks = array.data_disk_count;
  if (!job.files_open || job.lines_stored >= job.header.height || data_disks == 0) return false;
  int32_t line = job.lines_stored;
  int d = line % data_disks;
  LineIndexRecord& record = job.line_index[static_cast<size_t>(line)];
  uint8_t* buffer = job.disk_buffers[d].data();
  size_t n = static_cast<size_t>(job.line_bytes) + 1;
  size_t length = 0;
  record.channel_mask = 0;
  for (int c = 0; c < kMaxChannels; ++c) {
    const uint8_t* channel = channels[c];
    if (channel == nullptr || channel[0] == 0 || ChannelIsEmpty(channel, n)) continue;
    length += EncodeRun(channel, n, buffer + length);
    record.channel_mask |= static_cast<uint8_t>(1u << c);
  }
  job.row_fill[d] = static_cast<int32_t>(length);
  job.row_max = std::max(job.row_max, job.row_fill[d]);
  record.offset = job.offsets[d];
  record.length = static_cast<int32_t>(length);
  if (d != job.skipped_disk && length > 0) {
    if (!job.streams[d] || !job.streams[d]->Write(buffer, length)) {
      Log(Channel(), "StoreLine: write error on disk [%c], line %d", array.letters[d], line);
      FailJob(job, "<Error writing data file!>");
      return false;
    }
  }
  // The skipped disk's offsets advance too: they are where the rebuild will put its records.
  job.offsets[d] += static_cast<int64_t>(length);
  bool row_complete = d == data_disks - 1 || line == job.header.height - 1;
  int p = array.parity_index;
  if (array.has_parity() && job.streams[p] && row_complete) {
    for (int j = d + 1; j < data_disks; ++j) job.row_fill[j] = 0;
    size_t block = RoundUp8(static_cast<size_t>(job.row_max));
    uint8_t* parity = job.disk_buffers[p].data();
    std::memset(parity, 0, block);
    for (int j = 0; j < data_disks; ++j) {
      uint8_t* data = job.disk_buffers[j].data();
      std::memset(data + job.row_fill[j], 0, block - static_cast<size_t>(job.row_fill[j]));
      XorInto(parity, data, block);
    }
    LineIndexRecord& parity_record = job.parity_index[static_cast<size_t>(line / data_disks)];
    parity_record.offset = job.offsets[p];
    parity_record.length = static_cast<int32_t>(block);
    if (block > 0 && !job.streams[p]->Write(parity, block)) {
      Log(Channel(), "StoreLine: write error on disk [%c], line %d", array.letters[p], line);
      FailJob(job, "<Error writing data file!>");
      return false;
    }
    job.offsets[p] += static_cast<int64_t>(block);
    job.row_max = 0;
  }
  ++job.lines_stored;
  return true;
}

bool FinishJob(StoredJob& job) {
  if (!job.files_open) return job.state == JobState::kComplete;
  const DiskArray& array = TheDiskArray();
  std::array<bool, kMaxArrayDisks> took_part{};
  bool ok = true;
  for (int k = 0; k < kMaxArrayDisks; ++k) {
    took_part[k] = job.streams[k].has_value();
    if (job.streams[k] && !job.streams[k]->Sync()) ok = false;
    job.streams[k].reset();
  }
  const char* message = ok ? nullptr : "<Error writing data file!>";
  if (ok && job.lines_stored != job.header.height) {
    ok = false;
    message = "<Incomplete job!>";
  }
  for (int k = 0; ok && k < array.configured_count; ++k) {
    if (!took_part[k]) continue;
    bool parity = array.has_parity() && k == array.parity_index;
    std::string path = JobFile(array.letters[k], "data", job.name, ".index");
    if (!platform::WriteFileAtomic(path, EncodeIndex(parity ? job.parity_index : job.line_index))
             .ok()) {
      ok = false;
      message = "<Error writing index file!>";
    } else {
      CommitFile(path);
    }
  }
  if (ok) {
    job.state = JobState::kComplete;
    if (!WriteJobInfo(job, "receiving")) {
      ok = false;
      message = "<Error writing info file!>";
    }
  }
  for (int k = 0; ok && k < array.configured_count; ++k) {
    if (!took_part[k]) continue;
    char letter = array.letters[k];
    ok = platform::RenameFile(JobFile(letter, "receiving", job.name, ".data"),
                              JobFile(letter, "data", job.name, ".data"));
    platform::RenameFile(JobFile(letter, "receiving", job.name, ".image"),
                         JobFile(letter, "source", job.name, ".image"));
    if (!ok) message = "<Error writing data file!>";
  }
  if (!ok) {
    FailJob(job, message);
    return false;
  }
  FlushArrayVolumes();
  uint64_t bytes = 0;
  for (int k = 0; k < array.configured_count; ++k) {
    if (array.letters[k] == 0) continue;
    for (auto [folder, ext] :
         {std::pair{"data", ".data"}, std::pair{"data", ".index"}, std::pair{"source", ".image"}}) {
      bytes += platform::FileSize(JobFile(array.letters[k], folder, job.name, ext)).value_or(0);
    }
  }
  job.size_mb = static_cast<float>(bytes / 1024.0 / 1024.0);
  job.files_open = false;
  ReleaseWriting(job);
  return true;
}

void AbandonJob(StoredJob& job, const char* message) {
  if (job.name[0] == 0) {
    job.state = JobState::kFailed;
    job.SetMessage(message);
    return;
  }
  FailJob(job, message);
}

void CloseJob(StoredJob& job) {
  if (job.files_open) FinishJob(job);
  ReleaseWriting(job);
  for (auto& mapping : job.mappings) mapping.reset();
  job.pool.clear();
  job.pool_slots = 0;
}

JobFilesCheck CheckJobFiles(const std::string& name) {
  const DiskArray& array = TheDiskArray();
  JobFilesCheck check;
  int present = 0;
  for (int k = 0; k < array.configured_count; ++k) {
    if (array.letters[k] == 0) continue;
    // A data file may be empty: a disk whose lines all happen to be blank holds no bytes.
    auto size = platform::FileSize(JobFile(array.letters[k], "data", name, ".data"));
    if (!size) continue;
    ++present;
    check.bytes += *size;
  }
  // Judged from the disks rather than the status alone: while a database maintenance runs the
  // status reads 4 and would hide a lost disk, so that every image would look incomplete.
  const DiskArrayStatus status = array.current_status();
  bool degraded = status == DiskArrayStatus::kDegradedData ||
                  status == DiskArrayStatus::kDegradedParity || array.rebuild_target.load() >= 0;
  for (int k = 0; k < array.configured_count; ++k) degraded = degraded || array.letters[k] == 0;
  int needed = array.configured_count;
  if (degraded) --needed;
  char letter = array.letters[InfoDiskIndex()];
  if (letter == 0) return check;
  auto index = platform::FileSize(JobFile(letter, "data", name, ".index"));
  auto info = platform::FileSize(JobFile(letter, "source", name, ".image"));
  check.bytes += index.value_or(0) + info.value_or(0);
  check.complete = needed > 0 && present >= needed && index.value_or(0) > 0 && info.value_or(0) > 0;
  return check;
}

void DeleteJobFiles(const std::string& name) {
  if (name.empty()) return;
  const DiskArray& array = TheDiskArray();
  for (int k = 0; k < array.configured_count; ++k) {
    char letter = array.letters[k];
    if (letter == 0) continue;
    platform::RemoveFile(JobFile(letter, "data", name, ".data"));
    platform::RemoveFile(JobFile(letter, "data", name, ".index"));
    platform::RemoveFile(JobFile(letter, "source", name, ".image"));
    platform::RemoveFile(JobFile(letter, "receiving", name, ".data"));
    platform::RemoveFile(JobFile(letter, "receiving", name, ".image"));
  }
}

void DeleteLayoutFile(const std::string& name) {
  const DiskArray& array = TheDiskArray();
  for (int k = 0; k < array.configured_count; ++k) {
    if (array.letters[k] != 0) {
      platform::RemoveFile(JobFile(array.letters[k], "layout", name, ".layout"));
    }
  }
}

void FlushArrayVolume(char letter) {
  if (letter != 0) platform::SyncVolume(VelloraPath(letter));
}

void FlushArrayVolumes() {
  const DiskArray& array = TheDiskArray();
  for (int k = 0; k < array.configured_count; ++k) FlushArrayVolume(array.letters[k]);
}

}  // namespace vellora::storage
