// Turning the working set into a stored layout and handing it to the job queue.

#include <algorithm>
#include <cstring>

#include "framework/log.h"
#include "layout/layout_editor.h"
#include "layout/layout_file.h"
#include "layout/layout_log.h"
#include "layout/thumbnail.h"
#include "platform/clock.h"

namespace vellora::layout {
namespace {

// Keeps a pixel value inside the range that ImageIsSound accepts for positions and steps, so a
// value computed here is not one the decoder refuses.
int32_t BoundCoordinate(int32_t value) {
  return std::clamp(value, -kMaxLayoutCoordinate, kMaxLayoutCoordinate);
}

}  // namespace

// The base index stops at the first mode of the editor's family, or at an empty slot or the end of
// the list, and the panel's selection counts from there. For example, with the family at slots 3
// to 5, selection 1 gives index 4. A selection that lands outside the family or on an empty slot
// gives nullopt, and so does an editor with no family yet.
std::optional<PrintModeBytes> LayoutEditor::ChosenPrintMode() const {
  std::vector<PrintModeBytes> modes;
  if (storage::TheArrayHooks().print_modes) modes = storage::TheArrayHooks().print_modes();
  size_t base = 0;
  while (base < modes.size() && modes[base][0] != 0 && PrintModeFamily(modes[base]) != family_) {
    ++base;
  }
  const int32_t selection = hooks_.print_mode_selection ? hooks_.print_mode_selection() : 0;
  // A negative selection counts as 0.
  const size_t index = base + static_cast<size_t>(std::max(selection, 0));
  if (family_ == 0 || index >= modes.size() || modes[index][0] == 0 ||
      PrintModeFamily(modes[index]) != family_) {
    return std::nullopt;
  }
  PrintModeBytes mode = modes[index];
  // Only this copy's direction byte changes; the list from the array hooks is left as it was.
  if (hooks_.print_direction) mode[queues::kPrintModeDirectionByte] = hooks_.print_direction();
  return mode;
}

// Positions in drawing units and repeats in millimetres become pixels at the print mode's
// resolution, not the image's own; width and height are copied from the job header unchanged.
LayoutImage LayoutEditor::ImageOf(const LayoutEntry& entry, const PrintModeBytes& mode) const {
  const storage::JobHeader& h = entry.job->header;
  const EntryProperties& p = entry.properties;
  const int res_x = ResolutionX(mode);
  const int res_y = ResolutionY(mode);
  LayoutImage image = MakeLayoutImage(entry.name());
  image.width = h.width;
  image.height = h.height;
  image.x = BoundCoordinate(scale_.UnitsToPixels(p.x, res_x));
  image.y = BoundCoordinate(scale_.UnitsToPixels(p.y, res_y));
  // Without a repeat of its own the image keeps the repeat the RIP asked for.
  const int32_t repeat_w = p.repeat_width_mm != 0 ? p.repeat_width_mm : h.repeat_width_mm;
  const int32_t repeat_h = p.repeat_height_mm != 0 ? p.repeat_height_mm : h.repeat_height_mm;
  // A repeat of 0 or below gives a tiled size of 0, which stands for no repeat.
  image.tiled_width = repeat_w > 0 ? BoundCoordinate(MmToPixels(repeat_w, res_x)) : 0;
  image.tiled_height = repeat_h > 0 ? BoundCoordinate(MmToPixels(repeat_h, res_y)) : 0;
  image.step_x = BoundCoordinate(p.step_x);
  image.step_y = BoundCoordinate(p.step_y);
  return image;
}

// The images and previews are gathered in list order. The extents are computed before the
// thumbnail is rendered, and the file is written only once every field is filled in. The profile
// comes from the first entry alone.
std::optional<LayoutJob> LayoutEditor::ComposeLayout() {
  if (entries_.empty()) {
    Log(LayoutChannel(), "ComposeLayout: no images");
    return std::nullopt;
  }
  std::optional<PrintModeBytes> mode = ChosenPrintMode();
  if (!mode) {
    Log(LayoutChannel(), "ComposeLayout: print mode not available");
    return std::nullopt;
  }
  LayoutJob job;
  job.name = storage::NextLayoutName();
  job.title = name_parameter_;
  const storage::JobHeader& first = entries_.front().job->header;
  // strnlen stops at the end of the field when the header text has no NUL.
  job.profile.assign(first.profile, strnlen(first.profile, sizeof first.profile));
  job.print_mode = *mode;
  // With no copies hook the value is 1; any value is then clamped to the copies range that
  // DecodeLayoutFile checks.
  job.copies = std::clamp(hooks_.copies ? hooks_.copies() : 1, kMinCopies, kMaxCopies);
  std::vector<PreviewBitmap> previews;
  for (const LayoutEntry& entry : entries_) {
    job.images.push_back(ImageOf(entry, *mode));
    previews.push_back(PreviewOf(*entry.job));
  }
  ComputeLayoutExtents(job);
  RenderLayoutThumbnail(job, previews);
  // Whole seconds of wall-clock time.
  job.file_time = platform::NowWall().seconds;
  if (!WriteLayoutFile(job)) {
    Log(LayoutChannel(), "ComposeLayout: cannot write layout %s", job.name.c_str());
    return std::nullopt;
  }
  return job;
}

// The layout file exists before the queue sees the job. If the add_job hook is unset or refuses
// the job, the file is deleted, so no file remains without a queue record.
bool LayoutEditor::HandToJobQueue(queues::JobState state) {
  std::optional<LayoutJob> job = ComposeLayout();
  if (!job) return false;
  if (!hooks_.add_job || !hooks_.add_job(*job, state)) {
    // Nothing refers to the file now; leave no orphan behind.
    Log(LayoutChannel(), "Layout %s not taken by the job queue", job->name.c_str());
    storage::DeleteLayoutFile(job->name);
    return false;
  }
  return true;
}

bool LayoutEditor::QueueLayout(bool play) {
  if (!HandToJobQueue(play ? queues::JobState::kPlay : queues::JobState::kPause)) {
    return false;
  }
  Log(LayoutChannel(), "Add new layout to OutQ (%s)", play ? "Play" : "Pause");
  return true;
}

bool LayoutEditor::ArchiveLayout() { return HandToJobQueue(queues::JobState::kNone); }

}  // namespace vellora::layout
