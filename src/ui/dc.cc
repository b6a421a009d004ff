/*
 * Wraps a painter over a drawing target. That target is either the panel's back surface with the
 * page background, or a caller's target with its own background and present callback. Most calls
 * forward to the painter. DrawFace cuts a face into nine slices, and DrawText maps a flag word's
 * alignment field to the painter's alignments. Present goes to the callback when one was given,
 * else to the panel.
 */
#include "ui/dc.h"

#include <algorithm>

#include "ui/panel.h"
#include "ui/widget_flags.h"

namespace vellora {
namespace {

// Corner size of stretched faces: the skin draws its faces with corners of this size.
constexpr int kFaceCorner = 12;

}  // namespace

// No present callback, so Present goes to the panel.
TQFdc::TQFdc(TQFpanel& panel)
    : panel_(panel), background_(panel.background()), painter_(panel.back_surface()) {}

TQFdc::TQFdc(TQFpanel& panel, gfx::Surface& target, const gfx::Surface& background,
             std::function<void(const gfx::Rect&)> present)
    : panel_(panel), background_(background), present_(std::move(present)), painter_(target) {}

void TQFdc::Fill(const gfx::Rect& rect, gfx::Colour colour, uint8_t alpha) {
  painter_.Fill(rect, colour, alpha);
}

void TQFdc::DrawImage(const gfx::Surface& image, int x, int y, uint8_t alpha) {
  painter_.DrawImage(image, x, y, alpha);
}

void TQFdc::DrawImageScaled(const gfx::Surface& image, const gfx::Rect& rect, uint8_t alpha) {
  painter_.DrawImageScaled(image, rect, alpha);
}

void TQFdc::DrawFace(const gfx::Surface& face, const gfx::Rect& rect, uint8_t alpha) {
  if (face.empty() || rect.empty()) return;
  // A 30x24 face gives c = min(12, 10, 8) = 8 source pixels of corner.
  const int c = std::min({kFaceCorner, face.width() / 3, face.height() / 3});
  // A rectangle too small for two corners gets the whole corners scaled down: a part of a
  // corner would cut its rounding off into a point.
  const int d = std::min({c, rect.width / 2, rect.height / 2});
  // A face or rectangle with no room for corners is only scaled.
  if (c <= 0 || d <= 0) {
    painter_.DrawImageScaled(face, rect, alpha);
    return;
  }
  // Nine slices: corners at their size, edges stretched one way, the middle both ways.
  const int sx[4] = {0, c, face.width() - c, face.width()};
  const int sy[4] = {0, c, face.height() - c, face.height()};
  const int dx[4] = {rect.x, rect.x + d, rect.right() - d, rect.right()};
  const int dy[4] = {rect.y, rect.y + d, rect.bottom() - d, rect.bottom()};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      // When d is below c, each source corner of c pixels is drawn into d pixels, so it shrinks
      // whole.
      const gfx::Rect from{sx[col], sy[row], sx[col + 1] - sx[col], sy[row + 1] - sy[row]};
      const gfx::Rect to{dx[col], dy[row], dx[col + 1] - dx[col], dy[row + 1] - dy[row]};
      painter_.DrawImagePart(face, from, to, alpha);
    }
  }
}

void TQFdc::Clip(const gfx::Rect& rect) { painter_.SetClip(rect); }

void TQFdc::SelectFont(uint32_t flags) {
  // UI_FONT_NONE keeps the current font only if one is set. With none set, the slot of the flag
  // word is selected anyway.
  if ((flags & kFontMask) == UI_FONT_NONE && painter_.font()) return;
  painter_.SetFont(panel_.fonts().Slot(flags));
}

void TQFdc::SetTextColour(gfx::Colour colour) { painter_.SetTextColour(colour); }

void TQFdc::DrawText(const gfx::Rect& rect, std::string_view text, uint32_t align_flags,
                     uint8_t alpha) {
  gfx::HAlign h = gfx::HAlign::kLeft;
  gfx::VAlign v = gfx::VAlign::kMiddle;
  bool ellipsis = false;
  // Alignments not listed draw left and centred vertically. UI_LEFT_ELLIPSIS and UI_LEFT_FIT
  // differ from UI_LEFT only by the ellipsis.
  switch (align_flags & kAlignMask) {
    case UI_BOTTOMLEFT: v = gfx::VAlign::kBottom; break;
    case UI_BOTTOMCENTER: h = gfx::HAlign::kCenter; v = gfx::VAlign::kBottom; break;
    case UI_BOTTOMRIGHT: h = gfx::HAlign::kRight; v = gfx::VAlign::kBottom; break;
    case UI_LEFT: break;
    case UI_CENTER: h = gfx::HAlign::kCenter; break;
    case UI_RIGHT: h = gfx::HAlign::kRight; break;
    case UI_TOPLEFT: v = gfx::VAlign::kTop; break;
    case UI_TOPCENTER: h = gfx::HAlign::kCenter; v = gfx::VAlign::kTop; break;
    case UI_TOPRIGHT: h = gfx::HAlign::kRight; v = gfx::VAlign::kTop; break;
    case UI_LEFT_ELLIPSIS: ellipsis = true; break;
    case UI_LEFT_FIT: ellipsis = true; break;
    default: break;
  }
  painter_.DrawText(rect, text, h, v, ellipsis, alpha);
}

void TQFdc::DrawText(const gfx::Rect& rect, std::string_view text, gfx::HAlign h, gfx::VAlign v,
                     bool ellipsis, uint8_t alpha) {
  painter_.DrawText(rect, text, h, v, ellipsis, alpha);
}

gfx::Size TQFdc::MeasureText(std::string_view text) { return painter_.MeasureText(text); }

void TQFdc::RestoreBackground(const gfx::Rect& rect) {
  // Copies from the background bound at construction, the page background for the panel's own
  // context.
  painter_.CopyFrom(background_, rect);
}

void TQFdc::Present(const gfx::Rect& rect) {
  // A modal window's context hands the region to its own callback.
  if (present_) {
    present_(rect);
  } else {
    panel_.Present(rect);
  }
}

}  // namespace vellora
