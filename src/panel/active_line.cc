// The active job line: the Active entry drawn like a large-icon entry, with one button on either
// side revealed by a horizontal swipe.

#include <cmath>
#include <mutex>
#include <optional>

#include "panel/job_view_parts.h"
#include "panel/vl_panel.h"
#include "ui/dc.h"

namespace vellora {

// True only when a queue exists and its status kind, read with load() and without the queue lock,
// equals kRunning; the kind picks which buttons the line offers.
bool JobView::EngineRunning() {
  queues::JobQueue* queue = jobs();
  return queue != nullptr &&
         queue->status().kind.load() == static_cast<uint8_t>(queues::StatusKind::kRunning);
}

// The first active record is copied into a row while the active database is locked, and it is
// drawn only after that lock is released, under the panel's drawing lock.
void JobView::DrawActive() {
  const gfx::Rect rect = ActiveRect();
  if (rect.empty() || !Shown()) return;
  std::optional<jobview::JobRow> row;
  if (queues::JobQueue* queue = jobs()) {
    queues::QueueDatabase& active = queue->active();
    std::lock_guard lock(active);
    if (active.count() > 0) {
      const queues::QueueRecord& record = *active.Get(0);
      row = jobview::RowOf(record, 0);
      // The record's embedded thumbnail is copied only when thumbs_ has no picture for this key,
      // and while the lock still holds the record.
      if (thumbs_.Get(row->key, queues::kThumbnailSide, nullptr).empty()) {
        const uint8_t* bytes = record.bytes + queues::kThumbnailOffset;
        row->thumbnail.assign(bytes, bytes + queues::kThumbnailSize);
      }
    }
  }
  // A line emptied meanwhile shows no button.
  if (!row) active_offset_ = 0;
  const bool running = EngineRunning();
  TQFpanel::DrawingLock lock(panel_);
  TQFdc& dc = panel_.dc();
  dc.RestoreBackground(rect);
  dc.Clip(rect);
  if (row) {
    // A positive offset (a swipe to the right) asks for the left-hand buttons. The entry is
    // shifted by the offset and the buttons fill the uncovered strip; the clip keeps both inside
    // rect. For example, with offset 40 the entry starts at rect.x + 40.
    const int offset = static_cast<int>(active_offset_);
    const gfx::Rect entry{rect.x + offset, rect.y, rect.width, rect.height};
    if (offset != 0) {
      DrawButtons(dc, jobview::ActiveButtons(running, offset > 0), entry, offset,
                  jobview::kActiveButton);
    }
    DrawEntry(dc, *row, entry.x, rect.y, rect.width, jobview::RowKind::kActive, 255);
  }
  dc.Clip({});
  dc.Present(rect);
}

// A move of less than 10 px from down_x_ is not yet a gesture. After that, the offset is
// active_start_ plus the drag, damped against the button width: from down_x_ 100 to x 130,
// starting at 0, it is Damp(30, kActiveButton).
void JobView::MoveActive(int x) {
  GestureState& gesture = panel_.touch_state().gesture;
  if (gesture == GestureState::kNone) {
    if (std::abs(x - down_x_) < 10) return;
    gesture = GestureState::kSwiping;
  }
  if (gesture != GestureState::kSwiping) return;
  active_offset_ = listview::Damp(active_start_ + (x - down_x_), jobview::kActiveButton);
  DrawActive();
}

// At the end of a swipe, a lift snaps the offset's size with SnapSwipe and keeps its side; any
// other release closes the line. A lifted tap while the line is open closes it, and runs the first
// button's code if the tap fell on the revealed strip.
void JobView::ReleaseActive(int x, bool lifted) {
  const GestureState gesture = panel_.touch_state().gesture;
  if (gesture == GestureState::kSwiping) {
    const int open = lifted ? listview::SnapSwipe(std::abs(active_offset_), jobview::kActiveButton)
                            : 0;
    active_offset_ = active_offset_ > 0 ? open : -open;
    DrawActive();
    return;
  }
  if (gesture != GestureState::kNone || !lifted || active_offset_ == 0) return;
  const gfx::Rect rect = ActiveRect();
  const bool left = active_offset_ > 0;
  const bool on_button =
      left ? x < rect.x + jobview::kActiveButton : x >= rect.right() - jobview::kActiveButton;
  active_offset_ = 0;
  if (on_button) RunAction(jobview::ActiveButtons(EngineRunning(), left).codes[0], true);
  DrawActive();
}

}  // namespace vellora
