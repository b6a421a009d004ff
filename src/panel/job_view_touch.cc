// The job view's gestures on the tab strip and the list: tab switching, scrolling, multi-select,
// swiping entries open and running their buttons, and reordering Queued by the drag handle.

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "core/settings.h"
#include "framework/log.h"
#include "framework/parameter.h"
#include "framework/parameter_registry.h"
#include "panel/job_view_parts.h"
#include "panel/main_page_commands.h"
#include "panel/vl_panel.h"

namespace vellora {

using queues::JobList;

namespace {

// Registered on the first call only, through the function-local static; every log line in this
// file reuses that channel.
int Channel() {
  static const int channel = RegisterChannel("Vellora");
  return channel;
}

}  // namespace

// Clears the previous touch before looking anything up, so a failed lookup leaves no entry
// touched. The key and state are copied under the list's lock, so later steps can find the record
// again after the list changes. The touch state gets the view index plus one.
bool JobView::Touch(int index) {
  touched_ = -1;
  touched_key_.clear();
  queues::JobQueue* queue = jobs();
  if (queue == nullptr || index < 0) return false;
  queues::QueueDatabase& list = queue->current();
  std::lock_guard lock(list);
  const queues::QueueRecord* record = list.Get(index);
  if (record == nullptr) return false;
  touched_ = index;
  touched_key_ = std::string(queues::RecordKey(*record));
  touched_state_ = static_cast<queues::JobState>(record->bytes[queues::kStateOffset]);
  panel_.touch_state().touched_entry = index + 1;
  return true;
}

// Returns the row at `touched_` only while it still carries `touched_key_`. If the list has
// shifted under the finger, the result is nullptr rather than another job.
queues::QueueRecord* JobView::TouchedRecord(queues::QueueDatabase& list) {
  queues::QueueRecord* record = list.Get(touched_);
  return record != nullptr && queues::KeyEquals(*record, touched_key_) ? record : nullptr;
}

// Checks run in a fixed order: active line, tab strip, open entry, drag handle, scroll bar, then
// plain entry. The first that matches takes the touch. Any touch in the list area first closes the
// active line's open button.
bool JobView::OfferTouch(int area, int x, int y, bool /*double_tap*/) {
  down_x_ = x;
  down_y_ = y;
  if (area == kAreaActiveLine) {
    grab_ = Grab::kActive;
    active_start_ = active_offset_;
    return true;
  }
  if (area != kAreaJobList) return false;
  GestureState& gesture = panel_.touch_state().gesture;
  grab_ = Grab::kNone;
  swipe_ = 0;
  touched_ = -1;
  if (active_offset_ != 0) {
    active_offset_ = 0;
    DrawActive();
  }
  const gfx::Rect frame = Frame();
  const gfx::Rect list = ListRect();
  if (y < frame.y + jobview::kTabStrip) {
    // For example, a touch 230 px right of the frame's edge gives 230 / 110 = tab 2. An offset of
    // 440 px or more switches nothing, but the strip still takes the touch.
    const int tab = (x - frame.x) / jobview::kTabZone;
    if (tab >= 0 && tab < 4) SwitchTab(tab);
    grab_ = Grab::kTabs;
    gesture = GestureState::kConsumed;
    return true;
  }
  const int index = EntryAt(y, CurrentCount());
  if (open_index_ >= 0) {
    // A touch beside the open entry picks one of its buttons; any other closes it.
    const bool on_buttons = open_offset_ > 0 ? x < list.x + open_offset_
                                             : x >= list.right() + open_offset_;
    // With `open_offset_` 160 (buttons on the left), only x below list.x + 160 on the open row
    // counts as a button tap.
    if (index == open_index_ && on_buttons) {
      grab_ = Grab::kButtons;
      return true;
    }
    CloseEntry();
    DrawList();
    gesture = GestureState::kConsumed;
    return true;
  }
  // Only Queued can be reordered, so only there does the handle exist.
  const bool queued = jobs() != nullptr && jobs()->current_list() == JobList::kQueued;
  if (queued && !MultiSelect() && x >= list.right() - jobview::kHandleZone && Touch(index)) {
    // The handle lies under the scroll bar's strip: on an entry of Queued it wins.
    grab_ = Grab::kHandle;
    panel_.StartLongPressTimer(listview::kLongPressMs);
    return true;
  }
  // Without a scroll bar the strip is part of the entries: taps there select them.
  if (scroll_.HasBar() && x >= list.right() - listview::kScrollStrip) {
    grab_ = Grab::kBar;
    gesture = GestureState::kScrolling;
    // The list jumps straight to where the bar was touched, before any move.
    scroll_.Set(scroll_.OffsetForBar(y - list.y));
    Log(Channel(), "Touch HitTest: %d, %d Scrolling %d", x, y, scroll_.offset());
    DrawList();
    return true;
  }
  grab_ = Grab::kEntry;
  // In multi-select a lifted touch toggles the selection instead, so no long press is timed.
  if (Touch(index) && !MultiSelect()) panel_.StartLongPressTimer(listview::kLongPressMs);
  return true;
}

void JobView::Move(TouchOwner owner, int x, int y) {
  if (owner == TouchOwner::kActiveLine) {
    MoveActive(x);
    return;
  }
  GestureState& gesture = panel_.touch_state().gesture;
  switch (grab_) {
    case Grab::kBar:
      scroll_.Set(scroll_.OffsetForBar(y - ListRect().y));
      DrawList();
      return;
    case Grab::kButtons:
      // A finger that slides is no tap on a button.
      if (ClassifyGesture(x - down_x_, y - down_y_) != Gesture::kNone) {
        gesture = GestureState::kConsumed;
      }
      return;
    case Grab::kHandle:
      // The first classified move decides what the handle does. A vertical move starts a reorder;
      // a sideways move becomes a swipe. If the record has gone, StartReorder leaves the gesture
      // unset, and MoveEntry below turns the move into a scroll.
      if (gesture == GestureState::kNone) {
        const Gesture g = ClassifyGesture(x - down_x_, y - down_y_);
        if (g == Gesture::kNone) return;
        if (g == Gesture::kUp || g == Gesture::kDown) {
          StartReorder(y);
        } else {
          grab_ = Grab::kEntry;  // a sideways move from the handle swipes the entry
        }
      }
      if (gesture == GestureState::kMoving) {
        const gfx::Rect list = ListRect();
        const int row = jobview::MetricsOf(mode()).row;
        reorder_y_ = y;
        const int last = std::max(CurrentCount() - 1, 0);
        // For example, with row 106, list.y 100, scroll offset 0 and y 350: 250 / 106 gives row 2.
        // The result is clamped to the list's last row, or to 0 when the list is empty.
        reorder_target_ = std::clamp((y - list.y - scroll_.offset()) / row, 0, last);
        DrawList();
        return;
      }
      MoveEntry(x, y);
      return;
    case Grab::kEntry:
      MoveEntry(x, y);
      return;
    default:
      return;
  }
}

// The gesture is classified once, while it is still kNone. A vertical move scrolls from the
// touch-down y. A sideways move is consumed, and later moves do nothing, when no entry was
// touched, in list view (mode 2) or in multi-select.
void JobView::MoveEntry(int x, int y) {
  GestureState& gesture = panel_.touch_state().gesture;
  if (gesture == GestureState::kNone) {
    const Gesture g = ClassifyGesture(x - down_x_, y - down_y_);
    if (g == Gesture::kNone) return;
    if (g == Gesture::kUp || g == Gesture::kDown) {
      gesture = GestureState::kScrolling;
      scroll_.Begin(down_y_);
    } else if (touched_ < 0 || mode() == 2 || MultiSelect()) {
      gesture = GestureState::kConsumed;  // list view and multi-select do not swipe
      return;
    } else {
      gesture = GestureState::kSwiping;
    }
  }
  if (gesture == GestureState::kScrolling) {
    scroll_.DragTo(y);
    DrawList();
  } else if (gesture == GestureState::kSwiping) {
    swipe_ = SwipeOffset(x - down_x_);
    DrawList();
  }
}

// A positive `d` (rightward) asks for the buttons on the entry's left side. The bound passed to
// Damp is the total width of the buttons on that side. For example, two buttons of 80 px give 160.
double JobView::SwipeOffset(int d) {
  queues::JobQueue* queue = jobs();
  if (queue == nullptr || d == 0) return 0;
  const jobview::SwipeButtons buttons =
      jobview::ListButtons(queue->current_list(), d > 0, touched_state_);
  // A side without buttons does not move.
  if (buttons.count == 0) return 0;
  return listview::Damp(d, buttons.count * jobview::MetricsOf(mode()).button);
}

// Every release ends with the touch state reset and the list redrawn, whatever was grabbed.
void JobView::Release(TouchOwner owner, int x, int /*y*/, bool lifted) {
  if (owner == TouchOwner::kActiveLine) {
    ReleaseActive(x, lifted);
    grab_ = Grab::kNone;
    return;
  }
  const GestureState gesture = panel_.touch_state().gesture;
  switch (grab_) {
    case Grab::kButtons:
      // Counts as a tap only when the finger lifted and Move never saw it slide.
      if (lifted && gesture == GestureState::kNone) TapButtons(x);
      break;
    case Grab::kHandle:
      if (gesture == GestureState::kMoving) {
        // A reorder is committed only on a real lift; a release without one leaves the order
        // unchanged.
        if (lifted) FinishReorder();
      } else {
        ReleaseEntry(lifted);
      }
      break;
    case Grab::kEntry:
      ReleaseEntry(lifted);
      break;
    default:
      break;
  }
  grab_ = Grab::kNone;
  touched_ = -1;
  swipe_ = 0;
  reorder_target_ = -1;
  DrawList();
}

// The swipe snaps open or shut by its size against the width of the buttons on its side. The sign
// is restored afterwards: positive opens the left-hand buttons.
void JobView::ReleaseEntry(bool lifted) {
  const GestureState gesture = panel_.touch_state().gesture;
  if (gesture == GestureState::kScrolling) {
    scroll_.End();
  } else if (gesture == GestureState::kSwiping && lifted && jobs() != nullptr) {
    const jobview::SwipeButtons buttons =
        jobview::ListButtons(jobs()->current_list(), swipe_ > 0, touched_state_);
    const int open = listview::SnapSwipe(std::abs(swipe_),
                                         buttons.count * jobview::MetricsOf(mode()).button);
    if (open > 0) OpenEntry(swipe_ > 0 ? open : -open);
  } else if (gesture == GestureState::kNone && lifted && MultiSelect()) {
    ToggleSelection();
  }
}

// Only a still finger on an entry or the handle, outside list view and multi-select, starts
// multi-select. It selects the touched entry, unless that entry cannot join the layout. The scoped
// block releases the list's lock before the page and list are redrawn.
void JobView::LongPress(TouchOwner owner, int /*x*/, int /*y*/) {
  GestureState& gesture = panel_.touch_state().gesture;
  if (owner != TouchOwner::kJobView || (grab_ != Grab::kEntry && grab_ != Grab::kHandle) ||
      gesture != GestureState::kNone || touched_ < 0 || mode() == 2 || MultiSelect()) {
    return;
  }
  queues::JobQueue* queue = jobs();
  if (queue == nullptr) return;
  {
    queues::QueueDatabase& list = queue->current();
    std::lock_guard lock(list);
    queues::QueueRecord* record = TouchedRecord(list);
    if (record == nullptr || Incompatible(jobview::RowOf(*record, touched_))) return;
    record->bytes[queues::kSelectedOffset] = 1;
  }
  gesture = GestureState::kConsumed;
  SetMultiSelect(true);
  DrawList();
}

// Flips the touched entry's selected byte. Then, under the same lock, it counts the selected
// entries of the whole current list.
void JobView::ToggleSelection() {
  queues::JobQueue* queue = jobs();
  if (queue == nullptr || touched_ < 0) return;
  int selected = 0;
  {
    queues::QueueDatabase& list = queue->current();
    std::lock_guard lock(list);
    queues::QueueRecord* record = TouchedRecord(list);
    if (record == nullptr || Incompatible(jobview::RowOf(*record, touched_))) return;
    record->bytes[queues::kSelectedOffset] ^= 1;
    for (int i = 0; i < list.count(); ++i) selected += queues::RecordSelected(*list.Get(i));
  }
  // The mode ends with its last selected entry.
  if (selected == 0) SetMultiSelect(false);
}

// `jobs()` is used here without a check. ReleaseEntry, the only caller in this file, checks it
// first.
void JobView::OpenEntry(int offset) {
  queues::QueueDatabase& list = jobs()->current();
  std::lock_guard lock(list);
  queues::QueueRecord* record = TouchedRecord(list);
  if (record == nullptr) return;
  // The buttons act on the selected entries: the open one is.
  record->bytes[queues::kSelectedOffset] = 1;
  open_index_ = touched_;
  open_key_ = touched_key_;
  open_offset_ = offset;
  open_state_ = touched_state_;
}

// The selection is cleared only on the record that still has the open key. If the list has
// changed, the entry is just forgotten.
void JobView::CloseEntry() {
  if (open_index_ < 0) return;
  if (queues::JobQueue* queue = jobs()) {
    queues::QueueDatabase& list = queue->current();
    std::lock_guard lock(list);
    queues::QueueRecord* record = list.Get(open_index_);
    if (record != nullptr && queues::KeyEquals(*record, open_key_)) {
      record->bytes[queues::kSelectedOffset] = 0;
    }
  }
  ForgetOpenEntry();
}

void JobView::ForgetOpenEntry() {
  open_index_ = -1;
  open_key_.clear();
  open_offset_ = 0;
}

void JobView::TapButtons(int x) {
  queues::JobQueue* queue = jobs();
  if (queue == nullptr) return;
  const gfx::Rect list = ListRect();
  // The distance is measured from the edge between entry and buttons, outward. For example, offset
  // 160 and x = list.x + 20 give 140. ButtonAt's result is used as a 1-based button, near one
  // first, with 0 for none.
  const int distance =
      open_offset_ > 0 ? list.x + open_offset_ - x : x - (list.right() + open_offset_);
  const jobview::SwipeButtons buttons =
      jobview::ListButtons(queue->current_list(), open_offset_ > 0, open_state_);
  const int button = listview::ButtonAt(distance, jobview::MetricsOf(mode()).button, buttons.count);
  if (button == 0) {
    CloseEntry();
    return;
  }
  const int code = buttons.codes[button - 1];
  // A refused move keeps the entry open and selected for another try; anything else closes it
  // (the action, or the refused delete, has cleared the selection).
  if (RunAction(code, false) || code == queues::kJobDelete) ForgetOpenEntry();
  Rescroll();
}

// The open entry and the selection are cleared in the old list before SetCurrent, because
// afterwards current() is the new list. Tabs 0 to 3 are cast straight to the list values. The
// choice is stored in the kIdOutQView parameter, and the new list starts at the top.
void JobView::SwitchTab(int tab) {
  queues::JobQueue* queue = jobs();
  if (queue == nullptr) return;
  CloseEntry();
  SelectAll(queue->current(), false);
  queue->SetCurrent(static_cast<JobList>(tab));
  TheParameters().ParameterById(kIdOutQView).SetNumber(tab);
  panel_.main_page().view_modes().jobs_multi_select = false;
  RefreshPage();
  scroll_.Set(0);
  Rescroll();
}

// Copies the row and its thumbnail bytes, so the dragged entry can be drawn under the finger
// without the cache. The gesture becomes kMoving only once the record is found.
void JobView::StartReorder(int y) {
  queues::JobQueue* queue = jobs();
  if (queue == nullptr) return;
  {
    queues::QueueDatabase& list = queue->current();
    std::lock_guard lock(list);
    const queues::QueueRecord* record = TouchedRecord(list);
    if (record == nullptr) return;
    moving_ = jobview::RowOf(*record, touched_);
    const uint8_t* bytes = record->bytes + queues::kThumbnailOffset;
    moving_.thumbnail.assign(bytes, bytes + queues::kThumbnailSize);
  }
  panel_.touch_state().gesture = GestureState::kMoving;
  reorder_target_ = touched_;
  reorder_y_ = y;
}

void JobView::FinishReorder() {
  queues::JobQueue* queue = jobs();
  if (queue == nullptr || reorder_target_ < 0) return;
  // Works on queued() directly, since only Queued shows the handle.
  queues::QueueDatabase& queued = queue->queued();
  std::lock_guard lock(queued);
  // The entry is found again by its key, in case the list changed under the finger (copies of
  // one layout share a key: the touched row is tried first).
  int from = TouchedRecord(queued) != nullptr ? touched_ : -1;
  for (int i = 0; i < queued.count() && from < 0; ++i) {
    if (queues::KeyEquals(*queued.Get(i), touched_key_)) from = i;
  }
  if (from < 0) return;
  // Not saved: the new order reaches the file with the list's next save.
  queued.MoveToPosition(from, std::min(reorder_target_, queued.count() - 1));
}

// Records whether anything closed, so that the view redraws once at the end and not at all when
// nothing was open.
void JobView::CloseOpenEntry() {
  bool changed = open_index_ >= 0;
  CloseEntry();
  // The panel calls this for touches outside the list, the active line's own included: its
  // button stays open for a tap on it.
  const TouchPosition down = panel_.touch_state().down;
  if (active_offset_ != 0 && !ActiveRect().Contains(down.x, down.y)) {
    active_offset_ = 0;
    changed = true;
  }
  if (MultiSelect()) {
    if (queues::JobQueue* queue = jobs()) SelectAll(queue->current(), false);
    SetMultiSelect(false);
    changed = true;
  }
  if (changed) Redraw();
}

}  // namespace vellora
