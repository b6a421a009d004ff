// Opening stored jobs for reading, decoding lines, and rebuilding a line of a lost disk.

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "framework/log.h"
#include "storage/line_codec.h"
#include "storage/storage_internal.h"
#include "storage/stored_job.h"

namespace vellora::storage {

namespace {

using internal::Channel;
using internal::JobFile;

// DecodeIndex rejects the bytes unless exactly height × 16 of them were read, so a truncated index
// fails here.
std::optional<std::vector<LineIndexRecord>> ReadIndexFile(const std::string& path, int32_t height) {
  size_t expected = static_cast<size_t>(height) * sizeof(LineIndexRecord);
  auto bytes = platform::TheFileSystem().ReadFile(path, expected);
  if (!bytes) return std::nullopt;
  return DecodeIndex(*bytes, height);
}

// The bytes of `record` inside `mapping`, or nullptr when the record points outside the file or
// is longer than `limit`.
const uint8_t* RecordBytes(const std::optional<platform::MappedFile>& mapping,
                           const LineIndexRecord& record, int32_t limit) {
  // A negative length or one above `limit` is refused before the offset is used.
  if (!mapping || record.offset < 0 || record.length < 0 || record.length > limit) return nullptr;
  auto offset = static_cast<uint64_t>(record.offset);
  // Offset is compared first so that size minus offset cannot wrap; a 100-byte file with offset 90
  // and length 20 leaves 10 < 20 and gives nullptr.
  if (offset > mapping->size() || mapping->size() - offset < static_cast<uint64_t>(record.length)) {
    return nullptr;
  }
  return mapping->data() + offset;
}

void XorBytes(uint8_t* dst, const uint8_t* src, size_t length) {
  // Length rounded down to a multiple of 8 goes to XorInto; for 13 bytes XorInto takes 8 and the
  // loop takes the last 5.
  size_t words = length & ~static_cast<size_t>(7);
  XorInto(dst, src, words);
  for (size_t i = words; i < length; ++i) dst[i] ^= src[i];
}

// Damaged lines are logged, but not so often that a damaged job floods the log.
void LogDamagedLine(const StoredJob& job, int32_t line) {
  // One counter for all jobs: the first 20 damaged lines are logged, then only every 10000th.
  static std::atomic<int> count{0};
  int n = count.fetch_add(1, std::memory_order_relaxed);
  if (n < 20 || n % 10000 == 0) {
    Log(Channel(), "ReadJobLine: damaged line %d of job %s", line, job.name);
  }
}

}  // namespace

// Loads the line index, maps every data disk's file, falls back to the parity file when exactly
// one data file is missing, then sizes the decode buffers and pool; returns the mapped bytes plus
// the buffer memory, or nullopt with the job's message set.
std::optional<uint64_t> OpenJobData(StoredJob& job, int32_t tiled_width) {
  const DiskArray& array = TheDiskArray();
  platform::FileSystem& fs = platform::TheFileSystem();
  const JobHeader& h = job.header;
  int data_disks = array.data_disk_count;
  const std::string index_path = internal::InfoFile(job.name, "data", ".index");
  if (!internal::SizesAreSound(h) || data_disks == 0 || index_path.empty()) {
    job.SetMessage("<Cannot read index file!>");
    return std::nullopt;
  }
  auto index = ReadIndexFile(index_path, h.height);
  if (!index) {
    job.SetMessage("<Cannot read index file!>");
    return std::nullopt;
  }
  job.line_index = std::move(*index);
  // Where each data disk's records end: a file shorter than that lost some of its lines.
  std::array<uint64_t, kMaxArrayDisks> ends{};
  for (int32_t line = std::max(0, h.height - data_disks); line < h.height; ++line) {
    ends[line % data_disks] = internal::RecordEnd(job.line_index[static_cast<size_t>(line)]);
  }
  const int lost = array.lost_disk();
  int failures = 0;
  uint64_t mapped = 0;
  for (int k = 0; k < data_disks; ++k) {
    job.mappings[k].reset();
    // A lost disk is not read, even where it still holds the job's file.
    if (array.letters[k] != 0 && k != lost) {
      job.mappings[k] = fs.MapFile(JobFile(array.letters[k], "data", job.name, ".data"));
    }
    // A file shorter than the end of its last record is treated as missing, like an unmapped one.
    if (job.mappings[k] && job.mappings[k]->size() < ends[k]) {
      Log(Channel(), "OpenJobData: data file of job %s on disk [%c] is short", job.name,
          array.letters[k]);
      job.mappings[k].reset();
    }
    if (!job.mappings[k]) {
      ++failures;
      // With several failures this holds the last one, but the job is refused below anyway.
      job.skipped_disk = k;
      continue;
    }
    mapped += job.mappings[k]->size();
  }
  // A lost data file can only be read back through parity.
  if (failures > 1 || (failures == 1 && !array.parity_usable())) {
    job.SetMessage("<Cannot open data file>");
    return std::nullopt;
  }
  if (failures == 0) job.skipped_disk = -1;
  // Parity is only needed for a lost data file: a job stored without its parity disk reads
  // directly.
  if (failures == 1) {
    // The parity disk's index holds one record per row of data_disks lines; ReconstructRow looks
    // it up by row.
    char letter = array.letters[array.parity_index];
    auto parity = letter ? ReadIndexFile(JobFile(letter, "data", job.name, ".index"), h.height)
                         : std::nullopt;
    if (!parity) {
      job.SetMessage("<Cannot read index file!>");
      return std::nullopt;
    }
    job.parity_index = std::move(*parity);
    job.mappings[array.parity_index] = fs.MapFile(JobFile(letter, "data", job.name, ".data"));
    if (!job.mappings[array.parity_index]) {
      job.SetMessage("<Cannot open parity file>");
      return std::nullopt;
    }
    mapped += job.mappings[array.parity_index]->size();
  }
  // A width of 0 (or a nonsensical negative one) is one copy.
  int64_t repeats = tiled_width > 0 ? (int64_t{tiled_width} + h.width - 1) / h.width : 1;
  job.repeats_across = static_cast<int32_t>(repeats);
  job.pixels_per_byte = PixelsPerByte(h.drops_per_dot);
  job.bits_per_pixel = BitsPerPixel(h.drops_per_dot);
  // Width 1001 at 4 pixels per byte gives 251 bytes.
  job.line_bytes = (h.width + job.pixels_per_byte - 1) / job.pixels_per_byte;
  size_t worst = kMaxChannels * MaxEncodedSize(static_cast<size_t>(job.line_bytes) + 1);
  size_t usual = 8 * static_cast<size_t>(job.line_bytes) + 10000;
  // The larger of the worst-case encoding of all eight channels and a usual size, rounded to 8 so
  // XorBytes and the parity blocks work in whole words.
  job.buffer_size = static_cast<int32_t>(RoundUp8(std::max(worst, usual)));
  for (int k = 0; k < array.configured_count; ++k) {
    job.disk_buffers[k].assign(static_cast<size_t>(job.buffer_size), 0);
  }
  // Each pool buffer has 100 bytes beyond buffer_size, and at most kMaxPoolSlots copies across get
  // their own slot.
  job.pool_slots = std::min(job.repeats_across, kMaxPoolSlots);
  job.pool.assign(static_cast<size_t>(kPoolRows) * static_cast<size_t>(job.pool_slots),
                  std::vector<uint8_t>(static_cast<size_t>(job.buffer_size) + 100, 0));
  // A zeroed line of line_bytes + 1 bytes stands in for every channel that has no data.
  job.absent_line.assign(static_cast<size_t>(job.line_bytes) + 1, 0);
  uint64_t buffer = static_cast<uint64_t>(job.buffer_size);
  // The estimate counts repeats_across rather than the capped pool_slots.
  return mapped + static_cast<uint64_t>(data_disks) * buffer +
         buffer * static_cast<uint64_t>(job.repeats_across) * kPoolRows;
}

// Rebuilds the skipped disk's line in the row that holds first_line by XORing the row's parity
// block with the other disks' records; returns its length, 0 when the row has no line on that
// disk, or nullopt when any piece is unreadable.
std::optional<int32_t> ReconstructRow(const StoredJob& job, int32_t first_line,
                                      std::vector<uint8_t>& out) {
  const DiskArray& array = TheDiskArray();
  int data_disks = array.data_disk_count;
  int32_t height = job.header.height;
  if (job.skipped_disk < 0 || data_disks == 0 || first_line < 0 || first_line >= height ||
      job.parity_index.size() != static_cast<size_t>(height) ||
      job.line_index.size() != static_cast<size_t>(height)) {
    return std::nullopt;
  }
  int32_t row = first_line / data_disks;
  int32_t target = row * data_disks + job.skipped_disk;
  if (target >= height) return 0;  // the row has no line on the lost disk
  int32_t target_length = job.line_index[static_cast<size_t>(target)].length;
  const LineIndexRecord& block = job.parity_index[static_cast<size_t>(row)];
  const uint8_t* parity = RecordBytes(job.mappings[array.parity_index], block, job.buffer_size);
  // The lost line cannot be longer than the parity block it is rebuilt from.
  if (parity == nullptr || target_length < 0 || target_length > block.length) return std::nullopt;
  out.assign(parity, parity + block.length);
  for (int j = 0; j < data_disks; ++j) {
    int32_t line = row * data_disks + j;
    if (j == job.skipped_disk || line >= height) continue;
    const LineIndexRecord& record = job.line_index[static_cast<size_t>(line)];
    // The limit is the block length, so no record can be XORed past the end of `out`.
    const uint8_t* bytes = RecordBytes(job.mappings[j], record, block.length);
    if (bytes == nullptr) return std::nullopt;
    // Only record.length bytes are XORed, because the writer XORs each record zero-padded to the
    // block length.
    XorBytes(out.data(), bytes, static_cast<size_t>(record.length));
  }
  // The tail beyond the lost line's length is padding and is dropped.
  out.resize(static_cast<size_t>(target_length));
  return target_length;
}

// Every channel starts as absent_line, and any bad argument or damaged line returns them
// unchanged; decoded channels point into pool slot row × pool_slots + slot and stay valid until
// that slot is decoded again.
LineChannels ReadJobLine(StoredJob& job, int32_t line, int row, int slot) {
  LineChannels channels;
  channels.fill(job.absent_line.data());
  if (line < 0 || static_cast<size_t>(line) >= job.line_index.size() || row < 0 ||
      row >= kPoolRows || slot < 0 || slot >= job.pool_slots || job.absent_line.empty()) {
    return channels;
  }
  std::vector<uint8_t>& target = job.pool[static_cast<size_t>(row * job.pool_slots + slot)];
  const LineIndexRecord& record = job.line_index[static_cast<size_t>(line)];
  int d = line % TheDiskArray().data_disk_count;
  const uint8_t* bytes = nullptr;
  // One rebuild buffer per thread, reused between calls; its bytes are decoded into the pool
  // before the next call can overwrite them.
  thread_local std::vector<uint8_t> rebuilt;
  if (d == job.skipped_disk) {
    auto length = ReconstructRow(job, line, rebuilt);
    // A rebuilt length that disagrees with the index leaves bytes null, so the line counts as
    // damaged.
    if (length && *length == record.length) bytes = rebuilt.data();
  } else {
    bytes = RecordBytes(job.mappings[d], record, job.buffer_size);
  }
  size_t n = static_cast<size_t>(job.line_bytes) + 1;
  // Each stored channel decodes to line_bytes + 1 bytes: mask 0b101 with 250 line bytes expects
  // 502.
  size_t expected = static_cast<size_t>(std::popcount(record.channel_mask)) * n;
  std::optional<size_t> produced = 0;
  // An empty line has nothing to decode and produces 0 bytes, which matches only when its channel
  // mask is also 0.
  if (record.length == 0) {
    std::memset(target.data(), 0, static_cast<size_t>(job.buffer_size));
  } else {
    produced = bytes ? DecodeRecord(bytes, static_cast<size_t>(record.length), target.data(),
                                    target.size())
                     : std::nullopt;
  }
  if (!produced || *produced != expected) {
    LogDamagedLine(job, line);
    return channels;
  }
  const uint8_t* next = target.data();
  // Decoded channels follow one another in ascending bit order of the mask.
  for (int c = 0; c < kMaxChannels; ++c) {
    if (record.channel_mask & (1u << c)) {
      channels[c] = next;
      next += n;
    }
  }
  return channels;
}

// Decodes a line straight into `out`, which must hold eight channels of line_bytes + 1 bytes; true
// only when the whole size was produced.
bool DecodeFullJobLine(const StoredJob& job, int32_t line, uint8_t* out) {
  if (line < 0 || static_cast<size_t>(line) >= job.line_index.size()) return false;
  const LineIndexRecord& record = job.line_index[static_cast<size_t>(line)];
  const int d = line % TheDiskArray().data_disk_count;
  // Only lines that store all eight channels qualify, and there is no parity rebuild here, so
  // lines of the skipped disk return false.
  if (record.channel_mask != 0xFF || d == job.skipped_disk) return false;
  const uint8_t* bytes = RecordBytes(job.mappings[d], record, job.buffer_size);
  const size_t size = kMaxChannels * (static_cast<size_t>(job.line_bytes) + 1);
  if (bytes == nullptr) return false;
  const std::optional<size_t> produced =
      DecodeRecord(bytes, static_cast<size_t>(record.length), out, size);
  return produced == size;
}

}  // namespace vellora::storage
