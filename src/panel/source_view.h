#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gfx/geometry.h"
#include "gfx/surface.h"
#include "panel/list_view_kit.h"
#include "panel/panel_views.h"
#include "panel/touch_dispatch.h"

namespace vellora {

class VLpanel;
namespace gfx {
class Painter;
}

// Makes the source view (the source images queue's current list with the receiving list at its
// bottom) of the main page.
std::unique_ptr<PanelView> MakeSourceView(VLpanel& panel);

// What one drawn entry needs, copied from its record under the list's lock.
struct SourceRow {
  std::string key;
  std::string name;
  std::string profile;
  std::string mode_name;
  std::string direction;
  int64_t time = 0;
  listview::SizeMm size;
  int copies = 0;
  char letter = 0;  // the mode letter the layout's is compared with
  bool selected = false;
  bool invalid = false;
  bool incompatible = false;
  const gfx::Surface* thumbnail = nullptr;  // from the view's cache
  // Receiving list only.
  bool receiving = false;
  bool failed = false;
  std::string status;
};

// The source view: touch area 3. Window thread only, except the busy flag it publishes to the
// source queue (through ArrayQueues).
class SourceView : public PanelView {
 public:
  // Row height and swipe button width of the three view modes.
  static constexpr int kRowHeights[3] = {106, 56, 26};
  static constexpr int kButtonWidths[3] = {80, 40, 16};
  static constexpr int kReceivingRow = 106;
  static constexpr int kReceivingHeader = 20;

  explicit SourceView(VLpanel& panel);
  ~SourceView() override;

  bool OfferTouch(int area, int x, int y, bool double_tap) override;
  void Move(TouchOwner owner, int x, int y) override;
  void Release(TouchOwner owner, int x, int y, bool lifted) override;
  void LongPress(TouchOwner owner, int x, int y) override;
  void CloseOpenEntry() override;
  bool HasOpenEntry() const override { return !open_key_.empty(); }
  void Redraw() override;
  void Rescroll() override;

  // What tests and the benchmark look at.
  int mode() const;
  int scroll_offset() const { return scroll_.offset(); }
  int swipe_offset() const { return swipe_offset_; }
  bool multi_select() const;
  // The view's rectangle and the list's part of it (above the receiving section).
  gfx::Rect view_rect() const;
  gfx::Rect list_rect() const;
  // The rows of view indices [first, last) of the current list, or of the receiving list, as
  // they are drawn (copied under the list's lock).
  std::vector<SourceRow> CopyRows(int first, int last, bool receiving, bool selected_only = false);

 private:
  enum class Phase { kIdle, kTouching, kScrolling, kBar, kSwiping, kDragging, kDone };

  // --- Rows (source_view.cc) ---
  // The number of entries of the receiving list, or of the current list.
  int Count(bool receiving) const;
  int receiving_count() const { return Count(true); }
  int list_count() const { return Count(false); }
  int RowAt(int y) const;
  // Keys and mode letters of the selected entries of the current list (view order).
  std::vector<SourceRow> SelectedRows();
  void SetSelected(const std::string& key, bool selected);
  void SetMultiSelect(bool on);
  void PublishBusy();

  // --- Drawing (source_view_draw.cc) ---
  // One entry with its top-left corner at (x, y), `width` wide, in view mode `mode`.
  void DrawRow(gfx::Painter& p, const SourceRow& row, int x, int y, int width, int mode);
  // Its thumbnail, texts and mode box.
  void DrawContent(gfx::Painter& p, const SourceRow& row, int x, int y, int width, int mode);
  // The buttons left of a swiped entry whose left edge is at `x`.
  void DrawButtons(gfx::Painter& p, int x, int y, int mode);
  void DrawSeparator(gfx::Painter& p, int x, int y, int width);
  void DrawReceiving(gfx::Painter& p, const std::vector<SourceRow>& rows, const gfx::Rect& area);
  void DrawScrollBar(gfx::Painter& p, const gfx::Rect& list);
  // The entries `rows` stacked as a drag follows the finger with them.
  gfx::Surface DragPicture(const std::vector<SourceRow>& rows);

  // --- Touch (source_view_touch.cc) ---
  static std::string ButtonImage(int code);
  // The action codes of the two buttons of an open entry in the current list (near, far).
  std::pair<int, int> ButtonCodes() const;
  // The finger left the tap's slop in direction `gesture`: scroll, swipe, drag or nothing.
  void StartGesture(Gesture gesture, int x, int y);
  void BeginDrag(int x, int y);
  void MoveDrag(int x, int y);
  void Drop(int x, int y, bool lifted);
  void TapButton(int x);
  void TapEntry();
  void TapReceiving(int x, int y);

  VLpanel& panel_;
  listview::Scroll scroll_;
  listview::ThumbnailCache thumbnails_;
  Phase phase_ = Phase::kIdle;
  int down_x_ = 0;
  int down_y_ = 0;
  int touched_row_ = -1;  // view index in the current list
  std::string touched_key_;
  bool touched_incompatible_ = false;
  bool button_tap_ = false;  // the touch went down on a button of the open entry
  // The entry that follows the finger, or stays open, and its shown offset.
  std::string swipe_key_;
  int swipe_offset_ = 0;
  std::string open_key_;
  // A drag of images: their rows, the picture following the finger and its overlay.
  std::vector<SourceRow> dragged_;
  gfx::Surface drag_picture_;
  gfx::Surface drag_overlay_;
  gfx::Rect drag_shown_;
  int overlay_id_ = -1;
};

}  // namespace vellora
