// The job view's drawing: the tab strip, the rows of the current list, their swipe buttons and
// marks, the reorder marks and the scroll bar.

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "core/settings.h"
#include "framework/parameter.h"
#include "framework/parameter_registry.h"
#include "framework/translations.h"
#include "panel/job_view_parts.h"
#include "panel/vl_panel.h"
#include "ui/dc.h"

namespace vellora {

using jobview::JobRow;
using jobview::RowKind;
using queues::JobList;
using queues::JobState;

namespace {

constexpr gfx::Colour kText{40, 44, 52};
constexpr gfx::Colour kDarkBlue{20, 40, 120};
constexpr gfx::Colour kLetterTint{214, 224, 244};
// Colours of a printed job's copies line: green when all copies were done, orange when fewer were
// done.
constexpr gfx::Colour kCopiesDone{0, 150, 60};
constexpr gfx::Colour kCopiesShort{230, 120, 0};
// Tab images in the order of the JobList values 0 to 3, since DrawTabs indexes this array by list
// number.
constexpr const char* kTabImages[] = {"OutQ_Q", "OutQ_P", "OutQ_A", "OutQ_T"};

// Thumbnail side in pixels: 100 in mode 0, 50 in mode 1, and 20 otherwise.
int ThumbnailSide(int mode) { return mode == 0 ? 100 : mode == 1 ? 50 : 20; }

// Printed rows show copies as done/total along with a duration. Queued rows get state icons and
// drag handles.
RowKind KindOf(JobList list) {
  switch (list) {
    case JobList::kQueued:
      return RowKind::kQueued;
    case JobList::kPrinted:
      return RowKind::kPrinted;
    default:
      return RowKind::kOther;
  }
}

// Only the three queued states have an icon; for any other state, no icon is drawn.
const char* StateIcon(JobState state) {
  switch (state) {
    case JobState::kPlay:
      return "Icon_play";
    case JobState::kPause:
      return "Icon_pause";
    case JobState::kSkip:
      return "Icon_skip";
    default:
      return nullptr;
  }
}

// Sizes are shown in metres when the repeat unit parameter is 1.
bool Meters() { return TheParameters().ParameterById(kIdRepeatUnit).value() == 1; }

}  // namespace

// An image that fails to load is skipped without drawing anything.
void JobView::DrawImage(TQFdc& dc, const char* name, int x, int y, uint8_t alpha) {
  const gfx::SharedSurface image = panel_.LoadImage(name);
  if (image != nullptr) dc.DrawImage(*image, x, y, alpha);
}

// Copies out everything it needs under the queue locks first and takes the drawing lock only
// afterwards, so no queue list is locked while drawing.
void JobView::DrawList() {
  const gfx::Rect frame = Frame();
  if (frame.empty() || !Shown()) return;
  const gfx::Rect list = ListRect();
  const int view_mode = mode();
  const jobview::Metrics m = jobview::MetricsOf(view_mode);
  const int side = ThumbnailSide(view_mode);
  int counts[4] = {};
  JobList current = JobList::kQueued;
  std::vector<JobRow> rows;
  if (queues::JobQueue* queue = jobs()) {
    current = queue->current_list();
    for (int i = 0; i < 4; ++i) {
      queues::QueueDatabase& tab = queue->list(static_cast<JobList>(i));
      // Each tab's count is read under that tab's own lock.
      std::lock_guard lock(tab);
      counts[i] = tab.count();
    }
    // Only what the visible rows need is copied; the list is free again before drawing.
    queues::QueueDatabase& shown = queue->current();
    std::lock_guard lock(shown);
    scroll_.SetExtent(shown.count() * m.row, list.height);
    // The rows that meet the list rectangle. For example, with row 106, offset -250 and height
    // 600, these are rows 2 to 8.
    const int first = std::max(0, -scroll_.offset() / m.row);
    const int last = std::min(shown.count() - 1, (list.height - scroll_.offset()) / m.row);
    for (int i = first; i <= last; ++i) {
      const queues::QueueRecord& record = *shown.Get(i);
      JobRow row = jobview::RowOf(record, i);
      // The record's thumbnail bytes are copied only when the cache has no surface of this side
      // for the key yet. DrawThumbnail later hands them to the cache.
      if (thumbs_.Get(row.key, side, nullptr).empty()) {
        const uint8_t* bytes = record.bytes + queues::kThumbnailOffset;
        row.thumbnail.assign(bytes, bytes + queues::kThumbnailSize);
      }
      rows.push_back(std::move(row));
    }
  }
  if (current != drawn_list_ || view_mode != drawn_mode_) {
    // The fields changed the list or the mode: an open entry's offset means nothing there.
    ForgetOpenEntry();
    drawn_list_ = current;
    drawn_mode_ = view_mode;
  }
  const RowKind kind = KindOf(current);
  const bool multi = MultiSelect();
  TQFpanel::DrawingLock lock(panel_);
  TQFdc& dc = panel_.dc();
  dc.RestoreBackground(frame);
  DrawTabs(dc, frame, counts, static_cast<int>(current));
  dc.Clip(list);
  for (const JobRow& row : rows) {
    // Rows are placed by their list index plus the scroll offset, and the clip hides the parts
    // outside the list.
    const int y = list.y + scroll_.offset() + row.index * m.row;
    int offset = 0;
    // An open entry keeps the offset it was left at, but the row under a live swipe follows the
    // finger instead.
    if (row.index == open_index_) offset = open_offset_;
    if (row.index == touched_ && grab_ == Grab::kEntry &&
        panel_.touch_state().gesture == GestureState::kSwiping) {
      offset = static_cast<int>(swipe_);
    }
    // The entry is 6 pixels shorter than its row, which leaves room for the separator drawn at row
    // - 5.
    const gfx::Rect entry{list.x + offset, y, list.width, m.row - 6};
    // The buttons are drawn before the entry, in the space its offset uncovered: to its left when
    // the offset is positive.
    if (offset != 0) {
      DrawButtons(dc, jobview::ListButtons(current, offset > 0, row.state), entry, offset,
                  m.button);
    }
    // Computed before drawing, but the veil is laid over the finished entry, so it also dims the
    // icon and the handle.
    const bool veiled = Incompatible(row);
    // Selection is tinted only in multi-select mode. An invalid record is tinted in any mode, on
    // top of the selection tint.
    if (multi && row.selected) dc.Fill(entry, listview::kSelectedColour, listview::kOverlayAlpha);
    if (row.invalid) dc.Fill(entry, listview::kInvalidColour, listview::kOverlayAlpha);
    DrawEntry(dc, row, entry.x, y, list.width, kind, 255);
    if (kind == RowKind::kQueued) {
      // In mode 2 the icon is centred in the short row; in the other modes it sits at the entry's
      // bottom.
      if (const char* icon = StateIcon(row.state)) {
        // Left of the drag handle, so that both show.
        const int icon_y = view_mode == 2 ? y + (entry.height - jobview::kStateIcon) / 2
                                          : y + entry.height - jobview::kStateIcon;
        DrawImage(dc, icon, entry.right() - 50, icon_y);
      }
      // The drag handle is hidden in multi-select mode.
      if (!multi) {
        const gfx::SharedSurface handle = panel_.LoadImage("Scrollbar_handle2");
        if (handle != nullptr) {
          dc.DrawImage(*handle, entry.right() - handle->width(),
                       y + (entry.height - handle->height()) / 2);
        }
      }
    }
    if (veiled) {
      // Mode 2 rows use their own veil alpha.
      dc.Fill(entry, listview::kVeilColour,
              view_mode == 2 ? listview::kListVeilAlpha : listview::kVeilAlpha);
    }
    // The separator is stretched to the list width, 3 pixels high, just below the entry.
    if (const gfx::SharedSurface line = panel_.LoadImage("separatore")) {
      dc.DrawImageScaled(*line, {list.x, y + m.row - 5, list.width, 3});
    }
  }
  if (grab_ == Grab::kHandle && panel_.touch_state().gesture == GestureState::kMoving) {
    // The origin and the target row are marked; the entry follows the finger, half seen.
    const gfx::SharedSurface origin = panel_.LoadImage("OverObjectCurrent");
    const gfx::SharedSurface target = panel_.LoadImage("OverObject");
    const auto row_rect = [&](int index) {
      return gfx::Rect{list.x, list.y + scroll_.offset() + index * m.row, list.width, m.row - 6};
    };
    // touched_ is the row the drag started from, and reorder_target_ is the row it would land on.
    // The target mark is left out while the two are the same.
    if (origin != nullptr) dc.DrawFace(*origin, row_rect(touched_));
    if (target != nullptr && reorder_target_ != touched_) {
      dc.DrawFace(*target, row_rect(reorder_target_));
    }
    // The moving entry is centred on reorder_y_ and drawn at alpha 128.
    DrawEntry(dc, moving_, list.x, reorder_y_ - (m.row - 6) / 2, list.width, kind, 128);
  }
  DrawScrollBar(dc, list);
  // The clip is reset before presenting, and the whole frame, tabs included, is presented in one
  // step.
  dc.Clip({});
  dc.Present(frame);
}

// Tabs are kTabPitch apart after kTabInset. Each tab other than current loads its image with a
// "#FF999999" suffix. Each count is right-aligned in a 54-pixel box that starts 50 pixels into the
// tab.
void JobView::DrawTabs(TQFdc& dc, const gfx::Rect& frame, const int counts[4], int current) {
  gfx::Painter& painter = dc.painter();
  painter.SetFont(panel_.narrow_bold_font());
  painter.SetTextColour(kText);
  for (int i = 0; i < 4; ++i) {
    const int x = frame.x + jobview::kTabInset + i * jobview::kTabPitch;
    std::string name = kTabImages[i];
    if (i != current) name += "#FF999999";
    DrawImage(dc, name.c_str(), x, frame.y);
    char count[16];
    std::snprintf(count, sizeof count, "%d", counts[i]);
    painter.DrawText({x + 50, frame.y, 54, jobview::kTabStrip}, count, gfx::HAlign::kRight,
                     gfx::VAlign::kMiddle, false);
  }
}

// width is the button pitch from MetricsOf, and each image is centred in its slot. For example,
// with width 80 and a positive offset, button 0 sits at entry.x - 80 and button 1 at entry.x -
// 160.
void JobView::DrawButtons(TQFdc& dc, const jobview::SwipeButtons& buttons, const gfx::Rect& entry,
                          int offset, int width) {
  const bool small = mode() == 1;
  for (int i = 0; i < buttons.count; ++i) {
    // Near button first: right beside the entry's edge, the far one beyond it.
    const int x = offset > 0 ? entry.x - (i + 1) * width : entry.right() + i * width;
    std::string name = buttons.images[i];
    if (small) name += "[40,50]";
    const gfx::SharedSurface image = panel_.LoadImage(name);
    if (image == nullptr) continue;
    dc.DrawImage(*image, x + (width - image->width()) / 2,
                 entry.y + (entry.height - image->height()) / 2);
  }
}

// When the row carries copied bytes the cache can build the surface from them. An empty vector
// passes null, and only a cached surface is drawn.
void JobView::DrawThumbnail(TQFdc& dc, const JobRow& row, int x, int y, int side, uint8_t alpha) {
  const uint8_t* bytes = row.thumbnail.empty() ? nullptr : row.thumbnail.data();
  const gfx::Surface& thumbnail = thumbs_.Get(row.key, side, bytes);
  if (!thumbnail.empty()) dc.DrawImage(thumbnail, x, y, alpha);
}

void JobView::DrawLetterBox(TQFdc& dc, const JobRow& row, const gfx::Rect& box, uint8_t alpha) {
  gfx::Painter& painter = dc.painter();
  // A tint rather than a frame: the texts beside the box start inside it.
  painter.FillRounded(box, 4, kLetterTint, static_cast<uint8_t>(alpha * 160 / 255));
  painter.SetFont(panel_.narrow_bold_font());
  painter.SetTextColour(kDarkBlue);
  painter.DrawText(box, jobview::ModeLetter(row), gfx::HAlign::kCenter, gfx::VAlign::kMiddle,
                   false, alpha);
}

void JobView::DrawEntry(TQFdc& dc, const JobRow& row, int x, int y, int width, RowKind kind,
                        uint8_t alpha) {
  // The active line always uses the mode 0 layout, whatever the list's mode is.
  const int view_mode = kind == RowKind::kActive ? 0 : mode();
  DrawThumbnail(dc, row, x, y, ThumbnailSide(view_mode), alpha);
  if (view_mode == 0) {
    DrawLetterBox(dc, row, {x + 110, y + 40, 38, 38}, alpha);
  } else if (view_mode == 1) {
    DrawLetterBox(dc, row, {x + 60, y + 16, 32, 32}, alpha);
  } else {
    DrawLetterBox(dc, row, {x + 30, y, 32, 20}, alpha);
  }
  DrawTexts(dc, row, x, y, width, kind, alpha);
}

void JobView::DrawTexts(TQFdc& dc, const JobRow& row, int x, int y, int width, RowKind kind,
                        uint8_t alpha) {
  gfx::Painter& painter = dc.painter();
  const auto measure = [&painter](std::string_view text) {
    return painter.MeasureText(text).width;
  };
  const auto line = [&](const gfx::Rect& rect, const std::string& text, bool ellipsis) {
    painter.DrawText(rect, text, gfx::HAlign::kLeft, gfx::VAlign::kMiddle, ellipsis, alpha);
  };
  const int view_mode = kind == RowKind::kActive ? 0 : mode();
  const bool printed = kind == RowKind::kPrinted;
  const std::string profile = Translate(row.profile.empty() ? "<Undefined profile>" : row.profile);
  // Direction values below 3 index the panel's names; any other value shows as empty.
  const std::string direction =
      row.direction < 3 ? panel_.direction_names()[row.direction] : std::string();
  std::string size = jobview::DateAndSize(row, printed, Meters());

  painter.SetFont(panel_.narrow_bold_font());
  painter.SetTextColour(kText);
  const int name_x = view_mode == 0 ? 110 : view_mode == 1 ? 60 : 60;
  // The name's width depends on the kind and the mode. For example, on a 600-pixel list a mode 0
  // row leaves 465 pixels for the name.
  const int name_width = kind == RowKind::kActive ? width - 110
                         : view_mode == 0         ? width - 135
                         : view_mode == 1         ? width - 70
                                                  : width - 120;
  const int name_height = view_mode == 2 ? 25 : view_mode == 1 ? 16 : 20;
  // Long names are shortened in the middle to fit name_width, measured in the current font.
  line({x + name_x, y, name_width, name_height},
       listview::ShortenMiddle(row.name, name_width, measure), false);
  // Mode 2 rows show only the name.
  if (view_mode == 2) return;

  painter.SetFont(panel_.small_font());
  // Mode 1 puts mode, direction and profile on one line, and the size with copies on the next.
  if (view_mode == 1) {
    line({x + 92, y + 16, width - 102, 16}, row.mode_name + " - " + direction + " - " + profile,
         true);
    if (row.copies != 0) size += " - " + jobview::CopiesText(row, printed);
    line({x + 92, y + 32, width - 102, 16}, size, true);
    return;
  }
  line({x + 110, y + 20, width - 120, 20}, profile, true);
  line({x + 142, y + 40, width - 152, 20}, row.mode_name + " - " + direction, true);
  // The active line appends the copy total to its size line. List rows give copies a line of their
  // own, coloured for printed jobs by whether all copies were done.
  if (kind == RowKind::kActive && row.copies != 0) size += " - " + jobview::CopiesText(row, false);
  line({x + 142, y + 60, width - 152, 20}, size, true);
  if (kind != RowKind::kActive && row.copies != 0) {
    if (printed) painter.SetTextColour(row.copies_done == row.copies ? kCopiesDone : kCopiesShort);
    line({x + 142, y + 80, width - 152, 20}, jobview::CopiesText(row, printed), true);
  }
}

void JobView::DrawScrollBar(TQFdc& dc, const gfx::Rect& list) {
  // Drawn only when the scroll reports a bar, at the list's right edge.
  if (!scroll_.HasBar()) return;
  const int x = list.right() - listview::kScrollBarWidth;
  if (const gfx::SharedSurface bar = panel_.LoadImage("ScrollBar_Background")) {
    dc.DrawImageScaled(*bar, {x, list.y, listview::kScrollBarWidth, list.height});
  }
  // thumb.top and thumb.length are pixels measured from the list's top.
  const listview::Scroll::Thumb thumb = scroll_.thumb();
  if (const gfx::SharedSurface colour = panel_.LoadImage("ScrollBar_Color")) {
    dc.DrawImageScaled(*colour,
                       {x, list.y + thumb.top, listview::kScrollBarWidth, thumb.length});
  }
}

}  // namespace vellora
