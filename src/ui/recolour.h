#pragma once

#include <cstdint>

#include "gfx/surface.h"

namespace vellora {

// Recolours a skin bitmap with the suffix colour #AARRGGBB. Alpha 0 tints: every pixel takes
// the colour at its own alpha (a flat silhouette). Alpha above 0 replaces the hue: each pixel
// keeps its shading and takes the colour's hue, its saturation scaled by the colour's, and
// the whole image fades to the colour's alpha. A grey colour gives a greyscale image.
void Recolour(gfx::Surface& image, uint32_t argb);

}  // namespace vellora
