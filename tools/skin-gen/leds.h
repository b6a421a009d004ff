#pragma once

#include "gfx/surface.h"

// LED pictures. The program recolours them by replacing each pixel's hue while keeping its
// saturation and brightness, so the lens is drawn fully saturated (any hue: green here) with
// its shading in brightness only; the bezel and the specular spot are neutral grey and white,
// which recolouring leaves grey and white.
namespace vellora::skin {

// A round LED, `size` x `size`.
gfx::Surface RoundLed(int size);
// A bar LED for LED buttons: `length` along the bar, `thickness` across it; `vertical` turns
// it upright (lit from the left instead of from the top).
gfx::Surface BarLed(int length, int thickness, bool vertical);

}  // namespace vellora::skin
