#pragma once

#include <algorithm>
#include <cstdint>

namespace vellora::gfx {

// A rectangle in pixels; width or height 0 (or less) is empty.
struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  int right() const { return x + width; }
  int bottom() const { return y + height; }
  bool empty() const { return width <= 0 || height <= 0; }
  bool Contains(int px, int py) const {
    return px >= x && py >= y && px < x + width && py < y + height;
  }
  Rect Intersect(const Rect& o) const {
    const int l = std::max(x, o.x), t = std::max(y, o.y);
    const int r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
    if (r <= l || b <= t) return {};
    return {l, t, r - l, b - t};
  }
  // The smallest rectangle holding both; an empty one adds nothing.
  Rect Union(const Rect& o) const {
    if (empty()) return o;
    if (o.empty()) return *this;
    const int l = std::min(x, o.x), t = std::min(y, o.y);
    return {l, t, std::max(right(), o.right()) - l, std::max(bottom(), o.bottom()) - t};
  }
  bool operator==(const Rect&) const = default;
};

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

struct Colour {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  bool operator==(const Colour&) const = default;
};

// A premultiplied ARGB32 pixel as Cairo stores it in native (little-endian) order.
constexpr uint32_t PackPixel(uint8_t alpha, uint8_t red, uint8_t green, uint8_t blue) {
  return (uint32_t{alpha} << 24) | (uint32_t{red} << 16) | (uint32_t{green} << 8) | blue;
}
constexpr uint8_t PixelAlpha(uint32_t p) { return p >> 24; }
constexpr uint8_t PixelRed(uint32_t p) { return (p >> 16) & 0xff; }
constexpr uint8_t PixelGreen(uint32_t p) { return (p >> 8) & 0xff; }
constexpr uint8_t PixelBlue(uint32_t p) { return p & 0xff; }

}  // namespace vellora::gfx
