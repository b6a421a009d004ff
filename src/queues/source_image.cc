/*
 * Converts between queue records and their source-image reading by whole-struct byte copies. It
 * builds the texts shown for an entry and marks drop sizes in an image's print-mode copy. It also
 * builds a fresh record for a received image, whose 100 x 100 thumbnail is scaled from the RIP's
 * preview.
 */
#include "queues/source_image.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace vellora::queues {
namespace {

std::string FieldText(const char* field, size_t size) {
  // strnlen stops at the field's end, so a field without a NUL yields all its bytes instead of
  // reading past it.
  return std::string(field, ::strnlen(field, size));
}

}  // namespace

SourceImage FromRecord(const QueueRecord& record) {
  SourceImage image;
  // Both types are 40960 bytes (asserted in the header), so the copy covers the whole record.
  std::memcpy(&image, record.bytes, sizeof(image));
  return image;
}

QueueRecord ToRecord(const SourceImage& image) {
  QueueRecord record;
  std::memcpy(record.bytes, &image, sizeof(image));
  return record;
}

std::string JobNameText(const SourceImage& image) {
  std::string name = FieldText(image.header.title, sizeof(image.header.title));
  return name.empty() ? "<Unknown job name>" : name;
}

std::string ProfileNameText(const SourceImage& image) {
  std::string name = FieldText(image.header.profile, sizeof(image.header.profile));
  return name.empty() ? "<Undefined profile>" : name;
}

const char* DirectionText(uint8_t direction) {
  switch (direction) {
    case 1:
      return "Bidi";
    case 2:
      return "SmartBidi";
    default:
      return "Uni";
  }
}

void MarkDropSizes(SourceImage& image) {
  uint8_t& mask = image.print_mode[kPrintModeDropMaskByte];
  for (int i = 0; i < 3; ++i) {
    // Bit i is set for each of the first three levels that is not 0; bits already in the mask stay
    // set.
    if (image.header.levels[i] != 0) mask |= static_cast<uint8_t>(1u << i);
  }
  // The mode name starts at byte 1; its second character is byte 2 (when the name is that long).
  if (image.print_mode[1] != 0 && image.print_mode[2] == 's') {
    // Byte 1 must be non-zero so that an empty name cannot match on the byte after it; only the
    // mode letter in byte 0 is lowered.
    image.print_mode[0] = static_cast<uint8_t>(std::tolower(image.print_mode[0]));
  }
}

void DrawThumbnail(int width, int height, std::string_view rgb, uint8_t (&thumbnail)[40000]) {
  std::memset(thumbnail, 0, sizeof(thumbnail));
  // Every pixel starts black with its fourth byte 0xff, and the margins around a non-square
  // preview keep that value.
  for (int i = 0; i < kThumbnailSide * kThumbnailSide; ++i) thumbnail[i * 4 + 3] = 0xff;
  if (width <= 0 || height <= 0) return;
  // A floating scale: a preview smaller than the bitmap is enlarged instead of dividing by zero.
  const double scale = std::max(width, height) / static_cast<double>(kThumbnailSide);
  const int drawn_w = std::clamp(static_cast<int>(std::lround(width / scale)), 1, kThumbnailSide);
  const int drawn_h = std::clamp(static_cast<int>(std::lround(height / scale)), 1, kThumbnailSide);
  const int left = (kThumbnailSide - drawn_w) / 2;
  const int top = (kThumbnailSide - drawn_h) / 2;
  const size_t available = rgb.size() / 3;
  for (int y = 0; y < drawn_h; ++y) {
    // Each output pixel takes the one source pixel under its centre, clamped to the last row or
    // column; nothing is averaged.
    const int sy = std::min(height - 1, static_cast<int>((y + 0.5) * scale));
    for (int x = 0; x < drawn_w; ++x) {
      const int sx = std::min(width - 1, static_cast<int>((x + 0.5) * scale));
      const size_t source = static_cast<size_t>(sy) * width + sx;
      if (source >= available) continue;  // a short preview leaves the rest black
      uint8_t* out = thumbnail + ((top + y) * kThumbnailSide + left + x) * 4;
      // The preview holds R, G, B but the thumbnail holds B, G, R, so the byte order is reversed;
      // the fourth byte keeps its 0xff.
      out[0] = static_cast<uint8_t>(rgb[source * 3 + 2]);
      out[1] = static_cast<uint8_t>(rgb[source * 3 + 1]);
      out[2] = static_cast<uint8_t>(rgb[source * 3]);
    }
  }
}

SourceImage NewSourceImage(std::string_view key, const storage::JobHeader& header,
                           const uint8_t (&print_mode)[52], std::string_view preview, int64_t now) {
  SourceImage image;
  std::memset(&image, 0, sizeof(image));
  // At most 23 key bytes are copied, so the zero fill above leaves the NUL in place.
  std::memcpy(image.key, key.data(), std::min(key.size(), sizeof(image.key) - 1));
  image.header = header;
  std::memcpy(image.print_mode, print_mode, sizeof(image.print_mode));
  image.time = static_cast<int32_t>(now);
  DrawThumbnail(header.preview_width, header.preview_height, preview, image.thumbnail);
  return image;
}

}  // namespace vellora::queues
