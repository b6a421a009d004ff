// Moving entries: automatic nesting and the model side of dragging.

#include <algorithm>

#include "layout/layout_editor.h"

namespace vellora::layout {

void LayoutEditor::NestAll() {
  if (entries_.empty()) return;
  {
    // The group makes all the moves one undo step and closes before NotifyChanged runs.
    UndoGroup group(history_);
    const Spacing gap = spacing_units();
    std::vector<Rect> placed;
    placed.reserve(entries_.size());
    // Entries are placed in list order against the spans already placed, so earlier ones claim
    // places first; only entries that move get an undo record, taken before they change.
    for (LayoutEntry& entry : entries_) {
      Point at = FindPlace(placed, entry.span_w, entry.span_h, gap, scale_.media_units());
      EntryProperties& p = entry.properties;
      if (at != Point{p.x, p.y}) {
        history_.Record(std::make_unique<UndoAction_ImageProperties>(entry.id, p));
        p.x = at.x;
        p.y = at.y;
      }
      placed.push_back(entry.span());
    }
  }
  NotifyChanged();
}

void LayoutEditor::BeginDrag(size_t index, Point pointer) {
  if (index >= entries_.size()) return;
  const EntryProperties& p = entries_[index].properties;
  dragged_ = index;
  drag_start_ = {p.x, p.y};
  // An entry at x 100 grabbed at 130 gets offset -30, so a pointer at 200 puts it at 170.
  grab_offset_ = {p.x - pointer.x, p.y - pointer.y};
  guides_ = {};
}

void LayoutEditor::DragEntry(Point pointer) {
  if (!dragged_ || *dragged_ >= entries_.size()) return;
  LayoutEntry& entry = entries_[*dragged_];
  Rect moved{TruncateToInt32(static_cast<double>(pointer.x) + grab_offset_.x),
             TruncateToInt32(static_cast<double>(pointer.y) + grab_offset_.y), entry.span_w,
             entry.span_h};
  guides_ = SnapToGuides(moved, Spans(entries_.size(), *dragged_));
  // The right edge first, so that an entry wider than the media stays at the left edge, where
  // nesting puts it, rather than going negative.
  const int32_t media = scale_.media_units();
  // Summed in 64 bits so that a position near the int32 limit plus the width cannot overflow.
  if (int64_t{moved.x} + moved.w > media) moved.x = media - moved.w;
  moved.x = std::max(moved.x, 0);
  moved.y = std::max(moved.y, 0);
  entry.properties.x = moved.x;
  entry.properties.y = moved.y;
  // A pointer more than kRemoveDistance beyond either side of the media marks the entry for
  // removal on drop.
  entry.selected = pointer.x < -kRemoveDistance || pointer.x > media + kRemoveDistance;
  NotifyChanged();
}

void LayoutEditor::DropEntry() {
  if (!dragged_) return;
  const size_t index = *dragged_;
  dragged_.reset();
  guides_ = {};
  if (index < entries_.size()) {
    LayoutEntry& entry = entries_[index];
    // The record holds the current properties with the pre-drag position, so undo returns the
    // entry to where the drag began.
    EntryProperties before = entry.properties;
    before.x = drag_start_.x;
    before.y = drag_start_.y;
    if (entry.selected) {
      entry.selected = false;
      RecordAndRemove(index, before);
    } else if (entry.properties != before) {
      history_.Record(std::make_unique<UndoAction_ImageProperties>(entry.id, before));
    }
  }
  NotifyChanged();
}

void LayoutEditor::RecordAndRemove(size_t index, const EntryProperties& properties) {
  LayoutEntry& entry = entries_[index];
  // Restoring the pre-drag properties first makes the removal record bring the entry back at its
  // starting place.
  entry.properties = properties;
  history_.Record(
      std::make_unique<UndoAction_RemoveImage>(index, entry.id, entry.name(), PlacementOf(entry)));
  RemoveLayoutImage(index);
}

}  // namespace vellora::layout
