// The working set: adding, removing and naming images, loading a stored layout.

#include "layout/layout_editor.h"

#include <algorithm>
#include <utility>

#include "framework/log.h"
#include "layout/layout_file.h"
#include "layout/layout_log.h"

namespace vellora::layout {
namespace {

// The automatic layout name joins image names until it is longer than this...
constexpr size_t kAutoNameJoinLimit = 78;
// ...and is then cut to this.
constexpr size_t kAutoNameLength = 63;

// A job with a zero or negative size or resolution is refused before any unit or pixel conversion
// uses these values.
bool HeaderIsUsable(const storage::JobHeader& h) {
  return h.width > 0 && h.height > 0 && h.resolution_x > 0 && h.resolution_y > 0;
}

// A repeat wider than the media, or any image wider than the drawing area, spans the media
// width. Both sides of the comparison are millimetres, whatever units the rulers and the
// repeat fields show: a repeat typed in metres or inches is converted before it gets here.
void CutRepeatToMedia(EntryProperties& p, const DrawingScale& scale, int32_t image_w) {
  // Example: on 1800 mm media, a 2000 mm repeat becomes 1800 mm. An image whose one-copy width in
  // units is above media_units() also gets a repeat of the full media width, even when it had no
  // repeat.
  if (p.repeat_width_mm > scale.media_width_mm() || image_w > scale.media_units()) {
    p.repeat_width_mm = TruncateToInt32(scale.media_width_mm());
  }
}

}  // namespace

// The scale is built in the initializer list from the settings as given; SetSpacing then clamps
// only the spacing held in settings_.
LayoutEditor::LayoutEditor(LayoutHooks hooks, LayoutSettings settings, int32_t media_units)
    : hooks_(std::move(hooks)), settings_(settings), scale_(settings.media_width_mm, media_units) {
  SetSpacing(settings.spacing_x_mm, settings.spacing_y_mm);
}

void LayoutEditor::SetMediaWidth(double media_width_mm) {
  settings_.media_width_mm = media_width_mm;
  // Positions stay in units, so after the scale is rebuilt only the sizes and spans are measured
  // again.
  scale_ = DrawingScale(media_width_mm, scale_.media_units());
  for (LayoutEntry& entry : entries_) Measure(entry);
  NotifyChanged();
}

void LayoutEditor::SetSpacing(double x_mm, double y_mm) {
  // A negative spacing becomes 0.
  settings_.spacing_x_mm = std::max(x_mm, 0.0);
  settings_.spacing_y_mm = std::max(y_mm, 0.0);
}

Spacing LayoutEditor::spacing_units() const {
  return {scale_.MmToUnitsExact(settings_.spacing_x_mm),
          scale_.MmToUnitsExact(settings_.spacing_y_mm)};
}

// A repeat of 0 makes the span one copy of the image; any other repeat gives a span converted from
// the repeat itself.
void LayoutEditor::Measure(LayoutEntry& entry) const {
  entry.w = scale_.MmToUnits(entry.job->width_mm);
  entry.h = scale_.MmToUnits(entry.job->height_mm);
  const EntryProperties& p = entry.properties;
  entry.span_w = p.repeat_width_mm != 0 ? scale_.MmToUnits(p.repeat_width_mm) : entry.w;
  entry.span_h = p.repeat_height_mm != 0 ? scale_.MmToUnits(p.repeat_height_mm) : entry.h;
}

// A given position in pixels comes first, as undo and loaded layouts supply. Next comes the
// header's position, unless its x is -1; then the entry is nested among the others. Pixel
// positions are converted at the image's own resolutions.
Point LayoutEditor::InitialPosition(const storage::StoredJob& job, const LayoutEntry& entry,
                                    const ImagePlacement& given) const {
  const storage::JobHeader& h = job.header;
  if (given.position_px) {
    return {scale_.PixelsToUnits(given.position_px->x, h.resolution_x),
            scale_.PixelsToUnits(given.position_px->y, h.resolution_y)};
  }
  if (h.position_x == -1) {
    // The new entry is not in the list yet, so these spans are those of every entry already
    // placed.
    return FindPlace(Spans(entries_.size()), entry.w, entry.h, spacing_units(),
                     scale_.media_units());
  }
  return {scale_.PixelsToUnits(h.position_x, h.resolution_x),
          scale_.PixelsToUnits(h.position_y, h.resolution_y)};
}

std::optional<LayoutEntry> LayoutEditor::OpenEntry(const std::string& job_name) const {
  // The job is closed on every refusal, including a failed open; on success the entry takes
  // ownership of it.
  auto job = std::make_unique<storage::StoredJob>();
  if (!storage::OpenJob(*job, job_name, /*quiet=*/false) ||
      job->state != storage::JobState::kComplete || !HeaderIsUsable(job->header)) {
    storage::CloseJob(*job);
    Log(LayoutChannel(), "Layout add image (%.20s): image not available", job_name.c_str());
    return std::nullopt;
  }
  LayoutEntry entry;
  entry.job = std::move(job);
  return entry;
}

// The entry is measured once so that CutRepeatToMedia sees its width, then again so that the spans
// follow the cut repeat. The position comes last because nesting needs the final sizes.
void LayoutEditor::PlaceEntry(LayoutEntry& entry, const ImagePlacement& given) const {
  const storage::JobHeader& h = entry.job->header;
  EntryProperties& p = entry.properties;
  // Tiled sizes arrive in pixels at the image's resolution and are kept in millimetres; a 0 leaves
  // the repeat as it was.
  if (given.tiled_width_px != 0) {
    p.repeat_width_mm = PixelsToMm(given.tiled_width_px, h.resolution_x);
  }
  if (given.tiled_height_px != 0) {
    p.repeat_height_mm = PixelsToMm(given.tiled_height_px, h.resolution_y);
  }
  p.step_x = given.step_x;
  p.step_y = given.step_y;
  Measure(entry);
  CutRepeatToMedia(p, scale_, entry.w);
  Measure(entry);
  Point at = InitialPosition(*entry.job, entry, given);
  p.x = at.x;
  p.y = at.y;
}

bool LayoutEditor::AddLayoutImage(size_t index, const std::string& job_name,
                                  const ImagePlacement& given, uint32_t reuse_id) {
  // Both checks run before the job is opened, so a refused add opens nothing.
  if (entries_.size() >= kMaxEntries) {
    Log(LayoutChannel(), "Layout add image (%.20s): the layout is full (%zu images)",
        job_name.c_str(), kMaxEntries);
    return false;
  }
  if (reuse_id != 0 && IndexOf(reuse_id)) {
    Log(LayoutChannel(), "Layout add image (%.20s): entry %u is in use", job_name.c_str(),
        reuse_id);
    return false;
  }
  std::optional<LayoutEntry> entry = OpenEntry(job_name);
  if (!entry) return false;
  // A reused id lets undo put an entry back under its old id; otherwise next_id_ only grows.
  entry->id = reuse_id != 0 ? reuse_id : next_id_++;
  PlaceEntry(*entry, given);

  // An index beyond the list appends.
  index = std::min(index, entries_.size());
  entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(index), std::move(*entry));
  // Only an image that arrives in an empty list sets the family; later images, even one inserted
  // at the front, leave it alone.
  if (entries_.size() == 1) TakeFamilyFrom(*entries_.front().job);
  RefreshLayoutName();
  NotifyChanged();
  Log(LayoutChannel(), "Layout add new image (%.20s)", job_name.c_str());
  return true;
}

void LayoutEditor::TakeFamilyFrom(const storage::StoredJob& job) {
  family_ = PrintModeFamily(job.print_mode);
  drop_size_mask_ = job.print_mode[48];
  if (hooks_.family_changed) hooks_.family_changed(family_);
  // A header with 0 or negative copies sets 1.
  if (hooks_.set_copies) hooks_.set_copies(job.header.copies > 0 ? job.header.copies : 1);
}

void LayoutEditor::RemoveLayoutImage(size_t index) {
  if (index >= entries_.size()) return;
  if (dragged_ == index) dragged_.reset();
  // The job is closed while the entry still owns it, before erase destroys the entry.
  storage::CloseJob(*entries_[index].job);
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
  // Clearing the family lets the next first image set it afresh.
  if (entries_.empty()) {
    family_ = 0;
    drop_size_mask_ = 0;
    if (hooks_.family_changed) hooks_.family_changed(0);
  }
  RefreshLayoutName();
  NotifyChanged();
}

// Names are joined with '+', so "A" and "B" give "A+B". With ten 10-character names, seven give 76
// characters and the eighth gives 87, which is above 78, so joining stops there and the text is
// cut to 63 characters.
void LayoutEditor::RefreshLayoutName() {
  std::string text = layout_name_;
  if (text.empty()) {
    for (const LayoutEntry& entry : entries_) {
      if (!text.empty()) text += '+';
      text += entry.name();
      if (text.size() > kAutoNameJoinLimit) break;
    }
    if (text.size() > kAutoNameLength) text.resize(kAutoNameLength);
  }
  name_parameter_ = text;
  if (hooks_.set_name_parameter) hooks_.set_name_parameter(text);
}

std::optional<size_t> LayoutEditor::IndexOf(uint32_t id) const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].id == id) return i;
  }
  return std::nullopt;
}

// This undoes what PlaceEntry did: repeats go back to pixels at the image's resolution, and a
// position is always given. When undo adds the entry back, it therefore keeps its place rather
// than the header's or a nested one.
ImagePlacement LayoutEditor::PlacementOf(const LayoutEntry& entry) const {
  const storage::JobHeader& h = entry.job->header;
  const EntryProperties& p = entry.properties;
  ImagePlacement placement;
  placement.tiled_width_px =
      p.repeat_width_mm != 0 ? MmToPixels(p.repeat_width_mm, h.resolution_x) : 0;
  placement.tiled_height_px =
      p.repeat_height_mm != 0 ? MmToPixels(p.repeat_height_mm, h.resolution_y) : 0;
  placement.step_x = p.step_x;
  placement.step_y = p.step_y;
  placement.position_px =
      Point{scale_.UnitsToPixels(p.x, h.resolution_x), scale_.UnitsToPixels(p.y, h.resolution_y)};
  return placement;
}

// The swap hands the replaced properties back to the caller. The repeat is not cut to the media
// here, so the swapped-in values are used as they are.
void LayoutEditor::SwapProperties(size_t index, EntryProperties& properties) {
  if (index >= entries_.size()) return;
  std::swap(entries_[index].properties, properties);
  Measure(entries_[index]);
  NotifyChanged();
}

void LayoutEditor::SwapLayoutName(std::string& name) {
  std::swap(layout_name_, name);
  RefreshLayoutName();
  NotifyChanged();
}

// Count is capped at the list's size; skip leaves out one index, so a rectangle can be compared
// against all the others.
std::vector<Rect> LayoutEditor::Spans(size_t count, std::optional<size_t> skip) const {
  std::vector<Rect> spans;
  count = std::min(count, entries_.size());
  spans.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    if (i != skip) spans.push_back(entries_[i].span());
  }
  return spans;
}

void LayoutEditor::NotifyChanged() {
  if (hooks_.changed) hooks_.changed();
}

// AddLayoutImage records nothing, so the undo step is recorded here with the new entry's id and
// placement. The second NotifyChanged lets the panel see the new undo step.
bool LayoutEditor::AddImage(const std::string& job_name) {
  if (!AddLayoutImage(entries_.size(), job_name, {})) return false;
  const LayoutEntry& added = entries_.back();
  history_.Record(
      std::make_unique<UndoAction_AddImage>(added.id, added.name(), PlacementOf(added)));
  NotifyChanged();
  return true;
}

void LayoutEditor::ClearLayout() {
  // An empty layout without a name has nothing to clear; recording it would only add an undo
  // step that does nothing.
  if (entries_.empty() && layout_name_.empty()) return;
  {
    // The records made while the group exists belong to it; it ends at the closing brace, before
    // the panel is told.
    UndoGroup group(history_);
    while (!entries_.empty()) {
      size_t last = entries_.size() - 1;
      // Removing from the back leaves the indices of the remaining entries unchanged.
      RecordAndRemove(last, entries_[last].properties);
    }
    history_.Record(std::make_unique<UndoAction_SetLayoutName>(layout_name_));
    layout_name_.clear();
    RefreshLayoutName();
  }
  NotifyChanged();
}

// The file is read first, so a missing or damaged layout changes nothing. The old name is recorded
// before the images are removed, and images that cannot be added are skipped while the rest still
// load.
bool LayoutEditor::LoadLayoutIntoEditor(const std::string& layout_name) {
  std::optional<LayoutJob> layout = ReadLayoutFile(layout_name);
  if (!layout) return false;
  bool all_added = true;
  {
    UndoGroup group(history_);
    history_.Record(std::make_unique<UndoAction_SetLayoutName>(layout_name_));
    layout_name_ = layout->title;
    RefreshLayoutName();
    while (!entries_.empty()) {
      size_t last = entries_.size() - 1;
      RecordAndRemove(last, entries_[last].properties);
    }
    for (const LayoutImage& image : layout->images) {
      // The stored pixel values become a given placement, so each image returns to the position
      // and repeats held in the file rather than being nested.
      ImagePlacement placement{image.tiled_width, image.tiled_height, image.step_x, image.step_y,
                               Point{image.x, image.y}};
      if (!AddLayoutImage(entries_.size(), image.name, placement)) {
        all_added = false;
        continue;
      }
      const LayoutEntry& added = entries_.back();
      history_.Record(
          std::make_unique<UndoAction_AddImage>(added.id, added.name(), PlacementOf(added)));
    }
  }
  // After the images: the first image added sets the copies from its own header, and the
  // layout's copies must win.
  if (hooks_.set_copies) hooks_.set_copies(layout->copies);
  NotifyChanged();
  return all_added;
}

void LayoutEditor::RenameLayout(const std::string& name) {
  // An unchanged name records no undo step.
  if (name == layout_name_) return;
  history_.Record(std::make_unique<UndoAction_SetLayoutName>(layout_name_));
  layout_name_ = name;
  RefreshLayoutName();
  NotifyChanged();
}

void LayoutEditor::ChangeEntry(size_t index, const EntryProperties& properties) {
  if (index >= entries_.size()) return;
  LayoutEntry& entry = entries_[index];
  EntryProperties wanted = properties;
  CutRepeatToMedia(wanted, scale_, entry.w);
  // The cut is made before the comparison. For example, with a repeat already at 1800 mm on 1800
  // mm media, asking for 2000 mm gives equal properties, and nothing is recorded.
  if (wanted == entry.properties) return;
  history_.Record(std::make_unique<UndoAction_ImageProperties>(entry.id, entry.properties));
  entry.properties = wanted;
  Measure(entry);
  NotifyChanged();
}

}  // namespace vellora::layout
