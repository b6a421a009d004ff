#include "storage/line_codec.h"

#include <cstring>

namespace vellora::storage {

namespace {

constexpr size_t kMaxRepeat = 128;
constexpr size_t kMaxLiteral = 127;

}  // namespace

size_t EncodeRun(const uint8_t* in, size_t n, uint8_t* out) {
  size_t written = 0;
  size_t i = 0;
  while (i < n) {
    if (i + 1 < n && in[i] == in[i + 1]) {
      size_t run = 2;
      while (i + run < n && run < kMaxRepeat && in[i + run] == in[i]) ++run;
      out[written++] = static_cast<uint8_t>(0x80 | (run - 1));
      out[written++] = in[i];
      i += run;
      continue;
    }
    if (i + 1 == n) {  // a single last byte
      out[written++] = 0;
      out[written++] = in[i];
      ++i;
      continue;
    }
    // Bytes that differ from their successor, never the last byte of the buffer.
    size_t j = i;
    while (j + 1 < n && in[j] != in[j + 1] && j - i < kMaxLiteral) ++j;
    size_t run = j - i;
    out[written++] = static_cast<uint8_t>(run - 1);
    std::memcpy(out + written, in + i, run);
    written += run;
    i = j;
  }
  return written;
}

std::optional<size_t> DecodeRecord(const uint8_t* in, size_t length, uint8_t* out,
                                   size_t capacity) {
  size_t produced = 0;
  size_t i = 0;
  while (i < length) {
    uint8_t control = in[i++];
    if (control & 0x80) {
      size_t run = (control & 0x7F) + 1u;
      if (i >= length || capacity - produced < run) return std::nullopt;
      std::memset(out + produced, in[i++], run);
      produced += run;
    } else {
      // 0x7F is not produced by the encoder; it reads as a literal of 128 bytes, which is
      // still bounded by the checks below.
      size_t run = control + 1u;
      if (length - i < run || capacity - produced < run) return std::nullopt;
      std::memcpy(out + produced, in + i, run);
      produced += run;
      i += run;
    }
  }
  return produced;
}

bool ChannelIsEmpty(const uint8_t* channel, size_t n) {
  for (size_t i = 1; i < n; ++i) {
    if (channel[i] != 0) return false;
  }
  return true;
}

void XorInto(uint8_t* dst, const uint8_t* src, size_t length) {
  for (size_t i = 0; i + 8 <= length; i += 8) {
    uint64_t a;
    uint64_t b;
    std::memcpy(&a, dst + i, 8);
    std::memcpy(&b, src + i, 8);
    a ^= b;
    std::memcpy(dst + i, &a, 8);
  }
}

}  // namespace vellora::storage
