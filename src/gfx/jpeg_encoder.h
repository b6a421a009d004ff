#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vellora::gfx {

// Compresses 32-bit pixels (blue, green, red, unused in memory order: ARGB32 on this machine)
// to JPEG with 4:4:4 sampling and the fast DCT. The compressor and its output buffer are made
// on first use and kept.
//
// Threading: one encoder is used by one thread at a time.
class JpegEncoder {
 public:
  JpegEncoder() = default;
  ~JpegEncoder();
  JpegEncoder(const JpegEncoder&) = delete;
  JpegEncoder& operator=(const JpegEncoder&) = delete;

  // The JPEG bytes, valid until the next call; empty on failure.
  std::span<const uint8_t> Encode(const uint8_t* pixels, int width, int height, int stride,
                                  int quality);

 private:
  void* compressor_ = nullptr;
  std::vector<uint8_t> buffer_;
};

}  // namespace vellora::gfx
