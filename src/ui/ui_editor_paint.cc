// The layout editor's drawing: the marks of the display options over the page's widgets and the
// tool with its list, both in the editor's overlay.
#include <string>

#include "framework/translations.h"
#include "gfx/painter.h"
#include "ui/page.h"
#include "ui/panel.h"
#include "ui/ui_editor.h"
#include "ui/widget.h"

namespace vellora {
namespace {

constexpr gfx::Colour kBorder{255, 0, 255};
constexpr gfx::Colour kSelection{0, 220, 255};
constexpr gfx::Colour kHiddenMark{160, 160, 160};
constexpr gfx::Colour kKeyMissing{255, 40, 40};
constexpr gfx::Colour kNoKey{255, 160, 0};
constexpr gfx::Colour kToolGround{36, 40, 48};
constexpr gfx::Colour kToolTitle{70, 90, 120};
constexpr gfx::Colour kRowOn{50, 100, 60};
constexpr gfx::Colour kText{230, 230, 230};
constexpr gfx::Colour kFailed{255, 90, 90};
// Less than kFirstRowY, so the first row starts below the title band.
constexpr int kTitleHeight = 18;

// Draws four strips `width` thick inside `r`; the corners are filled twice, which only matters for
// the translucent colours this file never uses here.
void Frame(gfx::Painter& painter, const gfx::Rect& r, int width, gfx::Colour colour) {
  painter.Fill({r.x, r.y, r.width, width}, colour);
  painter.Fill({r.x, r.bottom() - width, r.width, width}, colour);
  painter.Fill({r.x, r.y, width, r.height}, colour);
  painter.Fill({r.right() - width, r.y, width, r.height}, colour);
}

// A small label on a dark backing at a corner of `r` (left or right).
void Tag(gfx::Painter& painter, const gfx::Rect& r, const std::string& text, bool right,
         gfx::Colour colour) {
  const gfx::Size size = painter.MeasureText(text);
  // A right-hand box ends at r.right(); the box is 4 pixels wider than the text, which is centred
  // in it.
  const gfx::Rect box{right ? r.right() - size.width - 4 : r.x, r.y, size.width + 4, size.height};
  painter.Fill(box, {0, 0, 0}, 190);
  painter.SetTextColour(colour);
  painter.DrawText(box, text, gfx::HAlign::kCenter, gfx::VAlign::kMiddle, false);
}

// The translation-key text a widget was made from; "" when none.
std::string SourceText(const TQFpage* page, int id) {
  if (page == nullptr) return "";
  // The first descriptor with this id gives the text.
  for (const WidgetDescriptor& d : page->descriptors()) {
    if (d.id == id) return d.text;
  }
  return "";
}

}  // namespace

void UIeditor::Paint() {
  // Nothing is drawn while closed or before the overlay exists, which also covers the PageShown
  // that follows Close.
  if (!active_ || overlay_ == 0) return;
  {
    gfx::Painter painter(picture_);
    // The whole picture is cleared each time, so marks of a deselected widget or of options just
    // turned off vanish.
    painter.Clear(picture_.bounds());
    painter.SetFont(font_);
    PaintMarks(painter);
    PaintTool(painter);
  }
  // The picture is marked dirty before the panel takes it, so that its changes reach the overlay.
  picture_.MarkDirty();
  panel_.UpdateOverlay(overlay_, picture_, picture_.bounds());
}

void UIeditor::PaintMarks(gfx::Painter& painter) {
  const TQFpage* page = panel_.current_page();
  for (const TQFwidget* w : panel_.widget_list()) {
    // While every widget is shown, hidden ones pass this test too.
    if (!w->visible()) continue;
    const gfx::Rect& r = w->rect();
    if (!w->visible_set()) Frame(painter, r, 1, kHiddenMark);  // shown for the editor only
    if (options_[kShowBorders]) Frame(painter, r, 1, kBorder);
    if (options_[kCheckTranslation]) {
      const std::string text = SourceText(page, w->id());
      // A widget without source text counts as fully translated and gets no frame.
      const uint32_t status = text.empty() ? kTranslateAllFound : CheckTranslation(text);
      if (status == kTranslateKeyMissing) Frame(painter, r, 2, kKeyMissing);
      if (status == kTranslateNoKey) Frame(painter, r, 2, kNoKey);
    }
    if (options_[kShowIds]) Tag(painter, r, std::to_string(w->id()), false, kText);
    // Only widgets with an access level above 0 get a level tag, on the right so it never overlaps
    // the id tag on the left.
    if (options_[kShowAuthLevel] && w->access_level() > 0) {
      Tag(painter, r, "L" + std::to_string(w->access_level()), true, {255, 220, 80});
    }
    if (w->id() == selected_) {
      // The selection frame lies 2 pixels outside the widget, so it does not hide the border and
      // translation frames drawn inside it.
      Frame(painter, {r.x - 2, r.y - 2, r.width + 4, r.height + 4}, 2, kSelection);
    }
  }
}

void UIeditor::PaintTool(gfx::Painter& painter) {
  const gfx::Rect tool = rect();
  // The tool's ground is drawn nearly opaque, at alpha 235, so the page shows faintly through the
  // list.
  painter.Fill(tool, kToolGround, 235);
  painter.Fill({tool.x, tool.y, tool.width, kTitleHeight}, kToolTitle);
  painter.SetTextColour(kText);
  painter.DrawText({tool.x, tool.y, tool.width, kTitleHeight}, "UI Editor", gfx::HAlign::kCenter,
                   gfx::VAlign::kMiddle, false);
  Frame(painter, tool, 1, {200, 200, 200});
  const TQFwidget* w = Selected();
  for (int row = 0; row < kRows; ++row) {
    std::string text = RowText(row);
    // The padding of the fixed-width rows is not drawn: it would end them in "...".
    text.erase(text.find_last_not_of(' ') + 1);
    if (text.empty()) continue;
    const gfx::Rect line{tool.x + 4, tool.y + kFirstRowY + row * kRowHeight, tool.width - 8,
                         kRowHeight};
    bool on = false;
    // Option rows light up when their option is on, and flag rows when the selected widget has
    // that flag.
    if (row >= kFirstOptionRow && row < kFirstOptionRow + kOptions) {
      on = options_[row - kFirstOptionRow];
    } else if (w != nullptr && row >= kFirstFlagRow &&
               row < kFirstFlagRow + static_cast<int>(kFlagRows.size())) {
      on = (w->flags() & kFlagRows[row - kFirstFlagRow]) != 0;
    }
    if (on) painter.Fill(line, kRowOn);
    // The save row turns red after a save that failed to write some file, and stays red until a
    // save succeeds.
    painter.SetTextColour(row == kSaveRow && !last_save_ok_ ? kFailed : kText);
    painter.DrawText(line, text, gfx::HAlign::kLeft, gfx::VAlign::kMiddle, true);
  }
}

}  // namespace vellora
