#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "plane_files.h"

namespace printer_sim {

// The channel planes of one printed job, as PlaneFiles left them.
struct PrintedRaster {
  std::array<std::string, kChannels>
      planes;  // a file per channel; empty: the channel printed nothing
  size_t line_bytes = 0;
  uint64_t lines = 0;
  uint32_t width = 0;      // pixels of a line; 0: as many as its bytes hold
  int bits_per_pixel = 4;  // 4 or 2, the first pixel of a byte in its highest bits
  int top_level = 0;       // the drop level of a full-strength pixel; 0: the highest value
};

// The preview's longest side at most; a larger print is shrunk by a whole factor.
constexpr uint32_t kPreviewMaxSide = 2000;

struct PreviewSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

// Writes a PNG of the print on white, ink by ink in the channel order that the RIP side uses:
// cyan, magenta, yellow, black, light cyan, light magenta, red, green; each pixel's drop level
// over the top level sets its ink's strength, and inks darken each other as on cloth. Returns the
// image's size, or nullopt with the reason in `*error` (nothing printed, unreadable plane,
// unwritable file).
std::optional<PreviewSize> WritePreview(const PrintedRaster& raster, const std::string& path,
                                        std::string* error);

}  // namespace printer_sim
