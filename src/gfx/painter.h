#pragma once

#include <string>
#include <string_view>

#include "gfx/font.h"
#include "gfx/geometry.h"
#include "gfx/surface.h"

struct _cairo;

namespace vellora::gfx {

enum class HAlign { kLeft, kCenter, kRight };
enum class VAlign { kTop, kMiddle, kBottom };

// Draws into one surface: fills, shapes, bitmaps and text. Colours are straight (not
// premultiplied); `alpha` 0..255 is the constant opacity of an operation over what is there.
// Coordinates are pixels of the target.
//
// Threading: one painter is used by one thread at a time; the target's owner serialises
// painters of the same surface.
class Painter {
 public:
  // `target` must outlive the painter and must not be empty.
  explicit Painter(Surface& target);
  ~Painter();
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  Surface& target() { return target_; }

  // Restricts drawing to `rect`; a width or height of 0 removes the restriction.
  void SetClip(const Rect& rect);

  void Fill(const Rect& rect, Colour colour, uint8_t alpha = 255);
  // Makes `rect` fully transparent (within the clip).
  void Clear(const Rect& rect);
  void FillRounded(const Rect& rect, double radius, Colour colour, uint8_t alpha = 255);
  // A top-to-bottom gradient in a rounded rectangle (radius 0: square corners).
  void FillGradient(const Rect& rect, double radius, Colour top, Colour bottom,
                    uint8_t alpha = 255);
  void StrokeRounded(const Rect& rect, double radius, double line_width, Colour colour,
                     uint8_t alpha = 255);
  void FillCircle(double cx, double cy, double radius, Colour colour, uint8_t alpha = 255);
  void StrokeCircle(double cx, double cy, double radius, double line_width, Colour colour,
                    uint8_t alpha = 255);
  void Line(double x0, double y0, double x1, double y1, double line_width, Colour colour,
            uint8_t alpha = 255);
  // Inverts the colour of every pixel of `rect` (clipped to the target): drawn twice, it
  // leaves the pixels as they were. Ignores the clip and the alpha.
  void InvertRect(const Rect& rect);
  // Exclusive-or of `colour` into every pixel of `rect` (clipped to the target): drawn twice,
  // it leaves the pixels as they were, so marks can come and go over a picture without
  // redrawing it. For opaque pixels; ignores the clip and the alpha.
  void XorRect(const Rect& rect, Colour colour);

  // A bitmap at (x, y) in its own size, its per-pixel alpha kept, times `alpha`.
  void DrawImage(const Surface& image, int x, int y, uint8_t alpha = 255);
  // A bitmap stretched into `rect` with the best filter.
  void DrawImageScaled(const Surface& image, const Rect& rect, uint8_t alpha = 255);
  // The part `from` of a bitmap stretched into `to`; the filter reads no pixel outside `from`.
  void DrawImagePart(const Surface& image, const Rect& from, const Rect& to, uint8_t alpha = 255);
  // Replaces `rect` of the target with the same rectangle of `source` (no blending).
  void CopyFrom(const Surface& source, const Rect& rect);

  void SetFont(FontRef font) { font_ = std::move(font); }
  const FontRef& font() const { return font_; }
  void SetTextColour(Colour colour) { text_colour_ = colour; }
  // One line of UTF-8 text in `rect`, aligned; with `ellipsis` a text wider than the rectangle
  // is cut at a character and ends in "...". Nothing is drawn without a font.
  void DrawText(const Rect& rect, std::string_view text, HAlign h, VAlign v, bool ellipsis,
                uint8_t alpha = 255);
  // Width and height (the font's cell height) of one line of text; 0 x 0 without a font.
  Size MeasureText(std::string_view text);
  // The longest prefix of `text` (cut at a character) that, followed by "...", fits in
  // `width` pixels, with the "..." appended; the text itself when it fits.
  std::string Ellipsize(std::string_view text, int width);

 private:
  void Source(Colour colour, uint8_t alpha);
  // Paints the current source (within the clip) at a constant alpha.
  void PaintSource(uint8_t alpha);
  void RoundedPath(const Rect& rect, double radius);
  double TextWidth(std::string_view text);
  void ApplyFont();

  Surface& target_;
  _cairo* cr_;
  FontRef font_;
  Colour text_colour_;
};

}  // namespace vellora::gfx
