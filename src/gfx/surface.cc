/*
 * Owns one cairo ARGB32 image surface and caches its size and stride so that Row() can hand out
 * raw pixel rows. Both the sized constructor and outside surfaces go through Adopt, which keeps a
 * surface only when cairo reports success and the format is ARGB32, and otherwise leaves the
 * object empty. Direct pixel work is bracketed by Flush before reading and MarkDirty after
 * writing.
 */
#include "gfx/surface.h"

#include <cairo.h>

#include <cstring>
#include <utility>

namespace vellora::gfx {

Surface::Surface(int width, int height) {
  if (width <= 0 || height <= 0) return;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  *this = Adopt(surface);
}

Surface Surface::Adopt(cairo_surface_t* surface) {
  Surface result;
  if (surface == nullptr) return result;
  // cairo returns an error surface rather than null when it cannot allocate, so this status check
  // is what turns a failed create into an empty result.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
      cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) {
    cairo_surface_destroy(surface);
    return result;
  }
  result.surface_ = surface;
  result.width_ = cairo_image_surface_get_width(surface);
  result.height_ = cairo_image_surface_get_height(surface);
  result.stride_ = cairo_image_surface_get_stride(surface);
  return result;
}

Surface::~Surface() {
  if (surface_ != nullptr) cairo_surface_destroy(surface_);
}

Surface::Surface(Surface&& other) noexcept
    : surface_(std::exchange(other.surface_, nullptr)),
      width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)),
      stride_(std::exchange(other.stride_, 0)) {}

Surface& Surface::operator=(Surface&& other) noexcept {
  if (this != &other) {
    if (surface_ != nullptr) cairo_surface_destroy(surface_);
    surface_ = std::exchange(other.surface_, nullptr);
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
    stride_ = std::exchange(other.stride_, 0);
  }
  return *this;
}

uint32_t* Surface::Row(int y) {
  // The offset is computed in size_t so that y times stride cannot overflow int; the surface must
  // be non-empty.
  return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface_) +
                                     static_cast<size_t>(y) * stride_);
}

const uint32_t* Surface::Row(int y) const {
  return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface_) +
                                           static_cast<size_t>(y) * stride_);
}

void Surface::MarkDirty() {
  if (surface_ != nullptr) cairo_surface_mark_dirty(surface_);
}

void Surface::Flush() const {
  if (surface_ != nullptr) cairo_surface_flush(surface_);
}

Surface Surface::Clone() const {
  Surface copy(width_, height_);
  if (!copy.empty()) copy.CopyFrom(*this, bounds());
  return copy;
}

void Surface::CopyFrom(const Surface& source, const Rect& region) {
  if (empty() || source.empty()) return;
  // Copying region (95, 95, 10, 10) from a 100 x 100 source into a larger target copies only 5 x 5
  // pixels.
  const Rect r = region.Intersect(bounds()).Intersect(source.bounds());
  if (r.empty()) return;
  source.Flush();
  Flush();
  for (int y = r.y; y < r.bottom(); ++y) {
    std::memcpy(Row(y) + r.x, source.Row(y) + r.x, static_cast<size_t>(r.width) * 4);
  }
  MarkDirty();
}

}  // namespace vellora::gfx
