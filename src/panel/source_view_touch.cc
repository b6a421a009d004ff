// Touch handling of the source view: scrolling, multi-select, swiping an entry open, its
// buttons, dragging images onto the layout or the job queue, removing a failed reception.

#include <algorithm>
#include <mutex>

#include "core/array_queues.h"
#include "framework/log.h"
#include "gfx/painter.h"
#include "panel/main_page_commands.h"
#include "panel/main_page_ids.h"
#include "panel/source_view.h"
#include "panel/vl_panel.h"

namespace vellora {
namespace {

// The main page's toolbar button that runs source action `code` on the selection.
int ToolbarIdOf(int code) {
  // Any code other than archive, trash or restore maps to the delete button, kActionDelete
  // included.
  switch (code) {
    case queues::kActionArchive:
      return kIdSourceqArchive;
    case queues::kActionTrash:
      return kIdSourceqTrash;
    case queues::kActionRestore:
      return kIdSourceqRestore;
    default:
      return kIdSourceqDelete;
  }
}

}  // namespace

// As in ToolbarIdOf, any unlisted code falls to the delete image.
std::string SourceView::ButtonImage(int code) {
  switch (code) {
    case queues::kActionArchive:
      return "Menu_archive";
    case queues::kActionTrash:
      return "Menu_trashcan";
    case queues::kActionRestore:
      return "Menu_archive_out";
    default:
      return "Menu_delete";
  }
}

std::pair<int, int> SourceView::ButtonCodes() const {
  ArrayQueues* queues = panel_.array_queues();
  // Without the queues the Recent list's buttons are offered. Recent gives archive/trash, Archive
  // gives restore/trash, and Trash breaks out to restore/delete.
  const queues::SourceList list =
      queues != nullptr ? queues->source_queue().current_list() : queues::SourceList::kRecent;
  switch (list) {
    case queues::SourceList::kRecent:
      return {queues::kActionArchive, queues::kActionTrash};
    case queues::SourceList::kArchive:
      return {queues::kActionRestore, queues::kActionTrash};
    case queues::SourceList::kTrash:
      break;
  }
  return {queues::kActionRestore, queues::kActionDelete};
}

bool SourceView::OfferTouch(int area, int x, int y, bool /*double_tap*/) {
  // Every touch in the source area is claimed (true is returned); only touches in other areas are
  // declined.
  if (area != kAreaSourceList) return false;
  const gfx::Rect view = view_rect();
  const gfx::Rect list = list_rect();
  // The per-touch state is reset here; Move, Release and LongPress read it for the rest of this
  // touch.
  down_x_ = x;
  down_y_ = y;
  phase_ = Phase::kTouching;
  button_tap_ = false;
  touched_row_ = -1;
  touched_key_.clear();
  if (!open_key_.empty()) {
    // Only a tap beside the open entry picks one of its buttons; any other touch closes it.
    const int row = RowAt(y);
    const std::vector<SourceRow> rows = CopyRows(row, row + 1, false);
    if (!rows.empty() && rows.front().key == open_key_ && x < list.x + swipe_offset_ &&
        y < list.bottom()) {
      button_tap_ = true;
      return true;
    }
    CloseOpenEntry();
    // kDone makes the moves and the release of this touch do nothing, so the touch that closes an
    // entry acts on nothing else.
    phase_ = Phase::kDone;
    return true;
  }
  // A touch in the right-hand strip above the receiving section jumps the list to that bar
  // position at once, before any move.
  if (x >= view.right() - listview::kScrollStrip && y < list.bottom()) {
    phase_ = Phase::kBar;
    panel_.touch_state().gesture = GestureState::kScrolling;
    scroll_.Set(scroll_.OffsetForBar(y - list.y));
    Log(kLogChannelTQF, "Touch HitTest: %d, %d Scrolling %d", x, y, scroll_.offset());
    Redraw();
    return true;
  }
  if (y >= list.bottom()) return true;  // the receiving section: its taps act on release
  const int row = RowAt(y);
  const std::vector<SourceRow> rows = CopyRows(row, row + 1, false);
  if (!rows.empty()) {
    touched_row_ = row;
    touched_key_ = rows.front().key;
    touched_incompatible_ = rows.front().incompatible;
    // The panel's touched entry is stored one-based: row 0 is stored as 1.
    panel_.touch_state().touched_entry = row + 1;
    // A long press can start multi-select only from single-select; in multi-select a tap toggles
    // instead.
    if (!multi_select()) panel_.StartLongPressTimer(listview::kLongPressMs);
  }
  return true;
}

void SourceView::Move(TouchOwner /*owner*/, int x, int y) {
  const int dx = x - down_x_, dy = y - down_y_;
  switch (phase_) {
    case Phase::kBar:
      scroll_.Set(scroll_.OffsetForBar(y - list_rect().y));
      Redraw();
      return;
    case Phase::kTouching:
      // Moves during a button tap are ignored; Release decides whether the finger stayed on the
      // button.
      if (!button_tap_) StartGesture(ClassifyGesture(dx, dy), x, y);
      return;
    case Phase::kScrolling:
      scroll_.DragTo(y);
      Redraw();
      return;
    case Phase::kSwiping: {
      // The offset is damped toward two button widths (160 in mode 0, 80 in mode 1); a move to the
      // left of the touch-down point is clamped to 0.
      const int open = 2 * kButtonWidths[mode()];
      swipe_offset_ = static_cast<int>(listview::Damp(std::max(0, dx), open));
      Redraw();
      return;
    }
    case Phase::kDragging:
      MoveDrag(x, y);
      return;
    case Phase::kIdle:
    case Phase::kDone:
      return;
  }
}

void SourceView::StartGesture(Gesture gesture, int x, int y) {
  // With no gesture yet the phase stays kTouching, so the next move classifies again.
  if (gesture == Gesture::kNone) return;
  TouchState& touch = panel_.touch_state();
  if (gesture == Gesture::kUp || gesture == Gesture::kDown) {
    phase_ = Phase::kScrolling;
    touch.gesture = GestureState::kScrolling;
    scroll_.Begin(down_y_);
    scroll_.DragTo(y);
    Redraw();
    return;
  }
  // Swipes and drags need an entry and are not offered in list view.
  const bool swipeable = !touched_key_.empty() && mode() != 2;
  // A sideways gesture that starts neither a swipe nor a drag still consumes the rest of the
  // touch; a right swipe in multi-select, for example, does nothing.
  phase_ = Phase::kDone;
  touch.gesture = GestureState::kConsumed;
  if (!swipeable) return;
  if (gesture == Gesture::kRight && !multi_select()) {
    phase_ = Phase::kSwiping;
    touch.gesture = GestureState::kSwiping;
    swipe_key_ = touched_key_;
    // Move applies the current distance at once, so the entry follows the finger from this first
    // move.
    Move(TouchOwner::kSourceView, x, y);
  } else if (gesture == Gesture::kLeft && !touched_incompatible_) {
    phase_ = Phase::kDragging;
    touch.gesture = GestureState::kDragging;
    BeginDrag(x, y);
  }
}

void SourceView::Release(TouchOwner /*owner*/, int x, int y, bool lifted) {
  // The phase is reset before dispatching, so a second release of the same touch finds kIdle and
  // does nothing.
  const Phase phase = phase_;
  phase_ = Phase::kIdle;
  switch (phase) {
    case Phase::kScrolling:
      scroll_.End();
      Redraw();
      return;
    case Phase::kSwiping: {
      const int open = 2 * kButtonWidths[mode()];
      // An open entry is kept only after a lifted finger and a positive snapped offset; a touch
      // that ends without lifting always closes it.
      swipe_offset_ = lifted ? listview::SnapSwipe(std::max(0, x - down_x_), open) : 0;
      if (swipe_offset_ > 0) {
        // An open entry is the selection its buttons act on.
        open_key_ = swipe_key_;
        SetSelected(open_key_, true);
      } else {
        swipe_key_.clear();
      }
      PublishBusy();
      Redraw();
      return;
    }
    case Phase::kDragging:
      Drop(x, y, lifted);
      return;
    case Phase::kTouching:
      // A touch that ends without lifting acts as no tap.
      if (!lifted) return;
      if (button_tap_) {
        // A finger that slid off the button acts on nothing; the entry closes.
        if (ClassifyGesture(x - down_x_, y - down_y_) == Gesture::kNone) {
          TapButton(x);
        } else {
          CloseOpenEntry();
        }
      } else if (y >= list_rect().bottom()) {
        TapReceiving(x, y);
      } else if (multi_select() && !touched_key_.empty()) {
        TapEntry();
      }
      return;
    default:
      return;
  }
}

void SourceView::LongPress(TouchOwner /*owner*/, int /*x*/, int /*y*/) {
  // A long press acts only on a still-touching, compatible entry outside list mode and
  // multi-select; it selects that entry and enters multi-select.
  if (phase_ != Phase::kTouching || button_tap_ || touched_key_.empty() || multi_select() ||
      mode() == 2 || touched_incompatible_) {
    return;
  }
  phase_ = Phase::kDone;
  panel_.touch_state().gesture = GestureState::kConsumed;
  SetSelected(touched_key_, true);
  SetMultiSelect(true);
  Redraw();
}

void SourceView::CloseOpenEntry() {
  // Taken before the keys are cleared, so the redraw happens only when an entry was open or being
  // swiped. Leaving multi-select also clears all the selections.
  const bool had_open = !open_key_.empty() || !swipe_key_.empty();
  if (!open_key_.empty()) SetSelected(open_key_, false);
  open_key_.clear();
  swipe_key_.clear();
  swipe_offset_ = 0;
  if (multi_select()) {
    if (ArrayQueues* queues = panel_.array_queues()) SelectAll(queues->source_queue().current(), false);
    SetMultiSelect(false);
  } else {
    PublishBusy();
  }
  if (had_open) Redraw();
}

void SourceView::TapEntry() {
  const std::vector<SourceRow> rows = CopyRows(touched_row_, touched_row_ + 1, false);
  // The row is read again; if the list changed since touch-down and another key now sits there,
  // the tap is ignored.
  if (rows.empty() || rows.front().key != touched_key_ || rows.front().incompatible) return;
  SetSelected(touched_key_, !rows.front().selected);
  ArrayQueues* queues = panel_.array_queues();
  // Clearing the last selection leaves multi-select.
  if (queues != nullptr && CountSelected(queues->source_queue().current()) == 0) {
    SetMultiSelect(false);
  }
  Redraw();
}

void SourceView::TapButton(int x) {
  const int b = kButtonWidths[mode()];
  // The distance is measured leftward from the open entry's shifted left edge: offset 160 and a
  // tap at view.x + 100 give 60. A result of 0 means no button, 1 the near one, and any other
  // value the far one.
  const int button = listview::ButtonAt(view_rect().x + swipe_offset_ - x, b, 2);
  if (button == 0) return;
  const auto [near, far] = ButtonCodes();
  // The toolbar's action on a selection of this one entry: same confirmation, same effect.
  if (ArrayQueues* queues = panel_.array_queues()) {
    // Everything else is deselected first, so the toolbar command runs on this one entry.
    SelectAll(queues->source_queue().current(), false);
  }
  SetSelected(open_key_, true);
  panel_.main_page().Command(panel_, ToolbarIdOf(button == 1 ? near : far), 0, false);
  // The action (or its refusal) cleared the selection; the entry closes either way.
  open_key_.clear();
  swipe_key_.clear();
  swipe_offset_ = 0;
  PublishBusy();
  Rescroll();
}

void SourceView::TapReceiving(int x, int y) {
  const gfx::Rect list = list_rect();
  // With list.bottom() = 500, y = 640 gives (640 - 500 - 26) / 106 = 1, the second receiving
  // entry. Taps in the header band or left of the rightmost 80 pixels are rejected, and only a
  // failed entry is removed.
  const int index = (y - list.bottom() - kReceivingHeader - 6) / kReceivingRow;
  if (y < list.bottom() + kReceivingHeader + 6 || x < view_rect().right() - 80) return;
  const std::vector<SourceRow> rows = CopyRows(index, index + 1, true);
  if (rows.empty() || !rows.front().failed) return;
  panel_.array_queues()->source_queue().RemoveReceiving(index);
  Rescroll();
}

void SourceView::BeginDrag(int x, int y) {
  // In multi-select the whole selection is dragged, otherwise only the touched entry.
  dragged_ = multi_select() ? SelectedRows() : CopyRows(touched_row_, touched_row_ + 1, false);
  if (dragged_.empty()) {
    phase_ = Phase::kDone;
    return;
  }
  drag_picture_ = DragPicture(dragged_);
  const auto& g = panel_.geometry();
  // The overlay covers the whole panel, so the picture can be carried over any area.
  drag_overlay_ = gfx::Surface(g.width, g.height);
  drag_shown_ = {};
  overlay_id_ = panel_.AddOverlay({0, 0, g.width, g.height});
  MoveDrag(x, y);
}

void SourceView::MoveDrag(int x, int y) {
  if (overlay_id_ < 0) return;
  // The finger holds the picture where it held the entry.
  const gfx::Rect list = list_rect();
  const int row_top = list.y + scroll_.offset() + touched_row_ * kRowHeights[mode()];
  // The picture keeps the finger's offset within the touched row: touching 30 pixels from the
  // list's left edge puts the picture's left edge 30 pixels left of the finger.
  const gfx::Rect at{x - (down_x_ - list.x), y - (down_y_ - row_top), drag_picture_.width(),
                     drag_picture_.height()};
  {
    gfx::Painter p(drag_overlay_);
    // The previous spot is cleared and the picture drawn half-transparent. The union of the old
    // and new rectangles is updated, so both the vacated area and the new one repaint.
    p.Clear(drag_shown_);
    p.DrawImage(drag_picture_, at.x, at.y, 128);
  }
  drag_overlay_.MarkDirty();
  panel_.UpdateOverlay(overlay_id_, drag_overlay_, drag_shown_.Union(at));
  drag_shown_ = at;
}

void SourceView::Drop(int x, int y, bool lifted) {
  // The overlay and pictures are released whatever the target, even for a drop on nothing.
  if (overlay_id_ >= 0) panel_.RemoveOverlay(overlay_id_);
  overlay_id_ = -1;
  drag_picture_ = {};
  drag_overlay_ = {};
  std::vector<SourceRow> rows = std::move(dragged_);
  dragged_.clear();
  const bool was_multi = multi_select();
  // A touch that ends without lifting drops on no area, so only the cleanup and a redraw happen.
  const int area = lifted ? panel_.touch_state().AreaAt(x, y) : kAreaNone;
  if (area == kAreaLayout && !rows.empty()) {
    // A layout takes one print mode: the first image's letter decides. Entries selected before
    // the layout took another mode are veiled by now and are left out too.
    const char letter = rows.front().letter;
    const size_t before = rows.size();
    // Dragging letters A, A, B keeps the two A images and drops B, which then shows the
    // information below.
    std::erase_if(rows, [letter](const SourceRow& r) { return r.incompatible || r.letter != letter; });
    bool all_added = true;
    for (const SourceRow& row : rows) {
      // AddImage is called before the &&, so every image is tried even after one fails.
      all_added = panel_.layout_editor().AddImage(row.key) && all_added;
    }
    MainPage& page = panel_.main_page();
    if (rows.size() != before) {
      page.ShowInformation(panel_,
                           "<Some images has not been loaded due to incompatible print modes>");
    }
    // Files found missing or incomplete: the editor has logged which.
    if (!all_added) page.ShowInformation(panel_, "<The image could not be added to the layout>");
  } else if ((area == kAreaJobList || area == kAreaActiveLine) && panel_.array_queues()) {
    bool all_queued = true;
    for (const SourceRow& row : rows) {
      // As above, every image is queued even after one fails.
      all_queued = panel_.array_queues()->AddSingleImageJob(row.key) && all_queued;
    }
    if (!all_queued) {
      panel_.main_page().ShowInformation(panel_, "<The layout could not be added to the job queue>");
    }
    panel_.job_view().Rescroll();
  }
  // Multi-select ends only after a drop on a target; a drop elsewhere keeps the selection.
  if (was_multi && (area == kAreaLayout || area == kAreaJobList || area == kAreaActiveLine)) {
    if (ArrayQueues* queues = panel_.array_queues()) SelectAll(queues->source_queue().current(), false);
    SetMultiSelect(false);
  }
  Redraw();
}

}  // namespace vellora
