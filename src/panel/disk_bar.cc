/*
 * Draws the disk-information bar in one of four states. Healthy shows a legend of three
 * source-list counts and the free space, over a usage bar split into coloured segments. A failed
 * disk gets two warning lines. A RAID rebuild shows its phase and overall progress, and
 * maintenance shows one progress bar. Every Draw starts with Begin, which restores the background
 * and sets font and colour, and ends by presenting rect_.
 */
#include "panel/disk_bar.h"

#include <algorithm>
#include <cstdio>

#include "framework/translations.h"
#include "storage/disk_array.h"
#include "ui/dc.h"
#include "ui/widget_flags.h"

namespace vellora {
namespace {

constexpr gfx::Colour kGrey{200, 200, 200};
constexpr gfx::Colour kGreen{128, 240, 0};
constexpr gfx::Colour kText{60, 60, 68};
constexpr std::array<gfx::Colour, 3> kListColours = {
    gfx::Colour{169, 131, 252}, gfx::Colour{39, 186, 247}, gfx::Colour{255, 77, 124}};
// Rebuild phases: analysing, processing, syncing.
constexpr std::array<gfx::Colour, 3> kPhaseColours = {
    gfx::Colour{255, 180, 0}, gfx::Colour{128, 240, 0}, gfx::Colour{39, 186, 247}};
// Legend entries sit 87 px apart: entries 0 to 3 begin at 0, 87, 174 and 261.
constexpr int kLegendStep = 87;
constexpr int kSquare = 12;
constexpr int kLineHeight = 20;
constexpr int kUsageBarY = 25;
constexpr int kUsageBarHeight = 25;

std::string Counted(const char* key, int count) {
  return Translate(key) + " (" + std::to_string(count) + ")";
}

// MB are divided by 1024 and printed without decimals, so 51200 of 102400 MB gives "50 GB free of
// 100". This text is not translated.
std::string FreeText(const ArraySpace& space) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f GB free of %.0f", space.free_mb / 1024,
                space.total_mb / 1024);
  return text;
}

// The value is clamped to 0..1: a total of 0 or less gives 0 without dividing, and 5 of 4 gives 1.
double Share(int done, int total) {
  if (total <= 0) return 0;
  return std::clamp(static_cast<double>(done) / total, 0.0, 1.0);
}

}  // namespace

// Recomputes the array's space first, then loads total and free MB from the disk array.
ArraySpace ArrayFreeSpace() {
  storage::ComputeArraySpace();
  const storage::DiskArray& array = storage::TheDiskArray();
  return {array.total_mb.load(), array.free_mb.load()};
}

// Each list's MB is scaled by width / total_mb, with negatives counted as 0, then truncated and
// capped at the pixels left, so the sum never exceeds width. For width 300, total 1000 and lists
// of 500, 400 and 300, this gives 150, 120, then 90 capped to 30.
std::array<int, 3> SegmentWidths(const SourceListSizes& lists, double total_mb, int width) {
  std::array<int, 3> widths = {};
  if (total_mb <= 0) return widths;
  int left = width;
  for (size_t i = 0; i < widths.size(); ++i) {
    const double pixels = std::max(0.0, lists.mb[i]) * width / total_mb;
    widths[i] = std::min(left, static_cast<int>(pixels));
    left -= widths[i];
  }
  return widths;
}

void DiskBar::Begin(TQFdc& dc) const {
  dc.RestoreBackground(rect_);
  dc.SelectFont(UI_FONT_SMALL);
  dc.SetTextColour(kText);
}

// The whole bar is filled grey, then its first share × kWidth pixels (truncated) get the fill
// colour.
void DiskBar::DrawProgress(TQFdc& dc, int y, int height, double share, gfx::Colour fill) const {
  const gfx::Rect bar{rect_.x, rect_.y + y, kWidth, height};
  dc.Fill(bar, kGrey);
  dc.Fill({bar.x, bar.y, static_cast<int>(share * kWidth), height}, fill);
}

void DiskBar::DrawHealthy(TQFdc& dc, const SourceListSizes& lists, const ArraySpace& space) const {
  Begin(dc);
  const std::array<std::string, 4> texts = {
      Counted("<Recent>", lists.counts[0]), Counted("<Archive>", lists.counts[1]),
      Counted("<Trashcan>", lists.counts[2]), FreeText(space)};
  for (size_t i = 0; i < texts.size(); ++i) {
    const int x = rect_.x + static_cast<int>(i) * kLegendStep;
    // The fourth entry, the free-space text, gets a grey square.
    const gfx::Colour colour = i < kListColours.size() ? kListColours[i] : kGrey;
    dc.Fill({x, rect_.y + (kLineHeight - kSquare) / 2, kSquare, kSquare}, colour);
    // The last entry gets 120 px and the others 100, less the square and its 3 px gap.
    const int text_width = i + 1 < texts.size() ? 100 : 120;
    dc.DrawText({x + kSquare + 3, rect_.y, text_width - kSquare - 3, kLineHeight}, texts[i],
                UI_LEFT);
  }
  // A share of 0 paints the whole bar grey, so whatever the segments leave stays grey.
  DrawProgress(dc, kUsageBarY, kUsageBarHeight, 0, kGrey);
  const std::array<int, 3> widths = SegmentWidths(lists, space.total_mb, kWidth);
  int x = rect_.x;
  for (size_t i = 0; i < widths.size(); ++i) {
    dc.Fill({x, rect_.y + kUsageBarY, widths[i], kUsageBarHeight}, kListColours[i]);
    x += widths[i];
  }
  dc.Present(rect_);
}

void DiskBar::DrawFailedDisk(TQFdc& dc, int disk_number) const {
  Begin(dc);
  const std::string first =
      Translate("<RAID Disk>") + " " + std::to_string(disk_number) + " " + Translate("<failure>");
  dc.DrawText({rect_.x, rect_.y, kWidth, kHeight / 2}, first, UI_LEFT);
  dc.DrawText({rect_.x, rect_.y + kHeight / 2, kWidth, kHeight / 2},
              Translate("<Replace disk as soon as possible!>"), UI_LEFT);
  dc.Present(rect_);
}

void DiskBar::DrawRebuild(TQFdc& dc, const std::string& phase_text, int phase, int done,
                          int total) const {
  Begin(dc);
  dc.DrawText({rect_.x, rect_.y, kWidth, kLineHeight},
              Translate("<Rebuilding RAID>") + ": " + Translate(phase_text), UI_LEFT);
  // Phase is clamped to 1..3, so values below 1 act as the first phase and values above 3 as the
  // last.
  const int index = std::clamp(phase, 1, 3) - 1;
  const double phase_share = Share(done, total);
  DrawProgress(dc, 23, 12, phase_share, kPhaseColours[index]);
  // Each phase is one third of the whole, so halfway through phase 2 gives (1 + 0.5) / 3 = 0.5.
  DrawProgress(dc, 38, 12, (index + phase_share) / 3, kPhaseColours[index]);
  dc.Present(rect_);
}

void DiskBar::DrawMaintenance(TQFdc& dc, const std::string& text, int done, int total) const {
  Begin(dc);
  dc.DrawText({rect_.x, rect_.y, kWidth, kLineHeight}, Translate(text), UI_LEFT);
  DrawProgress(dc, kUsageBarY, kUsageBarHeight, Share(done, total), kGreen);
  dc.Present(rect_);
}

}  // namespace vellora
