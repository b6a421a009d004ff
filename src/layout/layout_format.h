#pragma once

// The layout as printed and stored: the in-memory LayoutJob and the byte layout of its
// ".layout" file. The file is one fixed header followed by one 128-byte record per placed
// image, little-endian, copied to and from memory as the structs stand (the target must be
// little-endian, checked below). The byte-level description is in docs/formats.md ("Layout
// files").

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "queues/queue_record.h"
#include "storage/disk_array.h"

namespace vellora::layout {

static_assert(std::endian::native == std::endian::little, "layout files are little-endian");

using storage::PrintModeBytes;

constexpr size_t kLayoutNameSize = 24;
constexpr size_t kLayoutTitleSize = 256;
constexpr size_t kLayoutProfileSize = 128;
constexpr int kThumbnailSide = 100;
constexpr size_t kThumbnailBytes = kThumbnailSide * kThumbnailSide * 4;
static_assert(kThumbnailBytes == queues::kThumbnailSize, "the job queue copies the thumbnail");

// The working set holds at most this many images, so no layout file holds more.
constexpr int32_t kMaxLayoutImages = 128;
constexpr int32_t kMinCopies = 1;
constexpr int32_t kMaxCopies = 5000;
// Bounds of positions, spans and steps in a layout file (printer pixels): 11 km at 600 dpi.
// Files that go beyond them are refused, so that an edge (position + span) always fits int32.
constexpr int32_t kMaxLayoutCoordinate = 1 << 28;

// One placed image (128 bytes in the file).
struct LayoutImage {
  char name[kLayoutNameSize];  // the image's job name, NUL-terminated
  int32_t width;               // image width, printer pixels
  int32_t height;              // lines
  int32_t x;                   // left edge, printer pixels
  int32_t y;                   // top edge, lines
  int32_t tiled_width;         // span repeated across, pixels; 0 = one copy
  int32_t tiled_height;        // span repeated down, lines; 0 = one copy
  int32_t step_x;              // pixels the pattern moves right at each repeat down
  int32_t step_y;              // lines each repeat across moves down
  uint8_t reserved[72];        // 0

  // The span the image covers, one copy when no repeat is set.
  int32_t span_width() const { return tiled_width != 0 ? tiled_width : width; }
  int32_t span_height() const { return tiled_height != 0 ? tiled_height : height; }
};
static_assert(sizeof(LayoutImage) == 128);
static_assert(offsetof(LayoutImage, width) == 24);
static_assert(offsetof(LayoutImage, height) == 28);
static_assert(offsetof(LayoutImage, x) == 32);
static_assert(offsetof(LayoutImage, y) == 36);
static_assert(offsetof(LayoutImage, tiled_width) == 40);
static_assert(offsetof(LayoutImage, tiled_height) == 44);
static_assert(offsetof(LayoutImage, step_x) == 48);
static_assert(offsetof(LayoutImage, step_y) == 52);
static_assert(offsetof(LayoutImage, reserved) == 56);

// The fixed part of a layout file; `count` LayoutImage records follow it.
struct LayoutFileHeader {
  char name[kLayoutNameSize];          // file name "%d-%d", NUL-terminated
  char title[kLayoutTitleSize];        // the layout name, NUL-terminated
  char profile[kLayoutProfileSize];    // the first image's profile, NUL-terminated
  uint8_t thumbnail[kThumbnailBytes];  // 100 rows of 100 pixels from the top: B, G, R, alpha
  uint8_t print_mode[52];              // byte 47: the print direction
  int32_t copies;                      // 1 to 5000
  int32_t count;                       // images, 0 to 128
};
static_assert(sizeof(LayoutFileHeader) == 40468);
static_assert(offsetof(LayoutFileHeader, title) == 24);
static_assert(offsetof(LayoutFileHeader, profile) == 280);
static_assert(offsetof(LayoutFileHeader, thumbnail) == 408);
static_assert(offsetof(LayoutFileHeader, print_mode) == 40408);
static_assert(offsetof(LayoutFileHeader, copies) == 40460);
static_assert(offsetof(LayoutFileHeader, count) == 40464);

constexpr size_t LayoutFileSize(int32_t count) {
  return sizeof(LayoutFileHeader) + static_cast<size_t>(count) * sizeof(LayoutImage);
}

// The family of a print mode: its letter, lower-cased when the name's second character is "s"
// (such modes form a family of their own).
char PrintModeFamily(const PrintModeBytes& mode);

// Resolutions of a print mode record (unsigned 16-bit at bytes 40 and 42), dots per inch.
int ResolutionX(const PrintModeBytes& mode);
int ResolutionY(const PrintModeBytes& mode);

// A layout built for a print, queue or archive action, or read back from its file.
struct LayoutJob {
  std::string name;     // at most 23 characters (the file name)
  std::string title;    // at most 255
  std::string profile;  // at most 127
  PrintModeBytes print_mode = {};
  int32_t copies = 1;
  std::vector<uint8_t> thumbnail = std::vector<uint8_t>(kThumbnailBytes);
  // Extents, from ComputeLayoutExtents.
  int32_t width_px = 0;
  int32_t height_px = 0;
  float width_mm = 0;
  float height_mm = 0;
  int64_t file_time = 0;  // seconds since 1970; 0 when unknown
  std::vector<LayoutImage> images;
};

// A LayoutImage with every byte defined: the name cut to 23 characters, the rest zero.
LayoutImage MakeLayoutImage(std::string_view name);

// The file's bytes. Texts are cut to their fields, a thumbnail of another size is cut or
// zero-filled.
std::string EncodeLayoutFile(const LayoutJob& job);

// Parses a layout file. nullopt, never a crash, unless: the size is exactly that of `count`
// records, `count` is 0 to 128, copies are 1 to 5000, every text ends within its field, every
// image has a name, a size of 1 to the largest job size, and positions, spans and steps within
// kMaxLayoutCoordinate. file_time and the extents are left at 0.
std::optional<LayoutJob> DecodeLayoutFile(std::string_view bytes);

// Sets the extents: width_px is the rightmost edge of any image's span, less the leftmost
// position when that is negative (likewise down); millimetres from the print mode's
// resolutions (0 when a resolution is 0).
void ComputeLayoutExtents(LayoutJob& job);

}  // namespace vellora::layout
