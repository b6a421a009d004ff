/*
 * Shows the log ring in a modal window with buttons for pause, clear, paging and close. A listener
 * installed in the constructor sets an atomic flag from any logging thread; a timer started in
 * Shown reads and clears that flag on the window thread and redraws when there are new entries,
 * renamed channels or a changed user level. The visible range is worked out from write counts:
 * paused_end_ freezes the end, cleared_before_ hides older entries, and scroll_back_ moves back
 * from the end. Paint measures the columns, draws the entries and stores visible_rows_, which the
 * paging buttons use.
 */
#include "ui/log_window.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "framework/translations.h"
#include "platform/clock.h"
#include "ui/dc.h"
#include "ui/panel.h"
#include "ui/widget_flags.h"

namespace vellora {
namespace {

constexpr int kPadding = 12;
constexpr int kTitleHeight = 48;
constexpr int kButtonWidth = 200;
constexpr int kButtonHeight = 56;
constexpr int kColumnGap = 16;
constexpr uint8_t kDisabledAlpha = 100;  // as widgets above the user's level
constexpr gfx::Colour kWindowColour{28, 32, 38};
constexpr gfx::Colour kBorderColour{120, 130, 140};
constexpr gfx::Colour kButtonColour{70, 90, 120};
constexpr gfx::Colour kTextColour{230, 230, 230};
constexpr gfx::Colour kTimeColour{150, 200, 150};
constexpr gfx::Colour kChannelColour{150, 180, 230};

// Set by the log's listener on any logging thread, taken by the window thread's timer. Static:
// the log keeps the listener for the rest of the process, longer than any window.
std::atomic<bool> log_changed{false};

void OnLogEntry(void* context) {
  // Relaxed ordering is enough because the flag only asks for a redraw; the entries themselves are
  // read from the log.
  static_cast<std::atomic<bool>*>(context)->store(true, std::memory_order_relaxed);
}

const char* ButtonText(TQFlogwnd::Button button, bool paused) {
  switch (button) {
    case TQFlogwnd::kPause:
      return paused ? "<Resume>" : "<Pause>";
    case TQFlogwnd::kClear:
      return "<Clear>";
    case TQFlogwnd::kOlder:
      return "<Older>";
    case TQFlogwnd::kNewer:
      return "<Newer>";
    default:
      return "<Close>";
  }
}

std::string TimeText(const LogEntry& entry) {
  const std::tm t = platform::LocalTime(entry.time);
  char text[16];
  std::snprintf(text, sizeof(text), "%02d:%02d:%02d.%03d", t.tm_hour, t.tm_min, t.tm_sec,
                entry.millis);
  return text;
}

}  // namespace

TQFlogwnd::TQFlogwnd(TQFpanel& panel, TQFlog& log) : TQFmodal(panel, kFrame, 10), log_(log) {
  // Installed again by every window: the same function and flag, so a logging thread never
  // sees a mismatched pair.
  log_.SetListener(OnLogEntry, &log_changed);
}

TQFlogwnd::~TQFlogwnd() {
  if (timer_ != 0) loop().StopTimer(timer_);
}

bool TQFlogwnd::ButtonEnabled(Button button) const {
  // Only Close stays usable below kButtonLevel; the others are drawn dimmed and ignore touches.
  return button == kClose || panel_.UserLevel() >= kButtonLevel;
}

// Close sits at the right; every other button takes a slot from the left given by its enum value.
gfx::Rect TQFlogwnd::ButtonRect(Button button) {
  const int y = kFrame.bottom() - kPadding - kButtonHeight;
  if (button == kClose) {
    return {kFrame.right() - kPadding - kButtonWidth, y, kButtonWidth, kButtonHeight};
  }
  return {kFrame.x + kPadding + button * (kButtonWidth + kPadding), y, kButtonWidth, kButtonHeight};
}

void TQFlogwnd::Shown() {
  timer_ = loop().StartTimer(kRedrawMs, kRedrawMs, [this] { Tick(); });
}

void TQFlogwnd::Tick() {
  // The flag is cleared even while paused, so entries that arrive during a pause do not cause
  // redraws; a channel rename or a change of user level still does.
  const bool entries = log_changed.exchange(false, std::memory_order_relaxed) && !paused_;
  if (entries || log_.channel_change_count() != measured_changes_ ||
      panel_.UserLevel() != painted_level_) {
    Redraw();
  }
}

void TQFlogwnd::TouchDown(bool /*no_widget*/, int x, int y) {
  for (int b = 0; b < kButtonCount; ++b) {
    const Button button = static_cast<Button>(b);
    if (ButtonRect(button).Contains(x, y) && ButtonEnabled(button)) Press(button);
  }
}

bool TQFlogwnd::OnChar(uint32_t key) {
  // The key that opens the window closes it too.
  if (key == 'L' || key == 'l') {
    Close(0);
    return true;
  }
  return false;
}

void TQFlogwnd::Press(Button button) {
  const uint64_t count = log_.write_count();
  switch (button) {
    case kPause:
      paused_ = !paused_;
      // Pausing records the current write count as the frozen end of the view.
      paused_end_ = count;
      break;
    case kClear:
      // Entries before the current end, the frozen end while paused, are hidden from now on, and
      // the view returns to the newest entries.
      cleared_before_ = paused_ ? paused_end_ : count;
      scroll_back_ = 0;
      break;
    case kOlder:
      // Pages by one screen less one row, at least 1; Newer never goes below 0, and VisibleRange
      // limits how far Older can reach.
      scroll_back_ += static_cast<uint64_t>(std::max(visible_rows_ - 1, 1));
      break;
    case kNewer:
      scroll_back_ -= std::min<uint64_t>(scroll_back_, std::max(visible_rows_ - 1, 1));
      break;
    default:
      Close(0);
      return;
  }
  Redraw();
}

void TQFlogwnd::Paint(TQFdc& dc) {
  // Recorded so that Tick can notice a change of user level and redraw the buttons' enabled state.
  painted_level_ = panel_.UserLevel();
  dc.Fill({kFrame.x + 10, kFrame.y + 10, kFrame.width, kFrame.height}, {0, 0, 0}, 120);
  dc.Fill(kFrame, kBorderColour);
  dc.Fill({kFrame.x + 2, kFrame.y + 2, kFrame.width - 4, kFrame.height - 4}, kWindowColour);
  dc.SelectFont(UI_FONT_MEDIUM);
  dc.SetTextColour(kTextColour);
  dc.DrawText({kFrame.x + kPadding, kFrame.y, kFrame.width - 2 * kPadding, kTitleHeight},
              Translate("<Log>"), gfx::HAlign::kLeft, gfx::VAlign::kMiddle, true);
  dc.SelectFont(UI_FONT_SMALL);
  MeasureColumns(dc);
  const int top = kFrame.y + kTitleHeight;
  const int bottom = ButtonRect(kPause).y - kPadding;
  PaintEntries(dc, {kFrame.x + kPadding, top, kFrame.width - 2 * kPadding, bottom - top});
  PaintButtons(dc);
}

void TQFlogwnd::MeasureColumns(TQFdc& dc) {
  const uint32_t changes = log_.channel_change_count();
  // Column widths are measured again only when the log's channel names change.
  if (measured_ && changes == measured_changes_) return;
  measured_ = true;
  measured_changes_ = changes;
  const gfx::Size time = dc.MeasureText("00:00:00.000");
  time_width_ = time.width;
  row_height_ = std::max(time.height, 1);
  channel_width_ = 0;
  for (int channel = 0; channel < kLogChannels; ++channel) {
    const char* name = log_.ChannelName(channel);
    if (name[0] != '\0') channel_width_ = std::max(channel_width_, dc.MeasureText(name).width);
  }
}

// Clamps every value to the count, so scrolling cannot go past the oldest entry that is kept. For
// example, with count 1000, cleared_before_ 900, a ring that reaches further back and 20 rows:
// scroll_back_ 30 gives 950 to 970, and a scroll_back_ of 150 is clamped to 100, which leaves an
// empty range at 900.
void TQFlogwnd::VisibleRange(int rows, uint64_t* first, uint64_t* end) const {
  const uint64_t count = paused_ ? paused_end_ : log_.write_count();
  const uint64_t oldest =
      std::max(count - std::min<uint64_t>(count, kLogRingSize), std::min(cleared_before_, count));
  *end = count - std::min(scroll_back_, count - oldest);
  *first = std::max(oldest, *end - std::min<uint64_t>(*end, static_cast<uint64_t>(rows)));
}

void TQFlogwnd::PaintEntries(TQFdc& dc, const gfx::Rect& area) {
  // Stored for the paging buttons, at least 1 even in a very low area.
  visible_rows_ = std::max(area.height / row_height_, 1);
  uint64_t first = 0, end = 0;
  VisibleRange(visible_rows_, &first, &end);
  shown_texts_.clear();
  const int channel_x = area.x + time_width_ + kColumnGap;
  const int text_x = channel_x + channel_width_ + kColumnGap;
  int y = area.y;
  for (uint64_t n = first; n < end; ++n) {
    LogEntry entry;
    // An entry overwritten while the view is built is left out.
    if (!log_.ReadEntry(n, &entry)) continue;
    dc.SetTextColour(kTimeColour);
    dc.DrawText({area.x, y, time_width_, row_height_}, TimeText(entry), gfx::HAlign::kLeft,
                gfx::VAlign::kMiddle, false);
    dc.SetTextColour(kChannelColour);
    dc.DrawText({channel_x, y, channel_width_, row_height_}, log_.ChannelName(entry.channel),
                gfx::HAlign::kLeft, gfx::VAlign::kMiddle, true);
    dc.SetTextColour(kTextColour);
    dc.DrawText({text_x, y, area.right() - text_x, row_height_}, entry.text, gfx::HAlign::kLeft,
                gfx::VAlign::kMiddle, true);
    // Collects the text of every entry drawn in this paint.
    shown_texts_.emplace_back(entry.text);
    y += row_height_;
  }
}

void TQFlogwnd::PaintButtons(TQFdc& dc) {
  dc.SetTextColour(kTextColour);
  for (int b = 0; b < kButtonCount; ++b) {
    const Button button = static_cast<Button>(b);
    const gfx::Rect rect = ButtonRect(button);
    const uint8_t alpha = ButtonEnabled(button) ? 255 : kDisabledAlpha;
    dc.painter().FillRounded(rect, 8, kButtonColour, alpha);
    dc.DrawText(rect, Translate(ButtonText(button, paused_)), gfx::HAlign::kCenter,
                gfx::VAlign::kMiddle, true, alpha);
  }
}

}  // namespace vellora
