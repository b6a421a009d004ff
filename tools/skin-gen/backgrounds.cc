// Full-screen backgrounds (the panel's logical size) and the logo.
#include <cmath>
#include <cstdint>

#include "canvas.h"
#include "palette.h"
#include "skin.h"

namespace vellora::skin {
namespace {

using gfx::Colour;
using gfx::Painter;
using gfx::Rect;
using gfx::Surface;
namespace p = palette;

constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;

// The page grid: 24 x 18 cells of 79 x 59 pixels from a margin of 12, 9.
constexpr double kCellWidth = 79, kCellHeight = 59, kMarginX = 12, kMarginY = 9;

// A rectangle in grid cells, fractions truncated as the pages truncate them.
Rect Cells(double column, double row, double columns, double rows) {
  return {static_cast<int>(kMarginX + std::trunc(column * kCellWidth)),
          static_cast<int>(kMarginY + std::trunc(row * kCellHeight)),
          static_cast<int>(std::trunc(columns * kCellWidth)),
          static_cast<int>(std::trunc(rows * kCellHeight))};
}

// A fixed pattern in [-0.5, 0.5) per pixel: a step of dither keeps the long, dark gradients
// of a full screen from showing bands.
double Dither(int x, int y) {
  uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return (h & 0xff) / 256.0 - 0.5;
}

// The dark slate page: a vertical gradient with a faint teal lift behind the top centre.
Surface Backdrop() {
  Surface page(kScreenWidth, kScreenHeight);
  const Rgba top = ToRgba(p::kSlate800), bottom = ToRgba(p::kSlate950);
  Shade(page, page.bounds(), 1, [&](double x, double y) {
    const double t = y / kScreenHeight;
    const double lift =
        0.05 * std::exp(-std::pow((x - kScreenWidth / 2.0) / 900, 2) - std::pow(y / 600, 2));
    const double d = Dither(static_cast<int>(x), static_cast<int>(y)) / 255;
    return Rgba{top.r + (bottom.r - top.r) * t + d, top.g + (bottom.g - top.g) * t + lift * 0.6 + d,
                top.b + (bottom.b - top.b) * t + lift * 0.5 + d, 1.0};
  });
  return page;
}

// A light card with a soft shadow under it.
void Card(Surface& page, const Rect& rect, double radius) {
  const Rect shadow{rect.x, rect.y + 4, rect.width, rect.height};
  Shade(page, {rect.x - 16, rect.y - 12, rect.width + 32, rect.height + 32}, 1,
        [&](double x, double y) {
          return Rgba{0, 0, 0, 0.45 * RoundedCoverage(x, y, shadow, radius, 12)};
        });
  Painter painter(page);
  painter.FillGradient(rect, radius, p::kCard, Mix(p::kCard, p::kMist, 0.35));
  painter.StrokeRounded(rect, radius, 1.0, p::kCardEdge);
}

// The main page: the slate chrome carries the page's fields, toolbars and command row; the
// three columns (job queue, layout, source images), the disk information bar and the status
// text sit on light cards, because the program draws their contents with dark pens.
Surface MainBackground() {
  Surface page = Backdrop();
  const Rect jobs = Cells(0, 1, 5.9, 15.9);
  Card(page, jobs, 10);
  Card(page, Cells(6, 1, 12, 15.9), 10);
  Card(page, Cells(18.1, 1, 5.9, 15.9), 10);
  Card(page, Cells(18.1, 17, 5.9, 1), 10);
  // The version and clock lines, right-aligned in columns 3.8 to 5.8 of the bottom row.
  const Rect status = Cells(3.8, 17, 2, 1);
  Card(page, {status.x - 12, status.y, status.width + 16, status.height}, 10);
  // The active job label (20 pixels, 3 in from the column's top) writes light text on its own
  // translucent colour: give it a dark band at the top of the job card.
  Painter painter(page);
  painter.SetClip({jobs.x, jobs.y, jobs.width, 26});
  painter.FillRounded(jobs, 10, p::kSlate700);
  return page;
}

// The start-up page: the logo, and under it a disk linked to a printer by a fading row of
// dots: the buffer is up and waiting for its printer.
Surface BootBackground(const IconFont& icons) {
  Surface page = Backdrop();
  const double cx = kScreenWidth / 2.0, logo_y = 430, link_y = 700;
  Shade(page, page.bounds(), 1, [&](double x, double y) {
    const double d = std::hypot((x - cx) / 1.8, y - logo_y);
    return ToRgba(p::kTeal, 0.10 * (1 - SmoothStep(0, 420, d)));
  });
  Painter painter(page);
  DrawCentred(painter, Wordmark(150, true), cx, logo_y);
  DrawCentred(painter, Glyph(icons, "hdd-o", 84, 84, p::kSlate300), cx - 230, link_y);
  DrawCentred(painter, Glyph(icons, "print", 84, 84, p::kSlate300), cx + 230, link_y);
  constexpr int kDots = 7;
  for (int i = 0; i < kDots; ++i) {
    const double x = cx - 135 + i * 45.0;
    const auto alpha = static_cast<uint8_t>(std::lround(255 * (1.0 - 0.8 * i / (kDots - 1))));
    painter.FillCircle(x, link_y, i == 0 ? 8 : 6, p::kTealLight, alpha);
  }
  painter.Fill({static_cast<int>(cx) - 300, static_cast<int>(link_y) + 90, 600, 2}, p::kSlate600);
  painter.Fill({static_cast<int>(cx) - 300, static_cast<int>(link_y) + 90, 150, 2}, p::kTeal);
  return page;
}

}  // namespace

gfx::Surface Wordmark(int height, bool on_dark) {
  // The mark: a teal tile with a "V".
  const int tile = height;
  const Surface letter = FitText("Carlito", 700, "V", tile * 62 / 100, tile * 58 / 100, p::kPaper);
  const Surface word = FitText("Carlito", 700, "Vellora", 40 * height, height * 66 / 100,
                               on_dark ? p::kText : p::kInk);
  const int gap = height * 28 / 100;
  Surface mark(tile + gap + word.width() + 2, height);
  Painter painter(mark);
  painter.FillGradient({0, 0, tile, tile}, tile * 0.22, p::kTealLight, p::kTealDark);
  DrawCentred(painter, letter, tile / 2.0, tile / 2.0 + tile * 0.02);
  painter.DrawImage(word, tile + gap, (height - word.height()) / 2);
  return mark;
}

std::vector<SkinImage> BackgroundImages(const IconFont& icons) {
  return {
      {"TQF/BackGround", [] { return Backdrop(); }},
      {"BackGround", [] { return MainBackground(); }},
      {"BootGround", [&icons] { return BootBackground(icons); }},
      // The command row's logo: a light wordmark on the dark chrome, left of the status card.
      {"logo", [] { return Wordmark(52, true); }},
  };
}

}  // namespace vellora::skin
