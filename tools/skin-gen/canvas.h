#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "gfx/font.h"
#include "gfx/geometry.h"
#include "gfx/painter.h"
#include "gfx/surface.h"
#include "icon_font.h"

// Drawing helpers of the skin generator on top of the drawing library: per-pixel shading for
// what the painter has no primitive for (radial light, soft edges), glyphs placed by their ink
// rather than their text cell, and the rounded faces every control is made of.
namespace vellora::skin {

// A straight (not premultiplied) colour with alpha, channels 0..1.
struct Rgba {
  double r = 0, g = 0, b = 0, a = 0;
};

Rgba ToRgba(gfx::Colour colour, double alpha = 1.0);
// `a` at t = 0 to `b` at t = 1.
gfx::Colour Mix(gfx::Colour a, gfx::Colour b, double t);
double SmoothStep(double edge0, double edge1, double x);

// Composites `shader(x, y)` over every pixel of `area` (clipped to the target), sampled
// `samples` x `samples` times per pixel so that edges inside the shader come out smooth.
// No painter may hold unflushed drawing of `target` while this runs.
void Shade(gfx::Surface& target, const gfx::Rect& area, int samples,
           const std::function<Rgba(double x, double y)>& shader);

// Coverage (0..1) of a point by a rounded rectangle, softened over `feather` pixels.
double RoundedCoverage(double x, double y, const gfx::Rect& rect, double radius,
                       double feather = 0.0);

// `text` in `font`, cropped to its ink: glyphs carry their own side bearings and the font its
// ascent, so a text cell is not where the ink is.
gfx::Surface InkText(const gfx::FontRef& font, std::string_view text, gfx::Colour colour);
// `text` at the largest size whose ink fits `width` x `height`, cropped to its ink.
gfx::Surface FitText(const std::string& family, int weight, std::string_view text, int width,
                     int height, gfx::Colour colour);
// The icon font's glyph `name` fitted into `width` x `height`.
gfx::Surface Glyph(const IconFont& icons, std::string_view name, int width, int height,
                   gfx::Colour colour);

// Draws `image` with its centre at (cx, cy), snapped to whole pixels so that it stays sharp.
void DrawCentred(gfx::Painter& painter, const gfx::Surface& image, double cx, double cy,
                 uint8_t alpha = 255);

// A rounded control face: a top-to-bottom gradient, an optional light line along the top
// inside edge and a border. Faces are stretched with their corners kept, so nothing but the
// corners may vary along the edges.
struct FaceStyle {
  gfx::Colour top;
  gfx::Colour bottom;
  gfx::Colour border;
  double border_width = 1.5;
  double radius = 12;
  uint8_t sheen_alpha = 0;  // the light line under the top edge
  uint8_t border_alpha = 255;
};
void DrawFace(gfx::Painter& painter, const gfx::Rect& rect, const FaceStyle& style);
gfx::Surface Face(int width, int height, const FaceStyle& style);

}  // namespace vellora::skin
