// Drawing of the source view: the entries of the current list in the three view modes, the
// buttons of a swiped entry, the scroll bar, the receiving section and the picture of a drag.

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "core/array_queues.h"
#include "core/settings.h"
#include "framework/parameter.h"
#include "framework/parameter_registry.h"
#include "framework/translations.h"
#include "gfx/painter.h"
#include "panel/source_view.h"
#include "panel/vl_panel.h"
#include "ui/dc.h"

namespace vellora {
namespace {

constexpr gfx::Colour kText{40, 40, 48};
constexpr gfx::Colour kDarkBlue{0, 0, 139};
constexpr gfx::Colour kModeBox{225, 228, 235};
// The band behind the receiving header; DrawReceiving fills it at alpha 64, so it only tints the
// background.
constexpr gfx::Colour kReceivingBand{0, 255, 0};
constexpr int kNameMargin = 120;  // the name is shortened to the view width less this
constexpr int kStackStep = 10;    // selected entries of a drag picture lie this far apart
// Caps the depth of a drag picture: twelve dragged entries still give eight layers, offset 0 to 70
// pixels.
constexpr int kStackLayers = 8;   // more selected entries than this do not deepen the picture

// The mode's text in its box: the first character, or two for the "As", "Bs" families.
std::string ModeText(const std::string& name) {
  // "Asx" gives "As" and "Bsy" gives "Bs", but "Ax" gives "A" and "Cs" gives "C"; an empty name
  // gives an empty text, since substr(0, 1) of an empty string is empty.
  if (name.size() >= 2 && (name[0] == 'A' || name[0] == 'B') && name[1] == 's') {
    return name.substr(0, 2);
  }
  return name.substr(0, 1);
}

std::string SizeLine(const SourceRow& row) {
  // The size is formatted in meters when the repeat-unit parameter is nonzero; the copies part
  // appears only for a nonzero count.
  const bool meters = TheParameters().ParameterById(kIdRepeatUnit).value() != 0;
  std::string line = listview::FormatDate(row.time) + " - " + listview::FormatSize(row.size, meters);
  if (row.copies != 0) line += " - <Copies>: " + std::to_string(row.copies);
  return line;
}

void Text(gfx::Painter& p, const gfx::FontRef& font, const gfx::Rect& r, const std::string& text,
          gfx::HAlign h = gfx::HAlign::kLeft) {
  p.SetFont(font);
  p.DrawText(r, Translate(text), h, gfx::VAlign::kMiddle, false);
}

// The job name, translated, then shortened in its middle to the view's width less 120.
void Name(gfx::Painter& p, const gfx::FontRef& font, const gfx::Rect& r, const SourceRow& row,
          int width) {
  // The font must be set before shortening, because the measuring lambda uses the painter's
  // current font; a view 800 wide allows the name 680 pixels.
  p.SetFont(font);
  const std::string shown = listview::ShortenMiddle(
      Translate(row.name), width - kNameMargin,
      [&p](std::string_view t) { return p.MeasureText(t).width; });
  p.DrawText(r, shown, gfx::HAlign::kLeft, gfx::VAlign::kMiddle, false);
}

void ModeBox(gfx::Painter& p, const gfx::FontRef& font, const gfx::Rect& r, const SourceRow& row,
             gfx::Colour colour) {
  // The text colour goes back to kText afterwards, so the texts drawn after a dark-blue mode box
  // are not coloured.
  p.Fill(r, kModeBox);
  p.SetTextColour(colour);
  Text(p, font, r, ModeText(row.mode_name), gfx::HAlign::kCenter);
  p.SetTextColour(kText);
}

}  // namespace

void SourceView::DrawRow(gfx::Painter& p, const SourceRow& row, int x, int y, int width,
                         int mode) {
  // The box stops 6 pixels short of the row height, leaving the strip where the separator is drawn
  // at y + height - 4; mode 1 gives 56 - 6 = 50.
  const int box_height = (row.receiving ? kReceivingRow : kRowHeights[mode]) - 6;
  const gfx::Rect box{x, y, width, box_height};
  // The tints go under the content and the veil over it; the selection tint shows only in
  // multi-select, and never on a receiving row.
  if (row.selected && multi_select() && !row.receiving) {
    p.Fill(box, listview::kSelectedColour, listview::kOverlayAlpha);
  }
  if (row.invalid) p.Fill(box, listview::kInvalidColour, listview::kOverlayAlpha);
  DrawContent(p, row, x, y, width, mode);
  if (row.incompatible) {
    // List mode (2) uses its own veil alpha; the other modes share kVeilAlpha.
    p.Fill(box, listview::kVeilColour, mode == 2 ? listview::kListVeilAlpha : listview::kVeilAlpha);
  }
}

void SourceView::DrawContent(gfx::Painter& p, const SourceRow& row, int x, int y, int width,
                             int mode) {
  const int box_height = (row.receiving ? kReceivingRow : kRowHeights[mode]) - 6;
  p.SetTextColour(kText);
  const gfx::FontRef& small = panel_.small_font();
  const gfx::FontRef& bold = panel_.narrow_bold_font();
  // The thumbnail is drawn unscaled at the row's top-left; a missing or empty surface leaves that
  // column blank.
  const bool has_thumbnail = row.thumbnail != nullptr && !row.thumbnail->empty();
  if (has_thumbnail) p.DrawImage(*row.thumbnail, x, y);
  // The mode boxes first: the texts beside them start two pixels inside their right edge.
  if (row.receiving || mode == 0) {
    ModeBox(p, bold, {x + 110, y + 40, 38, 38}, row, kText);
    Name(p, bold, {x + 110, y, width - 120, 20}, row, width);
    Text(p, small, {x + 110, y + 20, width - 120, 20}, row.profile);
    Text(p, small, {x + 146, y + 40, width - 156, 20}, row.mode_name + " - " + row.direction);
    Text(p, small, {x + 146, y + 60, width - 110, 20}, SizeLine(row));
    if (row.receiving) {
      if (row.failed) p.SetTextColour({200, 0, 0});
      // A failed row's status loses 80 pixels on the right, leaving the column where the abort
      // image is drawn and where TapReceiving accepts taps.
      Text(p, small, {x + 146, y + 80, width - 156 - (row.failed ? 80 : 0), 20}, row.status);
      p.SetTextColour(kText);
    }
    if (row.failed) {
      const gfx::SharedSurface abort = panel_.LoadImage("Menu_abort");
      if (abort) {
        // The abort image is centred in the rightmost 80 pixels and vertically in the box.
        p.DrawImage(*abort, x + width - 80 + (80 - abort->width()) / 2,
                    y + (box_height - abort->height()) / 2);
      }
    }
  } else if (mode == 1) {
    // Mode 1 has a 32-pixel box at x + 60 and puts profile, mode and direction on one 16-pixel
    // line to the right of it.
    ModeBox(p, bold, {x + 60, y + 16, 32, 32}, row, kDarkBlue);
    Name(p, bold, {x + 60, y, width - 70, 16}, row, width);
    Text(p, small, {x + 92, y + 16, width - 102, 16},
         row.profile + " - " + row.mode_name + " - " + row.direction);
    Text(p, small, {x + 92, y + 32, width - 102, 16}, SizeLine(row));
  } else {
    // List mode shows only the name, in the small font, without a mode box.
    Name(p, small, {x + 30, y, width - 40, 20}, row, width);
  }
}

void SourceView::DrawButtons(gfx::Painter& p, int x, int y, int mode) {
  const auto [near, far] = ButtonCodes();
  const int b = kButtonWidths[mode];
  const int height = kRowHeights[mode] - 6;
  // The near button covers [x - b, x) and the far one the next b pixels to its left. A fully open
  // mode-0 entry (x = list.x + 160, b = 80) puts near at list.x + 80 and far at list.x.
  int left = x - b;
  for (int code : {near, far}) {
    std::string name = ButtonImage(code);
    if (mode == 1) name += "[40,50]";
    if (const gfx::SharedSurface image = panel_.LoadImage(name)) {
      // Each image is centred in its button cell; an image that fails to load leaves its cell
      // empty.
      p.DrawImage(*image, left + (b - image->width()) / 2, y + (height - image->height()) / 2);
    }
    left -= b;
  }
}

void SourceView::DrawScrollBar(gfx::Painter& p, const gfx::Rect& list) {
  if (!scroll_.HasBar()) return;
  const gfx::Rect bar{list.right() - listview::kScrollBarWidth, list.y, listview::kScrollBarWidth,
                      list.height};
  if (const gfx::SharedSurface background = panel_.LoadImage("ScrollBar_Background")) {
    p.DrawImageScaled(*background, bar);
  }
  const listview::Scroll::Thumb thumb = scroll_.thumb();
  if (const gfx::SharedSurface colour = panel_.LoadImage("ScrollBar_Color")) {
    // The thumb is at least one pixel long, so the scaled image never gets a zero height.
    p.DrawImageScaled(*colour, {bar.x, bar.y + thumb.top, bar.width, std::max(thumb.length, 1)});
  }
}

void SourceView::DrawSeparator(gfx::Painter& p, int x, int y, int width) {
  if (const gfx::SharedSurface separator = panel_.LoadImage("separatore")) {
    // The separator is stretched to the row's width but keeps its own height.
    p.DrawImageScaled(*separator, {x, y, width, separator->height()});
  }
}

void SourceView::DrawReceiving(gfx::Painter& p, const std::vector<SourceRow>& rows,
                               const gfx::Rect& area) {
  if (rows.empty()) return;
  // The section is a 20-pixel header, then rows 106 apart starting 6 below it. With area.y = 500
  // the rows start at 526 and 632; TapReceiving repeats this arithmetic to find the tapped row.
  p.Fill({area.x, area.y, area.width, kReceivingHeader}, kReceivingBand, 64);
  p.SetTextColour(kText);
  Text(p, panel_.narrow_bold_font(), {area.x, area.y, area.width, kReceivingHeader},
       "  <Receiving queue>");
  int y = area.y + kReceivingHeader + 6;
  for (const SourceRow& row : rows) {
    DrawRow(p, row, area.x, y, area.width, 0);
    DrawSeparator(p, area.x, y + kReceivingRow - 4, area.width);
    y += kReceivingRow;
  }
}

void SourceView::Redraw() {
  // Nothing is drawn unless the main page is both the chosen page and the one shown.
  if (panel_.page() != VLpanel::Page::kMain || panel_.current_page() != &panel_.main_page()) {
    return;
  }
  const gfx::Rect view = view_rect();
  if (view.empty()) return;
  const gfx::Rect list = list_rect();
  const int m = mode();
  const int row_height = kRowHeights[m];
  // The extent is frozen while the finger scrolls or holds the bar, so the list can't change size
  // under it.
  if (phase_ != Phase::kScrolling && phase_ != Phase::kBar) {
    scroll_.SetExtent(list_count() * row_height, list.height);
  }
  // The offset is zero or negative. An offset of -250 with 106-pixel rows gives first = 2, and a
  // 400-pixel list gives last = 2 + 3 + 2 = 7; the two extra rows cover rows cut off at the top
  // and the bottom.
  const int first = std::max(0, -scroll_.offset() / row_height);
  const int last = first + list.height / row_height + 2;
  // Copied under the lists' locks; drawn after unlocking them.
  const std::vector<SourceRow> rows = CopyRows(first, last, false);
  const std::vector<SourceRow> receiving = CopyRows(0, receiving_count(), true);

  TQFpanel::DrawingLock lock(panel_);
  TQFdc& dc = panel_.dc();
  gfx::Painter& p = dc.painter();
  dc.RestoreBackground(view);
  dc.Clip(list);
  for (size_t i = 0; i < rows.size(); ++i) {
    const SourceRow& row = rows[i];
    const int y = list.y + scroll_.offset() + (first + static_cast<int>(i)) * row_height;
    // Only the swiped entry is shifted right by the swipe offset, with its buttons in the gap; its
    // separator stays unshifted across the full width.
    const int shift = row.key == swipe_key_ ? swipe_offset_ : 0;
    if (shift > 0) DrawButtons(p, list.x + shift, y, m);
    DrawRow(p, row, list.x + shift, y, list.width, m);
    DrawSeparator(p, list.x, y + row_height - 4, list.width);
  }
  DrawScrollBar(p, list);
  // The receiving section lies below the list but inside the view, so the clip widens to the view;
  // Clip({}) then drops clipping before presenting.
  dc.Clip(view);
  DrawReceiving(p, receiving, {view.x, list.bottom(), view.width, view.bottom() - list.bottom()});
  dc.Clip({});
  dc.Present(view);
}

gfx::Surface SourceView::DragPicture(const std::vector<SourceRow>& rows) {
  const gfx::Rect view = view_rect();
  const int m = mode();
  const int layers = std::min(static_cast<int>(rows.size()), kStackLayers);
  const int box = kRowHeights[m] - 6;
  // Three dragged rows in mode 0 give depth 20 and a picture view.width + 20 wide by 100 + 20
  // high.
  const int depth = (layers - 1) * kStackStep;
  gfx::Surface picture(view.width + depth, box + depth);
  gfx::Painter p(picture);
  // The first selected entry lies on top, at the picture's top-left.
  for (int i = layers - 1; i >= 0; --i) {
    const int at = i * kStackStep;
    p.Fill({at, at, view.width, box}, {255, 255, 255});
    SourceRow row = rows[static_cast<size_t>(i)];
    row.selected = false;
    DrawRow(p, row, at, at, view.width, m);
  }
  picture.MarkDirty();
  return picture;
}

}  // namespace vellora
