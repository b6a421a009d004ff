#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "gfx/font.h"
#include "gfx/geometry.h"
#include "gfx/painter.h"
#include "gfx/surface.h"
#include "platform/display.h"

namespace vellora {

class TQFpanel;
class TQFpage;
class TQFwidget;

// The layout editor a service technician opens with F4: widgets of the shown page are selected,
// moved and resized with the finger and restyled from the tool's list, and the result is saved
// as the skin's "Layout/<page>.pld" files.
//
// The tool is drawn over the panel through one panel-sized overlay that also carries the marks
// of the display options, so they stay on top when widgets redraw. It is not modal: the panel
// keeps running, but while the editor is active it takes every touch (TQFwnd::TakeTouch), so
// no widget acts. The panel is full screen, so the tool sits inside it at its top-right corner.
//
// Threading: window thread only. Owned by the panel.
class UIeditor {
 public:
  static constexpr int kWidth = 190;
  static constexpr int kHeight = 389;
  static constexpr int kMargin = 10;
  static constexpr int kFirstRowY = 20;
  static constexpr int kRowHeight = 14;
  static constexpr int kRows = 26;

  enum Option { kShowIds, kShowBorders, kShowAuthLevel, kCheckTranslation, kShowAllWidgets };
  static constexpr int kOptions = 5;
  // Rows of the list; the widget's rows follow kWidgetRow.
  static constexpr int kPageRow = 0;
  static constexpr int kFirstOptionRow = 1;
  static constexpr int kWidgetRow = 6;
  static constexpr int kFontRow = 12;
  static constexpr int kAlignRow = 13;
  static constexpr int kFirstFlagRow = 14;
  static constexpr int kRemoveRow = 23;
  static constexpr int kSaveRow = 25;
  // The flags the rows from kFirstFlagRow toggle, in row order.
  static const std::array<uint32_t, 8> kFlagRows;

  // Which edges of the selected widget follow the finger.
  enum Edge : int { kBottom = 1, kTop = 2, kRight = 4, kLeft = 8, kAllEdges = 15 };
  // A press this close to an edge (inside the widget) drags that edge; the grip shrinks on
  // small widgets so that their middle still moves them.
  static constexpr int kEdgeGrip = 8;
  // Narrowest and lowest a widget can be dragged to.
  static constexpr int kMinSize = 4;

  explicit UIeditor(TQFpanel& panel);
  ~UIeditor();
  UIeditor(const UIeditor&) = delete;
  UIeditor& operator=(const UIeditor&) = delete;

  bool active() const { return active_; }
  void Open();
  void Close();
  void Toggle() { active_ ? Close() : Open(); }

  bool option(Option option) const { return options_[option]; }
  // Every widget, hidden ones too, is drawn and can be selected. Any thread (the command
  // worker draws widgets too).
  bool ShowsAllWidgets() const { return shows_all_.load(std::memory_order_relaxed); }
  int selected() const { return selected_; }
  int drag_edges() const { return drag_edges_; }
  // Whether the last "SAVE_LAYOUT" wrote every file (true before the first).
  bool last_save_ok() const { return last_save_ok_; }
  // The tool's rectangle in panel pixels.
  gfx::Rect rect() const;
  // The text of a row of the list; "" for an empty row.
  std::string RowText(int row) const;
  // The edges a press at (x, y) on a widget at `r` drags.
  static int EdgesAt(const gfx::Rect& r, int x, int y);

  // A touch while active (the panel's TakeTouch): true when taken.
  bool Touch(platform::DisplayEvent::Kind kind, int x, int y);
  // The action of a row of the list.
  void TapRow(int row);
  // The panel showed a page (also the editor's own rebuilds): the marks are drawn again.
  void PageShown();

 private:
  void PressPage(int x, int y);
  void Drag(int x, int y);
  // The widget at (x, y), the selected one first; hidden ones count while all are shown.
  TQFwidget* Hit(int x, int y) const;
  TQFwidget* Selected() const;
  // Sets the selected widget's override to `rect` in pixels and `flags`, and rebuilds the page.
  void SetOverride(const TQFwidget& widget, gfx::Rect rect, uint32_t flags);
  void ChangeFlags(uint32_t mask, uint32_t value);
  void RemoveOverride();
  void SaveLayout();
  // Shows the current page again, with the overrides as they are now (and every widget when
  // the editor shows them all).
  void Rebuild();

  // Drawing (ui_editor_paint.cc).
  void Paint();
  void PaintMarks(gfx::Painter& painter);
  void PaintTool(gfx::Painter& painter);

  TQFpanel& panel_;
  bool active_ = false;
  std::array<bool, kOptions> options_{false, false, false, false, true};
  // Written by the window thread, read by whoever draws a widget.
  std::atomic<bool> shows_all_{false};
  int selected_ = 0;
  const TQFpage* selected_page_ = nullptr;
  int drag_edges_ = 0;
  bool page_touch_ = false;  // the finger went down outside the tool
  bool editing_ = false;     // dragging the selected widget
  int press_x_ = 0;          // where the edit started
  int press_y_ = 0;
  gfx::Rect start_rect_;
  bool last_save_ok_ = true;
  int overlay_ = 0;
  gfx::Surface picture_;  // panel-sized while open
  gfx::FontRef font_;
};

}  // namespace vellora
