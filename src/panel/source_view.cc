/*
 * Draws and edits the main page's source image list: the current queue, shortened by a band for
 * the receiving queue's entries. Rows are copied out of a queue database under its lock into
 * SourceRow values. Each row carries its receiving progress, whether it fits the layout being
 * edited, and a cached thumbnail sized by the view mode. Selection and multi-select write directly
 * into the records and the main page's shared view modes, and PublishBusy reports multi-select or
 * a swiped-open entry to the array queues. Rescroll prunes the thumbnail cache and sets the scroll
 * extent before it redraws.
 */
#include "panel/source_view.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_set>

#include "core/array_queues.h"
#include "core/settings.h"
#include "framework/parameter.h"
#include "framework/parameter_registry.h"
#include "layout/layout_format.h"
#include "panel/vl_panel.h"
#include "queues/source_image.h"

namespace vellora {
namespace {

// Fixed-size fields need not end in a zero byte; strnlen keeps the copy within the field.
std::string FieldText(const char* field, size_t size) {
  return std::string(field, strnlen(field, size));
}

// The layout's mode letter of a print mode copy (lower case for the "As", "Bs" families).
char LetterOf(const uint8_t (&mode)[52]) {
  // The mode bytes are copied into the storage type that layout::PrintModeFamily takes.
  storage::PrintModeBytes bytes{};
  std::memcpy(bytes.data(), mode, bytes.size());
  return layout::PrintModeFamily(bytes);
}

// The live status line of a receiving entry; `failed` tells whether it ended in error.
std::string ReceivingStatus(queues::SourceQueue& sources, uint64_t link, bool* failed) {
  *failed = false;
  // A link with no status shows an empty status line and is not marked failed.
  const std::shared_ptr<queues::ReceptionStatus> status = sources.links().Find(link);
  if (!status) return "";
  switch (status->state()) {
    case storage::JobState::kComplete:
      return "<Ready>";
    case storage::JobState::kFailed:
      *failed = true;
      return status->message();
    default: {
      const int32_t height = status->height();
      // The product is widened to 64 bits before the multiply. For example, 300 of 1200 lines
      // gives 25 %, and a zero height shows 0 %.
      const int percent =
          height > 0 ? static_cast<int>(int64_t{status->lines_stored()} * 100 / height) : 0;
      char text[64];
      std::snprintf(text, sizeof text, "<Receiving job>: %d %%", std::clamp(percent, 0, 100));
      return text;
    }
  }
}

}  // namespace

std::unique_ptr<PanelView> MakeSourceView(VLpanel& panel) {
  return std::make_unique<SourceView>(panel);
}

SourceView::SourceView(VLpanel& panel) : panel_(panel) {}

SourceView::~SourceView() {
  // An overlay id below zero means none was added. The busy flag is cleared so the array queues no
  // longer see this view as busy.
  if (overlay_id_ >= 0) panel_.RemoveOverlay(overlay_id_);
  if (ArrayQueues* queues = panel_.array_queues()) queues->SetSourceViewBusy(false);
}

int SourceView::mode() const {
  // Clamped to 0..2 because the mode indexes the three row heights and thumbnail sides; a value of
  // 5 gives 2, and -1 gives 0.
  const double value = TheParameters().ParameterById(kIdSourceQViewMode).value();
  return std::clamp(static_cast<int>(value), 0, 2);
}

bool SourceView::multi_select() const {
  return panel_.main_page().view_modes().sources_multi_select;
}

gfx::Rect SourceView::view_rect() const { return panel_.touch_area(kAreaSourceList); }

int SourceView::Count(bool receiving) const {
  ArrayQueues* queues = panel_.array_queues();
  if (queues == nullptr) return 0;
  queues::SourceQueue& sources = queues->source_queue();
  queues::QueueDatabase& list = receiving ? sources.receiving() : sources.current();
  std::lock_guard lock(list);
  return list.count();
}

gfx::Rect SourceView::list_rect() const {
  gfx::Rect r = view_rect();
  const int count = receiving_count();
  // Each receiving entry takes kReceivingRow, plus one header and a further 6, and the height
  // never drops below zero.
  if (count > 0) r.height = std::max(0, r.height - (count * kReceivingRow + kReceivingHeader + 6));
  return r;
}

std::vector<SourceRow> SourceView::CopyRows(int first, int last, bool receiving,
                                            bool selected_only) {
  std::vector<SourceRow> rows;
  ArrayQueues* queues = panel_.array_queues();
  if (queues == nullptr) return rows;
  queues::SourceQueue& sources = queues->source_queue();
  const layout::LayoutEditor& editor = panel_.layout_editor();
  const bool layout = !editor.empty();
  // Receiving rows always use side 100; current rows follow the mode, with side 100, 50 or 20.
  const int side = receiving ? 100 : std::array{100, 50, 20}[static_cast<size_t>(mode())];
  queues::QueueDatabase& list = receiving ? sources.receiving() : sources.current();
  // The lock is held for the whole copy, thumbnail lookups included, so no record changes under
  // the loop.
  std::lock_guard lock(list);
  // The range is [first, last) clipped to the list: on a 4-entry list, first -3 and last 10 copy
  // entries 0 to 3.
  last = std::min(last, list.count());
  for (int i = std::max(first, 0); i < last; ++i) {
    const queues::QueueRecord* record = list.Get(i);
    if (selected_only && !queues::RecordSelected(*record)) continue;
    const queues::SourceImage image = queues::FromRecord(*record);
    SourceRow row;
    row.key = FieldText(image.key, sizeof image.key);
    row.name = queues::JobNameText(image);
    row.profile = queues::ProfileNameText(image);
    // The mode name starts after the print mode's first byte.
    row.mode_name = FieldText(reinterpret_cast<const char*>(image.print_mode + 1),
                              sizeof image.print_mode - 1);
    row.direction = queues::DirectionText(image.header.print_mode_byte1);
    row.time = image.time;
    row.size = listview::SizeOf(image.header.width, image.header.height,
                                image.header.resolution_x, image.header.resolution_y);
    row.copies = image.header.copies;
    row.letter = LetterOf(image.print_mode);
    row.selected = image.selected != 0;
    row.invalid = image.invalid != 0;
    if (receiving) {
      row.receiving = true;
      row.status = ReceivingStatus(sources, image.live_link, &row.failed);
    }
    // An image still arriving cannot be judged yet; with no layout anything fits.
    const bool still_receiving = receiving && row.status.rfind("<Receiving job>", 0) == 0;
    // A row is marked incompatible only when a layout exists and the image is not still arriving.
    // It must also differ from the layout in its family letter or its drop size mask.
    row.incompatible =
        layout && !still_receiving &&
        (row.letter != editor.print_mode_family() ||
         image.print_mode[queues::kPrintModeDropMaskByte] != editor.drop_size_mask());
    // Scaled once per entry; later frames find it in the cache.
    row.thumbnail = &thumbnails_.Get(row.key, side, image.thumbnail);
    rows.push_back(std::move(row));
  }
  return rows;
}

int SourceView::RowAt(int y) const {
  const gfx::Rect list = list_rect();
  const int row_height = kRowHeights[mode()];
  // Positions above the list's top give -1. With a row height of 50 and no scroll, a y 120 below
  // the list top is row 2.
  const int offset = y - list.y - scroll_.offset();
  return offset < 0 ? -1 : offset / row_height;
}

std::vector<SourceRow> SourceView::SelectedRows() {
  // Covers the whole current list and skips unselected records.
  return CopyRows(0, std::numeric_limits<int>::max(), false, true);
}

void SourceView::SetSelected(const std::string& key, bool selected) {
  ArrayQueues* queues = panel_.array_queues();
  if (queues == nullptr) return;
  queues::QueueDatabase& list = queues->source_queue().current();
  std::lock_guard lock(list);
  if (queues::QueueRecord* record = list.Find(key)) {
    // A key no longer in the list changes nothing, and no redraw follows here.
    record->bytes[queues::kSelectedOffset] = selected ? 1 : 0;
  }
}

void SourceView::SetMultiSelect(bool on) {
  // The flag lives in the main page's view modes, which the page refresh below reads for the
  // toolbar.
  panel_.main_page().view_modes().sources_multi_select = on;
  PublishBusy();
  // The toolbar follows the mode.
  panel_.main_page().PageRefresh(panel_, false);
}

void SourceView::PublishBusy() {
  if (ArrayQueues* queues = panel_.array_queues()) {
    // The view counts as busy while multi-select is on or an entry is swiped open.
    queues->SetSourceViewBusy(multi_select() || !open_key_.empty());
  }
}

void SourceView::Rescroll() {
  ArrayQueues* queues = panel_.array_queues();
  if (queues != nullptr) {
    // Thumbnails of entries that left both lists are dropped; the keys are gathered under the
    // locks and the cache is combed after, so that no reception waits on the comb.
    std::unordered_set<std::string> keys;
    // Keys from the receiving list are kept too, so an image still arriving keeps its thumbnail.
    for (queues::QueueDatabase* list :
         {&queues->source_queue().current(), &queues->source_queue().receiving()}) {
      std::lock_guard lock(*list);
      for (int i = 0; i < list->count(); ++i) keys.emplace(queues::RecordKey(*list->Get(i)));
    }
    thumbnails_.Retain([&keys](const std::string& key) { return keys.contains(key); });
  }
  // The extent is the list's entries at the mode's row height against the visible list height, so
  // receiving entries shorten the scroll window.
  scroll_.SetExtent(list_count() * kRowHeights[mode()], list_rect().height);
  Redraw();
}

}  // namespace vellora
