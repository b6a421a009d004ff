#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gfx/geometry.h"
#include "ui/modal.h"

namespace vellora {

class TQFparameter;

// The on-screen keyboard that edits one parameter's value: a numeric keypad or a two-layer text
// keyboard over the panel. The parameter is in its edit state while the keyboard is open, so
// every keystroke is checked by the parameter itself and nothing is applied before enter; a
// keyboard that goes away without enter (Esc, the end of the run) restores the value it found.
// Characters typed on a physical keyboard go the same way as the keys.
//
// Threading: window thread only. The parameter must outlive the keyboard.
class TQFkeyboard : public TQFmodal {
 public:
  // Key ids; a character key types `kCharBase + c`.
  static constexpr int kEnter = 10000;
  static constexpr int kEsc = 10001;
  static constexpr int kDefault = 10002;
  static constexpr int kBackspace = 10003;
  static constexpr int kClear = 10005;
  static constexpr int kCapsLock = 10006;
  static constexpr int kShiftLeft = 10007;
  static constexpr int kShiftRight = 10008;
  static constexpr int kCharBase = 10009;

  // `title` is shown translated at the top; `numeric` chooses the keypad.
  TQFkeyboard(TQFpanel& panel, std::string title, TQFparameter& parameter, bool numeric);
  ~TQFkeyboard() override;

  // Passwords: the typed text shows as stars (the remote view shows the panel too) and no change
  // is logged. Before RunModal.
  void set_secret(bool secret) { secret_ = secret; }

  // What a key does; the keys and the physical keyboard end here. Unknown ids do nothing.
  void PressKey(int id);

  const std::string& typed() const { return typed_; }
  bool valid() const { return valid_; }
  bool caps_lock() const { return caps_lock_; }
  bool shift() const { return shift_; }
  // The second character layer shows while exactly one of shift and caps lock is on.
  bool second_layer() const { return caps_lock_ != shift_; }
  // Where the key with `id` is shown now, in panel pixels; nullopt when it is not shown (a
  // character of the other layer).
  std::optional<gfx::Rect> KeyRect(int id) const;

  // Draws the keyboard as it is now into `dc` without running it (pictures of the panel).
  void PaintOn(TQFdc& dc) { Paint(dc); }

 protected:
  void Paint(TQFdc& dc) override;
  void TouchDown(bool no_widget, int x, int y) override;
  void DoubleTap(bool no_widget, int x, int y) override { TouchDown(no_widget, x, y); }
  void TouchUp(bool no_widget, int x, int y) override;
  bool OnChar(uint32_t key) override;

 private:
  struct Key {
    int id = 0;         // character keys: the first layer's id
    int second_id = 0;  // character keys: the second layer's id; 0 otherwise
    gfx::Rect rect;
    std::string label;  // empty: the image
    std::string image;
  };
  void BuildNumericKeys();
  void BuildTextKeys();
  void AddRow(int y, const std::vector<Key>& keys, int gap);
  int ShownId(const Key& key) const;
  const Key* KeyAt(int x, int y) const;
  void Type(char c);
  // Checks the typed text with the parameter; REQUIRES: the parameter is being edited.
  void Revalidate();
  void Confirm();
  void Cancel();
  void PaintHeader(TQFdc& dc);
  void PaintKey(TQFdc& dc, const Key& key);
  std::string Displayed(const std::string& text) const;

  TQFparameter& parameter_;
  const std::string title_;  // translated
  const bool numeric_;
  const std::string old_value_;  // the display text when the keyboard opened
  bool secret_ = false;
  bool editing_ = false;  // the parameter is in its edit state, ours to end
  std::string typed_;
  bool valid_ = false;
  bool caps_lock_ = false;
  bool shift_ = false;
  int pressed_ = 0;  // the key held down, 0 none
  std::vector<Key> keys_;
};

// Opens the keyboard over `panel` for `parameter`; 1 when a value was stored, 0 when cancelled.
int Keyboard(TQFpanel& panel, const std::string& title, TQFparameter& parameter, bool numeric);

// The log line of a value changed by the operator, "<name> changed from <old> to <new>".
void LogParameterChange(const std::string& name, const std::string& from, const std::string& to);

}  // namespace vellora
