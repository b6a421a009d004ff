/*
 * Helpers for list views: shortening text in the middle by whole UTF-8 characters against a
 * caller's width measure, formatting dates, durations and sizes, a damping curve for dragging past
 * an end, and picking a button from a swipe distance. Scroll keeps a content height, a view height
 * and a non-positive offset; SetExtent comes first, then Begin, any number of DragTo and End for
 * each drag. DragTo may leave the offset past either limit, damped, and End clamps it back.
 * ThumbnailCache builds square thumbnails from 100×100 BGRX pixel data, keyed by name and side.
 */
#include "panel/list_view_kit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "gfx/painter.h"

namespace vellora::listview {

namespace {

// Stands where characters were removed.
constexpr std::string_view kGap = " ... ";

// The start of the UTF-8 character holding byte `i` of `text`.
size_t CharStart(std::string_view text, size_t i) {
  while (i > 0 && i < text.size() && (static_cast<uint8_t>(text[i]) & 0xC0) == 0x80) --i;
  return i;
}

// The end of the UTF-8 character starting at or holding byte `i`.
size_t CharEnd(std::string_view text, size_t i) {
  if (i >= text.size()) return text.size();
  ++i;
  while (i < text.size() && (static_cast<uint8_t>(text[i]) & 0xC0) == 0x80) ++i;
  return i;
}

}  // namespace

// Text that fits comes back whole. Otherwise the gap opens at a character boundary near the middle
// and grows one character at a time, first on the tail side, then alternating; once one side is
// used up, only the other side shrinks. Example: "abcdef" gives "abc ... ef", then "ab ... ef",
// then "ab ... f", until a result fits.
std::string ShortenMiddle(std::string_view text, int max_width,
                          const std::function<int(std::string_view)>& measure) {
  if (measure(text) <= max_width) return std::string(text);
  // Keep [0, head) and [tail, size); remove one character on alternating sides of the gap.
  size_t head = CharStart(text, text.size() / 2);
  size_t tail = head;
  bool from_head = false;
  std::string shown;
  while (true) {
    if (from_head && head > 0) {
      head = CharStart(text, head - 1);
    } else if (tail < text.size()) {
      tail = CharEnd(text, tail);
    } else if (head > 0) {
      head = CharStart(text, head - 1);
    }
    from_head = !from_head;
    shown.assign(text.substr(0, head));
    shown += kGap;
    shown += text.substr(tail);
    // With both sides used up, the gap alone is returned even if it is still too wide.
    if (measure(shown) <= max_width || (head == 0 && tail == text.size())) return shown;
  }
}

std::string FormatDate(int64_t time) {
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  // Local time as day/month/two-digit year hours:minutes.
  std::strftime(text, sizeof text, "%d/%m/%y %H:%M", &local);
  return text;
}

std::string FormatDuration(int64_t seconds) {
  // Negative durations show as zero. Example: 90061 s is "1:01:01:01" (days first); 3725 s is
  // "1:02:05", without days.
  seconds = std::max<int64_t>(seconds, 0);
  const long long days = seconds / 86400;
  const long long hours = seconds / 3600 % 24;
  const long long minutes = seconds / 60 % 60;
  const long long secs = seconds % 60;
  char text[48];
  if (days > 0) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld:%02lld", days, hours, minutes, secs);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", hours, minutes, secs);
  }
  return text;
}

SizeMm SizeOf(int64_t pixels, int64_t lines, double dpi_x, double dpi_y) {
  SizeMm size;
  // Pixels over dots per inch give inches, times 25.4 for millimetres. A dpi of zero or less
  // leaves that side at SizeMm's default.
  if (dpi_x > 0) size.width = static_cast<double>(pixels) / dpi_x * 25.4;
  if (dpi_y > 0) size.length = static_cast<double>(lines) / dpi_y * 25.4;
  return size;
}

std::string FormatSize(SizeMm size, bool meters) {
  char text[96];
  if (meters) {
    std::snprintf(text, sizeof text, "<Size>: %.3f x %.1f m", size.width / 1000,
                  size.length / 1000);
  } else {
    std::snprintf(text, sizeof text, "<Size>: %.0f x %.0f mm", size.width, size.length);
  }
  return text;
}

double Damp(double d, double limit) {
  const double magnitude = std::abs(d);
  if (magnitude <= limit) return d;
  // Past the limit the excess grows only as its 0.7th power, keeping its sign. Example: a limit of
  // 0 and d = 100 show about 25.
  const double shown = limit + std::pow(magnitude - limit, 0.7);
  return d < 0 ? -shown : shown;
}

int ButtonAt(int distance, int width, int count) {
  if (distance <= 0 || width <= 0) return 0;
  // Counts 1-based buttons of `width` pixels from the edge. Example: width 60 makes 1..60 button 1
  // and 61 button 2; past `count`, or at zero or less, the result is 0.
  const int button = (distance + width - 1) / width;
  return button <= count ? button : 0;
}

// --- Scroll ---

void Scroll::SetExtent(int content_height, int view_height) {
  content_ = std::max(content_height, 0);
  view_ = std::max(view_height, 0);
  // Shrinking the content keeps the offset in range.
  offset_ = std::clamp(offset_, min_offset(), 0);
}

// Negative by how far the content is longer than the view; 0 when the content fits.
int Scroll::min_offset() const { return std::min(view_ - content_, 0); }

void Scroll::Begin(int y) { anchor_ = y - offset_; }

void Scroll::DragTo(int y) {
  const double wanted = y - anchor_;
  if (wanted > 0) {
    // Past either end, the overshoot is damped with a limit of 0. Example: minimum -500 and wanted
    // -600 give about -525.
    offset_ = static_cast<int>(Damp(wanted, 0));
  } else if (wanted < min_offset()) {
    offset_ = min_offset() - static_cast<int>(Damp(min_offset() - wanted, 0));
  } else {
    offset_ = static_cast<int>(wanted);
  }
}

void Scroll::End() { offset_ = std::clamp(offset_, min_offset(), 0); }

void Scroll::Set(int offset) { offset_ = std::clamp(offset, min_offset(), 0); }

Scroll::Thumb Scroll::thumb() const {
  if (content_ <= 0) return {0, view_};
  const int64_t v = view_;
  Thumb thumb;
  // Sizes scale by view over content. Example: view 200, content 800 and offset -300 give a thumb
  // 50 long, 75 from the top. Without content the thumb fills the view.
  thumb.length = static_cast<int>(v * v / content_);
  thumb.top = static_cast<int>(v * -offset_ / content_);
  return thumb;
}

int Scroll::OffsetForBar(int y) const {
  if (view_ <= 0) return offset_;
  // Centres the thumb on y and reverses the thumb's mapping: with the numbers above, y = 100 gives
  // a top of 75 and an offset of -300.
  const int64_t top = y - thumb().length / 2;
  return std::clamp(static_cast<int>(-top * content_ / view_), min_offset(), 0);
}

// --- ThumbnailCache ---

const gfx::Surface& ThumbnailCache::Get(const std::string& key, int side, const uint8_t* bgrx) {
  static const gfx::Surface kNone;
  auto it = cache_.find({key, side});
  if (it != cache_.end()) return it->second;
  // A miss without pixel data or with a side of zero or less returns the shared empty surface and
  // caches nothing.
  if (bgrx == nullptr || side <= 0) return kNone;
  constexpr int kSide = 100;
  gfx::Surface full(kSide, kSide);
  for (int y = 0; y < kSide; ++y) {
    uint32_t* row = full.Row(y);
    // Each source row is 100 pixels of 4 bytes, so rows are 400 bytes apart.
    std::memcpy(row, bgrx + static_cast<size_t>(y) * kSide * 4, kSide * 4);
    // B, G, R, x in memory is the surface's little-endian ARGB with the alpha to set.
    for (int x = 0; x < kSide; ++x) row[x] |= 0xFF000000u;
  }
  full.MarkDirty();
  // Another side is scaled once from the full thumbnail, and the scaled copy alone is cached.
  if (side == kSide) return cache_.emplace(std::pair{key, side}, std::move(full)).first->second;
  gfx::Surface scaled(side, side);
  {
    gfx::Painter painter(scaled);
    painter.DrawImageScaled(full, scaled.bounds());
  }
  return cache_.emplace(std::pair{key, side}, std::move(scaled)).first->second;
}

void ThumbnailCache::Retain(const std::function<bool(const std::string& key)>& keep) {
  // Drops every side of each key that `keep` rejects.
  std::erase_if(cache_, [&](const auto& item) { return !keep(item.first.first); });
}

}  // namespace vellora::listview
