#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gfx/surface.h"

namespace vellora::gfx {

// The largest image the decoders accept on either axis; a file that declares more is refused
// before any pixel memory is taken.
constexpr int kMaxImageSide = 16384;
// The largest image file read at all.
constexpr size_t kMaxImageFileBytes = 256u << 20;

// Decodes a PNG, JPEG or TIFF file (chosen by its first bytes) into an ARGB32 surface.
// On failure returns an empty surface and sets `error` to a short reason.
Surface DecodeImageFile(const std::string& path, std::string* error);
// The same from bytes in memory.
Surface DecodeImage(const std::vector<uint8_t>& bytes, std::string* error);

// Writes `surface` as a PNG file; false on failure.
bool WritePng(const Surface& surface, const std::string& path);

// The image scaled uniformly to fit inside width x height and centred on a transparent
// bitmap of exactly that size, with the best filter.
Surface ScaleToFit(const Surface& image, int width, int height);

}  // namespace vellora::gfx
