/*
 * Builds and runs message boxes. The constructor picks the frame images by kind, translates the
 * texts, adds an Ok button when none is given, lays the box out and wraps its text once. Paint
 * draws the shadow, frame and texts and keeps that as the background before drawing the buttons,
 * so SetPressed can redraw a single button over it. A touch holds a button, and lifting the finger
 * on it dispatches its command id, which OnCommand turns into Close with the button's index.
 * MessageBox, Ask, Inform and AlarmDialog wrap this, and AlarmDialog maps the pressed index back
 * to an alarm action value.
 */
#include "ui/msgbox.h"

#include <algorithm>
#include <bit>
#include <iterator>

#include "framework/log.h"
#include "framework/translations.h"
#include "ui/dc.h"
#include "ui/framework_images.h"
#include "ui/widget_flags.h"

namespace vellora {
namespace {

constexpr int kShadowOffset = 10;
constexpr uint8_t kShadowAlpha = 135;
constexpr double kFrameRadius = 18;
constexpr int kButtonPadding = 10;
constexpr gfx::Colour kTextColour{240, 244, 248};
constexpr gfx::Colour kSecondColour{186, 196, 208};
// Shown where a frame image is missing, so that the box can still be read and answered.
constexpr gfx::Colour kFrameFallback{51, 65, 85};

constexpr const char* kOk = "<Ok>";
constexpr const char* kOkImage = "TQF/Icon_OK[40,40]";

// The frame and ground images of confirm, error and information boxes, by kind.
struct KindImages {
  const char* frame;
  const char* ground;
};
constexpr KindImages kKindImages[] = {{"TQF/Confirm_frame", "TQF/Confirm_ground"},
                                      {"TQF/Error_frame", "TQF/Error_ground"},
                                      {"TQF/Info_frame", "TQF/Info_ground"}};

// Button fonts from the largest down: the first that fits the room, the last cut.
constexpr uint32_t kButtonFonts[] = {UI_FONT_MEDIUM, UI_FONT_SMALL, UI_FONT_TINY};

}  // namespace

TQFmsgbox::TQFmsgbox(TQFpanel& panel, int kind, const std::string& text, const std::string& second,
                     const std::vector<std::string>& buttons,
                     const std::vector<std::string>& images, const std::string& frame_image)
    : TQFmodal(panel, {}, kShadowOffset), second_(Translate(second)) {
  const FrameworkImages& set = panel.framework_images();
  // Kinds 0 to 2 take both frame and ground from the framework images. Any other kind uses
  // frame_image and has no ground.
  if (kind >= 0 && kind < static_cast<int>(std::size(kKindImages))) {
    frame_ = set.Get(kKindImages[kind].frame);
    ground_ = set.Get(kKindImages[kind].ground);
  } else if (!frame_image.empty()) {
    frame_ = panel.LoadImage(frame_image);
  }
  for (size_t i = 0; i < buttons.size(); ++i) {
    Button b;
    b.text = Translate(buttons[i]);
    // images may be shorter than buttons. A missing or empty entry gives a button with text only.
    if (i < images.size() && !images[i].empty()) b.image = panel.LoadImage(images[i]);
    buttons_.push_back(std::move(b));
  }
  if (buttons_.empty()) buttons_.push_back({Translate(kOk), panel.LoadImage(kOkImage)});

  const gfx::Size frame_size = frame_ ? frame_->size() : gfx::Size{};
  // Error boxes never follow the last touch. The button count decides where each button goes.
  layout_ = LayoutMsgbox(panel.geometry(), frame_size, kind != kMsgboxError,
                         panel.loop().last_touch(), button_count());
  set_rect(layout_.area);
  // The text is measured in the big font that Paint draws it with, so the wrapping matches the
  // drawn width.
  dc().SelectFont(UI_FONT_BIG);
  lines_ = LayoutMessageLines(Translate(text), layout_.text_box, [this](std::string_view line) {
    return dc().MeasureText(line).width;
  });
}

TQFmsgbox::~TQFmsgbox() = default;

void TQFmsgbox::Paint(TQFdc& dc) {
  const gfx::Rect& frame = layout_.frame;
  // The shadow is the frame's rounded rectangle moved 10 pixels right and down, which lands inside
  // the margin given to TQFmodal.
  dc.painter().FillRounded(
      {frame.x + kShadowOffset, frame.y + kShadowOffset, frame.width, frame.height}, kFrameRadius,
      {0, 0, 0}, kShadowAlpha);
  // The ground goes under the frame image.
  if (ground_ && !ground_->empty()) dc.DrawImageScaled(*ground_, frame);
  if (frame_ && !frame_->empty()) {
    dc.DrawImageScaled(*frame_, frame);
  } else {
    // Without a frame image, a plain rounded fill stands in for it.
    dc.painter().FillRounded(frame, kFrameRadius, kFrameFallback);
  }
  dc.SelectFont(UI_FONT_BIG);
  dc.SetTextColour(kTextColour);
  for (const MessageLine& line : lines_) {
    dc.DrawText(line.rect, line.text, line.align, gfx::VAlign::kMiddle, true);
  }
  if (!second_.empty()) {
    dc.SelectFont(UI_FONT_MEDIUM);
    dc.SetTextColour(kSecondColour);
    dc.DrawText(layout_.second_box, second_, gfx::HAlign::kCenter, gfx::VAlign::kMiddle, true);
  }
  // The buttons change on their own over what stays.
  KeepAsBackground();
  for (int i = 0; i < button_count(); ++i) DrawButton(dc, i);
}

void TQFmsgbox::DrawButton(TQFdc& dc, int index) {
  const Button& b = buttons_[index];
  const gfx::Rect& rect = layout_.buttons[index];
  // Restoring the kept background wipes the previous face, so a pressed face and a released face
  // never overlap.
  dc.RestoreBackground(rect);
  dc.DrawFace(*panel_.framework_images().ButtonFace(
                  1, b.pressed ? FaceState::kPressed : FaceState::kEnabled),
              rect);
  gfx::Rect inner = rect;
  if (b.pressed) {  // the face's content sinks with the press
    ++inner.x;
    ++inner.y;
  }
  const bool has_image = b.image && !b.image->empty();
  // A button without text shows only its image, centred in the face.
  if (b.text.empty()) {
    if (has_image) {
      dc.DrawImage(*b.image, inner.x + (inner.width - b.image->width()) / 2,
                   inner.y + (inner.height - b.image->height()) / 2);
    }
    return;
  }
  int text_left = inner.x + kButtonPadding;
  if (has_image) {
    dc.DrawImage(*b.image, text_left, inner.y + (inner.height - b.image->height()) / 2);
    // With text, the image sits at the left padding and the text begins half a padding after the
    // image.
    text_left += b.image->width() + kButtonPadding / 2;
  }
  const gfx::Rect text_rect{text_left, inner.y, inner.right() - kButtonPadding - text_left,
                            inner.height};
  // The fonts are tried from medium down to tiny. For example, in a 100-pixel room a text 120 wide
  // in medium and 95 in small gets small. If even tiny is too wide, tiny stays selected and the
  // clip cuts the text.
  for (uint32_t font : kButtonFonts) {
    dc.SelectFont(font);
    if (dc.MeasureText(b.text).width <= text_rect.width) break;
  }
  dc.SetTextColour(kTextColour);
  dc.Clip(rect);
  // Text is right-aligned, so it keeps its distance from the face's right edge.
  dc.DrawText(text_rect, b.text, gfx::HAlign::kRight, gfx::VAlign::kMiddle, true);
  dc.Clip({});
}

int TQFmsgbox::ButtonAt(int x, int y) const {
  for (int i = 0; i < button_count(); ++i) {
    if (layout_.buttons[i].Contains(x, y)) return i;
  }
  return -1;
}

void TQFmsgbox::SetPressed(int index, bool pressed) {
  // Index -1, meaning no button under the finger, does nothing, and so does an unchanged state.
  // Before the box is shown only the flag changes, and Paint draws it later.
  if (index < 0 || buttons_[index].pressed == pressed) return;
  buttons_[index].pressed = pressed;
  if (!shown()) return;
  DrawButton(dc(), index);
  dc().Present(layout_.buttons[index]);
}

void TQFmsgbox::TouchDown(bool, int x, int y) {
  // A touch outside every button sets held_ to -1, so no button is held.
  held_ = ButtonAt(x, y);
  SetPressed(held_, true);
}

// Two quick taps are two presses here: the box has no use for a double tap.
void TQFmsgbox::DoubleTap(bool no_widget, int x, int y) { TouchDown(no_widget, x, y); }

void TQFmsgbox::TouchMove(bool, int x, int y) {
  // The face shows whether lifting the finger here would press the button.
  if (held_ >= 0) SetPressed(held_, layout_.buttons[held_].Contains(x, y));
}

void TQFmsgbox::TouchUp(bool, int x, int y) {
  // held_ is cleared first, so a second TouchUp finds nothing to dispatch.
  const int held = held_;
  held_ = -1;
  if (held < 0) return;
  SetPressed(held, false);
  // No command is dispatched while the press is being released or when the finger lifted outside
  // the button.
  if (!releasing_press() && layout_.buttons[held].Contains(x, y)) {
    DispatchCommand(kMsgboxFirstButtonId + held, 0);
  }
}

void TQFmsgbox::OnCommand(int id, int64_t, bool async) {
  // Only synchronous commands in the button range close the box. With two buttons, ids 10000 and
  // 10001 close it with 0 and 1.
  if (!async && id >= kMsgboxFirstButtonId && id < kMsgboxFirstButtonId + button_count()) {
    Close(id - kMsgboxFirstButtonId);
  }
}

bool TQFmsgbox::OnChar(uint32_t key) {
  // The box must be answered: Escape does not end it (nor the program under it). Other keys
  // go to the panel, whose cursor keys keep working.
  if (key == 27) return true;
  // Every key other than Escape is passed to the panel as a display key event and counted as
  // handled.
  platform::DisplayEvent event;
  event.kind = platform::DisplayEvent::Kind::kKey;
  event.key = key;
  panel_.HandleDisplayEvent(event);
  return true;
}

// --- The dialogs ---

int MessageBox(TQFpanel& panel, int kind, const std::string& text, const std::string& second,
               const std::vector<std::string>& buttons, const std::vector<std::string>& images,
               const std::string& frame_image) {
  // Off the window thread no box is built. The text is only logged.
  if (!panel.loop().IsWindowThread()) {
    Log(kLogChannelTQF, "MessageBox: not on the window thread: %s", text.c_str());
    return TQFmodal::kEndedForAll;
  }
  // The box lives on this stack frame and is destroyed once RunModal returns.
  TQFmsgbox box(panel, kind, text, second, buttons, images, frame_image);
  return box.RunModal();
}

bool Ask(TQFpanel& panel, const std::string& question) {
  // <No> is button 0 and <Yes> is button 1, so only <Yes> gives true. kEndedForAll (-1) gives
  // false.
  return MessageBox(panel, kMsgboxConfirm, question, "", {"<No>", "<Yes>"},
                    {"TQF/Icon_Cancel[40,40]", kOkImage}) == 1;
}

void Inform(TQFpanel& panel, const std::string& text) {
  MessageBox(panel, kMsgboxInformation, text, "", {kOk}, {kOkImage});
}

const char* AlarmActionText(int bit) {
  static constexpr const char* kTexts[] = {
      "<Retry>",    "<Restart>", "<Power off>", "<Ignore>", "<Maintenance>",
      "<Continue>", "",          "<Restart>",   "<Reset>",  "<Reinit>"};
  // Bits outside the table get "" like bit 6, which means no button.
  return bit >= 0 && bit < static_cast<int>(std::size(kTexts)) ? kTexts[bit] : "";
}

std::vector<uint32_t> AlarmActions(uint32_t action_mask) {
  std::vector<uint32_t> actions;
  for (int bit = 0; bit < 32; ++bit) {
    // A bit counts only when it is set and has a text. For example, mask 0x49 (bits 0, 3 and 6)
    // gives 1 and 8, since bit 6 has no text.
    if ((action_mask & (1u << bit)) != 0 && *AlarmActionText(bit) != '\0') {
      actions.push_back(1u << bit);
    }
  }
  return actions;
}

int AlarmDialog(TQFpanel& panel, const std::string& text, uint32_t action_mask,
                const std::string& identification) {
  const std::vector<uint32_t> actions = AlarmActions(action_mask);
  std::vector<std::string> buttons;
  // countr_zero turns each single-bit action value back into its bit, which indexes the text
  // table.
  for (uint32_t action : actions) buttons.push_back(AlarmActionText(std::countr_zero(action)));
  // Without an allowed action the box still closes, through the "<Ok>" every box gets.
  const int pressed = MessageBox(panel, kMsgboxError, text, identification, buttons, {});
  // A box that ended without an answer stays negative rather than being mapped to an action.
  if (pressed < 0) return TQFmodal::kEndedForAll;
  // With actions 1 and 8, pressing index 1 returns 8. With no actions, the added <Ok> has index 0,
  // which is not below a size of 0, so the result is 0.
  return pressed < static_cast<int>(actions.size()) ? static_cast<int>(actions[pressed]) : 0;
}

}  // namespace vellora
