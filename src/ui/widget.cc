/*
 * Builds the panel's widgets and holds the state, drawing helpers and press filtering that every
 * kind shares. Create picks the subclass from the kind bits of the flags. The constructor
 * translates the descriptor text, split into title and text, and loads the image through the
 * panel. Each state setter stores its value and calls Draw, which restores the background under
 * the panel's drawing lock, gives the subclass's DrawContent a full or dimmed alpha, and then
 * presents the rectangle.
 */
#include "ui/widget.h"

#include "framework/parameter.h"
#include "framework/parameter_registry.h"
#include "framework/translations.h"
#include "ui/button.h"
#include "ui/dc.h"
#include "ui/field.h"
#include "ui/label.h"
#include "ui/led.h"
#include "ui/panel.h"
#include "ui/slider.h"

namespace vellora {
namespace {

// Draw passes this alpha to DrawContent when the widget is disabled or not allowed, and 255
// otherwise.
constexpr uint8_t kDisabledAlpha = 100;
// Room around a text without a given size, and beside an icon.
constexpr int kTextPadding = 10;
constexpr int kIconPadding = 4;
constexpr int kShadowOffset = 2;

}  // namespace

TQFwidget::TQFwidget(TQFpanel& panel, const WidgetDescriptor& d)
    : panel_(panel), id_(d.id), name_(d.name), flags_(d.flags), image_name_(d.image) {
  // Only the first newline splits the text: "Speed\nSet\nNow" gives the title "Speed" and the text
  // "Set\nNow". Without a newline the title stays empty.
  const size_t newline = d.text.find('\n');
  if (newline != std::string::npos) {
    title_ = Translate(d.text.substr(0, newline));
    text_ = Translate(d.text.substr(newline + 1));
  } else {
    text_ = Translate(d.text);
  }
  if (!image_name_.empty()) image_ = panel_.LoadImage(image_name_);
}

std::unique_ptr<TQFwidget> TQFwidget::Create(TQFpanel& panel, const WidgetDescriptor& d) {
  // Every kind without a case of its own, kLabel and kGroup among them, gets a Label.
  switch (KindOf(d.flags)) {
    case WidgetKind::kButton:
      return std::make_unique<Button>(panel, d);
    case WidgetKind::kField:
      return std::make_unique<Field>(panel, d);
    case WidgetKind::kSlider:
      return std::make_unique<Slider>(panel, d);
    case WidgetKind::kLed:
      return std::make_unique<Led>(panel, d);
    default:
      return std::make_unique<Label>(panel, d);
  }
}

// The access level is bits 21-23 of the flags, so it runs from 0 to 7, and the widget is allowed
// when that level does not exceed the panel's user level.
bool TQFwidget::Allowed() const { return access_level() <= panel_.UserLevel(); }

gfx::Size TQFwidget::NaturalSize() {
  if (!text_.empty()) {
    // Font selection and measuring use the panel's shared dc, so this takes the same lock that
    // Draw holds.
    TQFpanel::DrawingLock lock(panel_);
    panel_.dc().SelectFont(flags_);
    gfx::Size size = panel_.dc().MeasureText(text_);
    // For example, text 80 wide with a 16-wide icon gives 80 + 10 + 4 + 16 = 110. An image that is
    // set but empty still adds the 4.
    size.width += kTextPadding + (image_ ? kIconPadding + (image_->empty() ? 0 : image_->width()) : 0);
    return size;
  }
  if (image_ && !image_->empty()) return image_->size();
  return {};
}

bool TQFwidget::visible() const { return visible_ || panel_.ShowsAllWidgets(); }

void TQFwidget::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  Draw();
}

void TQFwidget::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  Draw();
}

void TQFwidget::SetPressed(bool pressed) {
  if (pressed_ == pressed) return;
  pressed_ = pressed;
  Draw();
}

void TQFwidget::SetHighlighted(bool highlighted) {
  if (highlighted_ == highlighted) return;
  highlighted_ = highlighted;
  Draw();
}

void TQFwidget::SetText(const std::string& text) {
  text_ = Translate(text);
  Draw();
}

void TQFwidget::SetImage(const std::string& name) {
  image_name_ = name;
  image_ = name.empty() ? nullptr : panel_.LoadImage(name);
  Draw();
}

void TQFwidget::SetColour(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
  background_ = {red, green, blue};
  background_alpha_ = alpha;
  Draw();
}

void TQFwidget::SetTextColour(uint8_t red, uint8_t green, uint8_t blue) {
  // Unlike the other setters this does not redraw, so the colour appears at the next Draw.
  text_colour_ = {red, green, blue};
}

TQFdc& TQFwidget::target() { return dc_ != nullptr ? *dc_ : panel_.dc(); }

void TQFwidget::Draw() {
  {
    TQFpanel::DrawingLock lock(panel_);
    TQFdc& dc = target();
    // The background is restored even when nothing is drawn afterwards, so hiding the widget or
    // blinking it out erases it.
    dc.RestoreBackground(rect_);
    const bool blinked_out = (flags_ & UI_BLINK) != 0 && !panel_.blink_phase();
    if (visible() && !blinked_out) {
      dc.Clip(rect_);
      DrawContent(dc, enabled_ && Allowed() ? 255 : kDisabledAlpha);
      dc.Clip({});
    }
  }
  target().Present(rect_);
}

void TQFwidget::DrawOwnImage(TQFdc& dc, const gfx::Rect& area, uint8_t alpha) {
  if (!image_ || image_->empty()) return;
  // The icon is centred by default. UI_ICON_RIGHT is tested last, so it wins if both icon flags
  // are set. With area x 0, width 100 and a 20-wide icon: centred at 40, left at 4, right at 76.
  int x = area.x + (area.width - image_->width()) / 2;
  if (flags_ & UI_ICON_LEFT) x = area.x + kIconPadding;
  if (flags_ & UI_ICON_RIGHT) x = area.right() - image_->width() - kIconPadding;
  const int y = area.y + (area.height - image_->height()) / 2;
  dc.DrawImage(*image_, x, y, alpha);
}

void TQFwidget::DrawTexts(TQFdc& dc, const gfx::Rect& area, uint8_t alpha) {
  if (text_.empty() && title_.empty()) return;
  dc.SelectFont(flags_);
  gfx::Rect text_area = area;
  // Reserves the icon's width plus 4 on each side (28 for a 20-wide icon), and nothing when there
  // is no image or it is empty.
  const int icon = image_ && !image_->empty() ? image_->width() + 2 * kIconPadding : 0;
  if (flags_ & UI_ICON_LEFT) {
    text_area.x += icon;
    text_area.width -= icon;
  } else if (flags_ & UI_ICON_RIGHT) {
    text_area.width -= icon;
  }
  // Text never touches the widget's edge, above and below as beside it.
  text_area.x += kTextPadding / 2;
  // The net insets are 5 left and right, 2 at the top and 3 at the bottom, from 10/4 and 10/2 in
  // integer division.
  text_area.width -= kTextPadding;
  text_area.y += kTextPadding / 4;
  text_area.height -= kTextPadding / 2;
  if (!title_.empty()) {
    // The title line sits small above the text.
    dc.SelectFont(UI_FONT_TINY);
    dc.SetTextColour({170, 182, 196});
    dc.DrawText(text_area, title_, UI_TOPLEFT, alpha);
    dc.SelectFont(flags_);
  }
  if (flags_ & UI_SHADOW) {
    dc.SetTextColour({0, 0, 0});
    gfx::Rect shadow = text_area;
    shadow.x += kShadowOffset;
    shadow.y += kShadowOffset;
    // The shadow is drawn at half alpha: 127 when enabled, 50 when dimmed.
    dc.DrawText(shadow, text_, flags_, alpha / 2);
  }
  dc.SetTextColour(text_colour_);
  dc.DrawText(text_area, text_, flags_, alpha);
}

bool TQFwidget::Press(int x, int y) {
  if (!visible() || !enabled_) return false;
  if (!Allowed()) {
    // Not carried out: the login prompt opens, and the operator presses again afterwards.
    panel_.PanelLogin(*this);
    return false;
  }
  return OnPress(x, y);
}

void TQFwidget::Release(bool inside) { OnRelease(inside); }

void TQFwidget::Issue() { panel_.IssueWidgetCommand(*this); }

}  // namespace vellora
