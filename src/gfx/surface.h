#pragma once

#include <cstdint>
#include <memory>

#include "gfx/geometry.h"

struct _cairo_surface;

namespace vellora::gfx {

// An off-screen 32-bit bitmap: ARGB32 with premultiplied alpha, rows from the top. Move-only;
// images shared between owners (the image cache and the widgets) are held as SharedSurface.
//
// Threading: a surface has no lock. Its owner decides who may draw into it.
class Surface {
 public:
  // An empty surface (no pixels).
  Surface() = default;
  // A transparent surface of the given size; empty when the size is not positive or the
  // pixels cannot be allocated.
  Surface(int width, int height);
  ~Surface();
  Surface(Surface&& other) noexcept;
  Surface& operator=(Surface&& other) noexcept;
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  bool empty() const { return surface_ == nullptr; }
  int width() const { return width_; }
  int height() const { return height_; }
  Size size() const { return {width_, height_}; }
  Rect bounds() const { return {0, 0, width_, height_}; }
  // Bytes from one row to the next.
  int stride() const { return stride_; }
  uint32_t* Row(int y);
  const uint32_t* Row(int y) const;
  uint32_t Pixel(int x, int y) const { return Row(y)[x]; }
  // Call after writing pixels through Row(), before drawing with or from the surface again.
  void MarkDirty();
  // Finishes pending drawing so that Row() sees it.
  void Flush() const;
  Surface Clone() const;
  // Copies `region` of `source` (same coordinates) into this surface; clipped to both.
  void CopyFrom(const Surface& source, const Rect& region);

  // Drawing library internals.
  _cairo_surface* cairo() const { return surface_; }
  static Surface Adopt(_cairo_surface* surface);

 private:
  _cairo_surface* surface_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int stride_ = 0;
};

using SharedSurface = std::shared_ptr<Surface>;

}  // namespace vellora::gfx
