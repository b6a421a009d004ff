#pragma once

// A started panel with helpers to reach the on-screen keyboard that is open over it: find it,
// tap its keys where they are drawn, type on the display's keyboard and wait for what it shows.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ui/keyboard.h"
#include "ui/ui_fixture.h"

namespace vellora::testing {

class KeyboardFixture : public PanelTest {
 protected:
  // The keyboard of the innermost level, nullptr when none is open (window thread).
  TQFkeyboard* OpenOne() {
    return panel().loop().depth() > 1 ? dynamic_cast<TQFkeyboard*>(panel().loop().input_window())
                                      : nullptr;
  }
  bool IsOpen() {
    return Call([this] { return OpenOne() != nullptr; });
  }
  void WaitOpen() {
    ASSERT_TRUE(recorder_.WaitFor([this] { return IsOpen(); }));
  }
  void WaitClosed() {
    ASSERT_TRUE(recorder_.WaitFor([this] { return !IsOpen(); }));
  }

  // A tap on the key shown with `id` (the first or second layer's character as shown now).
  void TapKey(int id) {
    const std::optional<gfx::Rect> rect = Call([this, id]() -> std::optional<gfx::Rect> {
      TQFkeyboard* keyboard = OpenOne();
      return keyboard != nullptr ? keyboard->KeyRect(id) : std::nullopt;
    });
    ASSERT_TRUE(rect.has_value()) << "no key " << id << " shown";
    Tap(rect->x + rect->width / 2, rect->y + rect->height / 2, Now());
  }
  void TapChar(char c) { TapKey(TQFkeyboard::kCharBase + static_cast<unsigned char>(c)); }
  void TapChars(const std::string& text) {
    for (char c : text) TapChar(c);
  }
  // Characters from the display's own keyboard (Escape 27, backspace 8, enter 13).
  void Press(uint32_t key) { Inject(platform::DisplayEvent::Kind::kKey, 0, 0, Now(), key); }
  void PressAll(const std::string& text) {
    for (char c : text) Press(static_cast<unsigned char>(c));
  }

  // The open keyboard's state, read on the window thread ("" when none is open).
  std::string Typed() {
    return Call([this] {
      TQFkeyboard* keyboard = OpenOne();
      return keyboard != nullptr ? keyboard->typed() : std::string();
    });
  }
  // Waits until the open keyboard shows `text`; since input is handled in order, everything
  // sent before has then been handled.
  void WaitTyped(const std::string& text) {
    ASSERT_TRUE(recorder_.WaitFor([&] { return Typed() == text; }))
        << "typed \"" << Typed() << "\", waited for \"" << text << "\"";
  }
};

}  // namespace vellora::testing
