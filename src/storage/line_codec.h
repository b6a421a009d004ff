#pragma once

// The run-length encoding of stored lines and the parity arithmetic of stripe rows.
//
// Control byte 0x00..0x7E: literal run, the next (control + 1) bytes are copied (1 to 127).
// Control byte 0x80..0xFF: repeat run, the next byte is repeated ((control & 0x7F) + 1) times.
// A channel is encoded with its presence flag byte first; a line record is the encoded channels
// of a line back to back in channel order. All functions are pure and thread-safe. EncodeRun and
// DecodeRecord run the widest instruction-set variant this CPU supports
// (storage/line_codec_variants.h); every variant gives the same bytes.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vellora::storage {

// Worst-case encoded size of `n` input bytes. The worst pattern ("aab" repeated) grows the
// input by a third; the split of the last two bytes adds a little more.
constexpr size_t MaxEncodedSize(size_t n) { return n + n / 3 + 3; }

// Encodes `n` bytes of `in` into `out`, which must hold MaxEncodedSize(n) bytes. Returns the
// number of bytes of the encoding (0 for n = 0); bytes of `out` after those, within
// MaxEncodedSize(n), may be overwritten.
size_t EncodeRun(const uint8_t* in, size_t n, uint8_t* out);

// Decodes a whole record of `length` bytes into `out` (capacity `capacity`). Returns the number
// of bytes produced, or nullopt when the record is cut inside a run or would produce more than
// `capacity` bytes; `out` may then hold a partial result. Bytes of `out` after the result,
// within `capacity`, may be overwritten.
std::optional<size_t> DecodeRecord(const uint8_t* in, size_t length, uint8_t* out, size_t capacity);

// True when every pixel byte of a channel buffer (bytes 1..n-1, after the flag) is zero.
bool ChannelIsEmpty(const uint8_t* channel, size_t n);

// `length` rounded up to a multiple of 8, the unit of parity blocks.
constexpr size_t RoundUp8(size_t length) { return (length + 7) & ~static_cast<size_t>(7); }

// dst ^= src over `length` bytes, a multiple of 8, in 64-bit words. The two must not overlap.
void XorInto(uint8_t* dst, const uint8_t* src, size_t length);

}  // namespace vellora::storage
