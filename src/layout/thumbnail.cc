/*
 * Renders a layout's 100 × 100 thumbnail by sampling. The centre of each thumbnail pixel is mapped
 * back to a layout pixel, and that pixel is copied from the preview of the image that covers it.
 * RenderLayoutThumbnail sets one Mapping for the whole layout (scale, centring offsets and
 * top-left origin). DrawImage then visits only the thumbnail pixels over each image's span and
 * asks LocateInPattern which copy of the repeat pattern lies under each point. An image drawn
 * later overwrites the pixels of earlier ones.
 */
#include "layout/thumbnail.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "layout/repeat_pattern.h"

namespace vellora::layout {
namespace {

// How thumbnail pixels map to layout pixels: layout x = origin_x + (u + 0.5 - offset_x) * s.
struct Mapping {
  // Layout pixels per thumbnail pixel.
  double scale = 0;
  double offset_x = 0;
  double offset_y = 0;
  int64_t origin_x = 0;
  int64_t origin_y = 0;

  // The inverse of LayoutX and LayoutY without the half pixel; used only to bound the pixel range
  // that an image's span covers.
  double ThumbX(int64_t x) const { return (x - origin_x) / scale + offset_x; }
  double ThumbY(int64_t y) const { return (y - origin_y) / scale + offset_y; }
  // Samples at the pixel's centre (u + 0.5). Example: scale 10, offset 0, origin 0: u = 3 samples
  // layout x 35.
  int64_t LayoutX(int u) const { return origin_x + std::floor((u + 0.5 - offset_x) * scale); }
  int64_t LayoutY(int v) const { return origin_y + std::floor((v + 0.5 - offset_y) * scale); }
};

// The thumbnail columns (or rows) whose centres may fall inside [begin, end).
std::pair<int, int> ThumbRange(double begin, double end) {
  // floor and ceil widen the range outward, and clamping to 0..100 trims spans that run outside
  // the thumbnail; DrawImage makes the exact test per pixel.
  int first = static_cast<int>(std::clamp(std::floor(begin), 0.0, double{kThumbnailSide}));
  int last = static_cast<int>(std::clamp(std::ceil(end), 0.0, double{kThumbnailSide}));
  return {first, last};
}

void DrawImage(LayoutJob& job, const Mapping& map, const LayoutImage& image,
               const PreviewBitmap& preview) {
  // An image without a usable preview leaves the thumbnail's pixels unchanged.
  if (preview.bgra == nullptr || preview.width <= 0 || preview.height <= 0) return;
  const int64_t span_w = image.span_width();
  const int64_t span_h = image.span_height();
  auto [u_first, u_last] = ThumbRange(map.ThumbX(image.x), map.ThumbX(image.x + span_w));
  auto [v_first, v_last] = ThumbRange(map.ThumbY(image.y), map.ThumbY(image.y + span_h));
  for (int v = v_first; v < v_last; ++v) {
    const int64_t dy = map.LayoutY(v) - image.y;
    // The range was rounded outward, so a pixel's centre can map just outside the span.
    if (dy < 0 || dy >= span_h) continue;
    for (int u = u_first; u < u_last; ++u) {
      const int64_t dx = map.LayoutX(u) - image.x;
      if (dx < 0 || dx >= span_w) continue;
      auto at = LocateInPattern(dx, dy, image.width, image.height, image.step_x, image.step_y);
      if (!at) continue;
      // Scales proportionally to the nearest preview pixel: image width 1000, preview width 200
      // and at->x 999 give px 199.
      const int64_t px = at->x * preview.width / image.width;
      const int64_t py = at->y * preview.height / image.height;
      const uint8_t* from = preview.bgra + (py * preview.width + px) * 4;
      std::memcpy(job.thumbnail.data() + (v * kThumbnailSide + u) * 4, from, 4);
    }
  }
}

}  // namespace

PreviewBitmap PreviewOf(const storage::StoredJob& job) {
  const int32_t w = job.header.preview_width;
  const int32_t h = job.header.preview_height;
  // A short bitmap yields an empty PreviewBitmap, which DrawImage skips.
  if (w <= 0 || h <= 0 || job.preview_bitmap.size() < static_cast<size_t>(w) * h * 4) return {};
  return {job.preview_bitmap.data(), w, h};
}

void RenderLayoutThumbnail(LayoutJob& job, std::span<const PreviewBitmap> previews) {
  // Cleared first, so pixels that no image covers, and layouts with no extent, stay zero.
  job.thumbnail.assign(kThumbnailBytes, 0);
  if (job.width_px <= 0 || job.height_px <= 0) return;
  Mapping map;
  // A layout longer than 10 m would shrink to a line; it keeps its width and shows its middle.
  const double longest =
      job.height_mm > 10000 ? job.width_px : std::max(job.width_px, job.height_px);
  map.scale = longest / kThumbnailSide;
  // Centres the layout. Example: 1000 × 500 px at scale 10 gives offset_x 0 and offset_y 25. When
  // a tall layout is scaled by its width alone, offset_y goes negative: for 1000 × 20000 px,
  // offset_y is -950 and row 0 samples layout y 9505, the middle.
  map.offset_x = (kThumbnailSide - job.width_px / map.scale) / 2;
  map.offset_y = (kThumbnailSide - job.height_px / map.scale) / 2;
  for (const LayoutImage& image : job.images) {
    // The origin starts at 0 and only moves down, so it becomes the smaller of 0 and the leftmost
    // or topmost position, as in the extents.
    map.origin_x = std::min<int64_t>(map.origin_x, image.x);
    map.origin_y = std::min<int64_t>(map.origin_y, image.y);
  }
  // Images beyond the previews supplied are not drawn.
  const size_t count = std::min(job.images.size(), previews.size());
  for (size_t i = 0; i < count; ++i) DrawImage(job, map, job.images[i], previews[i]);
}

}  // namespace vellora::layout
