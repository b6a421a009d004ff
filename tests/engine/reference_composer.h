#pragma once

// The output lines of a layout worked out pixel by pixel from the composing rules, to compare
// with the engine's word-wise shifting. It knows the images' lines from the test's own records,
// never from the stored files.
//
// The rules, per image on a line (in layout order):
//   - more than 64 repeats across: left out;
//   - repeat i shows image line (a - stepY x i) mod H; the line is moved right by
//     (floor(a / H) x stepX) mod W pixels, whose first part (the end of the image) starts the
//     span, taken from the first repeat;
//   - a channel that no repeat carries is left alone unless the image overlaps another;
//   - a repeat starting inside a byte ORs into that byte, overwrites the following pixel
//     slots (padding slots included) and clears the rest of the byte after its last slot;
//     a repeat that lacks the channel clears the same slots instead;
//   - nothing is written past the span, and the span's last byte is cleared.

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/engine_fixture.h"
#include "layout/layout_format.h"

namespace vellora::engine {

class ReferenceComposer {
 public:
  using Line = std::array<std::vector<uint8_t>, storage::kMaxChannels>;  // flag, then bytes

  ReferenceComposer(const layout::LayoutJob& layout, const std::map<std::string, TestImage>& store)
      : ppb_(layout.print_mode[44] >= 4 ? 2 : 4), bpp_(8 / ppb_) {
    int64_t left = 0;
    int64_t top = 0;
    for (const layout::LayoutImage& item : layout.images) {
      left = std::min<int64_t>(left, item.x);
      top = std::min<int64_t>(top, item.y);
    }
    for (const layout::LayoutImage& item : layout.images) {
      Placed p{&store.at(item.name), item};
      p.item.x -= static_cast<int32_t>(left);
      p.item.y -= static_cast<int32_t>(top);
      width_ = std::max<int64_t>(width_, int64_t{p.item.x} + p.item.span_width());
      height_ = std::max<int64_t>(height_, int64_t{p.item.y} + p.item.span_height());
      placed_.push_back(p);
    }
    for (size_t i = 0; i < placed_.size(); ++i) {
      for (size_t k = 0; k < placed_.size(); ++k) {
        if (i != k && Intersect(placed_[i], placed_[k])) placed_[i].overlaps = true;
      }
    }
    line_bytes_ = static_cast<int32_t>((width_ * bpp_ + 7) / 8);
  }

  int32_t line_bytes() const { return line_bytes_; }
  int64_t height() const { return height_; }
  int64_t width() const { return width_; }

  Line Compose(int64_t n) const {
    Line out;
    for (auto& channel : out) channel.assign(static_cast<size_t>(line_bytes_) + 1, 0);
    int64_t l = n % height_;
    for (const Placed& p : placed_) {
      if (l >= p.item.y && l < p.item.y + p.item.span_height()) ComposeImage(p, l - p.item.y, out);
    }
    return out;
  }

 private:
  struct Placed {
    const TestImage* image = nullptr;
    layout::LayoutImage item{};  // moved so that the layout starts at 0, 0
    bool overlaps = false;
  };

  static int64_t Mod(int64_t a, int64_t m) { return ((a % m) + m) % m; }

  static bool Intersect(const Placed& p, const Placed& q) {
    const layout::LayoutImage& a = p.item;
    const layout::LayoutImage& b = q.item;
    return a.x < b.x + b.span_width() && b.x < a.x + a.span_width() &&
           a.y < b.y + b.span_height() && b.y < a.y + a.span_height();
  }

  // Pixel slot j of a packed line; slots past the line read 0.
  int Pixel(const std::vector<uint8_t>& line, int64_t j) const {
    if (j < 0 || j / ppb_ >= static_cast<int64_t>(line.size())) return 0;
    int shift = 8 - static_cast<int>(j % ppb_ + 1) * bpp_;
    return (line[j / ppb_] >> shift) & ((1 << bpp_) - 1);
  }

  // Sets (or ORs) pixel slot `pos` of the span that starts at output byte `base`.
  void Put(std::vector<uint8_t>& channel, int64_t base, int64_t pos, int value, bool merge) const {
    uint8_t& byte = channel[1 + base + pos / ppb_];
    int shift = 8 - static_cast<int>(pos % ppb_ + 1) * bpp_;
    auto mask = static_cast<uint8_t>(((1 << bpp_) - 1) << shift);
    if (!merge) byte &= static_cast<uint8_t>(~mask);
    byte |= static_cast<uint8_t>((value << shift) & mask);
  }

  void ComposeImage(const Placed& p, int64_t a, Line& out) const {
    const TestImage& image = *p.image;
    const int64_t w = image.width;
    const int64_t h = image.height;
    const int64_t n = image.line_bytes;
    const int64_t tiled_width = p.item.tiled_width;
    const int64_t repeats = tiled_width ? (tiled_width + w - 1) / w : 1;
    if (repeats > 64) return;
    const int64_t span_bytes = tiled_width ? (tiled_width + ppb_ - 1) / ppb_ : n;
    const int64_t slots = span_bytes * ppb_;
    const int64_t base = p.item.x / ppb_;
    const int64_t offset = p.item.step_x ? Mod(a / h * p.item.step_x, w) : 0;
    std::vector<const std::array<std::vector<uint8_t>, storage::kMaxChannels>*> lines;
    for (int64_t i = 0; i < repeats; ++i) {
      lines.push_back(&image.lines[static_cast<size_t>(Mod(a - p.item.step_y * i, h))]);
    }
    for (int c = 0; c < storage::kMaxChannels; ++c) {
      bool any = false;
      for (auto* line : lines) any = any || !(*line)[c].empty();
      if (!any && !p.overlaps) continue;
      std::vector<uint8_t>& channel = out[c];
      channel[0] = 1;
      if (offset != 0) {
        const std::vector<uint8_t>& first = (*lines[0])[c];
        int64_t count = std::min(n - (w - offset) / ppb_, span_bytes) * ppb_;
        for (int64_t j = 0; j < count; ++j) {
          Put(channel, base, j, first.empty() ? 0 : Pixel(first, w - offset + j), false);
        }
      }
      for (int64_t i = 0; i < repeats; ++i) {
        int64_t start = offset + i * w;
        int64_t byte = start / ppb_;
        if (byte >= span_bytes) break;
        bool inside_byte = start % ppb_ != 0;
        int64_t copied = std::min(n, span_bytes - byte) * ppb_;
        const std::vector<uint8_t>& source = (*lines[i])[c];
        for (int64_t j = 0; j < copied && start + j < slots; ++j) {
          bool first_byte = inside_byte && start + j < (byte + 1) * ppb_;
          if (source.empty()) {
            Put(channel, base, start + j, 0, false);
          } else {
            Put(channel, base, start + j, Pixel(source, j), first_byte);
          }
        }
        if (inside_byte) {
          for (int64_t pos = start + copied; pos < (byte + copied / ppb_ + 1) * ppb_; ++pos) {
            if (pos < slots) Put(channel, base, pos, 0, false);
          }
        }
      }
      for (int64_t pos = slots - ppb_; pos < slots; ++pos) Put(channel, base, pos, 0, false);
    }
  }

  int ppb_;
  int bpp_;
  std::vector<Placed> placed_;
  int64_t width_ = 0;
  int64_t height_ = 0;
  int32_t line_bytes_ = 0;
};

}  // namespace vellora::engine
