#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/geometry.h"
#include "gfx/painter.h"
#include "gfx/surface.h"
#include "ui/event_loop.h"
#include "ui/modal.h"
#include "ui/panel.h"

namespace vellora {

// Message box kinds; any other kind draws the frame image its caller names.
inline constexpr int kMsgboxConfirm = 0;
inline constexpr int kMsgboxError = 1;
inline constexpr int kMsgboxInformation = 2;
inline constexpr int kMsgboxOther = 3;

// Button i of a message box issues this id plus i.
inline constexpr int kMsgboxFirstButtonId = 10000;

// One line of a message box's text and where it goes.
struct MessageLine {
  std::string text;
  gfx::Rect rect;
  gfx::HAlign align = gfx::HAlign::kLeft;
  bool operator==(const MessageLine&) const = default;
};

// The most lines a text box holds: one per fifth of its height.
inline constexpr int kMessageMaxLines = 5;

// Lays `text` out in `box`: "\n" and "|" start a new line, words are wrapped at spaces to the
// box width (`width_of` measures a line in pixels; a word wider than the box stands alone).
// One line is centred in the whole box; several are left-aligned, one per fifth of the box
// height from its top. Empty lines at the end are dropped; a text of more than five lines is
// cut after the fifth, which then ends in "...".
std::vector<MessageLine> LayoutMessageLines(std::string_view text, const gfx::Rect& box,
                                            const std::function<int(std::string_view)>& width_of);

// Where the parts of a message box go on the panel.
struct MsgboxLayout {
  gfx::Rect area;        // the box: the window's rectangle
  gfx::Rect frame;       // the frame image, centred in the area
  gfx::Rect text_box;    // the message text
  gfx::Rect second_box;  // the second text
  int unit = 0;          // the base unit of button places
  int button_height = 0;
  std::vector<gfx::Rect> buttons;  // button i, the first at the right
};

// The layout on `panel` for a frame image of `frame_size` (empty: the frame fills the area)
// and `buttons` buttons. Above 1024 pixels of width, a box that `follows_touch` is centred on
// `touch` when there is one; otherwise on the panel; it is kept inside the panel. Panels of 800
// pixels or less give the box their page grid and scale the frame's places to it.
MsgboxLayout LayoutMsgbox(const PanelGeometry& panel, gfx::Size frame_size, bool follows_touch,
                          std::optional<EventLoop::TouchPoint> touch, int buttons);

// The message box: a frame with a text, an optional second text and buttons; pressing a
// button closes it with the button's index. Texts and button texts are translated here.
//
// Threading: window thread only (it runs a nested level of the panel's loop).
class TQFmsgbox : public TQFmodal {
 public:
  // `images[i]` is the image of button i ("" or missing: none). A box without buttons gets
  // "<Ok>", so that it can always be closed. `frame_image` names the frame of a kind other
  // than confirm, error and information.
  TQFmsgbox(TQFpanel& panel, int kind, const std::string& text, const std::string& second,
            const std::vector<std::string>& buttons, const std::vector<std::string>& images,
            const std::string& frame_image = "");
  ~TQFmsgbox() override;

  const MsgboxLayout& layout() const { return layout_; }
  const std::vector<MessageLine>& lines() const { return lines_; }
  int button_count() const { return static_cast<int>(buttons_.size()); }
  // The translated text of button `index`.
  const std::string& button_text(int index) const { return buttons_.at(index).text; }
  // The button held down, -1 for none.
  int held_button() const { return held_; }

 protected:
  void Paint(TQFdc& dc) override;
  void OnCommand(int id, int64_t parameter, bool async) override;
  void TouchDown(bool no_widget, int x, int y) override;
  void DoubleTap(bool no_widget, int x, int y) override;
  void TouchMove(bool no_widget, int x, int y) override;
  void TouchUp(bool no_widget, int x, int y) override;
  bool OnChar(uint32_t key) override;

 private:
  struct Button {
    std::string text;  // translated
    gfx::SharedSurface image;
    bool pressed = false;
  };

  int ButtonAt(int x, int y) const;
  void SetPressed(int index, bool pressed);
  void DrawButton(TQFdc& dc, int index);

  gfx::SharedSurface frame_;
  gfx::SharedSurface ground_;
  std::string second_;  // translated
  std::vector<Button> buttons_;
  MsgboxLayout layout_;
  std::vector<MessageLine> lines_;
  int held_ = -1;  // the button the finger went down on
};

// A confirm box with "<No>" and "<Yes>": true for "<Yes>".
bool Ask(TQFpanel& panel, const std::string& question);
// An information box with "<Ok>".
void Inform(TQFpanel& panel, const std::string& text);
// Shows a message box and returns the index of the pressed button (0 for the first), or
// TQFmodal::kEndedForAll when the panel's run ended first or it was asked for off the window
// thread (which it logs).
int MessageBox(TQFpanel& panel, int kind, const std::string& text, const std::string& second,
               const std::vector<std::string>& buttons, const std::vector<std::string>& images,
               const std::string& frame_image = "");

// The alarm actions' buttons, by bit (an empty text: the bit gives no button).
const char* AlarmActionText(int bit);
// The action values of `action_mask` that give a button, in bit order.
std::vector<uint32_t> AlarmActions(uint32_t action_mask);
// An error box with one button per action of `action_mask` (or "<Ok>" when it allows none),
// `identification` as its second text. Returns the action value of the pressed button; 0 when
// the mask allows no action; TQFmodal::kEndedForAll when the box ended without an answer.
int AlarmDialog(TQFpanel& panel, const std::string& text, uint32_t action_mask,
                const std::string& identification = "");

}  // namespace vellora
