#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "gfx/geometry.h"
#include "gfx/painter.h"
#include "gfx/surface.h"

namespace vellora {

class TQFpanel;

// A drawing context of the panel: the panel's own draws into the back surface, a modal
// window's into that window's picture; Present shows a region of it. Coordinates are logical
// panel pixels in both.
//
// Threading: the window thread and the command worker draw into the back surface; whoever
// draws holds the panel's drawing semaphore (TQFpanel::DrawingLock) for the whole drawing.
// A modal window's context is used by the window thread only.
class TQFdc {
 public:
  // The panel's back surface, restored from the page background.
  explicit TQFdc(TQFpanel& panel);
  // A panel-sized `target` restored from `background`; Present hands regions to `present`.
  TQFdc(TQFpanel& panel, gfx::Surface& target, const gfx::Surface& background,
        std::function<void(const gfx::Rect&)> present);

  void Fill(const gfx::Rect& rect, gfx::Colour colour, uint8_t alpha = 255);
  void DrawImage(const gfx::Surface& image, int x, int y, uint8_t alpha = 255);
  void DrawImageScaled(const gfx::Surface& image, const gfx::Rect& rect, uint8_t alpha = 255);
  // A face image stretched into `rect` with its corners kept (nine slices).
  void DrawFace(const gfx::Surface& face, const gfx::Rect& rect, uint8_t alpha = 255);
  // Restricts drawing to `rect`; a width or height of 0 removes the restriction.
  void Clip(const gfx::Rect& rect);
  // The font of a flag word's font field; UI_FONT_NONE keeps the one selected.
  void SelectFont(uint32_t flags);
  void SetTextColour(gfx::Colour colour);
  // One line in `rect`, aligned by the flag word's alignment field.
  void DrawText(const gfx::Rect& rect, std::string_view text, uint32_t align_flags,
                uint8_t alpha = 255);
  void DrawText(const gfx::Rect& rect, std::string_view text, gfx::HAlign h, gfx::VAlign v,
                bool ellipsis, uint8_t alpha = 255);
  gfx::Size MeasureText(std::string_view text);
  // Copies the background into `rect` of the target.
  void RestoreBackground(const gfx::Rect& rect);
  // Shows `rect` of the target on the screen.
  void Present(const gfx::Rect& rect);

  // The painter over the target, for views that draw shapes.
  gfx::Painter& painter() { return painter_; }

 private:
  TQFpanel& panel_;
  const gfx::Surface& background_;
  std::function<void(const gfx::Rect&)> present_;  // empty: the panel's Present
  gfx::Painter painter_;
};

}  // namespace vellora
