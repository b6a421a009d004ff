#pragma once

// Composing one output line from the layout's images: which images and which of their lines
// fall on it, where their repeats start, and how their bits go into the output channels.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "layout/layout_format.h"
#include "storage/stored_job.h"

namespace vellora::engine {

// More repeats across than this leave the image out of the output: the decoding pool holds this
// many lines per row.
constexpr int32_t kMaxRepeatsAcross = storage::kMaxPoolSlots;

// The output's pixel packing, fixed by the layout's print mode.
struct Packing {
  int pixels_per_byte = 4;
  int bits_per_pixel = 2;
};

// One image of the layout as the composers use it. Set up while loading and preparing; read
// only by the composing threads, except the stored job's decoding pool, of which each thread
// uses only the row it composes.
struct ComposeImage {
  storage::StoredJob job;
  // The layout item, its position relative to the layout's top left corner and its size that
  // of the stored image.
  layout::LayoutImage item{};
  int32_t x_bytes = 0;      // the left edge, rounded down to whole output bytes
  int32_t image_bytes = 0;  // N: bytes of one packed image line
  int32_t tiled_bytes = 0;  // bytes of the span across, cut at the output line's end
  int32_t repeats_across = 1;
  int32_t step_x = 0;
  bool overlaps = false;  // its span intersects another image's: copied opaquely
  bool prepared = false;
};

// Whether the images' rectangles (spans across and down) intersect.
bool SpansIntersect(const layout::LayoutImage& a, const layout::LayoutImage& b);

// The source line of `repeat` for line `a` of the image's span (stepY moves every repeat
// across down by that many lines) and the horizontal offset in pixels of that line (stepX
// moves the pattern right at every repeat down).
int32_t RepeatSourceLine(const layout::LayoutImage& item, int64_t a, int repeat);
int32_t HorizontalOffset(const layout::LayoutImage& item, int64_t a);

// Copies the repeats of one channel into `dest` (the output bytes at the image's left edge).
// sources[i] holds repeat i's image_bytes bytes, or is nullptr when the repeat lacks the
// channel: its bits are then cleared.
void CopyRepeats(uint8_t* dest, const ComposeImage& image, const Packing& packing,
                 const uint8_t* const* sources, int32_t offset_px);

// Composes layout line `l` into `out` (8 buffers of a flag byte and `line_bytes` bytes), using
// row `row` of every image's decoding pool. With `simple`, the one image is composed on every
// line.
void ComposeLine(std::vector<std::unique_ptr<ComposeImage>>& images, bool simple,
                 const Packing& packing, int32_t line_bytes, int64_t l, int row,
                 const std::array<uint8_t*, storage::kMaxChannels>& out);

}  // namespace vellora::engine
