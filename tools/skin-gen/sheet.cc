/*
 * Lays pictures out on a preview sheet and imitates the program's hue recolouring so that LEDs and
 * greyed tabs can be judged before use. ContactSheet puts every entry in a fixed cell of a
 * ten-column grid, over a checkerboard, with the picture centred or scaled down and a label giving
 * its natural size. PreviewRecolour converts each pixel to HSV with ToHsv, replaces the hue with
 * the target's, multiplies saturation and value by the target's, and converts back with FromHsv.
 */
#include "sheet.h"

#include <algorithm>
#include <cmath>

#include "gfx/image_file.h"
#include "gfx/painter.h"
#include "palette.h"

namespace vellora::skin {
namespace {

// Each cell holds a 168 x 128 picture area inset 8 pixels, which leaves 40 pixels below it for the
// 20-pixel label row placed 4 pixels under the picture.
constexpr int kColumns = 10;
constexpr int kCellWidth = 184;
constexpr int kCellHeight = 168;
constexpr int kPictureWidth = 168;
constexpr int kPictureHeight = 128;
constexpr int kChecker = 8;

struct Hsv {
  double h, s, v;  // h in sextants, 0..6
};

// A grey input (hi == lo) keeps hue 0 and saturation 0, and black also gets saturation 0 rather
// than dividing by zero. Example: (1, 0.5, 0) has hi = r, so h = fmod(0.5 + 6, 6) = 0.5.
Hsv ToHsv(double r, double g, double b) {
  const double hi = std::max({r, g, b}), lo = std::min({r, g, b});
  Hsv out{0, hi > 0 ? (hi - lo) / hi : 0, hi};
  if (hi == lo) return out;
  const double span = hi - lo;
  if (hi == r)
    out.h = std::fmod((g - b) / span + 6, 6);
  else if (hi == g)
    out.h = (b - r) / span + 2;
  else
    out.h = (r - g) / span + 4;
  return out;
}

// A hue of exactly 6 wraps to sextant 0 with f = 0. Example: h = 0.5, s = 1, v = 1 gives sextant
// 0, f = 0.5, p = 0, t = 0.5, so the result is (1, 0.5, 0), the reverse of the ToHsv example.
void FromHsv(const Hsv& c, double* r, double* g, double* b) {
  const int sextant = static_cast<int>(std::floor(c.h)) % 6;
  const double f = c.h - std::floor(c.h);
  const double p = c.v * (1 - c.s), q = c.v * (1 - c.s * f), t = c.v * (1 - c.s * (1 - f));
  const double table[6][3] = {{c.v, t, p}, {q, c.v, p}, {p, c.v, t},
                              {p, q, c.v}, {t, p, c.v}, {c.v, p, q}};
  *r = table[sextant][0];
  *g = table[sextant][1];
  *b = table[sextant][2];
}

// Fills the area with the darker grey, then lays lighter squares on every other square, shifting
// alternate rows by one square; Intersect trims squares that cross the area's edge.
void Checkerboard(gfx::Painter& painter, const gfx::Rect& area) {
  painter.Fill(area, {0x6e, 0x79, 0x86});
  for (int y = area.y; y < area.bottom(); y += kChecker) {
    for (int x = area.x + ((y - area.y) / kChecker % 2) * kChecker; x < area.right();
         x += 2 * kChecker) {
      painter.Fill(gfx::Rect{x, y, kChecker, kChecker}.Intersect(area), {0x84, 0x8e, 0x9a});
    }
  }
}

}  // namespace

gfx::Surface PreviewRecolour(const gfx::Surface& image, uint32_t argb) {
  gfx::Surface out = image.Clone();
  const double A = (argb >> 24) / 255.0;
  const Hsv target =
      ToHsv(((argb >> 16) & 0xff) / 255.0, ((argb >> 8) & 0xff) / 255.0, (argb & 0xff) / 255.0);
  out.Flush();
  for (int y = 0; y < out.height(); ++y) {
    uint32_t* row = out.Row(y);
    for (int x = 0; x < out.width(); ++x) {
      const uint32_t px = row[x];
      // Premultiplied channels are the channels scaled by alpha.
      const double r = gfx::PixelRed(px) / 255.0, g = gfx::PixelGreen(px) / 255.0,
                   b = gfx::PixelBlue(px) / 255.0;
      const Hsv own = ToHsv(r, g, b);
      // The new saturation is the product of the two, so it is zero for a grey pixel and for a
      // grey target such as 0xffa0a0a0.
      const double u = own.s * target.s;
      double nr, ng, nb;
      if (u != 0) {
        FromHsv({target.h, u, target.v * own.v}, &nr, &ng, &nb);
      } else {
        // Grey results take the channel mean times twice the target value, capped at 0.9. Example:
        // a mean of 0.5 with target value 0xa0 / 255 ≈ 0.627 gives 0.627, while white with a
        // target value of 1 gives 2, which is capped to 0.9.
        nr = ng = nb = std::min(0.9, (r + g + b) / 3 * target.v * 2);
      }
      // The pixel's alpha and every channel are scaled by the target's alpha, and channels are
      // capped at the new alpha so that the stored pixel stays premultiplied.
      const auto alpha = static_cast<uint8_t>(std::lround(gfx::PixelAlpha(px) * A));
      const auto channel = [&](double c) {
        return std::min(alpha, static_cast<uint8_t>(std::lround(c * 255 * A)));
      };
      row[x] = gfx::PackPixel(alpha, channel(nr), channel(ng), channel(nb));
    }
  }
  out.MarkDirty();
  return out;
}

gfx::Surface ContactSheet(const std::vector<SheetEntry>& entries) {
  // Rounds up, so 23 entries give 3 rows. An empty list still gets one row, which yields a blank
  // 1840 x 168 sheet.
  const int rows = (static_cast<int>(entries.size()) + kColumns - 1) / kColumns;
  gfx::Surface sheet(kColumns * kCellWidth, std::max(rows, 1) * kCellHeight);
  gfx::Painter painter(sheet);
  painter.Fill(sheet.bounds(), palette::kSlate950);
  painter.SetFont(gfx::Font::Create("Liberation Sans Narrow", 15));
  painter.SetTextColour(palette::kText);
  for (size_t i = 0; i < entries.size(); ++i) {
    const int x = static_cast<int>(i % kColumns) * kCellWidth + 8;
    const int y = static_cast<int>(i / kColumns) * kCellHeight + 8;
    const gfx::Rect area{x, y, kPictureWidth, kPictureHeight};
    Checkerboard(painter, area);
    const gfx::Surface& image = entries[i].image;
    if (image.width() <= kPictureWidth && image.height() <= kPictureHeight) {
      painter.DrawImage(image, x + (kPictureWidth - image.width()) / 2,
                        y + (kPictureHeight - image.height()) / 2);
    } else {
      painter.DrawImage(gfx::ScaleToFit(image, kPictureWidth, kPictureHeight), x, y);
    }
    // The size shown is the picture's own size, even when the cell shows it scaled.
    const std::string label = entries[i].label + "  " + std::to_string(image.width()) + "x" +
                              std::to_string(image.height());
    painter.DrawText({x, y + kPictureHeight + 4, kPictureWidth, 20}, label, gfx::HAlign::kLeft,
                     gfx::VAlign::kTop, true);
  }
  return sheet;
}

}  // namespace vellora::skin
