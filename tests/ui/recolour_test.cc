// Recolouring of skin pictures by a colour suffix: greys, flat silhouettes and new hues, each
// keeping the picture's shape and staying valid premultiplied pixels.
#include "ui/recolour.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gfx/geometry.h"

namespace vellora {
namespace {

using gfx::PackPixel;
using gfx::PixelAlpha;
using gfx::PixelBlue;
using gfx::PixelGreen;
using gfx::PixelRed;

// A picture with every kind of pixel: saturated and pale colours, greys, black, white, at full,
// partial and no opacity.
gfx::Surface Sampler() {
  // Straight, non-premultiplied colours, one per column, so column 4 is the brown, 6 the black and
  // 7 the white that the greyscale test compares.
  const uint32_t straight[] = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00, 0x804020,
                               0xc0c0c0, 0x000000, 0xffffff, 0x336699, 0xfe01fe};
  // One opacity per row, from fully opaque in row 0 down to fully transparent in row 4, so every
  // colour is tried at every alpha.
  const uint8_t alphas[] = {255, 200, 128, 30, 0};
  gfx::Surface s(10, 5);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 10; ++x) {
      const uint32_t c = straight[x];
      const uint8_t a = alphas[y];
      // Each channel is premultiplied by integer division, which keeps it at or below alpha: 0x80
      // red at alpha 128 becomes 128 * 128 / 255 = 64.
      s.Row(y)[x] = PackPixel(a, ((c >> 16) & 0xff) * a / 255, ((c >> 8) & 0xff) * a / 255,
                              (c & 0xff) * a / 255);
    }
  }
  s.MarkDirty();
  return s;
}

// Walks the size of `before` and pairs each pixel with the one at the same place in `after`, so
// `after` must be at least as large; the trace names the pixel when a check fails.
template <typename Check>
void ForEachPixel(const gfx::Surface& before, const gfx::Surface& after, Check check) {
  for (int y = 0; y < before.height(); ++y) {
    for (int x = 0; x < before.width(); ++x) {
      SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y);
      check(before.Pixel(x, y), after.Pixel(x, y));
    }
  }
}

TEST(Recolour, EveryResultIsAValidPremultipliedPixel) {
  // Targets cover grey, opaque and half-alpha red, zero-alpha orange, white, black, a faint dark
  // grey and all zeros.
  for (uint32_t colour : {0xFF999999u, 0xFFFF0000u, 0x80FF0000u, 0x00FF8000u, 0xFF00EE00u,
                          0xFFFFFFFFu, 0xFF000000u, 0x40202020u, 0x00000000u}) {
    SCOPED_TRACE(::testing::Message() << std::hex << colour);
    const gfx::Surface before = Sampler();
    gfx::Surface after = before.Clone();
    Recolour(after, colour);
    ForEachPixel(before, after, [&](uint32_t, uint32_t p) {
      // A premultiplied pixel is valid only if no colour channel exceeds its alpha.
      EXPECT_LE(PixelRed(p), PixelAlpha(p));
      EXPECT_LE(PixelGreen(p), PixelAlpha(p));
      EXPECT_LE(PixelBlue(p), PixelAlpha(p));
    });
  }
}

TEST(Recolour, GreyTargetGivesAGreyscalePictureWithTheSameAlpha) {
  const gfx::Surface before = Sampler();
  gfx::Surface after = before.Clone();
  Recolour(after, 0xFF999999);
  ForEachPixel(before, after, [](uint32_t b, uint32_t p) {
    EXPECT_EQ(PixelRed(p), PixelGreen(p));
    EXPECT_EQ(PixelGreen(p), PixelBlue(p));
    EXPECT_EQ(PixelAlpha(p), PixelAlpha(b));
  });
  // Light stays lighter than dark.
  EXPECT_GT(PixelRed(after.Pixel(7, 0)), PixelRed(after.Pixel(4, 0)));  // white over brown
  EXPECT_GT(PixelRed(after.Pixel(4, 0)), PixelRed(after.Pixel(6, 0)));  // brown over black
}

TEST(Recolour, ZeroAlphaTintsAFlatSilhouetteKeepingTheShape) {
  const gfx::Surface before = Sampler();
  gfx::Surface after = before.Clone();
  Recolour(after, 0x00FF8000);
  ForEachPixel(before, after, [](uint32_t b, uint32_t p) {
    const uint8_t a = PixelAlpha(b);
    EXPECT_EQ(PixelAlpha(p), a);
    // A zero-alpha target paints the target's RGB scaled by the old alpha; at alpha 128 red is 128
    // and green 128 * 128 / 255 = 64.
    EXPECT_EQ(PixelRed(p), 255 * a / 255);
    EXPECT_EQ(PixelGreen(p), 128 * a / 255);
    EXPECT_EQ(PixelBlue(p), 0);
  });
}

TEST(Recolour, NewHueKeepsTheShadingOrder) {
  // Shades of red from dark to bright, opaque.
  gfx::Surface ramp(6, 1);
  // Red rises 40 to 240 in steps of 40, green 10 to 30, blue stays 5, so each pixel is brighter
  // than the one before.
  for (int x = 0; x < 6; ++x) ramp.Row(0)[x] = PackPixel(255, 40 + 40 * x, 10 + 4 * x, 5);
  ramp.MarkDirty();
  Recolour(ramp, 0xFF0000FF);  // blue
  for (int x = 0; x < 6; ++x) {
    const uint32_t p = ramp.Pixel(x, 0);
    EXPECT_EQ(PixelAlpha(p), 255);
    EXPECT_GT(PixelBlue(p), PixelRed(p)) << x;  // now blue
    EXPECT_GT(PixelBlue(p), PixelGreen(p)) << x;
    if (x > 0) {
      // Brightness order survives the hue change: each blue exceeds its left neighbour's.
      EXPECT_GT(PixelBlue(p), PixelBlue(ramp.Pixel(x - 1, 0))) << x;
    }
  }
}

TEST(Recolour, TheTargetsAlphaFadesThePicture) {
  const gfx::Surface before = Sampler();
  gfx::Surface after = before.Clone();
  Recolour(after, 0x80FF0000);
  ForEachPixel(before, after, [](uint32_t b, uint32_t p) {
    // The target's alpha of 128 scales each alpha, so 255 becomes about 128 and 200 about 100,
    // allowing 1 for rounding.
    EXPECT_NEAR(PixelAlpha(p), PixelAlpha(b) * 0x80 / 255, 1);
  });
}

TEST(Recolour, AnEmptySurfaceIsLeftAlone) {
  gfx::Surface empty;
  Recolour(empty, 0xFF999999);
  EXPECT_TRUE(empty.empty());
}

}  // namespace
}  // namespace vellora
