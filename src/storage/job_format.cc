/*
 * Lays out a job's stored files as raw copies of little-endian structs: the job info file is a
 * name, a state byte, the 512-byte header and an RGB preview, and an index file is `height`
 * 16-byte records; each Decode function rejects byte counts that do not fit what the header or
 * `height` announces.
 */
#include "storage/job_format.h"

#include <algorithm>
#include <cstring>

namespace vellora::storage {

JobHeader JobHeader::Blank() {
  JobHeader header;
  // Every byte is zeroed, reserved and padding bytes included, so that a blank header always
  // writes the same bytes.
  std::memset(&header, 0, sizeof(header));
  header.position_x = -1;
  header.position_y = -1;
  return header;
}

size_t PreviewBytes(const JobHeader& header) {
  if (header.preview_width <= 0 || header.preview_height <= 0) return 0;
  // Both casts come before the multiply, so at most 32767 × 32767 × 3 bytes cannot overflow int; 2
  // × 3 pixels give 18 bytes.
  return static_cast<size_t>(header.preview_width) * static_cast<size_t>(header.preview_height) * 3;
}

std::string EncodeJobInfo(const JobInfo& info) {
  size_t preview_bytes = PreviewBytes(info.header);
  std::string bytes(kJobInfoPreviewOffset + preview_bytes, '\0');
  std::memcpy(bytes.data() + kJobInfoNameOffset, info.name, kJobNameSize);
  // The name sits at offset 0, so index 23 is its last byte, and the stored name always ends in
  // NUL.
  bytes[kJobNameSize - 1] = '\0';
  bytes[kJobInfoStateOffset] = static_cast<char>(info.state);
  std::memcpy(bytes.data() + kJobInfoHeaderOffset, &info.header, sizeof(JobHeader));
  // A preview shorter than the header announces leaves the rest zero; a longer one is cut off.
  std::memcpy(bytes.data() + kJobInfoPreviewOffset, info.preview.data(),
              std::min(preview_bytes, info.preview.size()));
  return bytes;
}

std::optional<JobInfo> DecodeJobInfo(std::string_view bytes) {
  if (bytes.size() < kJobInfoPreviewOffset) return std::nullopt;
  JobInfo info;
  std::memcpy(info.name, bytes.data() + kJobInfoNameOffset, kJobNameSize);
  info.name[kJobNameSize - 1] = '\0';
  info.state = static_cast<JobState>(static_cast<uint8_t>(bytes[kJobInfoStateOffset]));
  std::memcpy(&info.header, bytes.data() + kJobInfoHeaderOffset, sizeof(JobHeader));
  // Negative dimensions are rejected here even though PreviewBytes would count them as 0.
  if (info.header.preview_width < 0 || info.header.preview_height < 0) return std::nullopt;
  size_t preview_bytes = PreviewBytes(info.header);
  if (bytes.size() - kJobInfoPreviewOffset < preview_bytes) return std::nullopt;
  const auto* preview = reinterpret_cast<const uint8_t*>(bytes.data() + kJobInfoPreviewOffset);
  info.preview.assign(preview, preview + preview_bytes);
  return info;
}

std::string EncodeIndex(const std::vector<LineIndexRecord>& records) {
  std::string bytes(records.size() * sizeof(LineIndexRecord), '\0');
  if (!records.empty()) std::memcpy(bytes.data(), records.data(), bytes.size());
  return bytes;
}

std::optional<std::vector<LineIndexRecord>> DecodeIndex(std::string_view bytes, int32_t height) {
  if (height < 0 || bytes.size() != static_cast<size_t>(height) * sizeof(LineIndexRecord)) {
    return std::nullopt;
  }
  std::vector<LineIndexRecord> records(static_cast<size_t>(height));
  if (!records.empty()) std::memcpy(records.data(), bytes.data(), bytes.size());
  return records;
}

}  // namespace vellora::storage
