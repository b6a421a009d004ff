#pragma once

// Byte layouts of the files that hold a received job: the job header, the job info file and the
// index records. Every integer is little-endian; the structs are copied to and from the files as
// they stand, which is why the target must be little-endian (checked below). The byte-level
// description is in docs/formats.md ("Job storage").

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::storage {

static_assert(std::endian::native == std::endian::little, "job files are little-endian");

// Names of jobs and layouts: "%d-%d", at most 23 characters, stored in 24-byte fields.
constexpr size_t kJobNameSize = 24;
constexpr size_t kJobMessageSize = 46;
constexpr int kMaxChannels = 8;

// The 512-byte header of a received image. Before reception every byte is 0 except
// position_x and position_y, which are -1 (see JobHeader::Blank()).
struct JobHeader {
  char title[128];        // NUL-terminated, at most 120 characters
  char profile[256];      // NUL-terminated
  int32_t width;          // pixels
  int32_t height;         // lines
  int16_t preview_width;  // 0 = no preview
  int16_t preview_height;
  int16_t resolution_x;  // dots per inch
  int16_t resolution_y;
  uint8_t print_mode_byte0;  // must equal byte 45 of the print mode
  uint8_t reserved1;
  uint8_t print_mode_byte1;  // direction asked for: 0 Uni, 1 Bidi, 2 SmartBidi
  uint8_t drops_per_dot;     // selects the pixel packing
  uint8_t print_mode_byte3;  // must equal byte 46 of the print mode
  uint8_t levels[3];         // drop size of each level, 1 to 4
  int16_t copies;
  uint8_t reserved2[2];
  int32_t position_x;  // -1 = automatic placement
  int32_t position_y;
  int32_t repeat_width_mm;  // 0 = no repeat
  int32_t repeat_height_mm;
  int32_t extra_value1;
  int32_t extra_value2;
  char printer_text[40];  // NUL-terminated, at most 39 characters
  uint8_t reserved3[36];

  static JobHeader Blank();
};

static_assert(sizeof(JobHeader) == 512);
static_assert(offsetof(JobHeader, profile) == 128);
static_assert(offsetof(JobHeader, width) == 384);
static_assert(offsetof(JobHeader, height) == 388);
static_assert(offsetof(JobHeader, preview_width) == 392);
static_assert(offsetof(JobHeader, preview_height) == 394);
static_assert(offsetof(JobHeader, resolution_x) == 396);
static_assert(offsetof(JobHeader, resolution_y) == 398);
static_assert(offsetof(JobHeader, print_mode_byte0) == 400);
static_assert(offsetof(JobHeader, print_mode_byte1) == 402);
static_assert(offsetof(JobHeader, drops_per_dot) == 403);
static_assert(offsetof(JobHeader, print_mode_byte3) == 404);
static_assert(offsetof(JobHeader, levels) == 405);
static_assert(offsetof(JobHeader, copies) == 408);
static_assert(offsetof(JobHeader, position_x) == 412);
static_assert(offsetof(JobHeader, position_y) == 416);
static_assert(offsetof(JobHeader, repeat_width_mm) == 420);
static_assert(offsetof(JobHeader, repeat_height_mm) == 424);
static_assert(offsetof(JobHeader, extra_value1) == 428);
static_assert(offsetof(JobHeader, extra_value2) == 432);
static_assert(offsetof(JobHeader, printer_text) == 436);
static_assert(offsetof(JobHeader, reserved3) == 476);

// Pixels per byte of a packed channel line: 2 (4 bits each) with 4 or more drop levels,
// else 4 (2 bits each).
inline int PixelsPerByte(uint8_t drops_per_dot) { return drops_per_dot >= 4 ? 2 : 4; }
inline int BitsPerPixel(uint8_t drops_per_dot) { return drops_per_dot >= 4 ? 4 : 2; }

enum class JobState : uint8_t { kNew = 0, kReceiving = 1, kComplete = 3, kFailed = 4 };

// Job info file: name[24], state (1 byte), JobHeader (512 bytes), then the preview as
// preview_width x preview_height x (R, G, B), absent when either dimension is 0.
constexpr size_t kJobInfoNameOffset = 0;
constexpr size_t kJobInfoStateOffset = 24;
constexpr size_t kJobInfoHeaderOffset = 25;
constexpr size_t kJobInfoPreviewOffset = 537;
static_assert(kJobInfoHeaderOffset + sizeof(JobHeader) == kJobInfoPreviewOffset);

struct JobInfo {
  char name[kJobNameSize] = {};
  JobState state = JobState::kNew;
  JobHeader header = JobHeader::Blank();
  std::vector<uint8_t> preview;  // R, G, B per pixel, row by row from the top
};

// Number of preview bytes the header announces; 0 when either dimension is 0 or below.
size_t PreviewBytes(const JobHeader& header);

// The bytes of a job info file. The preview must hold PreviewBytes(info.header) bytes (it is
// cut or zero-filled to that length otherwise, so that the file is always self-consistent).
std::string EncodeJobInfo(const JobInfo& info);

// Parses a job info file. nullopt when the bytes are shorter than the fixed part, the preview
// dimensions are negative, or fewer preview bytes follow than the header announces. Extra
// bytes after the preview are ignored. The name is always NUL-terminated afterwards.
std::optional<JobInfo> DecodeJobInfo(std::string_view bytes);

// One record of an index file (16 bytes): where a line record (line index) or a parity block
// (parity index) lives in its data file.
struct LineIndexRecord {
  int64_t offset;        // byte offset in the data file
  int32_t length;        // bytes; 0 = empty line
  uint8_t channel_mask;  // bit c = channel c stored; 0 in parity records
  uint8_t reserved[3];
};
static_assert(sizeof(LineIndexRecord) == 16);
static_assert(offsetof(LineIndexRecord, offset) == 0);
static_assert(offsetof(LineIndexRecord, length) == 8);
static_assert(offsetof(LineIndexRecord, channel_mask) == 12);

// An index file is exactly `height` records. Decoding fails (nullopt) when the byte count is
// not exactly height x 16.
std::string EncodeIndex(const std::vector<LineIndexRecord>& records);
std::optional<std::vector<LineIndexRecord>> DecodeIndex(std::string_view bytes, int32_t height);

}  // namespace vellora::storage
