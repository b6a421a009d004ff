/*
 * Places new rectangles and snaps dragged ones, all in integer drawing units. FindPlace builds
 * candidate corners from every placed rectangle, orders them top to bottom and then left to right,
 * drops duplicates and returns the first one that Fits accepts. AddGapFillers reads the heights of
 * the base candidates, so it must run after BaseCandidates and before the sort. SnapToGuides runs
 * SnapAxis once across and once down; each pass compares the start, centre and end of the moving
 * span with those of every other rectangle. Right and Bottom widen to 64 bits, so an edge near the
 * int32 limit does not overflow.
 */
#include "layout/nesting.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "layout/units.h"

namespace vellora::layout {
namespace {

int64_t Right(const Rect& r) { return int64_t{r.x} + r.w; }
int64_t Bottom(const Rect& r) { return int64_t{r.y} + r.h; }

// The candidates of every placed rectangle, each cut to whole units.
std::vector<Point> BaseCandidates(std::span<const Rect> placed, const Spacing& gap) {
  std::vector<Point> candidates;
  // Each placed rectangle gives exactly five candidates, so this one reservation covers them all.
  candidates.reserve(placed.size() * 5);
  for (const Rect& p : placed) {
    // The gap is a fractional number of units, so the sum is a double; cutting it here means Fits
    // and the caller see the same integer x.
    const int32_t right = TruncateToInt32(Right(p) + gap.x);
    const int32_t below = TruncateToInt32(Bottom(p) + gap.y);
    candidates.push_back({right, p.y});
    candidates.push_back({p.x, below});
    candidates.push_back({right, below});
    candidates.push_back({0, TruncateToInt32(p.y + gap.y)});
    candidates.push_back({0, below});
  }
  return candidates;
}

// Right of each placed rectangle at every candidate height within its height.
void AddGapFillers(std::span<const Rect> placed, const Spacing& gap,
                   std::vector<Point>& candidates) {
  // The distinct candidate heights, sorted, so that each placed rectangle can binary-search the
  // heights that lie inside it. The list is taken before any filler is added, so fillers do not
  // create further fillers.
  std::vector<int32_t> heights;
  heights.reserve(candidates.size());
  for (const Point& c : candidates) heights.push_back(c.y);
  std::sort(heights.begin(), heights.end());
  heights.erase(std::unique(heights.begin(), heights.end()), heights.end());
  for (const Rect& p : placed) {
    const int32_t right = TruncateToInt32(Right(p) + gap.x);
    // upper_bound starts strictly below p's top, which the base candidates already cover, and the
    // loop stops before p's bottom. Example: p at y 10 with h 50 and heights {0, 10, 30, 60} adds
    // only (right, 30).
    for (auto it = std::upper_bound(heights.begin(), heights.end(), p.y);
         it != heights.end() && *it < Bottom(p); ++it) {
      candidates.push_back({right, *it});
    }
  }
}

bool Fits(const Point& c, int32_t width, int32_t height, std::span<const Rect> placed,
          int32_t media_units) {
  // A candidate at x 0 is accepted even when it is wider than the media, so an oversize image
  // still gets a place at the left edge; anywhere else its far edge must lie within media_units.
  if (c.x != 0 && int64_t{c.x} + width > media_units) return false;
  const Rect r{c.x, c.y, width, height};
  // Tests against every placed rectangle, so each candidate costs one pass over the list.
  return std::none_of(placed.begin(), placed.end(), [&](const Rect& p) { return Overlaps(r, p); });
}

// Edges of a span along one axis: start, centre, end.
void Edges(int32_t start, int32_t size, int32_t out[3]) {
  out[0] = start;
  // The centre uses integer division: start 10 with size 5 gives 12.
  out[1] = start + size / 2;
  out[2] = start + size;
}

// Snaps `start` along one axis; returns the guide position or -1.
int32_t SnapAxis(int32_t& start, int32_t size, std::span<const Rect> others, bool across) {
  int32_t mine[3];
  Edges(start, size, mine);
  for (const Rect& o : others) {
    int32_t theirs[3];
    Edges(across ? o.x : o.y, across ? o.w : o.h, theirs);
    for (int32_t e : mine) {
      for (int32_t t : theirs) {
        // The test is strict: a difference of 7 snaps, 8 does not.
        if (std::abs(int64_t{e} - t) < kSnapDistance) {
          // Shifts the start by the difference so that edge e lands on t. Example: start 100, size
          // 20, centre 110, other edge 113 gives start 103 and centre 113.
          start -= e - t;
          // The first matching pair ends the search, so later pairs and later rectangles are never
          // tried.
          return t;
        }
      }
    }
  }
  return -1;
}

}  // namespace

bool Overlaps(const Rect& a, const Rect& b) {
  // A rectangle with a width or height of zero or less never overlaps anything. The comparisons
  // are strict, so edges that only touch (a.x == Right(b)) do not count.
  return a.w > 0 && a.h > 0 && b.w > 0 && b.h > 0 && a.x < Right(b) && b.x < Right(a) &&
         a.y < Bottom(b) && b.y < Bottom(a);
}

Point FindPlace(std::span<const Rect> placed, int32_t width, int32_t height, const Spacing& spacing,
                int32_t media_units) {
  // With nothing placed there would be no candidates, so the origin is returned directly.
  if (placed.empty()) return {0, 0};
  std::vector<Point> candidates = BaseCandidates(placed, spacing);
  AddGapFillers(placed, spacing, candidates);
  std::sort(candidates.begin(), candidates.end(),
            [](const Point& a, const Point& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  // unique removes only neighbouring equal points, which is why the list is sorted first.
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  for (const Point& c : candidates) {
    if (Fits(c, width, height, placed, media_units)) return c;
  }
  // Returned when no candidate fits.
  return {0, 0};
}

Guides SnapToGuides(Rect& moving, std::span<const Rect> others) {
  Guides guides;
  // x is moved first and y second; each pass reads only its own axis, so the two snaps do not
  // affect each other.
  guides.x = SnapAxis(moving.x, moving.w, others, true);
  guides.y = SnapAxis(moving.y, moving.h, others, false);
  return guides;
}

}  // namespace vellora::layout
