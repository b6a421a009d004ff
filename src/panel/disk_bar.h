#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/geometry.h"

namespace vellora {

class TQFdc;

// One disk of the array as its volume reports it.
// The array's room for jobs, in megabytes.
struct ArraySpace {
  double total_mb = 0;
  double free_mb = 0;
};

// The figures of the program's array, measured again (the same the web pages show).
ArraySpace ArrayFreeSpace();

// What the healthy bar shows of the three filed source lists.
struct SourceListSizes {
  std::array<int, 3> counts = {};  // Recent, Archive, Trashcan
  std::array<double, 3> mb = {};
};

// Widths in pixels of the Recent, Archive and Trashcan segments on a bar `width` pixels wide;
// together never wider than the bar, all 0 without capacity.
std::array<int, 3> SegmentWidths(const SourceListSizes& lists, double total_mb, int width);

// The disk information bar: 400 x 50 pixels at (disk area x + 55, disk area y + 5). Each draw
// restores the bar's rectangle from the page background, draws into the back surface and
// presents the rectangle. REQUIRES: the caller holds the panel's drawing lock.
class DiskBar {
 public:
  static constexpr int kWidth = 400;
  static constexpr int kHeight = 50;
  static constexpr int kOffsetX = 55;
  static constexpr int kOffsetY = 5;

  explicit DiskBar(const gfx::Rect& disk_area)
      : rect_{disk_area.x + kOffsetX, disk_area.y + kOffsetY, kWidth, kHeight} {}
  const gfx::Rect& rect() const { return rect_; }

  void DrawHealthy(TQFdc& dc, const SourceListSizes& lists, const ArraySpace& space) const;
  void DrawFailedDisk(TQFdc& dc, int disk_number) const;
  // `phase` 1 analysing, 2 processing, 3 syncing; `done` of `total` within the phase.
  void DrawRebuild(TQFdc& dc, const std::string& phase_text, int phase, int done, int total) const;
  void DrawMaintenance(TQFdc& dc, const std::string& text, int done, int total) const;

 private:
  void Begin(TQFdc& dc) const;
  void DrawProgress(TQFdc& dc, int y, int height, double share, gfx::Colour fill) const;

  gfx::Rect rect_;
};

}  // namespace vellora
