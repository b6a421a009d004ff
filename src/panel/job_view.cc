/*
 * Supplies the job view's data side. The jobview helpers pick row metrics per view mode and the
 * swipe buttons of each list and of the active line. They also decode one queue record into a
 * JobRow along with its display texts. JobView's methods here reach the job queue through the
 * panel, derive the list rectangle from the touch areas and map a y coordinate to an entry index
 * through the scroll offset. Rescroll recounts the current list, finds the open (swiped) entry
 * again by its key, drops stale thumbnails and redraws. Each queue list stays locked only while it
 * is read.
 */
#include "panel/job_view.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/array_queues.h"
#include "core/settings.h"
#include "framework/parameter.h"
#include "framework/parameter_registry.h"
#include "framework/translations.h"
#include "layout/layout_format.h"
#include "panel/job_view_parts.h"
#include "panel/main_page_commands.h"
#include "panel/vl_panel.h"
#include "queues/job_entry.h"

namespace vellora {

using queues::JobList;
using queues::JobState;

namespace jobview {

// Row height and swipe button width per view mode: mode 1 gives {56, 40}, mode 2 gives {31, 20},
// and mode 0 or any other value gives {106, 80}.
Metrics MetricsOf(int mode) {
  switch (mode) {
    case 1:
      return {56, 40};
    case 2:
      return {31, 20};
    default:
      return {106, 80};
  }
}

// left_side is true when the entry slid right and the buttons appear at its left. Those buttons
// archive, trash or delete the job. The right-hand buttons start or pause it.
SwipeButtons ListButtons(JobList list, bool left_side, JobState state) {
  if (left_side) {
    switch (list) {
      case JobList::kArchived:
        return {1, {queues::kJobTrash}, {"Menu_trashcan"}};
      case JobList::kTrash:
        return {1, {queues::kJobDelete}, {"Menu_delete"}};
      default:
        return {2, {queues::kJobArchive, queues::kJobTrash}, {"Menu_archive", "Menu_trashcan"}};
    }
  }
  switch (list) {
    case JobList::kQueued:
      // A queued job is offered the two states it is not in. For example, a playing job gets pause
      // (kJobSetPlay + 1) and skip (+ 2).
      switch (state) {
        case JobState::kPlay:
          return {2, {queues::kJobSetPlay + 1, queues::kJobSetPlay + 2}, {"Menu_pause", "Menu_skip"}};
        case JobState::kPause:
          return {2, {queues::kJobSetPlay, queues::kJobSetPlay + 2}, {"Menu_play", "Menu_skip"}};
        case JobState::kSkip:
          return {2, {queues::kJobSetPlay, queues::kJobSetPlay + 1}, {"Menu_play", "Menu_pause"}};
        default:
          // A queued job in any other state gets an empty set of buttons.
          return {};
      }
    case JobList::kTrash:
      // A trashed job is requeued, and a job in any other list is copied, to play or to pause.
      return {2, {queues::kJobRequeuePlay, queues::kJobRequeuePlay + 1}, {"Menu_play", "Menu_pause"}};
    default:
      return {2, {queues::kJobCopyPlay, queues::kJobCopyPlay + 1}, {"Menu_play", "Menu_pause"}};
  }
}

// The active line has one button per side. While the engine runs these abort or stop the job;
// otherwise they delete or start it.
SwipeButtons ActiveButtons(bool engine_running, bool left_side) {
  if (engine_running) {
    return left_side ? SwipeButtons{1, {queues::kJobAbortActive}, {"Menu_abort"}}
                     : SwipeButtons{1, {queues::kJobStopActive}, {"Menu_stop"}};
  }
  return left_side ? SwipeButtons{1, {queues::kJobDelete}, {"Menu_delete"}}
                   : SwipeButtons{1, {queues::kJobStartActive}, {"Menu_play"}};
}

namespace {

// A NUL-terminated text field of a record; a field without its NUL ends at its size.
std::string TextAt(const queues::QueueRecord& record, size_t offset, size_t size) {
  const char* text = reinterpret_cast<const char*>(record.bytes + offset);
  return std::string(text, strnlen(text, size));
}

}  // namespace

// Decodes a record at its fixed offsets. index is the row's position in the list, kept so that the
// row can be placed after the list is unlocked.
JobRow RowOf(const queues::QueueRecord& record, int index) {
  using queues::GetField;
  using queues::JobEntry;
  JobRow row;
  row.index = index;
  row.key = std::string(queues::RecordKey(record));
  row.name = TextAt(record, offsetof(JobEntry, layout_name), 128);
  row.profile = TextAt(record, offsetof(JobEntry, profile), 128);
  // In the print mode block, the first byte is the mode letter and a name text follows up to the
  // direction byte. The drop mask is the byte after the direction.
  const size_t mode = queues::kPrintModeOffset;
  row.letter = static_cast<char>(record.bytes[mode]);
  storage::PrintModeBytes mode_bytes;
  // The whole block is copied to compute the family, which Incompatible compares with the layout
  // editor's family.
  std::memcpy(mode_bytes.data(), record.bytes + mode, mode_bytes.size());
  row.family = layout::PrintModeFamily(mode_bytes);
  row.mode_name = TextAt(record, mode + 1, queues::kPrintModeDirectionByte - 1);
  row.direction = record.bytes[mode + queues::kPrintModeDirectionByte];
  row.drop_mask = record.bytes[mode + queues::kPrintModeDirectionByte + 1];
  row.state = static_cast<JobState>(record.bytes[queues::kStateOffset]);
  row.time = GetField<int32_t>(record, offsetof(JobEntry, time));
  row.end_time = GetField<int32_t>(record, offsetof(JobEntry, end_time));
  row.copies = GetField<int16_t>(record, offsetof(JobEntry, copies));
  row.copies_done = GetField<int16_t>(record, offsetof(JobEntry, copies_done));
  row.width_mm = GetField<float>(record, offsetof(JobEntry, width_mm));
  row.length_mm = GetField<float>(record, offsetof(JobEntry, length_mm));
  row.invalid = queues::RecordInvalid(record);
  row.selected = queues::RecordSelected(record);
  return row;
}

// Prefers the first character of the mode name. It falls back to the letter byte, and to empty
// text when that byte is 0.
std::string ModeLetter(const JobRow& row) {
  if (!row.mode_name.empty()) return row.mode_name.substr(0, 1);
  return row.letter != 0 ? std::string(1, row.letter) : std::string();
}

std::string DateAndSize(const JobRow& row, bool printed, bool meters) {
  std::string text = listview::FormatDate(row.time);
  // A print that never started has no start: no duration of half a century.
  if (printed && row.end_time != 0 && row.time != 0) {
    // Widened to 64 bits before subtracting, so that the difference of two int32 times cannot
    // overflow.
    text += " (" + listview::FormatDuration(int64_t{row.end_time} - row.time) + ")";
  }
  text += " - " + listview::FormatSize({row.width_mm, row.length_mm}, meters);
  return Translate(text);
}

// A printed row shows done/total, such as "<Copies>: 2/3"; other rows show only the total. The
// "<Copies>" marker is passed through Translate.
std::string CopiesText(const JobRow& row, bool printed) {
  char text[64];
  if (printed) {
    std::snprintf(text, sizeof text, "<Copies>: %d/%d", row.copies_done, row.copies);
  } else {
    std::snprintf(text, sizeof text, "<Copies>: %d", row.copies);
  }
  return Translate(text);
}

}  // namespace jobview

std::unique_ptr<PanelView> MakeJobView(VLpanel& panel) { return std::make_unique<JobView>(panel); }

// Null while the panel has no array queues; the callers here check for that.
queues::JobQueue* JobView::jobs() {
  ArrayQueues* queues = panel_.array_queues();
  return queues != nullptr ? &queues->job_queue() : nullptr;
}

// Clamped to 0..2 so that any parameter value selects one of the three layouts.
int JobView::mode() const {
  const double value = TheParameters().ParameterById(kIdOutQViewMode).value();
  return std::clamp(static_cast<int>(value), 0, 2);
}

gfx::Rect JobView::Frame() const { return panel_.touch_area(kAreaJobList); }

// The list starts kListGap below the frame's top, leaving the tab strip above it, and its height
// never goes below 0.
gfx::Rect JobView::ListRect() const {
  const gfx::Rect frame = Frame();
  return {frame.x, frame.y + jobview::kListGap, frame.width,
          std::max(frame.height - jobview::kListGap, 0)};
}

gfx::Rect JobView::ActiveRect() const { return panel_.touch_area(kAreaActiveLine); }

// The view draws only while the main page is the current page.
bool JobView::Shown() const { return panel_.current_page() == &panel_.main_page(); }

bool JobView::MultiSelect() { return panel_.main_page().view_modes().jobs_multi_select; }

// The page refresh redraws the list with or without the selection marks.
void JobView::SetMultiSelect(bool on) {
  panel_.main_page().view_modes().jobs_multi_select = on;
  RefreshPage();
}

void JobView::RefreshPage() {
  if (Shown()) panel_.main_page().PageRefresh(panel_, false);
}

// A job counts as incompatible when its print mode family or drop size mask differs from the
// edited layout's. With an empty layout, no job is incompatible.
bool JobView::Incompatible(const jobview::JobRow& row) {
  const layout::LayoutEditor& editor = panel_.layout_editor();
  if (editor.empty()) return false;
  return row.family != editor.print_mode_family() || row.drop_mask != editor.drop_size_mask();
}

// Maps y into list coordinates, shifted by the scroll offset, and divides by the row height. For
// example, with list.y 100, offset -212 and row 106, y 150 gives (150 - 100 + 212) / 106 = 2.
// Returns -1 above the list or past the last entry.
int JobView::EntryAt(int y, int count) const {
  const gfx::Rect list = ListRect();
  const int row = jobview::MetricsOf(mode()).row;
  const int offset = y - list.y - scroll_.offset();
  if (y < list.y || offset < 0) return -1;
  const int index = offset / row;
  return index < count ? index : -1;
}

// The current list is locked only while it is counted.
int JobView::CurrentCount() {
  queues::JobQueue* queue = jobs();
  if (queue == nullptr) return 0;
  queues::QueueDatabase& list = queue->current();
  std::lock_guard lock(list);
  return list.count();
}

void JobView::Redraw() {
  DrawList();
  DrawActive();
}

void JobView::Rescroll() {
  const int count = CurrentCount();
  // The scroll extent is the number of rows times the row height, against the list's visible
  // height.
  scroll_.SetExtent(count * jobview::MetricsOf(mode()).row, ListRect().height);
  // Thumbnails of entries that left every shown list are dropped.
  if (queues::JobQueue* queue = jobs()) {
    // The current list's keys are collected first, then the active list's keys. Only the first
    // count keys belong to the shown list.
    std::vector<std::string> keys;
    for (queues::QueueDatabase* list : {&queue->current(), &queue->active()}) {
      std::lock_guard lock(*list);
      for (int i = 0; i < list->count(); ++i) keys.emplace_back(queues::RecordKey(*list->Get(i)));
    }
    // An open entry moved by a change of its list is found again; gone, it is closed.
    if (open_index_ >= 0) {
      // count was taken under an earlier lock, so it is capped at the number of keys actually
      // collected.
      const auto shown_end = keys.begin() + std::min<ptrdiff_t>(count, std::ssize(keys));
      // The open entry stays put while the key at its index is still its own. Otherwise it moves
      // to where its key now sits in the shown list.
      const bool in_place = open_index_ < shown_end - keys.begin() &&
                            keys[static_cast<size_t>(open_index_)] == open_key_;
      const auto it = std::find(keys.begin(), shown_end, open_key_);
      if (it == shown_end) {
        open_index_ = -1;
        open_offset_ = 0;
      } else if (!in_place) {
        open_index_ = static_cast<int>(it - keys.begin());
      }
    }
    // Thumbnails are kept for the keys of either list, so the active job keeps its thumbnail as
    // well.
    thumbs_.Retain([&keys](const std::string& key) {
      return std::find(keys.begin(), keys.end(), key) != keys.end();
    });
  }
  Redraw();
}

// Actions go through the main page, and active_line tells it whether the code is meant for the
// active line or the list.
bool JobView::RunAction(int code, bool active_line) {
  return panel_.main_page().RunJobAction(panel_, code, active_line);
}

}  // namespace vellora
