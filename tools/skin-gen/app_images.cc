// The application's pictures. Their natural sizes are the sizes the pages draw them at, so
// that nothing is resampled on screen: swipe buttons fill an 80 x 100 button slot of a
// large-icon row (the small-icon rows ask for exactly half), toolbar icons sit on 66 x 59
// buttons and command icons on 79 x 59 ones, state icons are 20 x 20, the removal mark
// 128 x 128, and the disk icon leaves the disk bar's drawing 55 pixels in free.
#include <cmath>
#include <string>

#include "canvas.h"
#include "palette.h"
#include "skin.h"

namespace vellora::skin {
namespace {

using gfx::Colour;
using gfx::Painter;
using gfx::Surface;
namespace p = palette;

constexpr Colour kBlack{0, 0, 0};
constexpr Colour kWhite{255, 255, 255};

// A coloured action block with a white glyph, revealed by swiping a list entry.
Surface SwipeButton(const IconFont& icons, const char* glyph, Colour colour) {
  Surface button(80, 100);
  Painter painter(button);
  painter.FillGradient({3, 3, 74, 94}, 10, Mix(colour, kWhite, 0.08), Mix(colour, kBlack, 0.12));
  DrawCentred(painter, Glyph(icons, glyph, 38, 38, kWhite), 40, 50);
  return button;
}

// A glyph alone, centred in a square; for icons laid on button faces.
Surface PlainIcon(const IconFont& icons, const char* glyph, int size, int ink, Colour colour) {
  Surface icon(size, size);
  Painter painter(icon);
  DrawCentred(painter, Glyph(icons, glyph, ink, ink, colour), size / 2.0, size / 2.0);
  return icon;
}

// A command icon with a small round status badge at its lower right (print and run, print
// and hold). The badge's dark ring keeps it apart from the glyph under it.
Surface BadgedIcon(const IconFont& icons, const char* glyph, const char* badge_glyph,
                   Colour badge) {
  Surface icon(44, 44);
  Painter painter(icon);
  DrawCentred(painter, Glyph(icons, glyph, 34, 34, p::kText), 20, 21);
  painter.FillCircle(34, 33, 10.5, p::kSlate700);
  painter.FillCircle(34, 33, 8.5, badge);
  DrawCentred(painter, Glyph(icons, badge_glyph, 8, 8, kWhite), 34.5, 33);
  return icon;
}

// A job state icon: a coloured disc with a white glyph.
Surface StateIcon(const IconFont& icons, const char* glyph, Colour colour, double nudge) {
  Surface icon(20, 20);
  Painter painter(icon);
  painter.FillCircle(10, 10, 9.5, colour);
  // Play triangles look centred slightly right of their box centre.
  DrawCentred(painter, Glyph(icons, glyph, 9, 9, kWhite), 10 + nudge, 10);
  return icon;
}

// A job view tab: a white tab with a coloured top edge and glyph on its left; the program
// writes the list's count in its right half. The greyed variant comes from recolouring, so
// the glyph and the edge carry the colour.
Surface Tab(const IconFont& icons, const char* glyph, Colour colour) {
  constexpr int kWidth = 110, kHeight = 52;
  Surface tab(kWidth, kHeight);
  Painter painter(tab);
  // Taller than the picture so that only the top corners are round.
  const gfx::Rect shape{0, 0, kWidth, kHeight + 12};
  painter.FillRounded(shape, 10, p::kPaper);
  painter.StrokeRounded(shape, 10, 1.0, p::kCardEdge);
  painter.SetClip({0, 0, kWidth, 4});
  painter.FillRounded(shape, 10, colour);
  painter.SetClip({});
  DrawCentred(painter, Glyph(icons, glyph, 30, 30, colour), 26, 28);
  return tab;
}

// A chevron in a disc; `up` lifts the chevron a pixel so that it sits optically centred.
Surface RulerHint(const IconFont& icons, bool up) {
  Surface hint(40, 40);
  Painter painter(hint);
  painter.FillCircle(20, 20, 15, p::kSlate500);
  DrawCentred(painter, Glyph(icons, up ? "chevron-up" : "chevron-down", 14, 14, kWhite), 20,
              up ? 19 : 21);
  return hint;
}

Surface RowMark(Colour colour, uint8_t fill, uint8_t line, double width) {
  Surface mark(64, 64);
  Painter painter(mark);
  painter.FillRounded({1, 1, 62, 62}, 10, colour, fill);
  painter.StrokeRounded(mark.bounds(), 10, width, colour, line);
  return mark;
}

// A vertical bar that the list stretches to its height: it varies across only.
Surface ScrollStrip(Colour colour, double inset) {
  Surface strip(16, 64);
  Shade(strip, strip.bounds(), 4, [=](double x, double) {
    const double cover =
        SmoothStep(inset - 1, inset + 1, x) * SmoothStep(inset - 1, inset + 1, 16 - x);
    const Colour c = Mix(colour, kWhite, 0.18 * (1 - x / 16));
    return ToRgba(c, cover);
  });
  return strip;
}

Surface Separator() {
  Surface line(460, 3);
  Shade(line, line.bounds(), 2, [](double x, double y) {
    const double ends = SmoothStep(0, 40, x) * SmoothStep(0, 40, 460 - x);
    return ToRgba(Colour{0xc3, 0xcc, 0xd6}, y >= 1 && y < 2 ? ends : 0.0);
  });
  return line;
}

// The drag handle of a queued job: two columns of grip dots.
Surface DragHandle() {
  Surface handle(24, 36);
  Painter painter(handle);
  for (double y : {6.0, 14.0, 22.0, 30.0}) {
    for (double x : {8.0, 16.0}) painter.FillCircle(x, y, 2.4, p::kSlate400);
  }
  return handle;
}

Surface RemoveMark(const IconFont& icons) {
  Surface mark(128, 128);
  Shade(mark, mark.bounds(), 2, [](double x, double y) {
    const double d = std::hypot(x - 64, y - 67);
    return Rgba{0, 0, 0, 0.35 * (1 - SmoothStep(50, 62, d))};
  });
  Painter painter(mark);
  painter.FillCircle(64, 62, 56, kWhite);
  painter.FillCircle(64, 62, 51, p::kRed);
  DrawCentred(painter, Glyph(icons, "trash", 54, 54, kWhite), 64, 62);
  return mark;
}

Surface DiskIcon(const IconFont& icons, bool failed) {
  Surface icon = PlainIcon(icons, "hdd-o", 48, 42, failed ? p::kRed : p::kTealDark);
  if (failed) {
    Painter painter(icon);
    painter.FillCircle(37, 36, 11, p::kCard);
    painter.FillCircle(37, 36, 9, p::kRed);
    DrawCentred(painter, Glyph(icons, "exclamation", 10, 11, kWhite), 37, 36);
  }
  return icon;
}

// A debugging mark for objects the panel found leaked.
Surface LeakMark(const IconFont& icons) {
  Surface mark(64, 64);
  Painter painter(mark);
  painter.FillCircle(32, 32, 30, p::kAmber);
  painter.StrokeCircle(32, 32, 29, 2.0, Mix(p::kAmber, kBlack, 0.3));
  DrawCentred(painter, Glyph(icons, "bug", 34, 34, p::kSlate900), 32, 32);
  return mark;
}

}  // namespace

std::vector<SkinImage> ApplicationImages(const IconFont& icons) {
  std::vector<SkinImage> images;
  const auto add = [&images](std::string name, std::function<Surface()> draw) {
    images.push_back({std::move(name), std::move(draw)});
  };
  // One action, one glyph, everywhere it appears: swipe block colour, and the lighter tint of
  // the same colour for its toolbar glyph on the dark chrome.
  struct Action {
    const char* suffix;
    const char* glyph;
    Colour block;
    Colour tint;
  };
  const Action actions[] = {
      {"trashcan", "trash-o", p::kOrange, p::kOrangeLight},
      {"delete", "trash", p::kRed, p::kRedLight},
      {"archive", "archive", p::kBlue, p::kBlueLight},
      {"archive_out", "upload", p::kCyan, p::kCyanLight},
      {"play", "play", p::kGreen, p::kGreenLight},
      {"pause", "pause", p::kAmber, p::kAmberLight},
      {"skip", "step-forward", p::kSteel, p::kText},
  };
  for (const Action& a : actions) {
    add(std::string("Menu_") + a.suffix,
        [&icons, a] { return SwipeButton(icons, a.glyph, a.block); });
    add(std::string("Toolbar_") + a.suffix,
        [&icons, a] { return PlainIcon(icons, a.glyph, 40, 32, a.tint); });
  }
  add("Menu_abort", [&icons] { return SwipeButton(icons, "times", Mix(p::kRed, kBlack, 0.12)); });
  add("Menu_stop", [&icons] { return SwipeButton(icons, "stop", p::kSlate600); });
  add("Toolbar_select_all",
      [&icons] { return PlainIcon(icons, "check-square-o", 40, 32, p::kText); });
  add("Toolbar_unselect_all", [&icons] { return PlainIcon(icons, "square-o", 40, 32, p::kText); });

  add("Icon_Print_play", [&icons] { return BadgedIcon(icons, "print", "play", p::kGreen); });
  add("Icon_Print_pause", [&icons] { return BadgedIcon(icons, "print", "pause", p::kAmber); });
  struct Command {
    const char* name;
    const char* glyph;
  };
  for (const Command& c : {Command{"Icon_Archive", "archive"}, Command{"Icon_Settings2", "cog"},
                           Command{"Icon_Grid", "th"}, Command{"Icon_Puzzle", "puzzle-piece"},
                           Command{"Icon_Wipe", "eraser"}, Command{"Icon_Undo", "undo"},
                           Command{"Icon_Redo", "repeat"}}) {
    add(c.name, [&icons, c] { return PlainIcon(icons, c.glyph, 44, 36, p::kText); });
  }

  add("Icon_play", [&icons] { return StateIcon(icons, "play", p::kGreen, 0.7); });
  add("Icon_pause", [&icons] { return StateIcon(icons, "pause", p::kAmber, 0); });
  add("Icon_skip", [&icons] { return StateIcon(icons, "step-forward", p::kSteel, 0.5); });

  add("OutQ_Q", [&icons] { return Tab(icons, "hourglass-half", p::kTeal); });
  add("OutQ_P", [&icons] { return Tab(icons, "check-circle", p::kGreen); });
  add("OutQ_A", [&icons] { return Tab(icons, "archive", p::kBlue); });
  add("OutQ_T", [&icons] { return Tab(icons, "trash", p::kRed); });

  add("Icon_RulerUp", [&icons] { return RulerHint(icons, true); });
  add("Icon_RulerDown", [&icons] { return RulerHint(icons, false); });
  add("Ruler_Background", [] {
    Surface ruler(64, 64);
    Painter(ruler).Fill(ruler.bounds(), Colour{0xe3, 0xe8, 0xee});
    return ruler;
  });
  add("OverObject", [] { return RowMark(p::kTeal, 56, 230, 2.5); });
  add("OverObjectCurrent", [] { return RowMark(p::kSlate400, 40, 200, 2.0); });
  add("ScrollBar_Background", [] { return ScrollStrip(Colour{0xd3, 0xda, 0xe1}, 2); });
  add("ScrollBar_Color", [] { return ScrollStrip(p::kTeal, 3); });
  add("separatore", [] { return Separator(); });
  add("Scrollbar_handle2", [] { return DragHandle(); });
  add("Icon_RemoveImage", [&icons] { return RemoveMark(icons); });
  add("ObjMemoryLeak", [&icons] { return LeakMark(icons); });
  add("Icon_Hdd", [&icons] { return DiskIcon(icons, false); });
  add("Icon_HddFailure", [&icons] { return DiskIcon(icons, true); });
  return images;
}

}  // namespace vellora::skin
