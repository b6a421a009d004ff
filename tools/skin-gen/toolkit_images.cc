// The toolkit's common pictures. Faces and frames are 64 x 64 with 12-pixel corners: the
// program stretches them with the corners kept, so their edges are uniform along each side.
#include <string>

#include "canvas.h"
#include "leds.h"
#include "palette.h"
#include "skin.h"

namespace vellora::skin {
namespace {

using gfx::Colour;
using gfx::Painter;
using gfx::Surface;
namespace p = palette;

// The side of every button face, field, frame and bevel, which is also the length of the scroll
// thumbs and the popup separator.
constexpr int kFace = 64;
constexpr Colour kBlack{0, 0, 0};
constexpr Colour kWhite{255, 255, 255};

// Style 1 is the ordinary slate button, style 2 the teal one for the main action of a screen.
FaceStyle ButtonStyle(int style, const std::string& state) {
  // Any style other than 1 takes the teal branch below. Any state other than the three named ones
  // gets the enabled look.
  if (style == 1) {
    if (state == "pressed") {
      return {.top = p::kTealDark, .bottom = Mix(p::kTealDark, kBlack, 0.2), .border = p::kTeal};
    }
    if (state == "hilight") {
      return {.top = Mix(p::kSlate600, p::kTeal, 0.3),
              .bottom = Mix(p::kSlate700, p::kTeal, 0.25),
              .border = p::kTealLight,
              .border_width = 2.5,
              .sheen_alpha = 60};
    }
    if (state == "disabled") {
      return {.top = p::kSlate800, .bottom = p::kSlate800, .border = p::kSlate700};
    }
    return {.top = p::kSlate600, .bottom = p::kSlate700, .border = p::kSlate500, .sheen_alpha = 60};
  }
  // Both ends of the pressed teal face are mixed with black, the top more than the bottom, which
  // reverses the enabled face's lighter top.
  if (state == "pressed") {
    return {.top = Mix(p::kTealDark, kBlack, 0.3),
            .bottom = Mix(p::kTealDark, kBlack, 0.15),
            .border = p::kTealDark};
  }
  if (state == "hilight") {
    return {.top = Mix(p::kTeal, kWhite, 0.2),
            .bottom = p::kTeal,
            .border = kWhite,
            .border_width = 2.5,
            .sheen_alpha = 90,
            .border_alpha = 230};
  }
  if (state == "disabled") {
    return {.top = Mix(p::kTeal, p::kSlate700, 0.7),
            .bottom = Mix(p::kTealDark, p::kSlate800, 0.7),
            .border = p::kSlate600};
  }
  return {.top = p::kTeal,
          .bottom = p::kTealDark,
          .border = Mix(p::kTeal, kWhite, 0.25),
          .sheen_alpha = 70};
}

// Input fields are light with a thin border; the alternate style adds a teal underline.
Surface InputField(int style, bool enabled) {
  // Both states use a radius of 10. The disabled field trades the light fill for darker greys and
  // a slate border.
  const FaceStyle s = enabled ? FaceStyle{.top = Colour{0xe8, 0xed, 0xf1},
                                          .bottom = p::kPaper,
                                          .border = Colour{0x9a, 0xa8, 0xb6},
                                          .radius = 10}
                              : FaceStyle{.top = Colour{0xc6, 0xce, 0xd6},
                                          .bottom = Colour{0xd2, 0xd8, 0xde},
                                          .border = p::kSlate300,
                                          .radius = 10};
  Surface face = Face(kFace, kFace, s);
  if (style == 2) {
    Painter painter(face);
    // Clipping to the bottom 4 rows and then filling the whole rounded face leaves a 4-pixel
    // underline that follows the face's rounded lower corners.
    painter.SetClip({0, kFace - 4, kFace, 4});
    painter.FillRounded(face.bounds(), s.radius, enabled ? p::kTeal : p::kSlate400);
  }
  return face;
}

// Group frames: a thin rounded outline, "filled" adds a faint wash. Both read on the dark
// chrome and on the light cards.
Surface GroupRect(int style, bool filled) {
  // Style 1 is slate and any other style is teal. The wash is the same colour as the outline at
  // alpha 48.
  const Colour line = style == 1 ? p::kSlate400 : p::kTeal;
  Surface face(kFace, kFace);
  Painter painter(face);
  if (filled) painter.FillRounded(face.bounds(), 12, line, 48);
  painter.StrokeRounded(face.bounds(), 12, style == 1 ? 1.5 : 2.0, line);
  return face;
}

// Bevels: 1 sunken, 2 raised, 3 an etched groove. Light and shade are white and black at low
// alpha so that they work on any background.
Surface Bevel(int style, bool filled) {
  Surface face(kFace, kFace);
  Painter painter(face);
  // The two outlines are one pixel apart. The raised style (2) draws white first and black one
  // pixel down and to the right, while the sunken and groove styles draw the pair the other way
  // round.
  const gfx::Rect outer{0, 0, kFace - 1, kFace - 1}, shifted{1, 1, kFace - 1, kFace - 1};
  if (filled) {
    painter.FillRounded(face.bounds(), 8, style == 2 ? kWhite : kBlack, style == 2 ? 36 : 56);
  }
  const Colour first = style == 2 ? kWhite : kBlack;
  const Colour second = style == 2 ? kBlack : kWhite;
  painter.StrokeRounded(outer, 8, 1.5, first, style == 2 ? 90 : 120);
  painter.StrokeRounded(shifted, 8, 1.5, second, style == 2 ? 110 : 70);
  // The groove adds a third, black line inset 3 pixels inside the pair.
  if (style == 3) painter.StrokeRounded({3, 3, kFace - 7, kFace - 7}, 6, 1.0, kBlack, 80);
  return face;
}

// A small round badge with a glyph, laid over a button's corner.
Surface Decoration(const IconFont& icons, const char* glyph) {
  // A 24 x 24 badge holding a disc of radius 11.5 and a ring of radius 11 around the centre (12,
  // 12), with a 13-pixel glyph.
  Surface badge(24, 24);
  Painter painter(badge);
  painter.FillCircle(12, 12, 11.5, p::kSlate950, 215);
  painter.StrokeCircle(12, 12, 11, 1.0, p::kSlate400, 200);
  DrawCentred(painter, Glyph(icons, glyph, 13, 13, p::kText), 12, 12);
  return badge;
}

// A round button picture: a disc with a white glyph.
Surface RoundIcon(const IconFont& icons, const char* glyph, Colour disc, int size) {
  Surface icon(size, size);
  Painter painter(icon);
  // The centre is half the size, and the disc (radius c - 1) and its ring stay inside the picture.
  // Example: size 80 gives centre 40, a disc of radius 39 and a 40 x 40 glyph.
  const double c = size / 2.0;
  painter.FillCircle(c, c, c - 1, disc);
  painter.StrokeCircle(c, c, c - 1.5, 1.5, Mix(disc, kWhite, 0.35));
  DrawCentred(painter, Glyph(icons, glyph, size / 2, size / 2, kWhite), c, c);
  return icon;
}

Surface ScrollArrow(const IconFont& icons, const char* glyph) {
  Surface face = Face(40, 40,
                      {.top = p::kSlate600,
                       .bottom = p::kSlate700,
                       .border = p::kSlate500,
                       .radius = 8,
                       .sheen_alpha = 50});
  Painter painter(face);
  DrawCentred(painter, Glyph(icons, glyph, 16, 16, p::kText), 20, 20);
  return face;
}

// The thumb: a pill inset from the track's sides.
Surface ScrollHandle(bool horizontal) {
  // The thumb is 40 pixels across the track and 64 along it. The pill is inset 8 pixels on each
  // side across and 2 at each end, and its radius of 12 is half its thickness of 24, so its ends
  // are fully round.
  Surface handle(horizontal ? kFace : 40, horizontal ? 40 : kFace);
  Painter painter(handle);
  const gfx::Rect pill =
      horizontal ? gfx::Rect{2, 8, kFace - 4, 24} : gfx::Rect{8, 2, 24, kFace - 4};
  painter.FillRounded(pill, 12, p::kSlate400);
  painter.StrokeRounded(pill, 12, 1.0, p::kSlate300, 160);
  return handle;
}

// Message boxes: the frame is the whole box, with the kind's symbol in the left column (the
// text starts 300 pixels in and 165 down) and a line above the button row.
Surface MessageFrame(const IconFont& icons, Colour kind, const char* glyph) {
  constexpr int kWidth = 800, kHeight = 480;
  Surface frame(kWidth, kHeight);
  Painter painter(frame);
  // The whole box gets a gradient first. Then a clip to the top 8 rows lets the rounded fill in
  // the kind's colour paint only a strip that follows the top corners, and the clip is reset
  // before the rest is drawn.
  painter.FillGradient(frame.bounds(), 18, p::kSlate700, p::kSlate800);
  painter.SetClip({0, 0, kWidth, 8});
  painter.FillRounded(frame.bounds(), 18, kind);
  painter.SetClip({});
  painter.StrokeRounded(frame.bounds(), 18, 2.0, Mix(kind, p::kSlate700, 0.35));
  // The symbol's disc is centred at (150, 255) with radius 92, so it spans x 58 to 242, clear of
  // the text column that starts at x 300.
  painter.FillCircle(150, 255, 92, kind, 40);
  painter.StrokeCircle(150, 255, 92, 2.0, kind, 150);
  DrawCentred(painter, Glyph(icons, glyph, 100, 100, Mix(kind, kWhite, 0.3)), 150, 255);
  // The button-row rule is inset 24 pixels from each side.
  painter.Line(24, 378.5, kWidth - 24, 378.5, 1.0, p::kSlate500, 180);
  return frame;
}

// The ground under a message box: a soft dim that lifts the box off the page.
Surface MessageGround() {
  Surface ground(800, 480);
  const gfx::Rect inner{24, 24, 752, 432};
  // The dim's alpha is at most 0.5, scaled by RoundedCoverage of a rectangle inset 24 pixels from
  // each edge of the 800 x 480 ground.
  Shade(ground, ground.bounds(), 1, [&](double x, double y) {
    return Rgba{0.03, 0.05, 0.07, 0.5 * RoundedCoverage(x, y, inner, 40, 24)};
  });
  return ground;
}

Surface KeyboardGround() {
  Surface ground(1024, 550);
  Painter painter(ground);
  painter.FillGradient(ground.bounds(), 0, p::kSlate800, p::kSlate900);
  painter.StrokeRounded(ground.bounds(), 0, 2.0, p::kSlate600);
  return ground;
}

Surface KeyLegend(const char* text, Colour colour) {
  Surface key(48, 48);
  Painter painter(key);
  // The legend is fitted by FitText and centred on a 48 x 48 key.
  DrawCentred(painter, FitText("DejaVu Sans", 400, text, 40, 34, colour), 24, 24);
  return key;
}

}  // namespace

// Each entry's draw function runs only when main calls it. Lambdas that capture icons by reference
// therefore need the IconFont to outlive the returned vector, as it does in main.
std::vector<SkinImage> ToolkitImages(const IconFont& icons) {
  std::vector<SkinImage> images;
  const auto add = [&images](std::string name, std::function<Surface()> draw) {
    images.push_back({std::move(name), std::move(draw)});
  };
  // Each of the two styles adds 4 button states, 2 fields and 2 group frames, which makes 16
  // entries.
  for (int style : {1, 2}) {
    const std::string n = std::to_string(style);
    for (const char* state : {"disabled", "enabled", "pressed", "hilight"}) {
      // The lambda copies style and the state pointer, so each entry keeps its own pair after the
      // loop moves on.
      add("TQF/Button" + n + "_" + state,
          [=] { return Face(kFace, kFace, ButtonStyle(style, state)); });
    }
    add("TQF/InputField" + n + "_disabled", [=] { return InputField(style, false); });
    add("TQF/InputField" + n + "_enabled", [=] { return InputField(style, true); });
    add("TQF/Rect" + n + "_empty", [=] { return GroupRect(style, false); });
    add("TQF/Rect" + n + "_filled", [=] { return GroupRect(style, true); });
  }
  // Each of the three bevel styles comes empty and filled, which makes 6 entries.
  for (int style : {1, 2, 3}) {
    const std::string n = std::to_string(style);
    add("TQF/Bevel" + n + "_empty", [=] { return Bevel(style, false); });
    add("TQF/Bevel" + n + "_filled", [=] { return Bevel(style, true); });
  }
  // Names ending in "_led", "_vled" and "Led_Round" are the ones main's contact sheet shows
  // recoloured as well.
  add("TQF/Button_led", [] { return BarLed(48, 14, false); });
  add("TQF/Button_vled", [] { return BarLed(48, 14, true); });
  add("TQF/Led_Round", [] { return RoundLed(64); });
  // The same round LED is registered under a second name outside "TQF/". main's check rejects only
  // a repeated name, not a repeated picture.
  add("Led_Round", [] { return RoundLed(64); });
  add("TQF/Button_lock", [&icons] { return Decoration(icons, "lock"); });
  add("TQF/Button_menu", [&icons] { return Decoration(icons, "caret-down"); });
  add("TQF/Button_clock", [&icons] { return Decoration(icons, "clock-o"); });

  add("TQF/Popup_ground", [] {
    return Face(kFace, kFace,
                {.top = p::kSlate800, .bottom = p::kSlate850, .border = p::kSlate500});
  });
  add("TQF/Popup_frame", [] {
    return Face(kFace, kFace,
                {.top = p::kSlate600, .bottom = p::kSlate700, .border = p::kSlate400});
  });
  add("TQF/Popup_separator", [] {
    Surface line(kFace, 6);
    // Only the samples with y in [2, 4) get any colour, which makes a 2-pixel line. Along that
    // line, SmoothStep fades the alpha in over the first 10 pixels at each end.
    Shade(line, line.bounds(), 2, [](double x, double y) {
      const double ends = SmoothStep(0, 10, x) * SmoothStep(0, 10, kFace - x);
      return ToRgba(p::kSlate400, y >= 2 && y < 4 ? ends : 0.0);
    });
    return line;
  });
  add("TQF/Floating_ground", [] {
    return Face(
        kFace, kFace,
        {.top = p::kSlate800, .bottom = p::kSlate850, .border = p::kSlate500, .sheen_alpha = 40});
  });

  // The track is 40 pixels wide, matching the width of the vertical thumb and of the arrow faces.
  add("TQF/Scrollbar_container", [] {
    return Face(
        40, kFace,
        {.top = p::kSlate900, .bottom = p::kSlate900, .border = p::kSlate600, .radius = 10});
  });
  add("TQF/Scrollbar_handle", [] { return ScrollHandle(false); });
  add("TQF/Scrollbar_handle_h", [] { return ScrollHandle(true); });
  add("TQF/Scrollbar_up", [&icons] { return ScrollArrow(icons, "chevron-up"); });
  add("TQF/Scrollbar_down", [&icons] { return ScrollArrow(icons, "chevron-down"); });
  add("TQF/Scrollbar_left", [&icons] { return ScrollArrow(icons, "chevron-left"); });
  add("TQF/Scrollbar_right", [&icons] { return ScrollArrow(icons, "chevron-right"); });

  struct Kind {
    const char* name;
    Colour colour;
    const char* glyph;
  };
  // Each of the three kinds adds a frame in its own colour and glyph, and a ground; the three
  // grounds draw the same picture.
  for (const Kind& kind :
       {Kind{"Confirm", p::kTeal, "question"}, Kind{"Error", p::kRed, "exclamation-triangle"},
        Kind{"Info", p::kBlue, "info"}}) {
    add(std::string("TQF/") + kind.name + "_frame",
        [&icons, kind] { return MessageFrame(icons, kind.colour, kind.glyph); });
    add(std::string("TQF/") + kind.name + "_ground", [] { return MessageGround(); });
  }

  // The three round icons are 80 pixels across, and the OK and Cancel icons use the strong status
  // colours.
  add("TQF/Icon_OK", [&icons] { return RoundIcon(icons, "check", p::kGreen, 80); });
  add("TQF/Icon_Cancel", [&icons] { return RoundIcon(icons, "times", p::kRed, 80); });
  add("TQF/Icon_CloseWnd", [&icons] { return RoundIcon(icons, "times", p::kSlate500, 80); });
  add("TQF/Keyboard_ground", [] { return KeyboardGround(); });
  add("TQF/Keyboard_bks", [] { return KeyLegend("\u232b", p::kText); });
  // The enter key's legend uses the light accent, while the backspace key's legend uses the plain
  // text colour.
  add("TQF/Keyboard_enter", [] { return KeyLegend("\u23ce", p::kTealLight); });
  return images;
}

}  // namespace vellora::skin
