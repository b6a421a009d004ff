#pragma once

// What the source view and the job view share: shortening and formatting of their texts, the
// damping of a movement beyond its limit, the vertical scroll of a list with its spring-back,
// the scroll bar's thumb, the buttons a swipe reveals, and a cache of scaled thumbnails.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "gfx/geometry.h"
#include "gfx/surface.h"

namespace vellora::listview {

// Colours the two views share.
inline constexpr gfx::Colour kSelectedColour{180, 210, 185};  // multi-select, alpha 192
inline constexpr gfx::Colour kInvalidColour{255, 100, 100};   // files missing, alpha 192
inline constexpr gfx::Colour kVeilColour{255, 255, 255};      // incompatible with the layout
inline constexpr uint8_t kOverlayAlpha = 192;
inline constexpr uint8_t kVeilAlpha = 192;
inline constexpr uint8_t kListVeilAlpha = 128;  // in list view
// Touches this close to a view's right edge drive its scroll bar.
inline constexpr int kScrollStrip = 48;
inline constexpr int kScrollBarWidth = 16;
inline constexpr int kLongPressMs = 600;

// `text` shortened in its middle: while it is wider than `max_width` (as `measure` says),
// characters around its middle are removed and " ... " stands in their place. Cuts only
// between UTF-8 characters; a text that cannot fit ends as " ... " alone.
std::string ShortenMiddle(std::string_view text, int max_width,
                          const std::function<int(std::string_view)>& measure);

// "%d/%m/%y %H:%M" of a time in seconds since the epoch, local time.
std::string FormatDate(int64_t time);
// "%d:%02d:%02d" (hours, minutes, seconds), or "%d:%02d:%02d:%02d" with the days first from
// one day on. A negative span counts as 0.
std::string FormatDuration(int64_t seconds);

// An image's size on the media in millimetres from its pixels and resolutions (0 dpi: 0 mm).
struct SizeMm {
  double width = 0;
  double length = 0;
};
SizeMm SizeOf(int64_t pixels, int64_t lines, double dpi_x, double dpi_y);
// "<Size>: %.3f x %.1f m" with `meters` (width and length / 1000), else
// "<Size>: %.0f x %.0f mm"; the caller puts the date before it and translates the whole.
std::string FormatSize(SizeMm size, bool meters);

// A movement `d` (either sign) with everything beyond `limit` pixels damped to the power 0.7:
// shown = limit + (|d| - limit)^0.7, sign kept.
double Damp(double d, double limit);

// How far a swiped entry sits on release: `open` when the finger passed it, else 0.
inline int SnapSwipe(double offset, int open) {
  return open > 0 && offset >= open ? open : 0;
}
// The button of an open entry a tap `distance` pixels beside its edge picks: 1 the near one,
// 2 the far one, ... (distance / width rounded up); 0 for a tap on the entry itself or beyond
// `count` buttons.
int ButtonAt(int distance, int width, int count);

// The vertical scroll of a list: offset 0 shows the first row, negative offsets scroll down.
// While the finger drags, movement beyond either end is damped; the release springs back into
// range. Window thread only.
class Scroll {
 public:
  // The list's full height and the view's; the offset is kept in range.
  void SetExtent(int content_height, int view_height);
  int offset() const { return offset_; }
  int content_height() const { return content_; }
  int view_height() const { return view_; }
  // The most negative offset (0 when everything fits).
  int min_offset() const;
  // Starts a drag of the list with the finger at `y`.
  void Begin(int y);
  // The finger moved to `y`: the list follows, damped beyond its ends.
  void DragTo(int y);
  // The finger lifted: back into range.
  void End();
  // Sets the offset within the range (the scroll bar, a jump to the end).
  void Set(int offset);
  // A scroll bar is shown when the content is at least 100 pixels taller than the view.
  bool HasBar() const { return content_ >= view_ + 100; }
  // The scroll bar's thumb within a bar of the view's height: top and length in pixels.
  struct Thumb {
    int top = 0;
    int length = 0;
  };
  Thumb thumb() const;
  // The offset that puts the thumb's centre at `y` pixels below the bar's top.
  int OffsetForBar(int y) const;

 private:
  int content_ = 0;
  int view_ = 0;
  int offset_ = 0;
  int anchor_ = 0;  // finger y minus the offset at the start of the drag
};

// Scaled copies of 100 x 100 B, G, R, x thumbnails, made once per entry and size and kept
// until the entry's key is dropped. Window thread only.
class ThumbnailCache {
 public:
  // The thumbnail of `key` scaled to `side` pixels wide (square); `bgrx` (100 x 100 x 4 bytes)
  // is read only when it is not cached yet. An empty surface when `bgrx` is null.
  const gfx::Surface& Get(const std::string& key, int side, const uint8_t* bgrx);
  // Drops every copy whose key is not in `keep` (called with the keys a list still holds).
  void Retain(const std::function<bool(const std::string& key)>& keep);
  size_t size() const { return cache_.size(); }

 private:
  std::map<std::pair<std::string, int>, gfx::Surface> cache_;
};

}  // namespace vellora::listview
