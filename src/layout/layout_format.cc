/*
 * Converts between a LayoutJob and its file bytes, which are a LayoutFileHeader followed by count
 * LayoutImage records copied as raw memory, and reads fields out of print mode bytes. Encoding
 * writes text fields NUL-ended and zero-padded. Decoding checks the size, count, copies, text
 * fields and every image before it returns a job, then clears each image's reserved bytes.
 * ComputeLayoutExtents derives the layout's size in pixels and millimetres from its images and the
 * print mode's resolution; composing and reading both call it.
 */
#include "layout/layout_format.h"

#include <algorithm>
#include <cstring>

#include "layout/units.h"
#include "storage/stored_job.h"

namespace vellora::layout {
namespace {

// Copies `text` into a fixed field, cut so that a NUL always ends it; the rest of the field 0.
void PutText(char* field, size_t size, std::string_view text) {
  // Zeroing first leaves no stale bytes after a short text, and size - 1 keeps the last byte a
  // NUL. For example, a 30-character text in a 24-byte field keeps 23 characters.
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// The text of a field read from a file; nullopt when no NUL ends it within the field.
std::optional<std::string> GetText(const char* field, size_t size) {
  // A field with no NUL makes the file refused rather than read past the field's end.
  const void* end = std::memchr(field, 0, size);
  if (end == nullptr) return std::nullopt;
  return std::string(field, static_cast<const char*>(end) - field);
}

bool Within(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

// Positions and steps are checked against the range that BoundCoordinate clamps to when composing;
// tiled sizes may not be negative.
bool ImageIsSound(const LayoutImage& image) {
  auto name = GetText(image.name, sizeof image.name);
  return name && !name->empty() && Within(image.width, 1, storage::kMaxJobWidth) &&
         Within(image.height, 1, storage::kMaxJobHeight) &&
         Within(image.x, -kMaxLayoutCoordinate, kMaxLayoutCoordinate) &&
         Within(image.y, -kMaxLayoutCoordinate, kMaxLayoutCoordinate) &&
         Within(image.tiled_width, 0, kMaxLayoutCoordinate) &&
         Within(image.tiled_height, 0, kMaxLayoutCoordinate) &&
         Within(image.step_x, -kMaxLayoutCoordinate, kMaxLayoutCoordinate) &&
         Within(image.step_y, -kMaxLayoutCoordinate, kMaxLayoutCoordinate);
}

int Uint16At(const PrintModeBytes& mode, size_t offset) {
  // The low byte comes first: bytes 0x68 and 0x01 give 360.
  return mode[offset] | (mode[offset + 1] << 8);
}

}  // namespace

// When byte 2 is 's', an upper-case letter is folded to lower case, so it compares as a different
// family; every other letter is returned as it is.
char PrintModeFamily(const PrintModeBytes& mode) {
  char letter = static_cast<char>(mode[0]);
  if (mode[2] == 's' && letter >= 'A' && letter <= 'Z')
    letter = static_cast<char>(letter - 'A' + 'a');
  return letter;
}

int ResolutionX(const PrintModeBytes& mode) { return Uint16At(mode, 40); }
int ResolutionY(const PrintModeBytes& mode) { return Uint16At(mode, 42); }

LayoutImage MakeLayoutImage(std::string_view name) {
  LayoutImage image;
  // Zeroing the whole struct also clears padding and reserved bytes, since the record is written
  // to files as raw memory.
  std::memset(&image, 0, sizeof image);
  PutText(image.name, sizeof image.name, name);
  return image;
}

std::string EncodeLayoutFile(const LayoutJob& job) {
  auto count = static_cast<int32_t>(job.images.size());
  // The buffer is zero-filled and sized for the header plus count image records.
  std::string bytes(LayoutFileSize(count), '\0');
  LayoutFileHeader header;
  std::memset(&header, 0, sizeof header);
  PutText(header.name, sizeof header.name, job.name);
  PutText(header.title, sizeof header.title, job.title);
  PutText(header.profile, sizeof header.profile, job.profile);
  // A shorter thumbnail leaves the rest of the field zero; a longer one is cut to the field.
  std::memcpy(header.thumbnail, job.thumbnail.data(),
              std::min(job.thumbnail.size(), sizeof header.thumbnail));
  std::memcpy(header.print_mode, job.print_mode.data(), sizeof header.print_mode);
  header.copies = job.copies;
  header.count = count;
  std::memcpy(bytes.data(), &header, sizeof header);
  if (count > 0) {
    std::memcpy(bytes.data() + sizeof header, job.images.data(), count * sizeof(LayoutImage));
  }
  return bytes;
}

std::optional<LayoutJob> DecodeLayoutFile(std::string_view bytes) {
  // The exact size check against the count also keeps the image copy below within bytes.
  if (bytes.size() < sizeof(LayoutFileHeader)) return std::nullopt;
  LayoutFileHeader header;
  std::memcpy(&header, bytes.data(), sizeof header);
  if (!Within(header.count, 0, kMaxLayoutImages) || bytes.size() != LayoutFileSize(header.count) ||
      !Within(header.copies, kMinCopies, kMaxCopies)) {
    return std::nullopt;
  }
  auto name = GetText(header.name, sizeof header.name);
  auto title = GetText(header.title, sizeof header.title);
  auto profile = GetText(header.profile, sizeof header.profile);
  if (!name || !title || !profile) return std::nullopt;

  LayoutJob job;
  job.name = std::move(*name);
  job.title = std::move(*title);
  job.profile = std::move(*profile);
  std::memcpy(job.print_mode.data(), header.print_mode, sizeof header.print_mode);
  job.copies = header.copies;
  // The thumbnail always takes the field's full size, zeros included.
  job.thumbnail.assign(header.thumbnail, header.thumbnail + sizeof header.thumbnail);
  job.images.resize(header.count);
  if (header.count > 0) {
    std::memcpy(job.images.data(), bytes.data() + sizeof header,
                header.count * sizeof(LayoutImage));
  }
  // One bad image refuses the whole file; reserved bytes are cleared so that whatever the file
  // held there is not carried along.
  for (LayoutImage& image : job.images) {
    if (!ImageIsSound(image)) return std::nullopt;
    std::memset(image.reserved, 0, sizeof image.reserved);
  }
  return job;
}

void ComputeLayoutExtents(LayoutJob& job) {
  // Sums of positions and spans stay within int32 for decoded files; int64 keeps a layout
  // built in memory from overflowing as well.
  int64_t right = 0;
  int64_t bottom = 0;
  int64_t left = 0;
  int64_t top = 0;
  // Left and top start at 0, so the extent always includes the origin. An image at x = -100 with a
  // span of 500 gives left -100 and right 400, a width of 500. A single image at x = 200 with a
  // span of 300 gives a width of 500, not 300.
  for (const LayoutImage& image : job.images) {
    right = std::max(right, int64_t{image.x} + image.span_width());
    bottom = std::max(bottom, int64_t{image.y} + image.span_height());
    left = std::min(left, int64_t{image.x});
    top = std::min(top, int64_t{image.y});
  }
  job.width_px = TruncateToInt32(static_cast<double>(right - left));
  job.height_px = TruncateToInt32(static_cast<double>(bottom - top));
  int res_x = ResolutionX(job.print_mode);
  int res_y = ResolutionY(job.print_mode);
  // Pixels become millimetres at the print mode's resolution: 720 pixels at 360 give 50.8 mm. A
  // resolution of 0 gives 0 mm.
  job.width_mm = res_x > 0 ? static_cast<float>(job.width_px * 25.4 / res_x) : 0;
  job.height_mm = res_y > 0 ? static_cast<float>(job.height_px * 25.4 / res_y) : 0;
}

}  // namespace vellora::layout
