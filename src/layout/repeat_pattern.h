#pragma once

// How an image repeated over its span is laid out. Copies of w x h are placed column by column
// (column i at i * w) and, within a column, row by row (row j at j * h). Column i moves down by
// (i * stepY) mod h and row j moves right by (j * stepX) mod w, so copy (i, j) lies at
//   (i * w + (j * stepX mod w), j * h + (i * stepY mod h)).
// Where a shift leaves a gap at the span's left or top edge, column -1 or row -1 fills it.
// Later copies cover earlier ones. The thumbnail, and the layout area drawing, use this one
// rule so that they show the same picture.

#include <cstdint>
#include <optional>

namespace vellora::layout {

struct PointInCopy {
  int64_t x = 0;  // within the copy: 0 <= x < w
  int64_t y = 0;  // 0 <= y < h
};

// Where copy (column, row) of the pattern lies, relative to the span's top-left corner.
// Column and row -1 are the copies that fill the gaps the shifts leave at the left and top.
struct CopyOrigin {
  int64_t x = 0;
  int64_t y = 0;
};
CopyOrigin CopyAt(int64_t column, int64_t row, int64_t w, int64_t h, int64_t step_x,
                  int64_t step_y);

// The point (dx, dy) of the span (dx, dy >= 0, relative to its top-left corner) as a point of
// the copy drawn last over it; nullopt where no copy covers it (with steps both across and
// down the copies do not tile the span) or w or h is not positive.
std::optional<PointInCopy> LocateInPattern(int64_t dx, int64_t dy, int64_t w, int64_t h,
                                           int64_t step_x, int64_t step_y);

}  // namespace vellora::layout
