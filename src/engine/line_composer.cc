// Composing output lines. Pixels are packed from the most significant bits of a byte, so a
// repeat that starts inside a byte is the image line shifted right by whole pixels: its first
// byte is ORed into the byte that the previous repeat ends in, the following bytes are
// overwritten, and the bits that spill past the last copied byte go into the byte after it.

#include "engine/line_composer.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vellora::engine {

namespace {

static_assert(std::endian::native == std::endian::little, "the word loads below swap bytes");

uint64_t LoadBigEndian(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_bswap64(v);
}

void StoreBigEndian(uint8_t* p, uint64_t v) {
  v = __builtin_bswap64(v);
  std::memcpy(p, &v, sizeof v);
}

int64_t PositiveModulo(int64_t value, int64_t divisor) {
  int64_t r = value % divisor;
  return r < 0 ? r + divisor : r;
}

// `count` bytes of the line `src` (which has `available` bytes from there on) moved left by
// `shift` bits: each byte takes the high bits of the next, and nothing comes after the line.
void ShiftLeftCopy(uint8_t* dest, const uint8_t* src, int32_t count, int32_t available, int shift) {
  if (shift == 0) {
    std::memcpy(dest, src, static_cast<size_t>(count));
    return;
  }
  for (int32_t j = 0; j < count; ++j) {
    unsigned next = j + 1 < available ? src[j + 1] : 0u;
    dest[j] = static_cast<uint8_t>((src[j] << shift) | (next >> (8 - shift)));
  }
}

// `count` bytes of `src` moved right by `shift` (1 to 7) bits: the first destination byte keeps
// its high bits (the end of the previous repeat) and takes the first source bits by OR; with
// `spill`, the low bits of the last source byte go into dest[count].
void ShiftRightCopy(uint8_t* dest, const uint8_t* src, int32_t count, int shift, bool spill) {
  dest[0] |= static_cast<uint8_t>(src[0] >> shift);
  int32_t j = 1;
  // Eight bytes at a time: read as one big-endian word, the bytes shift as one number.
  for (; j + 8 <= count; j += 8) {
    uint64_t word = (LoadBigEndian(src + j) >> shift) | (uint64_t{src[j - 1]} << (64 - shift));
    StoreBigEndian(dest + j, word);
  }
  for (; j < count; ++j) {
    dest[j] = static_cast<uint8_t>((src[j - 1] << (8 - shift)) | (src[j] >> shift));
  }
  if (spill) dest[count] = static_cast<uint8_t>(src[count - 1] << (8 - shift));
}

// What ShiftRightCopy does with a line of zeros: the bits the repeat would have written are
// cleared, the bits of the first byte that belong to the previous repeat are kept.
void ShiftRightClear(uint8_t* dest, int32_t count, int shift, bool spill) {
  dest[0] &= static_cast<uint8_t>(0xFFu << (8 - shift));
  std::memset(dest + 1, 0, static_cast<size_t>(count - 1 + (spill ? 1 : 0)));
}

}  // namespace

bool SpansIntersect(const layout::LayoutImage& a, const layout::LayoutImage& b) {
  auto overlap = [](int64_t a0, int64_t a_len, int64_t b0, int64_t b_len) {
    return a0 < b0 + b_len && b0 < a0 + a_len;
  };
  return overlap(a.x, a.span_width(), b.x, b.span_width()) &&
         overlap(a.y, a.span_height(), b.y, b.span_height());
}

int32_t RepeatSourceLine(const layout::LayoutImage& item, int64_t a, int repeat) {
  int64_t h = item.height;
  if (item.step_y == 0) return static_cast<int32_t>(a % h);
  int64_t moved = PositiveModulo(int64_t{item.step_y} * repeat, h);
  return static_cast<int32_t>(PositiveModulo(a + h - moved, h));
}

int32_t HorizontalOffset(const layout::LayoutImage& item, int64_t a) {
  if (item.step_x == 0) return 0;
  return static_cast<int32_t>(PositiveModulo(a / item.height * item.step_x, item.width));
}

void CopyRepeats(uint8_t* dest, const ComposeImage& image, const Packing& packing,
                 const uint8_t* const* sources, int32_t offset_px) {
  const int ppb = packing.pixels_per_byte;
  const int bpp = packing.bits_per_pixel;
  const int32_t n = image.image_bytes;
  const int32_t span = image.tiled_bytes;
  const int64_t width = image.item.width;
  if (span <= 0) return;
  if (offset_px != 0) {
    // The span starts with the last offset_px pixels of the first repeat's line.
    int32_t start = static_cast<int32_t>(width) - offset_px;
    int32_t byte = start / ppb;
    int32_t available = n - byte;
    int32_t count = std::min(available, span);
    if (sources[0] != nullptr) {
      ShiftLeftCopy(dest, sources[0] + byte, count, available, (start % ppb) * bpp);
    } else {
      std::memset(dest, 0, static_cast<size_t>(count));
    }
  }
  for (int32_t i = 0; i < image.repeats_across; ++i) {
    int64_t p = offset_px + i * width;
    int64_t byte = p / ppb;
    if (byte >= span) break;
    int shift = static_cast<int>(p % ppb) * bpp;
    auto count = static_cast<int32_t>(std::min<int64_t>(n, span - byte));
    uint8_t* d = dest + byte;
    const uint8_t* src = sources[i];
    if (shift == 0) {
      if (src != nullptr) {
        std::memcpy(d, src, static_cast<size_t>(count));
      } else {
        std::memset(d, 0, static_cast<size_t>(count));
      }
      continue;
    }
    // A spill past the span's end would only carry pixels beyond the span into a neighbour's
    // bytes; it is dropped.
    bool spill = byte + count < span;
    if (src != nullptr) {
      ShiftRightCopy(d, src, count, shift, spill);
    } else {
      ShiftRightClear(d, count, shift, spill);
    }
  }
  dest[span - 1] = 0;
}

namespace {

// The image fills output line `a` exactly (as wide as the line, one repeat, no offset) and the
// line holds every channel: it decodes straight into the row, with nothing to clear or copy.
// The result is what the general path composes.
bool DecodeStraight(const ComposeImage& image, int32_t line_bytes, int64_t a,
                    const std::array<uint8_t*, storage::kMaxChannels>& out) {
  const auto n = static_cast<size_t>(line_bytes) + 1;
  if (image.repeats_across != 1 || image.x_bytes != 0 || image.image_bytes != line_bytes ||
      image.tiled_bytes != line_bytes || HorizontalOffset(image.item, a) != 0) {
    return false;
  }
  for (int c = 1; c < storage::kMaxChannels; ++c) {
    if (out[c] != out[0] + static_cast<size_t>(c) * n) return false;
  }
  if (!storage::DecodeFullJobLine(image.job, RepeatSourceLine(image.item, a, 0), out[0])) {
    return false;
  }
  for (uint8_t* channel : out) {
    channel[0] = 1;
    // As CopyRepeats: the span's last byte is cleared.
    channel[line_bytes] = 0;
  }
  return true;
}

}  // namespace

void ComposeLine(std::vector<std::unique_ptr<ComposeImage>>& images, bool simple,
                 const Packing& packing, int32_t line_bytes, int64_t l, int row,
                 const std::array<uint8_t*, storage::kMaxChannels>& out) {
  if (simple && line_bytes > 0 && DecodeStraight(*images[0], line_bytes, l, out)) return;
  for (uint8_t* channel : out) std::memset(channel, 0, static_cast<size_t>(line_bytes) + 1);
  std::array<storage::LineChannels, kMaxRepeatsAcross> lines;
  std::array<const uint8_t*, kMaxRepeatsAcross> sources;
  for (auto& owned : images) {
    ComposeImage& image = *owned;
    const layout::LayoutImage& item = image.item;
    if (!simple && (l < item.y || l >= int64_t{item.y} + item.span_height())) continue;
    int64_t a = simple ? l : l - item.y;
    const int32_t repeats = image.repeats_across;
    if (repeats > kMaxRepeatsAcross || image.tiled_bytes <= 0) continue;
    // Without a vertical step every repeat shows the same line: it is decoded once.
    const bool shared = item.step_y == 0;
    const int reads = shared ? 1 : repeats;
    for (int i = 0; i < reads; ++i) {
      lines[i] = storage::ReadJobLine(image.job, RepeatSourceLine(item, a, i), row, i);
    }
    const int32_t offset = HorizontalOffset(item, a);
    for (int c = 0; c < storage::kMaxChannels; ++c) {
      bool any = false;
      for (int i = 0; i < repeats; ++i) {
        const uint8_t* channel = lines[shared ? 0 : i][c];
        sources[i] = channel[0] != 0 ? channel + 1 : nullptr;
        any = any || sources[i] != nullptr;
      }
      if (!any && !image.overlaps) continue;
      out[c][0] = 1;
      CopyRepeats(out[c] + 1 + image.x_bytes, image, packing, sources.data(), offset);
    }
  }
}

}  // namespace vellora::engine
