/*
 * Per-pixel and glyph helpers for the skin images, built on the gfx painter and surface. Shade
 * composites a shader function straight into a surface's rows, with RoundedCoverage and SmoothStep
 * as the usual building blocks inside shaders and ToRgba and Mix for colours. InkText renders text
 * onto an oversized scratch surface and crops it to the pixels that carry ink; FitText searches
 * font sizes with it, and Glyph feeds it icon-font text. DrawFace and Face paint the gradient,
 * sheen line and border of a control face.
 */
#include "canvas.h"

#include <algorithm>
#include <cmath>

namespace vellora::skin {

Rgba ToRgba(gfx::Colour c, double alpha) {
  return {c.red / 255.0, c.green / 255.0, c.blue / 255.0, alpha};
}

gfx::Colour Mix(gfx::Colour a, gfx::Colour b, double t) {
  const auto channel = [t](uint8_t x, uint8_t y) {
    // The uint8_t operands promote to int, so y - x may be negative; t is clamped, so the result
    // stays between a and b, e.g. 200 towards 100 at t = 0.35 gives 200 - 35 = 165.
    return static_cast<uint8_t>(std::lround(x + (y - x) * std::clamp(t, 0.0, 1.0)));
  };
  return {channel(a.red, b.red), channel(a.green, b.green), channel(a.blue, b.blue)};
}

double SmoothStep(double edge0, double edge1, double x) {
  // Eases from 0 at edge0 to 1 at edge1; any x outside the edges clamps to 0 or 1.
  const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

void Shade(gfx::Surface& target, const gfx::Rect& area, int samples,
           const std::function<Rgba(double x, double y)>& shader) {
  const gfx::Rect r = area.Intersect(target.bounds());
  if (r.empty()) return;
  // A count below 1 becomes one sample at the pixel centre; weight is the share of each of the
  // samples x samples sub-samples.
  samples = std::max(samples, 1);
  const double weight = 1.0 / (samples * samples);
  // The loop reads and writes the surface's rows directly, so it sits between Flush and MarkDirty.
  target.Flush();
  for (int y = r.y; y < r.bottom(); ++y) {
    uint32_t* row = target.Row(y);
    for (int x = r.x; x < r.right(); ++x) {
      // Average the premultiplied samples, then lay the result over the pixel.
      double pr = 0, pg = 0, pb = 0, pa = 0;
      for (int j = 0; j < samples; ++j) {
        for (int i = 0; i < samples; ++i) {
          // Sub-samples sit at the centres of an even grid inside the pixel: with 4 samples, at
          // offsets 0.125, 0.375, 0.625 and 0.875.
          const Rgba c = shader(x + (i + 0.5) / samples, y + (j + 0.5) / samples);
          const double a = std::clamp(c.a, 0.0, 1.0);
          pr += std::clamp(c.r, 0.0, 1.0) * a;
          pg += std::clamp(c.g, 0.0, 1.0) * a;
          pb += std::clamp(c.b, 0.0, 1.0) * a;
          pa += a;
        }
      }
      pr *= weight, pg *= weight, pb *= weight, pa *= weight;
      const uint32_t d = row[x];
      // Source-over on premultiplied values: the destination keeps 1 - alpha of itself, e.g. an
      // averaged alpha of 0.5 over an opaque pixel gives 127.5 + 127.5, rounded to 255.
      const double keep = 1.0 - pa;
      const auto out = [keep](double src, uint8_t dst) {
        return static_cast<uint8_t>(std::clamp(std::lround(src * 255 + dst * keep), 0L, 255L));
      };
      const uint8_t a = out(pa, gfx::PixelAlpha(d));
      // Premultiplied channels never exceed alpha.
      row[x] = gfx::PackPixel(a, std::min(a, out(pr, gfx::PixelRed(d))),
                              std::min(a, out(pg, gfx::PixelGreen(d))),
                              std::min(a, out(pb, gfx::PixelBlue(d))));
    }
  }
  target.MarkDirty();
}

double RoundedCoverage(double x, double y, const gfx::Rect& rect, double radius, double feather) {
  const double hw = rect.width / 2.0, hh = rect.height / 2.0;
  // The radius is clamped to half the shorter side, so a radius larger than the rectangle yields a
  // capsule or a circle.
  const double r = std::min({radius, hw, hh});
  // Signed distance to the rounded rectangle's edge (negative inside).
  const double qx = std::abs(x - (rect.x + hw)) - (hw - r);
  const double qy = std::abs(y - (rect.y + hh)) - (hh - r);
  const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
  const double distance = outside + std::min(std::max(qx, qy), 0.0) - r;
  // With a feather, coverage falls from 1 at feather pixels inside the edge to 0 on the edge, so
  // the softening lies inside the shape: at distance -6 with feather 12, coverage is 0.5.
  if (feather <= 0) return distance <= 0 ? 1.0 : 0.0;
  return 1.0 - SmoothStep(-feather, 0.0, distance);
}

gfx::Surface InkText(const gfx::FontRef& font, std::string_view text, gfx::Colour colour) {
  // A null font or empty text gives an empty surface, which FitText and DrawCentred both pass
  // over.
  if (!font || text.empty()) return {};
  const int cell = font->cell_height();
  gfx::Size size;
  {
    // Measuring needs a painter, so a throwaway 1 x 1 surface supplies one.
    gfx::Surface probe(1, 1);
    gfx::Painter painter(probe);
    painter.SetFont(font);
    size = painter.MeasureText(text);
  }
  // Room on every side for ink that overhangs the advance or the cell.
  gfx::Surface scratch(size.width + 2 * cell, 3 * cell);
  {
    gfx::Painter painter(scratch);
    painter.SetFont(font);
    painter.SetTextColour(colour);
    painter.DrawText({cell, cell, size.width, cell}, text, gfx::HAlign::kLeft, gfx::VAlign::kTop,
                     false);
  }
  // Bounding box of every pixel with non-zero alpha; right stays -1 when nothing was drawn, which
  // returns an empty surface below.
  int left = scratch.width(), top = scratch.height(), right = -1, bottom = -1;
  for (int y = 0; y < scratch.height(); ++y) {
    const uint32_t* row = scratch.Row(y);
    for (int x = 0; x < scratch.width(); ++x) {
      if (gfx::PixelAlpha(row[x]) == 0) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return {};
  gfx::Surface ink(right - left + 1, bottom - top + 1);
  {
    gfx::Painter painter(ink);
    // Drawing at (-left, -top) copies just the ink box into the new surface.
    painter.DrawImage(scratch, -left, -top);
  }
  return ink;
}

gfx::Surface FitText(const std::string& family, int weight, std::string_view text, int width,
                     int height, gfx::Colour colour) {
  // The first render uses the height as the cell size, never below 4.
  int cell = std::max(height, 4);
  gfx::Surface ink = InkText(gfx::Font::Create(family, cell, weight), text, colour);
  if (ink.empty()) return ink;
  // Ink scales with the cell: one correction lands within a pixel, the loop takes the rest.
  const double scale = std::min(static_cast<double>(width) / ink.width(),
                                static_cast<double>(height) / ink.height());
  // Example: a 100 x 30 box with first ink of 20 x 24 at cell 30 gives scale min(5, 1.25) = 1.25
  // and cell 37; the loop then shrinks the cell by one until the ink fits, the ink is empty or the
  // cell reaches 4, where it stops whatever the size.
  cell = std::max(4, static_cast<int>(std::floor(cell * scale)));
  for (;;) {
    ink = InkText(gfx::Font::Create(family, cell, weight), text, colour);
    if (ink.empty() || cell <= 4 || (ink.width() <= width && ink.height() <= height)) break;
    --cell;
  }
  return ink;
}

gfx::Surface Glyph(const IconFont& icons, std::string_view name, int width, int height,
                   gfx::Colour colour) {
  // An unknown name gives empty text, so the result is an empty surface and the name lands in
  // icons.missing().
  return FitText(IconFont::kFamily, 400, icons.Glyph(name), width, height, colour);
}

void DrawCentred(gfx::Painter& painter, const gfx::Surface& image, double cx, double cy,
                 uint8_t alpha) {
  if (image.empty()) return;
  // Rounding puts the top-left corner on a whole pixel: a 5-pixel-wide image centred at 10 starts
  // at lround(7.5) = 8.
  painter.DrawImage(image, static_cast<int>(std::lround(cx - image.width() / 2.0)),
                    static_cast<int>(std::lround(cy - image.height() / 2.0)), alpha);
}

void DrawFace(gfx::Painter& painter, const gfx::Rect& rect, const FaceStyle& style) {
  painter.FillGradient(rect, style.radius, style.top, style.bottom);
  if (style.sheen_alpha > 0) {
    // The sheen runs one pixel below the border's inner edge and stops short of each side by the
    // radius, clear of the rounded corners.
    const double y = rect.y + style.border_width + 1.0;
    painter.Line(rect.x + style.radius, y, rect.right() - style.radius, y, 1.0, {255, 255, 255},
                 style.sheen_alpha);
  }
  // A zero width or zero alpha skips the border stroke entirely.
  if (style.border_width > 0 && style.border_alpha > 0) {
    painter.StrokeRounded(rect, style.radius, style.border_width, style.border, style.border_alpha);
  }
}

gfx::Surface Face(int width, int height, const FaceStyle& style) {
  gfx::Surface surface(width, height);
  gfx::Painter painter(surface);
  DrawFace(painter, surface.bounds(), style);
  return surface;
}

}  // namespace vellora::skin
