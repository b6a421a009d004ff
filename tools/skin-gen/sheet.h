#pragma once

#include <string>
#include <utility>
#include <vector>

#include "gfx/surface.h"

namespace vellora::skin {

struct SheetEntry {
  std::string label;
  gfx::Surface image;
};

// One picture of every entry, each in a labelled cell on a checkerboard (so that light, dark
// and transparent parts all show); pictures larger than a cell are scaled down to fit.
gfx::Surface ContactSheet(const std::vector<SheetEntry>& entries);

// `image` recoloured as the program does for a "#AARRGGBB" suffix with a non-zero alpha: the
// hue replaced, saturation and brightness kept. For previewing LEDs and greyed tabs only.
gfx::Surface PreviewRecolour(const gfx::Surface& image, uint32_t argb);

}  // namespace vellora::skin
