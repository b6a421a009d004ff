/*
 * Tints an image in place towards one ARGB colour. The target becomes hue, saturation and value;
 * each pixel then takes the target's hue while keeping its own brightness and its share of
 * saturation, scaled by the target's. ToHsv and FromHsv convert channels in 0..1 with the hue in
 * sextants 0..6.
 */
#include "ui/recolour.h"

#include <algorithm>
#include <cmath>

#include "gfx/geometry.h"

namespace vellora {
namespace {

struct Hsv {
  double hue = 0;         // 0..6, sextants
  double saturation = 0;  // 0..1
  double value = 0;       // 0..1
};

Hsv ToHsv(double r, double g, double b) {
  const double largest = std::max({r, g, b});
  const double smallest = std::min({r, g, b});
  Hsv hsv;
  hsv.value = largest;
  // Black gets no saturation, and a grey, whose span is 0, keeps hue 0.
  hsv.saturation = largest > 0 ? (largest - smallest) / largest : 0;
  const double span = largest - smallest;
  if (span > 0) {
    if (largest == r) {
      hsv.hue = (g - b) / span;
    } else if (largest == g) {
      hsv.hue = 2 + (b - r) / span;
    } else {
      hsv.hue = 4 + (r - g) / span;
    }
    if (hsv.hue < 0) hsv.hue += 6;
  }
  return hsv;
}

void FromHsv(const Hsv& hsv, double* r, double* g, double* b) {
  // fmod wraps a hue of 6 back into sextant 0; sextant 5 falls to the default case.
  const double h = std::fmod(hsv.hue, 6.0);
  const int sextant = static_cast<int>(h);
  const double f = h - sextant;
  const double v = hsv.value, s = hsv.saturation;
  const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  switch (sextant) {
    case 0: *r = v; *g = t; *b = p; break;
    case 1: *r = q; *g = v; *b = p; break;
    case 2: *r = p; *g = v; *b = t; break;
    case 3: *r = p; *g = q; *b = v; break;
    case 4: *r = t; *g = p; *b = v; break;
    default: *r = v; *g = p; *b = q; break;
  }
}

uint8_t ToByte(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

void Recolour(gfx::Surface& image, uint32_t argb) {
  if (image.empty()) return;
  const uint8_t A = argb >> 24, R = (argb >> 16) & 0xff, G = (argb >> 8) & 0xff, B = argb & 0xff;
  const Hsv target = ToHsv(R / 255.0, G / 255.0, B / 255.0);
  image.Flush();
  for (int y = 0; y < image.height(); ++y) {
    uint32_t* row = image.Row(y);
    for (int x = 0; x < image.width(); ++x) {
      const uint32_t p = row[x];
      const uint8_t alpha = gfx::PixelAlpha(p);
      // A target alpha of 0 turns every pixel into the target colour premultiplied by its own
      // alpha, dropping its old colour: red 200 at alpha 128 stores 100.
      if (A == 0) {
        row[x] = gfx::PackPixel(alpha, R * alpha / 255, G * alpha / 255, B * alpha / 255);
        continue;
      }
      // The stored channels are premultiplied: divided by 255 they are the channels scaled by
      // the pixel's alpha.
      const double r = gfx::PixelRed(p) / 255.0, g = gfx::PixelGreen(p) / 255.0,
                   b = gfx::PixelBlue(p) / 255.0;
      const double largest = std::max({r, g, b}), smallest = std::min({r, g, b});
      // The pixel's saturation times the target's: a half-saturated pixel under a fully saturated
      // target gets 0.5, with value the brightest channel times the target's value.
      const double u = (largest > 0 ? (largest - smallest) / largest : 0) * target.saturation;
      double nr, ng, nb;
      if (u != 0) {
        FromHsv({target.hue, u, target.value * largest}, &nr, &ng, &nb);
      } else {
        // Greys take their mean channel times twice the target value, capped at 0.9.
        nr = ng = nb = std::min(0.9, (r + g + b) / 3 * target.value * 2);
      }
      // Integer product of both alphas: 255 and 128 give 128.
      const uint8_t new_alpha = static_cast<uint8_t>(alpha * A / 255);
      // Channels never exceed the alpha, so that the pixel stays a valid premultiplied one.
      const double scale = 255.0 * A / 255.0;
      row[x] = gfx::PackPixel(new_alpha, std::min(ToByte(nr * scale), new_alpha),
                              std::min(ToByte(ng * scale), new_alpha),
                              std::min(ToByte(nb * scale), new_alpha));
    }
  }
  image.MarkDirty();
}

}  // namespace vellora
