#include "ui/login_indicator.h"

#include <algorithm>

#include "framework/accounts.h"
#include "framework/panel_user.h"
#include "ui/dc.h"
#include "ui/panel.h"
#include "ui/widget_flags.h"

namespace vellora {
namespace {

// Right of the main page's controls, clear of the panel's edge.
constexpr int kRightMargin = 12;
constexpr int kTop = 6;
constexpr int kHeight = 30;
constexpr int kPadding = 12;
constexpr int kMaxWidth = 360;

}  // namespace

void LoginIndicator::Update() {
  const PanelUserState user = ThePanelUser().Get();
  std::string text;
  if (user.level > 0) {
    const char* level = AccessLevelName(user.level);
    text = user.name + " (" + (level[0] != '\0' ? level : std::to_string(user.level)) + ")";
  }
  if (text == shown_) return;
  if (text.empty()) {
    Hide();
  } else {
    Show(text);
  }
}

void LoginIndicator::Show(const std::string& text) {
  const PanelGeometry& g = panel_.geometry();
  if (picture_.empty()) picture_ = gfx::Surface(g.width, g.height);
  // The same surface stands for the background: the label is always drawn whole.
  TQFdc dc(panel_, picture_, picture_, [](const gfx::Rect&) {});
  dc.SelectFont(UI_FONT_SMALL);
  const int width = std::min(kMaxWidth, dc.MeasureText(text).width + 2 * kPadding);
  const gfx::Rect label{g.width - kRightMargin - width, kTop, width, kHeight};
  // The old label may have been wider: the whole strip is cleared.
  const gfx::Rect strip{g.width - kRightMargin - kMaxWidth, kTop, kMaxWidth, kHeight};
  dc.painter().SetClip({});
  dc.painter().Clear(strip);
  dc.painter().FillRounded(label, kHeight / 2.0, {0, 110, 130}, 230);
  dc.painter().StrokeRounded(label, kHeight / 2.0, 1.0, {120, 220, 235}, 200);
  dc.SetTextColour({240, 244, 248});
  dc.DrawText({label.x + kPadding, label.y, label.width - 2 * kPadding, label.height}, text,
              gfx::HAlign::kCenter, gfx::VAlign::kMiddle, true);
  if (overlay_ == 0) overlay_ = panel_.AddOverlay(strip);
  panel_.UpdateOverlay(overlay_, picture_, strip);
  shown_ = text;
}

void LoginIndicator::Hide() {
  if (overlay_ != 0) panel_.RemoveOverlay(overlay_);
  overlay_ = 0;
  picture_ = gfx::Surface();
  shown_.clear();
}

}  // namespace vellora
