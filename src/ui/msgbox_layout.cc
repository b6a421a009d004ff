// Where a message box and its text go: pure functions of the panel and the measured text.
#include <algorithm>
#include <cmath>

#include "ui/msgbox.h"

namespace vellora {
namespace {

// The box on panels wider than the small ones, and the frame its places are given in.
constexpr int kSmallPanelWidth = 800;
constexpr int kTouchCentredAbove = 1024;
constexpr int kBoxWidth = 800;
constexpr int kBoxHeight = 480;
constexpr int kUnit = 80;
constexpr int kButtonHeight = 60;
// In units: the first button's left edge from the frame's right edge, the step between
// buttons and a button's width; in pixels of an 800 x 480 frame: the text boxes.
constexpr double kFirstButton = 2.25;
constexpr double kButtonStep = 1.75;
constexpr double kButtonWidth = 1.5;
constexpr gfx::Rect kTextBox{300, 165, 430, 180};
constexpr gfx::Rect kSecondBox{300, 305, 425, 25};

// The words of one paragraph wrapped greedily to `width`.
void WrapParagraph(std::string_view paragraph, int width,
                   const std::function<int(std::string_view)>& width_of,
                   std::vector<std::string>* lines) {
  std::string line;
  bool first = true;
  size_t start = 0;
  while (true) {
    const size_t space = paragraph.find(' ', start);
    const std::string_view word = paragraph.substr(start, space - start);
    std::string candidate = first ? std::string(word) : line + " " + std::string(word);
    if (first || width_of(candidate) <= width) {
      line = std::move(candidate);
    } else {
      lines->push_back(std::move(line));
      line = std::string(word);
    }
    first = false;
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
  lines->push_back(std::move(line));
}

gfx::Rect Scaled(const gfx::Rect& frame, const gfx::Rect& part) {
  const double sx = static_cast<double>(frame.width) / kBoxWidth;
  const double sy = static_cast<double>(frame.height) / kBoxHeight;
  return {frame.x + static_cast<int>(std::lround(part.x * sx)),
          frame.y + static_cast<int>(std::lround(part.y * sy)),
          static_cast<int>(std::lround(part.width * sx)),
          static_cast<int>(std::lround(part.height * sy))};
}

}  // namespace

std::vector<MessageLine> LayoutMessageLines(std::string_view text, const gfx::Rect& box,
                                            const std::function<int(std::string_view)>& width_of) {
  std::vector<std::string> wrapped;
  size_t start = 0;
  while (true) {
    const size_t end = text.find_first_of("\n|", start);
    WrapParagraph(text.substr(start, end - start), box.width, width_of, &wrapped);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  while (!wrapped.empty() && wrapped.back().empty()) wrapped.pop_back();
  if (wrapped.size() > kMessageMaxLines) {
    wrapped.resize(kMessageMaxLines);
    wrapped.back() += "...";
  }
  std::vector<MessageLine> lines;
  if (wrapped.size() == 1) {
    lines.push_back({wrapped[0], box, gfx::HAlign::kCenter});
    return lines;
  }
  const int pitch = box.height / kMessageMaxLines;
  for (size_t i = 0; i < wrapped.size(); ++i) {
    lines.push_back({wrapped[i],
                     {box.x, box.y + static_cast<int>(i) * pitch, box.width, pitch},
                     gfx::HAlign::kLeft});
  }
  return lines;
}

MsgboxLayout LayoutMsgbox(const PanelGeometry& panel, gfx::Size frame_size, bool follows_touch,
                          std::optional<EventLoop::TouchPoint> touch, int buttons) {
  MsgboxLayout l;
  if (panel.width > kSmallPanelWidth) {
    const int width = kBoxWidth, height = std::min(panel.height, kBoxHeight);
    int cx = panel.width / 2, cy = panel.height / 2;
    if (panel.width > kTouchCentredAbove && follows_touch && touch.has_value()) {
      cx = touch->x;
      cy = touch->y;
    }
    l.area = {std::clamp(cx - width / 2, 0, panel.width - width),
              std::clamp(cy - height / 2, 0, panel.height - height), width, height};
    // A frame image larger than the box is shrunk into it; none fills it.
    const int fw = frame_size.width > 0 ? std::min(frame_size.width, width) : width;
    const int fh = frame_size.height > 0 ? std::min(frame_size.height, height) : height;
    l.frame = {l.area.x + (width - fw) / 2, l.area.y + (height - fh) / 2, fw, fh};
    l.unit = kUnit;
    l.button_height = kButtonHeight;
  } else {
    // Small panels: the box is the page grid, the frame stretched over it.
    l.area = {panel.left_margin(), panel.top_margin(), panel.columns * panel.cell_width(),
              panel.rows * panel.cell_height()};
    l.frame = l.area;
    l.unit = panel.cell_width() * 5 / 2;
    l.button_height = panel.cell_height() * 2;
  }
  l.text_box = Scaled(l.frame, kTextBox);
  l.second_box = Scaled(l.frame, kSecondBox);
  const int y = l.frame.bottom() - l.button_height - l.unit / 4;
  for (int i = 0; i < buttons; ++i) {
    const double left = l.frame.right() - (kFirstButton + kButtonStep * i) * l.unit;
    l.buttons.push_back({static_cast<int>(std::lround(left)), y,
                         static_cast<int>(std::lround(kButtonWidth * l.unit)), l.button_height});
  }
  return l;
}

}  // namespace vellora
