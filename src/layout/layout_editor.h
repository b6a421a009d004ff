#pragma once

// The layout being composed on the main page: the working set of images in drawing units, its
// name, and the operations that change it, each recorded for undo. The panel draws it, feeds it
// touches and settings and calls its operations; it turns it into a LayoutJob and a layout file
// when the operator prints, pauses into the queue or archives it.
//
// Threading: the panel's window thread only. The hooks are called on that thread, from inside
// the operations.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "layout/layout_entry.h"
#include "layout/layout_format.h"
#include "layout/nesting.h"
#include "layout/undo.h"
#include "layout/units.h"
#include "queues/job_entry.h"

namespace vellora::layout {

// What the editor needs from the panel. A hook that is not set does nothing (or gives the
// value noted).
struct LayoutHooks {
  // The layout name parameter takes this text.
  std::function<void(const std::string& name)> set_name_parameter;
  // The copies parameter takes this value (the first image's copies, a loaded layout's).
  std::function<void(int32_t copies)> set_copies;
  // The panel's choices at the time a layout is composed (not set: 1 copy, the family's first
  // print mode, the mode's own direction byte).
  std::function<int32_t()> copies;
  std::function<int32_t()> print_mode_selection;  // index within the family's modes
  std::function<uint8_t()> print_direction;       // 0 Uni, 1 Bidi, 2 SmartBidi
  // The print mode family was fixed by a first image, or dropped (0) when the last image left:
  // the panel narrows its print mode choices and, at 0, scrolls the drawing back to the top.
  std::function<void(char family)> family_changed;
  // Something the layout area or the undo and redo buttons show has changed.
  std::function<void()> changed;
  // Hands a composed layout to the job queue: state play or pause into Queued, none into
  // Archived (the job queue makes its entry and saves the list). False when it was not taken.
  std::function<bool(const LayoutJob& layout, queues::JobState state)> add_job;
};

struct LayoutSettings {
  double media_width_mm = 1800;  // "Settings.Layout.MediaWidth"
  double spacing_x_mm = 10;      // "Settings.Nesting.Xspacing"
  double spacing_y_mm = 10;      // "Settings.Nesting.Yspacing"
};

class LayoutEditor {
 public:
  static constexpr size_t kMaxEntries = kMaxLayoutImages;
  // A pointer this far outside the drawing area, left or right, marks the dragged entry for
  // removal.
  static constexpr int32_t kRemoveDistance = 70;

  explicit LayoutEditor(LayoutHooks hooks = {}, LayoutSettings settings = {},
                        int32_t media_units = kMediaUnits);
  LayoutEditor(const LayoutEditor&) = delete;
  LayoutEditor& operator=(const LayoutEditor&) = delete;

  // --- Settings ---
  // A new media width: the scale changes and every entry's size and spans are recomputed
  // (positions stay in units). The panel nests the layout again afterwards (NestAll).
  void SetMediaWidth(double media_width_mm);
  void SetSpacing(double x_mm, double y_mm);
  const DrawingScale& scale() const { return scale_; }
  Spacing spacing_units() const;

  // --- Operations that the undo actions replay (they record nothing) ---
  // Opens the job and inserts it at `index` (at most the list's size). False, with a log
  // line, when the working set is full, the job cannot be opened or is not complete, or
  // `reuse_id` names an entry that is still in the list. `reuse_id` 0 gives a new id.
  bool AddLayoutImage(size_t index, const std::string& job_name, const ImagePlacement& given,
                      uint32_t reuse_id = 0);
  void RemoveLayoutImage(size_t index);
  // Sets the layout name parameter from the layout name, or from the images' names.
  void RefreshLayoutName();
  // The entry with `id`, or nullopt.
  std::optional<size_t> IndexOf(uint32_t id) const;
  // What an undo action needs to add the entry back: repeats and position in printer pixels
  // at the image's own resolutions.
  ImagePlacement PlacementOf(const LayoutEntry& entry) const;
  // Swaps the entry's properties with `properties`; the spans follow.
  void SwapProperties(size_t index, EntryProperties& properties);
  void SwapLayoutName(std::string& name);

  // --- Operator operations (recorded for undo) ---
  // An image dragged in from the source list, added at the end.
  bool AddImage(const std::string& job_name);
  void ClearLayout();
  // Replaces the working set by a stored layout; true when every image could be added.
  bool LoadLayoutIntoEditor(const std::string& layout_name);
  // The operator typed a name for the layout ("" for the automatic name).
  void RenameLayout(const std::string& name);
  // The image properties page's change of one entry. A repeat wider than the media becomes
  // the media width.
  void ChangeEntry(size_t index, const EntryProperties& properties);
  // Places every entry again, in list order, as one undo step.
  void NestAll();

  // --- Dragging, in drawing units (pointer y without the drawing's scroll offset) ---
  void BeginDrag(size_t index, Point pointer);
  void DragEntry(Point pointer);
  void DropEntry();
  std::optional<size_t> dragged() const { return dragged_; }
  Guides guides() const { return guides_; }

  // --- Layouts for printing ---
  // Builds the LayoutJob of the working set under a new name and writes its file. nullopt,
  // with a log line, when the set is empty, the print mode cannot be found among the
  // printer's or the file cannot be written.
  std::optional<LayoutJob> ComposeLayout();
  // Composes the layout and adds it to the job queue's Queued list in state play or pause.
  bool QueueLayout(bool play);
  // Composes the layout and adds it to the Archived list in state none.
  bool ArchiveLayout();

  // --- Undo ---
  UndoHistory& history() { return history_; }
  void UndoStep() { history_.UndoStep(*this); }
  void RedoStep() { history_.RedoStep(*this); }
  // Tells the panel to redraw and refresh its buttons.
  void NotifyChanged();

  // --- State ---
  const std::vector<LayoutEntry>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }
  const std::string& layout_name() const { return layout_name_; }
  // The text of the layout name parameter, as last set.
  const std::string& name_parameter() const { return name_parameter_; }
  char print_mode_family() const { return family_; }
  uint8_t drop_size_mask() const { return drop_size_mask_; }

 private:
  // The entry of a stored job that can be placed (complete, sane header); nullopt with a log
  // line otherwise.
  std::optional<LayoutEntry> OpenEntry(const std::string& job_name) const;
  // Repeats, steps, sizes and position of a new entry from what was given.
  void PlaceEntry(LayoutEntry& entry, const ImagePlacement& given) const;
  // Sizes and spans of an entry from its job and properties at the current scale; a repeat
  // wider than the media is cut to the media width.
  void Measure(LayoutEntry& entry) const;
  Point InitialPosition(const storage::StoredJob& job, const LayoutEntry& entry,
                        const ImagePlacement& given) const;
  void TakeFamilyFrom(const storage::StoredJob& job);
  std::vector<Rect> Spans(size_t count, std::optional<size_t> skip = std::nullopt) const;
  // Removes entry `index`, recording the removal with `properties` as the entry's.
  void RecordAndRemove(size_t index, const EntryProperties& properties);
  std::optional<PrintModeBytes> ChosenPrintMode() const;
  LayoutImage ImageOf(const LayoutEntry& entry, const PrintModeBytes& mode) const;
  bool HandToJobQueue(queues::JobState state);

  LayoutHooks hooks_;
  LayoutSettings settings_;
  DrawingScale scale_;
  std::vector<LayoutEntry> entries_;
  uint32_t next_id_ = 1;
  std::string layout_name_;     // the operator's or a loaded layout's name; "" = automatic
  std::string name_parameter_;  // what the layout name parameter was last set to
  char family_ = 0;             // print mode letter of the first image; 0 without images
  uint8_t drop_size_mask_ = 0;  // byte 48 of the first image's print mode
  UndoHistory history_;

  std::optional<size_t> dragged_;
  Point drag_start_;   // the dragged entry's position when the drag began
  Point grab_offset_;  // entry corner minus pointer at the start of the drag
  Guides guides_;
};

}  // namespace vellora::layout
