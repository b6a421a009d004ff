#include "storage/line_codec.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vellora::storage {

namespace {

constexpr size_t kMaxRepeat = 128;
constexpr size_t kMaxLiteral = 127;

// A halftoned line changes run every few bytes, so what costs is the work per run rather than
// per byte. Runs are found 8, 16 or 64 bytes at a time, not byte by byte, and copied as whole
// chunks that may write past their end where the caller's buffer has room (the header allows
// it), not by a library call each.
constexpr size_t kChunk = 16;
constexpr size_t kRunCopy = 2 * kChunk;  // bytes copied for every run found by a block mask
constexpr uint64_t kEveryByte = 0x0101010101010101;

// Eight bytes as a word whose least significant byte is the first one.
uint64_t LoadWord(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// Bit k is set when p[k] == p[k + 1], for k in 0..15. REQUIRES: 17 bytes readable at `p`.
uint32_t EqualBits16(const uint8_t* p) {
#if defined(__SSE2__)
  // Every x86-64 has SSE2: sixteen neighbours compared at once.
  __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, next)));
#else
  constexpr size_t kWord = 8;
  constexpr uint64_t kHighBits = 0x8080808080808080;
  uint32_t differ_bits = 0;
  for (size_t w = 0; w < 2; ++w) {
    uint64_t differ = LoadWord(p + w * kWord) ^ LoadWord(p + w * kWord + 1);
    uint64_t nonzero = (((differ & ~kHighBits) + ~kHighBits) | differ) & kHighBits;
    // The multiplication gathers the eight high bits into the top byte, first byte lowest.
    differ_bits |= static_cast<uint32_t>(nonzero * 0x0002040810204081 >> 56) << (w * 8);
  }
  return ~differ_bits & 0xFFFF;
#endif
}

// Number of leading bytes of `p` equal to p[0], at most `limit`; `available` >= `limit` bytes
// may be read. A repeat lasts while each byte equals its successor.
size_t RepeatLength(const uint8_t* p, size_t limit, size_t available) {
  size_t k = 0;
  for (; k < limit && k + 16 + 1 <= available; k += 16) {
    uint32_t differ = ~EqualBits16(p + k) & 0xFFFF;
    if (differ != 0) return std::min(limit, k + static_cast<size_t>(std::countr_zero(differ)) + 1);
  }
  while (k < limit && p[k] == p[0]) ++k;
  return std::min(k, limit);
}

// Number of leading bytes of `p` that differ from their successor, at most `limit`;
// `available` > `limit` bytes may be read.
size_t LiteralLength(const uint8_t* p, size_t limit, size_t available) {
  size_t k = 0;
  for (; k < limit && k + 16 + 1 <= available; k += 16) {
    uint32_t equal = EqualBits16(p + k);
    if (equal != 0) return std::min(limit, k + static_cast<size_t>(std::countr_zero(equal)));
  }
  while (k < limit && p[k] != p[k + 1]) ++k;
  return std::min(k, limit);
}

// Copies `run` bytes as whole chunks, up to kChunk - 1 bytes more.
void CopyChunks(uint8_t* dst, const uint8_t* src, size_t run) {
  for (size_t k = 0; k < run; k += kChunk) std::memcpy(dst + k, src + k, kChunk);
}

// Writes `run` copies of `value` as whole chunks, up to kChunk - 1 bytes more.
void FillChunks(uint8_t* dst, uint8_t value, size_t run) {
  const uint64_t chunk[2] = {value * kEveryByte, value * kEveryByte};
  for (size_t k = 0; k < run; k += kChunk) std::memcpy(dst + k, chunk, kChunk);
}

// Where an encoder or decoder stands in its input and its output.
struct Cursor {
  size_t in = 0;
  size_t out = 0;
};

// Emits the run that starts at `at.in`, by the rules in the header.
void EncodeNextRun(const uint8_t* in, size_t n, uint8_t* out, size_t capacity, Cursor& at) {
  size_t i = at.in;
  if (i + 1 < n && in[i] == in[i + 1]) {
    size_t run = RepeatLength(in + i, std::min(kMaxRepeat, n - i), n - i);
    out[at.out] = static_cast<uint8_t>(0x80 | (run - 1));
    out[at.out + 1] = in[i];
    at.out += 2;
    at.in += run;
  } else if (i + 1 == n) {  // a single last byte
    out[at.out] = 0;
    out[at.out + 1] = in[i];
    at.out += 2;
    at.in += 1;
  } else {
    // Bytes that differ from their successor, never the last byte of the buffer.
    size_t run = LiteralLength(in + i, std::min(kMaxLiteral, n - 1 - i), n - i);
    out[at.out] = static_cast<uint8_t>(run - 1);
    size_t chunked = (run + kChunk - 1) & ~(kChunk - 1);
    if (chunked <= n - i && at.out + 1 + chunked <= capacity) {
      CopyChunks(out + at.out + 1, in + i, run);
    } else {
      std::memcpy(out + at.out + 1, in + i, run);
    }
    at.out += 1 + run;
    at.in += run;
  }
}

// Bit k is set when p[k] == p[k + 1], for k in 0..63. REQUIRES: 65 bytes readable at `p`.
uint64_t EqualBits(const uint8_t* p) {
  uint64_t equal_bits = 0;
  for (size_t k = 0; k < 64; k += 16) equal_bits |= uint64_t{EqualBits16(p + k)} << k;
  return equal_bits;
}

// True when the run at `p` is a repeat of 9 bytes or more, which the word scan of
// EncodeNextRun passes fastest. REQUIRES: 9 bytes readable at `p`.
bool RunIsLongRepeat(const uint8_t* p) { return LoadWord(p) == LoadWord(p + 1); }

// Emits the runs from `at.in` that end within the next 64 bytes; returns false when it emitted
// none. Walking from one run to the next makes each run wait for the loads that found the one
// before; here the runs come from masks of where they start: a repeat where a byte equals its
// successor and the byte before does not, a literal where a byte differs from its successor and
// follows the last byte of a repeat.
// The byte before `at.in` is not looked at, so when EncodeNextRun has split a long repeat and
// left its last byte, that byte runs on into the literal after it, as the rules have it.
// REQUIRES: 64 + kRunCopy bytes readable at `at.in`; 2 * 64 + kRunCopy writable at `at.out`
// (each byte read adds at most two, and the copy of the last run overshoots).
bool EncodeShortRuns(const uint8_t* in, uint8_t* out, Cursor& at) {
  const size_t base = at.in;
  uint64_t equal = EqualBits(in + base);
  uint64_t equal_before = equal << 1;  // bit k: byte k - 1 equals byte k
  uint64_t repeat_starts = equal & ~equal_before;
  uint64_t literal_starts = ~equal & ~equal_before & (equal_before << 1);
  uint64_t starts = (repeat_starts | literal_starts) & ~uint64_t{1};  // bit 0: the open run
  const bool emitted = starts != 0;
  bool repeat = equal & 1;
  Cursor here = at;  // a local copy stays in registers through the loop
  for (; starts != 0; starts &= starts - 1) {
    size_t next = base + static_cast<size_t>(std::countr_zero(starts));
    size_t run = next - here.in;
    // Repeats and literals alternate at random on halftone, so the bytes a run takes are
    // chosen by a mask rather than a branch, and every run copies two chunks, which hold most
    // literals whole; a repeat keeps only the first byte.
    size_t is_repeat = size_t{0} - repeat;
    size_t length = (is_repeat & 1) | (~is_repeat & run);
    out[here.out] = static_cast<uint8_t>((is_repeat & 0x80) | (run - 1));
    std::memcpy(out + here.out + 1, in + here.in, kRunCopy);
    if (length > kRunCopy) {
      CopyChunks(out + here.out + 1 + kRunCopy, in + here.in + kRunCopy, length - kRunCopy);
    }
    here.out += 1 + length;
    here.in = next;
    repeat = (repeat_starts >> (next - base)) & 1;
  }
  at = here;
  return emitted;
}

}  // namespace

size_t EncodeRun(const uint8_t* in, size_t n, uint8_t* out) {
  const size_t capacity = MaxEncodedSize(n);
  Cursor at;
  // Short runs by the 64 bytes, long runs and the end of the buffer one run at a time.
  while (at.in + 64 + kRunCopy <= n) {
    bool room = at.out + 2 * 64 + kRunCopy <= capacity;
    if (!room || RunIsLongRepeat(in + at.in) || !EncodeShortRuns(in, out, at)) {
      EncodeNextRun(in, n, out, capacity, at);
    }
  }
  while (at.in < n) EncodeNextRun(in, n, out, capacity, at);
  return at.out;
}

std::optional<size_t> DecodeRecord(const uint8_t* in, size_t length, uint8_t* out,
                                   size_t capacity) {
  Cursor at;
  // While both sides have room for a control byte and the longest run, 128 bytes and a whole
  // number of chunks, no run can fail the checks below or overrun with its chunks.
  constexpr size_t kRoom = 1 + 128;
  while (length - at.in >= kRoom && capacity - at.out >= kRoom) {
    uint8_t control = in[at.in];
    if (control & 0x80) {
      size_t run = (control & 0x7Fu) + 1;
      FillChunks(out + at.out, in[at.in + 1], run);
      at.in += 2;
      at.out += run;
    } else {
      size_t run = control + 1u;
      CopyChunks(out + at.out, in + at.in + 1, run);
      at.in += 1 + run;
      at.out += run;
    }
  }
  while (at.in < length) {
    uint8_t control = in[at.in++];
    if (control & 0x80) {
      size_t run = (control & 0x7F) + 1u;
      if (at.in >= length || capacity - at.out < run) return std::nullopt;
      std::memset(out + at.out, in[at.in++], run);
      at.out += run;
    } else {
      // 0x7F is not produced by the encoder; it reads as a literal of 128 bytes, which is
      // still bounded by the checks here.
      size_t run = control + 1u;
      if (length - at.in < run || capacity - at.out < run) return std::nullopt;
      std::memcpy(out + at.out, in + at.in, run);
      at.out += run;
      at.in += run;
    }
  }
  return at.out;
}

bool ChannelIsEmpty(const uint8_t* channel, size_t n) {
  // Reception asks this of every channel it receives: OR whole 32-byte blocks, which the
  // compiler turns into vector instructions, then the rest byte by byte.
  size_t i = 1;
  for (; i + 32 <= n; i += 32) {
    uint64_t words[4];
    std::memcpy(words, channel + i, sizeof words);
    if ((words[0] | words[1] | words[2] | words[3]) != 0) return false;
  }
  for (; i < n; ++i) {
    if (channel[i] != 0) return false;
  }
  return true;
}

void XorInto(uint8_t* __restrict dst, const uint8_t* __restrict src, size_t length) {
  // Fixed 32-byte blocks, which the compiler turns into vector instructions; the rest by words.
  size_t i = 0;
  for (; i + 32 <= length; i += 32) {
    for (size_t k = i; k < i + 32; ++k) dst[k] ^= src[k];
  }
  for (; i + 8 <= length; i += 8) {
    uint64_t a;
    uint64_t b;
    std::memcpy(&a, dst + i, 8);
    std::memcpy(&b, src + i, 8);
    a ^= b;
    std::memcpy(dst + i, &a, 8);
  }
}

}  // namespace vellora::storage
