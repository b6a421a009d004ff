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
#include "platform/thread.h"
#include "storage/line_codec.h"
#include "storage/storage_internal.h"
#include "storage/stored_job.h"

namespace vellora::storage {

namespace {

using internal::Channel;
using internal::JobFile;
using internal::SizesAreSound;

// Disks that take part in a new job: every configured disk with a letter, except a lost one
// (missing, failed, or a replacement still being rebuilt: its files come from the rebuild).
bool TakesPart(const DiskArray& array, int k) {
  return array.letters[k] != 0 && k != array.lost_disk();
}

// Whether every line of the job can be read back from the disks that hold its files: all data
// disks, or all but one together with the parity disk.
bool Recoverable(const StoredJob& job) {
  const DiskArray& array = TheDiskArray();
  int missing = 0;
  for (int k = 0; k < array.data_disk_count; ++k) missing += job.in_job[k] ? 0 : 1;
  if (missing == 0) return true;
  return missing == 1 && array.has_parity() && job.in_job[array.parity_index];
}

// Disk k failed under the job at `step`, as `status` says. The disk leaves the job (and what the
// job wrote there goes, as far as the disk allows) and the array hears of it. True when the
// job can go on without it; a full disk is not covered, since the others fill up alike.
bool LoseDisk(StoredJob& job, int k, const Status& status, const char* step) {
  const DiskArray& array = TheDiskArray();
  const char letter = array.letters[k];
  job.streams[k].reset();
  job.in_job[k] = false;
  if (k < array.data_disk_count) job.skipped_disk = k;
  internal::RemoveJobFilesOn(letter, job.name);
  if (status.kind() == Status::Kind::kNoSpace) {
    Log(Channel(), "%s: disk [%c] full (%s)", step, letter, status.message().c_str());
    return false;
  }
  const bool array_goes_on = MarkDiskFailed(k, std::string(step) + ": " + status.message());
  if (!array_goes_on || !Recoverable(job)) return false;
  Log(Channel(), "%s: job %s goes on without disk [%c]", step, job.name, letter);
  return true;
}

// Runs `step` on every disk that holds the job; a disk where it fails is lost to the job.
// False when the job cannot go on.
template <typename Step>
bool OnEveryDisk(StoredJob& job, const char* what, Step step) {
  const DiskArray& array = TheDiskArray();
  for (int k = 0; k < array.configured_count; ++k) {
    if (!job.in_job[k]) continue;
    Status status = step(k, array.letters[k]);
    if (!status.ok() && !LoseDisk(job, k, status, what)) return false;
  }
  return true;
}

// As OnEveryDisk, but the step runs on every disk at once, a thread per disk, since each mostly
// waits for its own disk (and syncs on one file system are then committed together); the
// results are taken in disk order afterwards, as OnEveryDisk takes them. The step touches only
// disk k's part of the job.
template <typename Step>
bool OnEveryDiskAtOnce(StoredJob& job, const char* what, Step step) {
  const DiskArray& array = TheDiskArray();
  std::array<Status, kMaxArrayDisks> results;
  {
    std::array<platform::Thread, kMaxArrayDisks> threads;
    for (int k = 0; k < array.configured_count; ++k) {
      if (!job.in_job[k]) continue;
      // Each thread writes only its own result; the joins below publish them.
      threads[k].Start(std::string("Disk ") + array.letters[k] + " " + what,
                       [&, k](std::stop_token) { results[k] = step(k, array.letters[k]); });
    }
    for (platform::Thread& thread : threads) thread.Join();
  }
  return OnEveryDisk(job, what, [&](int k, char) { return results[k]; });
}

// Writes the job info file into `folder` of every disk that holds the job. A disk that cannot
// take it is lost to the job; false when the job cannot go on.
bool WriteJobInfo(StoredJob& job, const char* folder, const char* step) {
  JobInfo info;
  std::memcpy(info.name, job.name, kJobNameSize);
  info.state = job.state;
  info.header = job.header;
  info.preview = job.preview;
  const std::string bytes = EncodeJobInfo(info);
  return OnEveryDiskAtOnce(job, step, [&](int, char letter) {
    std::string path = JobFile(letter, folder, job.name, ".image");
    Status written = platform::WriteFileAtomic(platform::TheFileSystem(), path, bytes);
    if (written.ok()) CommitFile(path);
    return written;
  });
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

bool OpenJob(StoredJob& job, const std::string& name, bool quiet) {
  job = StoredJob();
  const DiskArray& array = TheDiskArray();
  const int lost = array.lost_disk();
  if (lost >= 0 && lost < array.data_disk_count) job.skipped_disk = lost;
  if (name.empty()) return true;
  std::string path = internal::InfoFile(name, "source", ".image");
  if (path.empty()) {  // no disk holds the job info
    job.state = JobState::kFailed;
    job.SetMessage("<Cannot read job info!>");
    return false;
  }
  return ReadJobInfo(job, path, quiet);
}

bool ReadJobInfo(StoredJob& job, const std::string& path, bool quiet) {
  auto bytes = platform::TheFileSystem().ReadFile(path, kJobInfoPreviewOffset + 3u * 32767 * 32767);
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
  if (job.name[0] == 0 || array.current_status() == DiskArrayStatus::kFailure ||
      array.configured_count == 0) {
    FailJob(job, "<Cannot create storage file>");
    Log(Channel(), "CreateFiles: cannot create storage file");
    return false;
  }
  platform::FileSystem& fs = platform::TheFileSystem();
  std::array<Status, kMaxArrayDisks> failed;
  for (int k = 0; k < array.configured_count; ++k) {
    job.in_job[k] = false;
    // A lost disk takes no part; its lines still enter the parity.
    if (!TakesPart(array, k)) continue;
    std::string path = JobFile(array.letters[k], "receiving", job.name, ".data");
    Status created = fs.NewWritableFile(path, platform::WriteMode::kStreaming, &job.streams[k]);
    if (created.ok()) {
      job.in_job[k] = true;
    } else {
      Log(Channel(), "CreateFiles: fopen error (%d)", created.error_number());
      Log(Channel(), "FileName: %s", path.c_str());
      failed[k] = created;
    }
  }
  bool can_go_on = true;
  for (int k = 0; k < array.configured_count; ++k) {
    if (!failed[k].ok() && !LoseDisk(job, k, failed[k], "CreateFiles")) can_go_on = false;
  }
  // A data disk lost at start or just now is covered by parity; a lost parity disk (or any disk
  // of a striped-only array) is not.
  for (int k = 0; k < array.data_disk_count; ++k) {
    if (!job.in_job[k]) job.skipped_disk = k;
  }
  if (!can_go_on || !Recoverable(job)) {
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
  job.stored_height = h.height;
  job.line_index.assign(static_cast<size_t>(h.height), LineIndexRecord{});
  if (array.has_parity()) job.parity_index.assign(static_cast<size_t>(h.height), LineIndexRecord{});
  for (int k = 0; k < array.configured_count; ++k) {
    job.disk_buffers[k].assign(static_cast<size_t>(job.buffer_size), 0);
  }
  job.state = JobState::kReceiving;
  PreparePreview(job);
  if (!WriteJobInfo(job, "receiving", "CreateFiles")) {
    FailJob(job, "<Cannot write job info!>");
    return false;
  }
  return true;
}

namespace {

// Appends `length` bytes to the job's file on disk k. A disk that fails is lost to the job;
// false when the job cannot go on.
bool AppendTo(StoredJob& job, int k, const uint8_t* bytes, size_t length, int32_t line) {
  if (length == 0 || !job.in_job[k]) return true;
  Status written = job.streams[k]->Append(bytes, length);
  if (written.ok() || LoseDisk(job, k, written, "StoreLine")) return true;
  Log(Channel(), "StoreLine: write error on disk [%c], line %d", TheDiskArray().letters[k], line);
  FailJob(job, "<Error writing data file!>");
  return false;
}

}  // namespace

bool StoreLine(StoredJob& job, const uint8_t* const channels[kMaxChannels]) {
  const DiskArray& array = TheDiskArray();
  int data_disks = array.data_disk_count;
  if (!job.files_open || job.lines_stored >= job.stored_height || data_disks == 0) return false;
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
  if (!AppendTo(job, d, buffer, length, line)) return false;
  // The skipped disk's offsets advance too: they are where the rebuild will put its records.
  job.offsets[d] += static_cast<int64_t>(length);
  bool row_complete = d == data_disks - 1 || line == job.stored_height - 1;
  int p = array.parity_index;
  if (array.has_parity() && job.in_job[p] && row_complete) {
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
    if (!AppendTo(job, p, parity, block, line)) return false;
    job.offsets[p] += static_cast<int64_t>(block);
    job.row_max = 0;
  }
  ++job.lines_stored;
  return true;
}

namespace {

// The finishing steps up to the flush; the message of the first step that fails the job, or
// nullptr.
const char* FinishSteps(StoredJob& job) {
  const DiskArray& array = TheDiskArray();
  platform::FileSystem& fs = platform::TheFileSystem();
  bool ok = OnEveryDiskAtOnce(job, "FinishJob: data file", [&](int k, char) {
    Status status = job.streams[k]->Sync();
    Status closed = job.streams[k]->Close();
    job.streams[k].reset();
    return status.ok() ? closed : status;
  });
  if (!ok) return "<Error writing data file!>";
  if (job.lines_stored != job.header.height) return "<Incomplete job!>";
  ok = OnEveryDiskAtOnce(job, "FinishJob: index file", [&](int k, char letter) {
    bool parity = array.has_parity() && k == array.parity_index;
    std::string path = JobFile(letter, "data", job.name, ".index");
    Status status = platform::WriteFileAtomic(
        fs, path, EncodeIndex(parity ? job.parity_index : job.line_index));
    if (status.ok()) CommitFile(path);
    return status;
  });
  if (!ok) return "<Error writing index file!>";
  job.state = JobState::kComplete;
  if (!WriteJobInfo(job, "receiving", "FinishJob: info file")) return "<Error writing info file!>";
  ok = OnEveryDisk(job, "FinishJob: moving files", [&](int, char letter) {
    Status status = fs.RenameFile(JobFile(letter, "receiving", job.name, ".data"),
                                  JobFile(letter, "data", job.name, ".data"));
    if (!status.ok()) return status;
    return fs.RenameFile(JobFile(letter, "receiving", job.name, ".image"),
                         JobFile(letter, "source", job.name, ".image"));
  });
  if (!ok) return "<Error writing data file!>";
  // Until the volumes are flushed nothing says that the files reached the disks.
  ok = OnEveryDiskAtOnce(job, "FinishJob: flush",
                         [&](int, char letter) { return fs.SyncVolume(VelloraPath(letter)); });
  if (!ok) return "<Error writing data file!>";
  return nullptr;
}

}  // namespace

bool FinishJob(StoredJob& job) {
  if (!job.files_open) return job.state == JobState::kComplete;
  if (const char* message = FinishSteps(job)) {
    if (job.lines_stored == job.header.height) {
      Log(Channel(), "FinishJob: job %s not stored (%s)", job.name, message);
    }
    FailJob(job, message);
    return false;
  }
  const DiskArray& array = TheDiskArray();
  platform::FileSystem& fs = platform::TheFileSystem();
  uint64_t bytes = 0;
  for (int k = 0; k < array.configured_count; ++k) {
    if (array.letters[k] == 0) continue;
    for (auto [folder, ext] :
         {std::pair{"data", ".data"}, std::pair{"data", ".index"}, std::pair{"source", ".image"}}) {
      bytes += fs.FileSize(JobFile(array.letters[k], folder, job.name, ext)).value_or(0);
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

namespace {

// The header of a job info file, read without its preview.
std::optional<JobHeader> ReadHeader(const std::string& info_path) {
  auto bytes = platform::TheFileSystem().ReadFileAt(info_path, 0, kJobInfoPreviewOffset);
  if (!bytes) return std::nullopt;
  JobHeader header;
  std::memcpy(&header, bytes->data() + kJobInfoHeaderOffset, sizeof header);
  return header;
}

// Whether the parity data and parity index that rebuild a lost data file of the job are there.
bool ParityPresent(const std::string& name, int32_t height) {
  const DiskArray& array = TheDiskArray();
  if (!array.parity_usable()) return false;
  platform::FileSystem& fs = platform::TheFileSystem();
  const char letter = array.letters[array.parity_index];
  const std::string index_path = JobFile(letter, "data", name, ".index");
  if (fs.FileSize(index_path) != static_cast<uint64_t>(height) * sizeof(LineIndexRecord)) {
    return false;
  }
  const int32_t last_row = (height - 1) / array.data_disk_count;
  auto record = fs.ReadFileAt(index_path, static_cast<uint64_t>(last_row) * sizeof(LineIndexRecord),
                              sizeof(LineIndexRecord));
  auto parity = record ? DecodeIndex(*record, 1) : std::nullopt;
  auto size = fs.FileSize(JobFile(letter, "data", name, ".data"));
  return parity && size && *size >= internal::RecordEnd((*parity)[0]);
}

}  // namespace

JobFilesCheck CheckJobFiles(const std::string& name) {
  const DiskArray& array = TheDiskArray();
  platform::FileSystem& fs = platform::TheFileSystem();
  JobFilesCheck check;
  std::array<std::optional<uint64_t>, kMaxArrayDisks> data_size;
  for (int k = 0; k < array.configured_count; ++k) {
    if (array.letters[k] == 0) continue;
    data_size[k] = fs.FileSize(JobFile(array.letters[k], "data", name, ".data"));
    check.bytes += data_size[k].value_or(0);
  }
  const std::string info_path = internal::InfoFile(name, "source", ".image");
  const std::string index_path = internal::InfoFile(name, "data", ".index");
  if (info_path.empty() || index_path.empty()) return check;
  const uint64_t info_size = fs.FileSize(info_path).value_or(0);
  const uint64_t index_size = fs.FileSize(index_path).value_or(0);
  check.bytes += info_size + index_size;
  const int data_disks = array.data_disk_count;
  auto header = info_size > 0 ? ReadHeader(info_path) : std::nullopt;
  if (!header || !internal::SizesAreSound(*header) || data_disks == 0 ||
      index_size != static_cast<uint64_t>(header->height) * sizeof(LineIndexRecord)) {
    return check;
  }
  // The last data_disks lines hold the last record of every data disk: where its file ends.
  const int32_t height = header->height;
  const int32_t first = std::max(0, height - data_disks);
  auto bytes = fs.ReadFileAt(index_path, static_cast<uint64_t>(first) * sizeof(LineIndexRecord),
                             static_cast<size_t>(height - first) * sizeof(LineIndexRecord));
  auto tail = bytes ? DecodeIndex(*bytes, height - first) : std::nullopt;
  if (!tail) return check;
  const int lost = array.lost_disk();
  int missing = 0;
  for (int32_t line = first; line < height; ++line) {
    const int d = line % data_disks;
    // A data file may be empty (a disk whose lines all happen to be blank holds no bytes), but
    // not shorter than its records; a file on a lost disk is not read.
    const uint64_t end = internal::RecordEnd((*tail)[static_cast<size_t>(line - first)]);
    if (d == lost || !data_size[d] || *data_size[d] < end) ++missing;
  }
  // Data disks without any line (fewer lines than disks) need no file.
  check.complete = missing == 0 || (missing == 1 && ParityPresent(name, height));
  return check;
}

void DeleteJobFiles(const std::string& name) {
  if (name.empty()) return;
  const DiskArray& array = TheDiskArray();
  for (int k = 0; k < array.configured_count; ++k) {
    if (array.letters[k] != 0) internal::RemoveJobFilesOn(array.letters[k], name);
  }
}

void DeleteLayoutFile(const std::string& name) {
  const DiskArray& array = TheDiskArray();
  for (int k = 0; k < array.configured_count; ++k) {
    if (array.letters[k] != 0) {
      platform::TheFileSystem().RemoveFile(JobFile(array.letters[k], "layout", name, ".layout"));
    }
  }
}

void FlushArrayVolume(char letter) {
  if (letter != 0) platform::TheFileSystem().SyncVolume(VelloraPath(letter));
}

void FlushArrayVolumes() {
  const DiskArray& array = TheDiskArray();
  for (int k = 0; k < array.configured_count; ++k) FlushArrayVolume(array.letters[k]);
}

}  // namespace vellora::storage
