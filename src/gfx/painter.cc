/*
 * Wraps one cairo context on a target surface and turns each drawing call into a cairo path and
 * source, or, for InvertRect and XorRect, into direct edits of the target's pixels between Flush
 * and MarkDirty. Colours go through Source, which converts straight 0..255 components to cairo's
 * 0..1 range. Text passes through ValidUtf8 before any cairo text call and is measured with the
 * font that ApplyFont sets on the context, so measuring and drawing both apply the font first.
 * Temporary operator, clip and transform changes sit inside cairo_save/cairo_restore, so the clip
 * set by SetClip survives them.
 */
#include "gfx/painter.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vellora::gfx {
namespace {

constexpr std::string_view kEllipsis = "...";

// 255 gives 1.0 and 128 gives about 0.502.
double Unit(uint8_t v) { return v / 255.0; }

// The length of the UTF-8 character that starts at `text[i]` (1 for a stray byte).
size_t CharLength(std::string_view text, size_t i) {
  const unsigned char c = text[i];
  // The lead byte's high bits give the length: 0xC3 gives 2, 0xE2 gives 3, 0xF0 gives 4, and a
  // continuation byte such as 0x80 gives 1; the min keeps a sequence cut off at the end inside the
  // text.
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  return std::min(n, text.size() - i);
}

// Cairo refuses invalid UTF-8 and afterwards ignores every call on the context, so that one bad
// byte in a job name would end all drawing of the panel: such bytes become U+FFFD here.
std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = text[i];
    // 0x80..0xC1 and 0xF5..0xFF can never start a valid sequence, so they get 0 and are replaced.
    const size_t n = c < 0x80                 ? 1
                     : c >= 0xc2 && c <= 0xdf ? 2
                     : c >= 0xe0 && c <= 0xef ? 3
                     : c >= 0xf0 && c <= 0xf4 ? 4
                                              : 0;
    bool ok = n != 0 && n <= text.size() - i;
    for (size_t k = 1; ok && k < n; ++k) {
      ok = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
    }
    if (ok && n >= 3) {
      // No overlong forms, no surrogates, nothing beyond U+10FFFF.
      const unsigned char d = text[i + 1];
      // The second byte bounds the code point: E0 80 80 is overlong and fails here, and since each
      // of its three bytes is then handled singly it becomes three U+FFFD.
      ok = !((c == 0xe0 && d < 0xa0) || (c == 0xed && d >= 0xa0) || (c == 0xf0 && d < 0x90) ||
             (c == 0xf4 && d >= 0x90));
    }
    if (!ok) {
      out += "\xef\xbf\xbd";
      // Skipping one byte only lets a valid character that follows the bad byte come through
      // intact.
      ++i;
      continue;
    }
    out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace

// cairo_create takes its own reference to the surface, which cairo_destroy in the destructor
// releases.
Painter::Painter(Surface& target) : target_(target), cr_(cairo_create(target.cairo())) {}

Painter::~Painter() {
  cairo_destroy(cr_);
  // Flushing finishes pending drawing so that Row() reads of the target see it.
  target_.Flush();
}

void Painter::SetClip(const Rect& rect) {
  // Each call replaces the clip rather than narrowing it; a negative width or height gives an
  // empty clip rectangle, so nothing is drawn until the next SetClip.
  cairo_reset_clip(cr_);
  if (rect.width == 0 || rect.height == 0) return;
  cairo_rectangle(cr_, rect.x, rect.y, std::max(rect.width, 0), std::max(rect.height, 0));
  cairo_clip(cr_);
}

void Painter::Source(Colour colour, uint8_t alpha) {
  cairo_set_source_rgba(cr_, Unit(colour.red), Unit(colour.green), Unit(colour.blue),
                        Unit(alpha));
}

void Painter::PaintSource(uint8_t alpha) {
  if (alpha == 255) {
    cairo_paint(cr_);
  } else {
    cairo_paint_with_alpha(cr_, Unit(alpha));
  }
}

void Painter::Clear(const Rect& rect) {
  if (rect.empty()) return;
  cairo_save(cr_);
  // CLEAR ignores the source and makes covered pixels transparent; the restore puts the operator
  // back for later fills.
  cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
  cairo_rectangle(cr_, rect.x, rect.y, rect.width, rect.height);
  cairo_fill(cr_);
  cairo_restore(cr_);
}

void Painter::Fill(const Rect& rect, Colour colour, uint8_t alpha) {
  if (rect.empty()) return;
  Source(colour, alpha);
  cairo_rectangle(cr_, rect.x, rect.y, rect.width, rect.height);
  cairo_fill(cr_);
}

void Painter::RoundedPath(const Rect& rect, double radius) {
  const double x = rect.x, y = rect.y, w = rect.width, h = rect.height;
  // For a 100 x 40 rectangle a radius of 30 becomes 20, so the short sides are fully round.
  const double r = std::clamp(radius, 0.0, std::min(w, h) / 2);
  if (r <= 0) {
    cairo_rectangle(cr_, x, y, w, h);
    return;
  }
  constexpr double kPi = std::numbers::pi;
  // The new sub-path keeps the first arc from being joined to an earlier current point; the arcs
  // run clockwise from the top-right corner and the close draws the top edge.
  cairo_new_sub_path(cr_);
  cairo_arc(cr_, x + w - r, y + r, r, -kPi / 2, 0);
  cairo_arc(cr_, x + w - r, y + h - r, r, 0, kPi / 2);
  cairo_arc(cr_, x + r, y + h - r, r, kPi / 2, kPi);
  cairo_arc(cr_, x + r, y + r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr_);
}

void Painter::FillRounded(const Rect& rect, double radius, Colour colour, uint8_t alpha) {
  if (rect.empty()) return;
  Source(colour, alpha);
  RoundedPath(rect, radius);
  cairo_fill(cr_);
}

void Painter::FillGradient(const Rect& rect, double radius, Colour top, Colour bottom,
                           uint8_t alpha) {
  if (rect.empty()) return;
  // The gradient varies along y only, from the rectangle's top (stop 0) to its bottom (stop 1), so
  // every column gets the same ramp.
  cairo_pattern_t* gradient = cairo_pattern_create_linear(0, rect.y, 0, rect.bottom());
  cairo_pattern_add_color_stop_rgba(gradient, 0, Unit(top.red), Unit(top.green), Unit(top.blue),
                                    Unit(alpha));
  cairo_pattern_add_color_stop_rgba(gradient, 1, Unit(bottom.red), Unit(bottom.green),
                                    Unit(bottom.blue), Unit(alpha));
  cairo_set_source(cr_, gradient);
  RoundedPath(rect, radius);
  cairo_fill(cr_);
  // cairo_set_source holds its own reference, so the pattern stays valid as the source after this
  // release.
  cairo_pattern_destroy(gradient);
}

void Painter::StrokeRounded(const Rect& rect, double radius, double line_width, Colour colour,
                            uint8_t alpha) {
  if (rect.empty()) return;
  Source(colour, alpha);
  cairo_set_line_width(cr_, line_width);
  // Inset by half the line so that the stroke stays inside the rectangle.
  const double half = line_width / 2;
  cairo_save(cr_);
  // cairo keeps the path in device space, so it stays shifted after the restore: for rect
  // 10,10,100,40 and a 2-pixel line the path spans 11..109 by 11..49 and the stroke covers 10..110
  // by 10..50.
  cairo_translate(cr_, half, half);
  Rect inner{rect.x, rect.y, static_cast<int>(std::lround(rect.width - line_width)),
             static_cast<int>(std::lround(rect.height - line_width))};
  RoundedPath(inner, radius);
  cairo_restore(cr_);
  cairo_stroke(cr_);
}

void Painter::FillCircle(double cx, double cy, double radius, Colour colour, uint8_t alpha) {
  Source(colour, alpha);
  cairo_new_sub_path(cr_);
  cairo_arc(cr_, cx, cy, radius, 0, 2 * std::numbers::pi);
  cairo_fill(cr_);
}

void Painter::StrokeCircle(double cx, double cy, double radius, double line_width,
                           Colour colour, uint8_t alpha) {
  Source(colour, alpha);
  cairo_set_line_width(cr_, line_width);
  cairo_new_sub_path(cr_);
  cairo_arc(cr_, cx, cy, radius, 0, 2 * std::numbers::pi);
  cairo_stroke(cr_);
}

void Painter::Line(double x0, double y0, double x1, double y1, double line_width, Colour colour,
                   uint8_t alpha) {
  Source(colour, alpha);
  cairo_set_line_width(cr_, line_width);
  cairo_move_to(cr_, x0, y0);
  cairo_line_to(cr_, x1, y1);
  cairo_stroke(cr_);
}

void Painter::InvertRect(const Rect& rect) {
  const Rect r = rect.Intersect(target_.bounds());
  if (r.empty()) return;
  // Pending cairo drawing must reach memory before the pixels are read; MarkDirty afterwards tells
  // cairo they changed.
  target_.Flush();
  for (int y = r.y; y < r.bottom(); ++y) {
    uint32_t* row = target_.Row(y);
    for (int x = r.x; x < r.right(); ++x) {
      // Premultiplied: the inverse of a channel c under alpha a is a - c.
      const uint32_t p = row[x];
      const uint8_t a = PixelAlpha(p);
      // Alpha 128 with red 28 gives red 100; a fully transparent pixel stays all 0, and an opaque
      // one gets 255 - c per channel.
      row[x] = PackPixel(a, a - PixelRed(p), a - PixelGreen(p), a - PixelBlue(p));
    }
  }
  target_.MarkDirty();
}

void Painter::XorRect(const Rect& rect, Colour colour) {
  const Rect r = rect.Intersect(target_.bounds());
  if (r.empty()) return;
  target_.Flush();
  // The mask's alpha byte is 0, so each pixel keeps its alpha and only colour bits flip.
  const uint32_t mask = PackPixel(0, colour.red, colour.green, colour.blue);
  for (int y = r.y; y < r.bottom(); ++y) {
    uint32_t* row = target_.Row(y);
    for (int x = r.x; x < r.right(); ++x) row[x] ^= mask;
  }
  target_.MarkDirty();
}

void Painter::DrawImage(const Surface& image, int x, int y, uint8_t alpha) {
  if (image.empty() || alpha == 0) return;
  cairo_save(cr_);
  cairo_rectangle(cr_, x, y, image.width(), image.height());
  cairo_clip(cr_);
  cairo_set_source_surface(cr_, image.cairo(), x, y);
  PaintSource(alpha);
  cairo_restore(cr_);
}

void Painter::DrawImageScaled(const Surface& image, const Rect& rect, uint8_t alpha) {
  if (image.empty() || rect.empty() || alpha == 0) return;
  cairo_save(cr_);
  cairo_rectangle(cr_, rect.x, rect.y, rect.width, rect.height);
  cairo_clip(cr_);
  cairo_translate(cr_, rect.x, rect.y);
  // A 32 x 32 image drawn into a 64 x 48 rect is scaled by 2 across and 1.5 down.
  cairo_scale(cr_, static_cast<double>(rect.width) / image.width(),
              static_cast<double>(rect.height) / image.height());
  cairo_set_source_surface(cr_, image.cairo(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_BEST);
  // PAD repeats the edge pixels where the filter samples past the border, so the edges do not fade
  // to transparent.
  cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
  PaintSource(alpha);
  cairo_restore(cr_);
}

void Painter::DrawImagePart(const Surface& image, const Rect& from, const Rect& to,
                            uint8_t alpha) {
  const Rect part = from.Intersect(image.bounds());
  if (image.empty() || part.empty() || to.empty() || alpha == 0) return;
  // A sub-surface shares the pixels; padding repeats its own edge, not its neighbours'.
  cairo_surface_t* sub =
      cairo_surface_create_for_rectangle(image.cairo(), part.x, part.y, part.width, part.height);
  cairo_save(cr_);
  cairo_rectangle(cr_, to.x, to.y, to.width, to.height);
  cairo_clip(cr_);
  cairo_translate(cr_, to.x, to.y);
  cairo_scale(cr_, static_cast<double>(to.width) / part.width,
              static_cast<double>(to.height) / part.height);
  cairo_set_source_surface(cr_, sub, 0, 0);
  // Bilinear reads every source pixel's neighbourhood as long as no axis shrinks below half;
  // only then is the convolution filter worth its cost, which is many times bilinear's (a
  // button face's nine slices shrink its 64-pixel face to the button's height).
  const bool same_size = to.width == part.width && to.height == part.height;
  // With a 64 x 64 part drawn 64 wide: 20 high gives 40 < 64 and GOOD, 40 high gives 80 >= 64 and
  // BILINEAR, 64 high is FAST with no filtering.
  const bool shrinks_below_half = to.width * 2 < part.width || to.height * 2 < part.height;
  cairo_pattern_set_filter(cairo_get_source(cr_), same_size            ? CAIRO_FILTER_FAST
                                                  : shrinks_below_half ? CAIRO_FILTER_GOOD
                                                                       : CAIRO_FILTER_BILINEAR);
  cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
  PaintSource(alpha);
  cairo_restore(cr_);
  cairo_surface_destroy(sub);
}

void Painter::CopyFrom(const Surface& source, const Rect& rect) {
  if (source.empty() || rect.empty()) return;
  cairo_save(cr_);
  // SOURCE replaces target pixels, alpha included, and the source sits at the origin, so each
  // pixel of rect comes from the same position in source.
  cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr_, source.cairo(), 0, 0);
  cairo_rectangle(cr_, rect.x, rect.y, rect.width, rect.height);
  cairo_fill(cr_);
  cairo_restore(cr_);
}

void Painter::ApplyFont() {
  cairo_set_font_face(cr_, font_->face());
  cairo_set_font_size(cr_, font_->size());
}

double Painter::TextWidth(std::string_view text) {
  if (text.empty()) return 0;
  // cairo needs valid NUL-terminated UTF-8, hence the converted copy.
  const std::string copy = ValidUtf8(text);
  cairo_text_extents_t extents;
  cairo_text_extents(cr_, copy.c_str(), &extents);
  // The advance is how far the pen moves, so trailing spaces count.
  return extents.x_advance;
}

Size Painter::MeasureText(std::string_view text) {
  if (!font_) return {};
  // TextWidth measures with the context's font, so the painter's font is applied first.
  ApplyFont();
  return {static_cast<int>(std::ceil(TextWidth(text))), font_->cell_height()};
}

std::string Painter::Ellipsize(std::string_view text, int width) {
  if (!font_) return std::string(text);
  ApplyFont();
  if (TextWidth(text) <= width) return std::string(text);
  // With width 50 and a 12-pixel ellipsis, room is 38; a width narrower than the ellipsis leaves
  // room negative, so no prefix fits and the result is "..." alone.
  const double room = width - TextWidth(kEllipsis);
  // Prefix widths grow with every character: find the longest that fits.
  size_t fit = 0;
  // Stepping by CharLength keeps every cut on a character boundary; each step measures the whole
  // prefix again.
  for (size_t i = 0; i < text.size();) {
    const size_t next = i + CharLength(text, i);
    if (TextWidth(text.substr(0, next)) > room) break;
    fit = next;
    i = next;
  }
  return std::string(text.substr(0, fit)) + std::string(kEllipsis);
}

void Painter::DrawText(const Rect& rect, std::string_view text, HAlign h, VAlign v,
                       bool ellipsis, uint8_t alpha) {
  if (!font_ || text.empty() || alpha == 0) return;
  const std::string shown = ValidUtf8(ellipsis ? Ellipsize(text, rect.width) : text);
  ApplyFont();
  const double width = TextWidth(shown);
  double x = rect.x;
  // A 60-pixel text in a rect at x 10 and 100 wide starts at 10 + 20 = 30.
  if (h == HAlign::kCenter) x = rect.x + (rect.width - width) / 2;
  if (h == HAlign::kRight) x = rect.right() - width;
  const double cell = font_->cell_height();
  double top = rect.y;
  if (v == VAlign::kMiddle) top = rect.y + (rect.height - cell) / 2;
  if (v == VAlign::kBottom) top = rect.bottom() - cell;
  Source(text_colour_, alpha);
  // cairo places text by its baseline, so the pen goes to the cell top plus the ascent, rounded to
  // whole pixels.
  cairo_move_to(cr_, std::round(x), std::round(top + font_->ascent()));
  cairo_show_text(cr_, shown.c_str());
  // show_text leaves a current point; clearing the path keeps it from joining the next shape.
  cairo_new_path(cr_);
}

}  // namespace vellora::gfx
