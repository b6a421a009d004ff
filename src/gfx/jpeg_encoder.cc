/*
 * Compresses with one TurboJPEG handle, made on the first Encode and destroyed with the encoder,
 * into a buffer that grows to the worst-case size and is reused.
 */
#include "gfx/jpeg_encoder.h"

#include <turbojpeg.h>

namespace vellora::gfx {

JpegEncoder::~JpegEncoder() {
  if (compressor_ != nullptr) tjDestroy(compressor_);
}

std::span<const uint8_t> JpegEncoder::Encode(const uint8_t* pixels, int width, int height,
                                             int stride, int quality) {
  if (compressor_ == nullptr) compressor_ = tjInitCompress();
  if (compressor_ == nullptr || pixels == nullptr || width <= 0 || height <= 0) return {};
  const size_t capacity = tjBufSize(width, height, TJSAMP_444);
  if (buffer_.size() < capacity) buffer_.resize(capacity);
  unsigned char* out = buffer_.data();
  unsigned long size = capacity;  // NOLINT(runtime/int): TurboJPEG's type
  // TJFLAG_NOREALLOC makes TurboJPEG write into buffer_ rather than allocate; size goes in as its
  // capacity and comes back as the bytes written.
  if (tjCompress2(compressor_, pixels, width, stride, height, TJPF_BGRX, &out, &size, TJSAMP_444,
                  quality, TJFLAG_FASTDCT | TJFLAG_NOREALLOC) != 0) {
    return {};
  }
  return {buffer_.data(), size};
}

}  // namespace vellora::gfx
