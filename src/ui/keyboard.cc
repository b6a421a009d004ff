/*
 * Builds the keys of the on-screen keyboard, either a numeric keypad or a text keyboard with two
 * character layers, and turns touches and physical keystrokes into key ids that all end in
 * PressKey. The constructor opens the parameter's edit, and every change to the typed text goes
 * back to the parameter through Revalidate, which sets valid_. Enter commits through Confirm; Esc,
 * or destruction without enter, cancels. editing_ records whether the edit is still open, so the
 * destructor cancels only an edit that neither Confirm nor Cancel ended. Painting reads the same
 * state: the typed text, valid_, shift, caps lock and the pressed key.
 */
#include "ui/keyboard.h"

#include <algorithm>
#include <cstdio>

#include "framework/log.h"
#include "framework/parameter.h"
#include "framework/parameter_text.h"
#include "framework/translations.h"
#include "ui/dc.h"
#include "ui/panel.h"
#include "ui/widget_flags.h"

namespace vellora {
namespace {

// Layout in panel pixels; the window is clamped to the panel by WindowRect, the keys are not.
constexpr int kWindowHeight = 550;
constexpr int kTextWidth = 1024;
constexpr int kNumericWidth = 550;
constexpr int kKeyWidth = 100;
constexpr int kKeyHeight = 60;
constexpr int kGap = 8;
// 68 pixels from one key row to the next.
constexpr int kRowPitch = kKeyHeight + kGap;
// Fourteen character keys must fit a row of the 1024-pixel window.
constexpr int kCharKeyWidth = 68;
constexpr int kCharGap = 4;
constexpr int kWideKey = 136;
// Offset of the drop shadow; it is passed to TQFmodal and used again in Paint.
constexpr int kShadow = 10;

// The two layers of the character keys, row by row, at the same positions.
constexpr const char* kFirstLayer[] = {"()qwertyuiop+*", "!asdfghjkl#<", "zxcvbnm.-"};
// Each string must be exactly as long as its first-layer counterpart, because characters() reads
// second[i] for every index of the first string.
constexpr const char* kSecondLayer[] = {"[]QWERTYUIOP=%", "?ASDFGHJKL@>", "ZXCVBNM:_"};

constexpr gfx::Colour kTitleColour{240, 244, 248};
constexpr gfx::Colour kInfoColour{170, 182, 196};
constexpr gfx::Colour kTypedColour{24, 30, 38};
constexpr gfx::Colour kInvalidColour{200, 30, 30};

// Centres the window in the panel and shrinks it to the panel's size; for example, a 1280x800
// panel with the keypad gives 550x550 at (365, 125).
gfx::Rect WindowRect(const TQFpanel& panel, bool numeric) {
  const int width = std::min(numeric ? kNumericWidth : kTextWidth, panel.geometry().width);
  const int height = std::min(kWindowHeight, panel.geometry().height);
  return {(panel.geometry().width - width) / 2, (panel.geometry().height - height) / 2, width,
          height};
}

// A limit or default in the parameter's own display format.
std::string NumberText(const TQFparameter& parameter, double value) {
  const std::string format = parameter.display_format();
  if (!format.empty()) return parameter_text::FormatReal(format, value);
  char text[48];
  // With no display format, reals use %g and integers are saturated to long long before printing.
  if (parameter.is_real()) {
    std::snprintf(text, sizeof text, "%g", value);
  } else {
    std::snprintf(text, sizeof text, "%lld",
                  static_cast<long long>(parameter_text::SaturatingInteger(value)));
  }
  return text;
}

// The cast to unsigned char keeps bytes above 127 from giving ids below kCharBase; for example,
// 'a' (97) becomes 10106.
int CharId(char c) { return TQFkeyboard::kCharBase + static_cast<unsigned char>(c); }

}  // namespace

// old_value_ is read before BeginEdit, so it is the value shown before the edit began.
TQFkeyboard::TQFkeyboard(TQFpanel& panel, std::string title, TQFparameter& parameter, bool numeric)
    : TQFmodal(panel, WindowRect(panel, numeric), kShadow),
      parameter_(parameter),
      title_(Translate(title)),
      numeric_(numeric),
      old_value_(parameter.DisplayText()) {
  typed_ = parameter_.BeginEdit();
  editing_ = true;
  // Revalidate needs the edit to be open, so it runs after BeginEdit; running it here also sets
  // valid_ for the starting text before the first paint.
  Revalidate();
  if (numeric_) {
    BuildNumericKeys();
  } else {
    BuildTextKeys();
  }
}

TQFkeyboard::~TQFkeyboard() {
  // Closed without enter (the run ended): nothing typed may stay in the parameter.
  if (editing_) parameter_.CancelEdit();
}

// Centres one row of keys across the window. The width starts at -gap so that n keys add only n-1
// gaps; for example, the digit row (ten 68-pixel keys plus the 136-pixel backspace, with gap 4) is
// 856 wide and starts 84 pixels in, in a 1024-pixel window.
void TQFkeyboard::AddRow(int y, const std::vector<Key>& keys, int gap) {
  int width = -gap;
  for (const Key& key : keys) width += key.rect.width + gap;
  int x = rect().x + (rect().width - width) / 2;
  // Each key is taken by value, so the template keys are left unchanged; a height of 0 means the
  // standard key height.
  for (Key key : keys) {
    key.rect.x = x;
    key.rect.y = y;
    if (key.rect.height == 0) key.rect.height = kKeyHeight;
    x += key.rect.width + gap;
    keys_.push_back(std::move(key));
  }
}

// Four columns of 100 plus three gaps of 8 come to 424, so in a 550-pixel window the grid starts
// 63 pixels in. Its top at 186 lies below the input box, which ends at 172.
void TQFkeyboard::BuildNumericKeys() {
  // A grid of four columns and five rows; enter stands in the last column over three rows.
  const int left = rect().x + (rect().width - (4 * kKeyWidth + 3 * kGap)) / 2;
  const int top = rect().y + 186;
  const auto place = [&](int id, std::string label, std::string image, int column, int row,
                         int columns = 1, int rows = 1) {
    keys_.push_back(
        Key{id,
            0,
            {left + column * (kKeyWidth + kGap), top + row * kRowPitch,
             columns * kKeyWidth + (columns - 1) * kGap, rows * kKeyHeight + (rows - 1) * kGap},
            std::move(label),
            std::move(image)});
  };
  const auto digit = [&](char c, int column, int row, int columns = 1) {
    place(CharId(c), std::string(1, c), "", column, row, columns);
  };
  place(kEsc, "Esc", "", 0, 0);
  place(kDefault, "Def", "", 1, 0);
  place(kClear, "AC", "", 2, 0);
  place(kBackspace, "", "TQF/Keyboard_bks", 3, 0);
  digit('1', 0, 1);
  digit('2', 1, 1);
  digit('3', 2, 1);
  digit('-', 3, 1);
  // Places '4' to '6' on row 2 and '7' to '9' on row 3, in columns 0 to 2.
  for (int i = 0; i < 6; ++i) digit(static_cast<char>('4' + i), i % 3, 2 + i / 3);
  place(kEnter, "", "TQF/Keyboard_enter", 3, 2, 1, 3);
  // '0' spans two columns, 208 pixels; it and the '.' key fill the row under enter's three-row
  // span.
  digit('0', 0, 4, 2);
  digit('.', 2, 4);
}

// Keys are built with height 0 and x/y 0; AddRow places them and gives them the standard height.
void TQFkeyboard::BuildTextKeys() {
  const auto wide = [](int id, std::string label, std::string image = "", int width = kWideKey) {
    return Key{id, 0, {0, 0, width, 0}, std::move(label), std::move(image)};
  };
  const auto characters = [](const char* first, const char* second) {
    std::vector<Key> row;
    // Without a second string, second_id stays 0, so the digit row shows the same keys on both
    // layers.
    for (size_t i = 0; first[i] != '\0'; ++i) {
      row.push_back(Key{CharId(first[i]),
                        second != nullptr ? CharId(second[i]) : 0,
                        {0, 0, kCharKeyWidth, 0},
                        "",
                        ""});
    }
    return row;
  };
  const int top = rect().y + 160;
  std::vector<Key> row = characters("1234567890", nullptr);
  row.push_back(wide(kBackspace, "", "TQF/Keyboard_bks"));
  AddRow(top, row, kCharGap);
  AddRow(top + kRowPitch, characters(kFirstLayer[0], kSecondLayer[0]), kCharGap);
  row = characters(kFirstLayer[1], kSecondLayer[1]);
  row.push_back(wide(kEnter, "", "TQF/Keyboard_enter"));
  AddRow(top + 2 * kRowPitch, row, kCharGap);
  row = characters(kFirstLayer[2], kSecondLayer[2]);
  row.insert(row.begin(), wide(kShiftLeft, "Shift"));
  row.push_back(wide(kShiftRight, "Shift"));
  AddRow(top + 3 * kRowPitch, row, kCharGap);
  // Esc is not in every text keyboard, but without it a touch panel could not cancel a login.
  AddRow(top + 4 * kRowPitch, {wide(kEsc, "Esc"), wide(kCapsLock, "Caps lock", "", 2 * kWideKey)},
         kCharGap);
}

// Only keys with a second_id change with the layer, so KeyRect and the touch handlers cannot find
// a character key of the hidden layer.
int TQFkeyboard::ShownId(const Key& key) const {
  return key.second_id != 0 && second_layer() ? key.second_id : key.id;
}

const TQFkeyboard::Key* TQFkeyboard::KeyAt(int x, int y) const {
  for (const Key& key : keys_) {
    // Returns the first key in build order whose rect contains the point.
    if (key.rect.Contains(x, y)) return &key;
  }
  return nullptr;
}

std::optional<gfx::Rect> TQFkeyboard::KeyRect(int id) const {
  for (const Key& key : keys_) {
    if (ShownId(key) == id) return key.rect;
  }
  return std::nullopt;
}

void TQFkeyboard::PressKey(int id) {
  // After enter or Esc the parameter is no longer ours: a late release changes nothing.
  if (!editing_) return;
  switch (id) {
    case kEnter:
      Confirm();
      return;
    case kEsc:
      Cancel();
      return;
    // Resets the parameter while the edit stays open, then shows its default as text, a number
    // being formatted as the limits are.
    case kDefault:
      parameter_.ResetToDefault();
      typed_ = parameter_.is_text() ? parameter_.text_value()
                                    : NumberText(parameter_, parameter_.default_value());
      Revalidate();
      break;
    case kBackspace:
      if (!typed_.empty()) typed_.pop_back();
      Revalidate();
      break;
    case kClear:
      typed_.clear();
      Revalidate();
      break;
    case kCapsLock:
      // Caps lock and shift both toggle and stay latched until they are pressed again; either one
      // alone selects the second layer.
      caps_lock_ = !caps_lock_;
      break;
    case kShiftLeft:
    case kShiftRight:
      shift_ = !shift_;
      break;
    default:
      // Ids outside printable ASCII (0x20 to 0x7e above kCharBase) return here without a redraw,
      // so unknown ids do nothing.
      if (id < kCharBase + 0x20 || id >= kCharBase + 0x7f) return;
      Type(static_cast<char>(id - kCharBase));
      break;
  }
  Redraw();
}

void TQFkeyboard::Type(char c) {
  // Characters beyond the input length, or ones the parameter rejects, are dropped, but PressKey
  // still redraws.
  if (static_cast<int>(typed_.size()) >= parameter_.input_length()) return;
  if (parameter_.RejectsChar(c)) return;
  typed_.push_back(c);
  Revalidate();
}

void TQFkeyboard::Revalidate() {
  // For example, "-" may be accepted as text, but ReadNumber finds no digits, so enter stays
  // dimmed and the input box shows red.
  const bool accepted = parameter_.SetText(typed_, false);
  // A number needs digits: an empty text or a lone sign would store 0 unseen.
  valid_ = accepted && (parameter_.is_text() || parameter_text::ReadNumber(typed_).read);
}

void TQFkeyboard::Confirm() {
  if (!valid_) return;
  // Cleared before the commit, so the destructor does not cancel even when the commit fails; a
  // failed commit closes with 0, and Keyboard then reports 0.
  editing_ = false;
  if (!parameter_.CommitEdit()) {
    Close(0);
    return;
  }
  if (!secret_) {
    // Falls back to the title when the parameter has no name; nothing is logged for secret input.
    LogParameterChange(parameter_.name().empty() ? title_ : parameter_.name(), old_value_,
                       parameter_.DisplayText());
  }
  Close(1);
}

void TQFkeyboard::Cancel() {
  editing_ = false;
  parameter_.CancelEdit();
  Close(0);
}

// A touch only marks the key by its shown id; the key acts when it is released.
void TQFkeyboard::TouchDown(bool, int x, int y) {
  const Key* key = KeyAt(x, y);
  pressed_ = key != nullptr ? ShownId(*key) : 0;
  if (pressed_ != 0) Redraw();
}

void TQFkeyboard::TouchUp(bool, int x, int y) {
  const int pressed = pressed_;
  pressed_ = 0;
  if (pressed == 0) return;
  const Key* key = KeyAt(x, y);
  // The key acts only if the touch ends on a key with the same shown id as the one pressed.
  if (key != nullptr && ShownId(*key) == pressed) {
    PressKey(pressed);
  } else {
    Redraw();  // slid off the key: it only comes up again
  }
}

// Backspace, return and escape codes map to their keys; other printable ASCII is typed as it
// comes, whatever the keyboard's layer state, and any other code returns false as not handled.
bool TQFkeyboard::OnChar(uint32_t key) {
  switch (key) {
    case 8:
      PressKey(kBackspace);
      return true;
    case 13:
      PressKey(kEnter);
      return true;
    case 27:
      // Escape leaves the keyboard, never the panel below it.
      PressKey(kEsc);
      return true;
    default:
      if (key < 0x20 || key >= 0x7f) return false;
      PressKey(kCharBase + static_cast<int>(key));
      return true;
  }
}

std::string TQFkeyboard::Displayed(const std::string& text) const {
  // One star per byte of the text.
  return secret_ ? std::string(text.size(), '*') : text;
}

void TQFkeyboard::Paint(TQFdc& dc) {
  const gfx::Rect& r = rect();
  // The shadow is offset by kShadow and drawn at alpha 135; without a ground image the window is
  // filled with a flat colour.
  dc.Fill({r.x + kShadow, r.y + kShadow, r.width, r.height}, {0, 0, 0}, 135);
  const gfx::SharedSurface& ground = panel_.framework_images().keyboard_ground();
  if (ground != nullptr && !ground->empty()) {
    dc.DrawFace(*ground, r);
  } else {
    dc.Fill(r, {30, 38, 48});
  }
  PaintHeader(dc);
  for (const Key& key : keys_) PaintKey(dc, key);
}

void TQFkeyboard::PaintHeader(TQFdc& dc) {
  const gfx::Rect& r = rect();
  const int inner = r.width - 40;
  dc.SelectFont(UI_FONT_BIG);
  dc.SetTextColour(kTitleColour);
  dc.DrawText({r.x + 20, r.y + 10, inner, 40}, title_, UI_CENTER);
  dc.SelectFont(UI_FONT_MEDIUM);
  dc.SetTextColour(kInfoColour);
  if (!secret_) dc.DrawText({r.x + 20, r.y + 54, inner, 28}, old_value_, UI_CENTER);
  // Header layout: the title at +10, the old value at +54 (hidden for secrets), the keypad's
  // limits at +84 when min and max differ, and the input box at +88, or at +118 for the keypad.
  int box_top = r.y + 88;
  if (numeric_ && parameter_.min() != parameter_.max()) {
    const int half = inner / 2;
    dc.DrawText({r.x + 20, r.y + 84, half, 28}, "Max: " + NumberText(parameter_, parameter_.max()),
                UI_CENTER);
    dc.DrawText({r.x + 20 + half, r.y + 84, half, 28},
                "Min: " + NumberText(parameter_, parameter_.min()), UI_CENTER);
  }
  if (numeric_) box_top = r.y + 118;
  const gfx::Rect box{r.x + 20, box_top, inner, 54};
  dc.DrawFace(*panel_.framework_images().InputField(1, true), box);
  // An entry enter would refuse shows red, frame and text, so the operator sees why.
  const bool refused = !valid_ && !typed_.empty();
  if (refused) dc.painter().StrokeRounded(box, 6, 3.0, kInvalidColour);
  dc.SelectFont(UI_FONT_BIG);
  dc.SetTextColour(refused ? kInvalidColour : kTypedColour);
  dc.DrawText({box.x + 12, box.y, box.width - 24, box.height}, Displayed(typed_), UI_LEFT);
}

void TQFkeyboard::PaintKey(TQFdc& dc, const Key& key) {
  const int id = ShownId(key);
  const bool latched =
      (id == kCapsLock && caps_lock_) || ((id == kShiftLeft || id == kShiftRight) && shift_);
  // A pressed key takes precedence over a latched one.
  const FaceState state = id == pressed_ ? FaceState::kPressed
                          : latched      ? FaceState::kHilight
                                         : FaceState::kEnabled;
  // Enter looks disabled while it would do nothing.
  const uint8_t alpha = id == kEnter && !valid_ ? 100 : 255;
  dc.DrawFace(*panel_.framework_images().ButtonFace(1, state), key.rect, alpha);
  // Image keys draw only the image, centred; a key with no label shows the character of its shown
  // id, in the big font.
  if (!key.image.empty()) {
    const gfx::SharedSurface image = panel_.LoadImage(key.image);
    if (image != nullptr && !image->empty()) {
      dc.DrawImage(*image, key.rect.x + (key.rect.width - image->width()) / 2,
                   key.rect.y + (key.rect.height - image->height()) / 2, alpha);
    }
    return;
  }
  const std::string label =
      key.label.empty() ? std::string(1, static_cast<char>(id - kCharBase)) : key.label;
  dc.SelectFont(key.label.empty() ? UI_FONT_BIG : UI_FONT_MEDIUM);
  dc.SetTextColour(kTitleColour);
  dc.DrawText(key.rect, label, UI_CENTER, alpha);
}

int Keyboard(TQFpanel& panel, const std::string& title, TQFparameter& parameter, bool numeric) {
  TQFkeyboard keyboard(panel, title, parameter, numeric);
  // Any RunModal result other than 1 counts as cancelled.
  return keyboard.RunModal() == 1 ? 1 : 0;
}

void LogParameterChange(const std::string& name, const std::string& from, const std::string& to) {
  // Formats the name and old value into a fixed 160-byte head, then logs it with the new value on
  // kLogChannelTQF.
  char head[160];
  std::snprintf(head, sizeof head, "%s changed from %s to", name.c_str(), from.c_str());
  Log(kLogChannelTQF, "%s %s", head, to.c_str());
}

}  // namespace vellora
