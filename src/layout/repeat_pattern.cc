#include "layout/repeat_pattern.h"

namespace vellora::layout {
namespace {

// a mod m in 0..m-1, also for negative a.
int64_t Mod(int64_t a, int64_t m) {
  int64_t r = a % m;
  return r < 0 ? r + m : r;
}

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

CopyOrigin CopyAt(int64_t column, int64_t row, int64_t w, int64_t h, int64_t step_x,
                  int64_t step_y) {
  return {column * w + Mod(row * step_x, w), row * h + Mod(column * step_y, h)};
}

std::optional<PointInCopy> LocateInPattern(int64_t dx, int64_t dy, int64_t w, int64_t h,
                                           int64_t step_x, int64_t step_y) {
  if (w <= 0 || h <= 0) return std::nullopt;
  // Shifts lie in [0, w) and [0, h), so only the columns floor(dx / w) - 1 and floor(dx / w)
  // and the rows floor(dy / h) - 1 and floor(dy / h) can hold the point. The copy drawn last
  // is the one in the highest column, then the lowest row of it.
  const int64_t column = FloorDiv(dx, w);
  const int64_t row = FloorDiv(dy, h);
  for (int64_t i = column; i >= column - 1; --i) {
    for (int64_t j = row; j >= row - 1; --j) {
      if (i < -1 || j < -1) continue;
      const CopyOrigin copy = CopyAt(i, j, w, h, step_x, step_y);
      if (dx >= copy.x && dx < copy.x + w && dy >= copy.y && dy < copy.y + h) {
        return PointInCopy{dx - copy.x, dy - copy.y};
      }
    }
  }
  return std::nullopt;
}

}  // namespace vellora::layout
