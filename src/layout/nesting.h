#pragma once

// Automatic placement and snapping in drawing units. Free functions over rectangles, so that
// the search can be tested, and reasoned about, without images.

#include <cstdint>
#include <span>

namespace vellora::layout {

struct Point {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const Point&) const = default;
};

// A placed image's span: from (x, y), w wide and h high. Edges touch without overlapping.
struct Rect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t w = 0;
  int32_t h = 0;
};

// True when the two rectangles share a positive area.
bool Overlaps(const Rect& a, const Rect& b);

// The gap kept between nested images, in drawing units (the spacing settings in millimetres
// divided by the millimetres per unit). Not negative.
struct Spacing {
  double x = 0;
  double y = 0;
};

// The place for a new rectangle of `width` x `height` among `placed`: the first candidate, top
// to bottom and then left to right, that overlaps no placed rectangle and ends within
// `media_units` unless it starts at the left edge. (0, 0) when nothing is placed.
//
// Candidates, for each placed rectangle p: right of p at its top; below p at its left; right
// of and below p; the left edge at p's top plus the gap; the left edge below p. Besides these,
// the search fills gaps beside tall images: right of p at the height of every other candidate
// that lies within p's height. Candidates are cut to whole units before they are tested, so
// the tested rectangle is the one that gets placed. The left edge below the lowest rectangle
// always fits, so the result never overlaps when the placed rectangles lie at y >= 0.
Point FindPlace(std::span<const Rect> placed, int32_t width, int32_t height, const Spacing& spacing,
                int32_t media_units);

// Guide lines shown while an image is dragged, -1 when not shown.
struct Guides {
  int32_t x = -1;  // a vertical line at this x
  int32_t y = -1;  // a horizontal line at this y (layout coordinates: the drawing adds its
                   // scroll offset)
  bool operator==(const Guides&) const = default;
};

// Edges within this distance snap together.
constexpr int32_t kSnapDistance = 8;

// Moves `moving` so that one of its edges or its centre lines up with an edge or the centre of
// one of `others` closer than kSnapDistance, separately across and down: the first pair found
// (others in order; per other: left, centre, right of `moving` against left, centre, right of
// the other) wins. Returns where the guides go.
Guides SnapToGuides(Rect& moving, std::span<const Rect> others);

}  // namespace vellora::layout
