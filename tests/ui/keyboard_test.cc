// The on-screen keyboard over a running panel, driven by taps where its keys are drawn and by the
// display's keyboard: what the parameter's check lets through, what enter, Esc and Def store,
// the character layers, and the fields that open it or a list of choices.
#include "ui/keyboard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "framework/parameter.h"
#include "support/log_capture.h"
#include "ui/field.h"
#include "ui/field_editor.h"
#include "ui/keyboard_fixture.h"
#include "ui/widget_flags.h"

namespace vellora::testing {
namespace {

using K = TQFkeyboard;

class KeyboardTest : public KeyboardFixture {
 protected:
  // Opens the keyboard on the window thread; its result lands in result_ when it closes.
  void Open(TQFparameter& parameter, bool numeric, const std::string& title = "Copies") {
    result_.store(-100);
    const size_t opened = recorder_.Count("Opening");
    panel().PostTask([this, &parameter, numeric, title] {
      recorder_.Add("Opening");
      result_.store(Keyboard(panel(), title, parameter, numeric));
    });
    // Work posted in the same batch as the opening task waits for the keyboard to close, so
    // nothing is asked of the window thread before that task runs.
    ASSERT_TRUE(recorder_.WaitForCount("Opening", opened + 1));
    WaitOpen();
  }
  int WaitResult() {
    EXPECT_TRUE(recorder_.WaitFor([this] { return result_.load() != -100; }));
    return result_.load();
  }
  bool Valid() {
    return Call([this] { return OpenOne() != nullptr && OpenOne()->valid(); });
  }

  std::atomic<int> result_{-100};
  std::atomic<int32_t> copies_{0};
  // "Copies" as the job queue has it, with a minimum of 4.
  TQFparameter copies_parameter_{"", 4, 5, 5000, &copies_, 0, "%.0lf"};
  TQFparameter name_parameter_{"", "", nullptr, 0};
};

TEST_F(KeyboardTest, EnterStoresOnlyWhatTheParameterAccepts) {
  const struct {
    std::string keys;
    bool valid;
  } cases[] = {
      {"3", false}, {"", false}, {"5001", false}, {"4", true}, {"12", true}, {"5000", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("typed \"" + c.keys + "\"");
    Open(copies_parameter_, true);
    TapChars(c.keys);
    WaitTyped(c.keys);
    EXPECT_EQ(Valid(), c.valid);
    const uint64_t log_start = TheLog().write_count();
    TapKey(K::kEnter);
    if (c.valid) {
      EXPECT_EQ(WaitResult(), 1);
      EXPECT_EQ(copies_.load(), std::stoi(c.keys));
      EXPECT_EQ(copies_parameter_.value(), std::stoi(c.keys));
      const auto logged = LoggedSince(log_start);
      EXPECT_NE(std::find(logged.begin(), logged.end(), "Copies changed from 5 to " + c.keys),
                logged.end());
      copies_parameter_.SetNumber(5);
    } else {
      // Enter did nothing: the keyboard is still open and takes the next key.
      TapChar('7');
      WaitTyped(c.keys + "7");
      EXPECT_TRUE(IsOpen());
      EXPECT_EQ(copies_.load(), 5);
      TapKey(K::kEsc);
      EXPECT_EQ(WaitResult(), 0);
    }
    EXPECT_FALSE(copies_parameter_.editing());
  }
}

TEST_F(KeyboardTest, EscapeRestoresTheValueAndLeavesThePanelRunning) {
  for (const bool physical : {false, true}) {
    SCOPED_TRACE(physical ? "Escape on the display's keyboard" : "the Esc key");
    const uint64_t log_start = TheLog().write_count();
    Open(copies_parameter_, true);
    TapChars("12");
    WaitTyped("12");
    if (physical) {
      Press(27);
    } else {
      TapKey(K::kEsc);
    }
    EXPECT_EQ(WaitResult(), 0);
    EXPECT_EQ(copies_.load(), 5);
    EXPECT_EQ(copies_parameter_.DisplayText(), "5");
    EXPECT_FALSE(copies_parameter_.editing());
    for (const std::string& line : LoggedSince(log_start)) {
      EXPECT_EQ(line.find("changed from"), std::string::npos) << line;
    }
  }
  // The panel's own Escape (end of the program) was not taken.
  EXPECT_EQ(Call([this] { return panel().loop().depth(); }), 1);
}

TEST_F(KeyboardTest, EditingKeysDefaultClearAndBackspace) {
  copies_parameter_.SetNumber(9);
  Open(copies_parameter_, true);
  TapChars("123");
  WaitTyped("123");
  TapKey(K::kBackspace);
  WaitTyped("12");
  TapKey(K::kClear);
  WaitTyped("");
  EXPECT_FALSE(Valid());
  TapChars("77");
  TapKey(K::kDefault);
  WaitTyped("5");
  EXPECT_TRUE(Valid());
  // Nothing is stored before enter.
  EXPECT_EQ(copies_.load(), 9);
  TapKey(K::kEnter);
  EXPECT_EQ(WaitResult(), 1);
  EXPECT_EQ(copies_.load(), 5);
}

TEST_F(KeyboardTest, TheLayerFollowsCapsLockAndShift) {
  Open(name_parameter_, false, "Name");
  // Where each first-layer character is drawn; the second layer uses the same places.
  const std::string first = "q(!#<-*1";
  std::vector<gfx::Rect> places;
  for (char c : first) {
    places.push_back(*Call([&] { return OpenOne()->KeyRect(K::kCharBase + c); }));
  }
  const struct {
    bool caps, shift;
    std::string typed;  // the keys of `first`, in order
  } cases[] = {
      {false, false, "q(!#<-*1"},
      {true, false, "Q[?@>_%1"},
      {false, true, "Q[?@>_%1"},
      {true, true, "q(!#<-*1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("caps ") + (c.caps ? "on" : "off") + ", shift " +
                 (c.shift ? "on" : "off"));
    if (c.caps) TapKey(K::kCapsLock);
    if (c.shift) TapKey(K::kShiftLeft);
    std::string expected;
    for (size_t i = 0; i < places.size(); ++i) {
      Tap(places[i].x + places[i].width / 2, places[i].y + places[i].height / 2, Now());
      expected.push_back(c.typed[i]);
      WaitTyped(expected);
    }
    EXPECT_EQ(Call([this] { return OpenOne()->second_layer(); }), c.caps != c.shift);
    // Back to the first layer (the right shift key toggles the same state) and an empty text.
    if (c.caps) TapKey(K::kCapsLock);
    if (c.shift) TapKey(K::kShiftRight);
    for (size_t i = 0; i < expected.size(); ++i) TapKey(K::kBackspace);
    WaitTyped("");
  }
  TapKey(K::kEsc);
  EXPECT_EQ(WaitResult(), 0);
}

TEST_F(KeyboardTest, ThePhysicalKeyboardTypesAndEnters) {
  Open(name_parameter_, false, "Name");
  // Characters the screen does not offer can still be typed; a control character cannot.
  PressAll("Ab 3$");
  Press(0x7f);
  WaitTyped("Ab 3$");
  Press(8);
  WaitTyped("Ab 3");
  Press(13);
  EXPECT_EQ(WaitResult(), 1);
  EXPECT_EQ(name_parameter_.text_value(), "Ab 3");

  // The keypad of a number takes only what the number may hold.
  Open(copies_parameter_, true);
  PressAll("1a.-2");
  WaitTyped("12");
  Press(13);
  EXPECT_EQ(WaitResult(), 1);
  EXPECT_EQ(copies_.load(), 12);
}

TEST_F(KeyboardTest, EndingTheRunWhileOpenLeavesNoEditBehind) {
  Open(copies_parameter_, true);
  TapChars("12");
  WaitTyped("12");
  panel().EndRun(0);
  window_thread_.join();
  panel_.reset();
  EXPECT_FALSE(copies_parameter_.editing());
  EXPECT_EQ(copies_.load(), 5);
}

// Fields open the keyboard, or the list of choices of an enumerated parameter.
class FieldEditorTest : public KeyboardTest {
 protected:
  static constexpr int kChoiceField = 1950;
  static constexpr int kNumberField = 1951;
  static constexpr uint32_t kField = static_cast<uint32_t>(WidgetKind::kField);

  void SetUp() override {
    KeyboardTest::SetUp();
    Call([this] {
      panel().SetFieldEditor([this](TQFwidget& field) { EditFieldValue(panel(), field); });
    });
    AddPage("Fields", [](TQFpage& page) {
      page.Add(kChoiceField, kField, 4096 + 100, 4096 + 100, 4096 + 300, 4096 + 60, "", "ID_UNIT",
               "Unit");
      page.Add(kNumberField, kField, 4096 + 100, 4096 + 200, 4096 + 300, 4096 + 60, "", "ID_WIDTH",
               "Width");
    });
    ASSERT_TRUE(ShowPage("Fields"));
  }
  void TearDown() override {
    KeyboardTest::TearDown();
    SetChoiceOpener(nullptr);
  }
  void TapField(int id) {
    const gfx::Rect r = Call([this, id] { return panel().widget(id)->rect(); });
    Tap(r.x + r.width / 2, r.y + r.height - 10, Now());
  }

  // Three choices, of which the limits allow the first two.
  TQFparameter unit_{"", 0, 1, 1, kUnbound<uint8_t>, kChoiceField, "", {"<inch>", "cm", "mm"}};
  TQFparameter width_{"", 10, 100, 1800, kUnbound<int32_t>, kNumberField, "%.0lf"};
};

TEST_F(FieldEditorTest, AChoiceIsSetThroughTheParameterAndIssuesTheField) {
  std::atomic<int> offered{0};
  std::atomic<int> choose{0};
  SetChoiceOpener([&](TQFpanel&, const TQFwidget* anchor, const std::string& title,
                      const std::vector<std::string>& items, uint32_t) {
    recorder_.Add("Offered(" + std::to_string(anchor->id()) + "," + title + "," +
                  std::to_string(items.size()) + ")");
    offered.fetch_add(1);
    return choose.load();
  });
  // 2 picks "cm"; 0 is no choice; "mm" lies outside the limits and is refused; 1 goes back.
  const struct {
    int choose;
    double value;
    size_t commands;  // of the field, so far
  } steps[] = {{2, 1, 1}, {0, 1, 1}, {3, 1, 1}, {1, 0, 2}};
  for (const auto& step : steps) {
    SCOPED_TRACE("choice " + std::to_string(step.choose));
    choose.store(step.choose);
    const int before = offered.load();
    TapField(kChoiceField);
    ASSERT_TRUE(recorder_.WaitFor([&] { return offered.load() > before; }));
    Barrier();
    EXPECT_EQ(unit_.value(), step.value);
    EXPECT_EQ(recorder_.Count("Command(" + std::to_string(kChoiceField)), step.commands);
  }
  EXPECT_TRUE(recorder_.Has("Offered(1950,Unit,3)"));
  // The panel's listener heard of the change and refreshed the field.
  ASSERT_TRUE(recorder_.WaitForCount("ParameterChanged(1950", 1));
}

TEST_F(FieldEditorTest, ANumberOpensTheKeypadAndIssuesTheFieldWhenStored) {
  TapField(kNumberField);
  WaitOpen();
  EXPECT_TRUE(Call([this] { return OpenOne()->KeyRect(K::kDefault).has_value(); }));
  TapKey(K::kEsc);
  WaitClosed();
  Barrier();
  EXPECT_EQ(recorder_.Count("Command(1951"), 0u);
  TapField(kNumberField);
  WaitOpen();
  TapChars("250");
  WaitTyped("250");
  TapKey(K::kEnter);
  ASSERT_TRUE(recorder_.WaitForCount("Command(1951", 1));
  EXPECT_EQ(width_.value(), 250);
  EXPECT_EQ(
      Call([this] { return static_cast<Field*>(panel().widget(kNumberField))->value_text(); }),
      "250");
}

}  // namespace
}  // namespace vellora::testing
