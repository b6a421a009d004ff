// Message boxes and the alarm dialog: the text and button layout, what a tap on a button gives
// back, the pressed face while the finger is down, and alarms shown one after the other.
#include "ui/msgbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "ui/ui_fixture.h"

namespace vellora::testing {
namespace {

// A font of 10 pixels per character.
int TenPerChar(std::string_view line) { return static_cast<int>(line.size()) * 10; }

TEST(MessageLinesTest, LinesWrapsAndAlignment) {
  const gfx::Rect box{300, 165, 430, 180};
  const gfx::Rect narrow{0, 0, 100, 50};
  using gfx::HAlign;
  const struct {
    const char* what;
    const char* text;
    gfx::Rect box;
    std::vector<MessageLine> lines;
  } cases[] = {
      {"one line: centred in the whole box",
       "Delete image?",
       box,
       {{"Delete image?", box, HAlign::kCenter}}},
      {"a bar: two lines, left-aligned, one per fifth",
       "Delete image?|It cannot be undone",
       box,
       {{"Delete image?", {300, 165, 430, 36}, HAlign::kLeft},
        {"It cannot be undone", {300, 201, 430, 36}, HAlign::kLeft}}},
      {"a line break as a bar",
       "a\nb",
       narrow,
       {{"a", {0, 0, 100, 10}, HAlign::kLeft}, {"b", {0, 10, 100, 10}, HAlign::kLeft}}},
      {"words wrapped at spaces to the width",
       "aaa bbb ccc ddd",
       narrow,
       {{"aaa bbb", {0, 0, 100, 10}, HAlign::kLeft}, {"ccc ddd", {0, 10, 100, 10}, HAlign::kLeft}}},
      {"a word wider than the box stands alone",
       "xy abcdefghijklmno z",
       narrow,
       {{"xy", {0, 0, 100, 10}, HAlign::kLeft},
        {"abcdefghijklmno", {0, 10, 100, 10}, HAlign::kLeft},
        {"z", {0, 20, 100, 10}, HAlign::kLeft}}},
      {"an empty line inside stays, empty lines at the end go",
       "a||b||",
       narrow,
       {{"a", {0, 0, 100, 10}, HAlign::kLeft},
        {"", {0, 10, 100, 10}, HAlign::kLeft},
        {"b", {0, 20, 100, 10}, HAlign::kLeft}}},
      {"an alarm with an empty message parameter",
       "Queue Overrun!|",
       box,
       {{"Queue Overrun!", box, HAlign::kCenter}}},
      {"more than five lines: the fifth ends in dots",
       "1|2|3|4|5|6|7",
       narrow,
       {{"1", {0, 0, 100, 10}, HAlign::kLeft},
        {"2", {0, 10, 100, 10}, HAlign::kLeft},
        {"3", {0, 20, 100, 10}, HAlign::kLeft},
        {"4", {0, 30, 100, 10}, HAlign::kLeft},
        {"5...", {0, 40, 100, 10}, HAlign::kLeft}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LayoutMessageLines(c.text, c.box, TenPerChar), c.lines) << c.what;
  }
}

TEST(MsgboxLayoutTest, PlacesTheBoxTextsAndButtons) {
  const PanelGeometry full;  // 1920 x 1080
  const MsgboxLayout l = LayoutMsgbox(full, {800, 480}, true, std::nullopt, 3);
  EXPECT_EQ(l.area, (gfx::Rect{560, 300, 800, 480}));
  EXPECT_EQ(l.frame, l.area);
  EXPECT_EQ(l.text_box, (gfx::Rect{860, 465, 430, 180}));
  EXPECT_EQ(l.second_box, (gfx::Rect{860, 605, 425, 25}));
  // From the right: 2.25 units from the edge, then 1.75 units further left each; 1.5 units
  // wide, one button height high, in the bottom row.
  EXPECT_EQ(l.buttons, (std::vector<gfx::Rect>{
                           {1180, 700, 120, 60}, {1040, 700, 120, 60}, {900, 700, 120, 60}}));

  const struct {
    const char* what;
    PanelGeometry panel;
    bool follows_touch;
    std::optional<EventLoop::TouchPoint> touch;
    gfx::Rect area;
  } cases[] = {
      {"on the touch", full, true, EventLoop::TouchPoint{1000, 500}, {600, 260, 800, 480}},
      {"on a touch near the corner, kept inside",
       full,
       true,
       EventLoop::TouchPoint{30, 1070},
       {0, 600, 800, 480}},
      {"an error stays centred",
       full,
       false,
       EventLoop::TouchPoint{1000, 500},
       {560, 300, 800, 480}},
      {"no touch yet: centred", full, true, std::nullopt, {560, 300, 800, 480}},
      {"1024 wide: centred",
       {.width = 1024, .height = 768},
       true,
       EventLoop::TouchPoint{10, 10},
       {112, 144, 800, 480}},
      {"a low panel: as high as the panel",
       {.width = 1024, .height = 400},
       true,
       std::nullopt,
       {112, 0, 800, 400}},
      // 24 x 18 cells of 32 x 25 pixels.
      {"800 wide: the page grid",
       {.width = 800, .height = 480},
       true,
       std::nullopt,
       {16, 15, 768, 450}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LayoutMsgbox(c.panel, {800, 480}, c.follows_touch, c.touch, 1).area, c.area)
        << c.what;
  }
  const MsgboxLayout small = LayoutMsgbox({.width = 800, .height = 480}, {}, true, {}, 1);
  EXPECT_EQ(small.unit, 80);
  EXPECT_EQ(small.button_height, 50);
  EXPECT_EQ(small.buttons[0], (gfx::Rect{604, 395, 120, 50}));
}

TEST(AlarmActionsTest, OneButtonPerActionBitInBitOrder) {
  EXPECT_EQ(AlarmActions(1 + 8), (std::vector<uint32_t>{1, 8}));
  EXPECT_STREQ(AlarmActionText(0), "<Retry>");
  EXPECT_STREQ(AlarmActionText(3), "<Ignore>");
  EXPECT_EQ(AlarmActions(0xFFFF), (std::vector<uint32_t>{1, 2, 4, 8, 16, 32, 128, 256, 512}));
  // Bit 6, bits 10 to 15 (1024: the disk alarms) and the hexadecimal flag give no button.
  EXPECT_TRUE(AlarmActions(64 | 1024 | 0x8000 | 65536).empty());
  EXPECT_STREQ(AlarmActionText(7), "<Restart>");
}

class MsgboxTest : public PanelTest {
 protected:
  // Runs `dialog` on the window thread; its result lands in result_. Returns once the box is
  // shown.
  void Open(std::function<int()> dialog) {
    result_.store(kNone);
    panel().PostTask([this, dialog] {
      const int result = dialog();
      result_.store(result);
      recorder_.Add("Closed(" + std::to_string(result) + ")");
    });
    ASSERT_TRUE(recorder_.WaitFor([this] { return Overlays() == 1; }));
  }
  int Overlays() {
    return Call([this] { return panel().overlay_count(); });
  }
  // Waits for the dialog's result.
  int Result() {
    EXPECT_TRUE(recorder_.WaitFor([this] { return result_.load() != kNone; }));
    return result_.load();
  }
  // The buttons of a box of `count` buttons opened now: centred on the last touch when it
  // `follows` touches (not an error box), otherwise on the panel.
  std::vector<gfx::Rect> Buttons(int count, bool follows) {
    const auto touch = Call([this] { return panel().loop().last_touch(); });
    return LayoutMsgbox(panel().geometry(), {}, follows, touch, count).buttons;
  }
  void TapCentre(const gfx::Rect& r) { Tap(r.x + r.width / 2, r.y + r.height / 2, Now()); }

  static constexpr int kNone = -100;
  std::atomic<int> result_{kNone};
};

TEST_F(MsgboxTest, AskIsTrueForYesAndFalseForNo) {
  // "<No>" is the first button, at the right; "<Yes>" the second.
  for (const auto& [button, answer] : {std::pair{1, true}, std::pair{0, false}}) {
    Open([this] { return Ask(panel(), "<Delete image?>|<It cannot be undone>") ? 1 : 0; });
    TapCentre(Buttons(2, true).at(button));
    EXPECT_EQ(Result(), answer ? 1 : 0) << "button " << button;
    EXPECT_EQ(Overlays(), 0);
  }
}

TEST_F(MsgboxTest, ButtonIdsCloseWithTheirIndex) {
  std::atomic<TQFmsgbox*> box{nullptr};
  Open([this, &box] {
    TQFmsgbox b(panel(), kMsgboxInformation, "Choose", "", {"A", "B", "C"}, {});
    box.store(&b);
    return b.RunModal();
  });
  EXPECT_EQ(Call([&] { return box.load()->button_text(2); }), "C");
  // An id beyond the buttons does nothing; 10000 + 2 is the third button.
  Call([&] {
    box.load()->DispatchCommand(kMsgboxFirstButtonId + 3, 0);
    return 0;
  });
  EXPECT_EQ(Overlays(), 1);
  Call([&] {
    box.load()->DispatchCommand(kMsgboxFirstButtonId + 2, 0);
    return 0;
  });
  EXPECT_EQ(Result(), 2);
}

TEST_F(MsgboxTest, TheFaceIsPressedWhileTheFingerIsOnTheButton) {
  Open([this] { return MessageBox(panel(), kMsgboxError, "Disk full", "#1", {"Ok"}, {}); });
  const gfx::Rect r = Buttons(1, false)[0];
  const auto face = [&] { return PresentedAt(r.x + 3, r.y + 3); };
  EXPECT_EQ(face().r, 255);  // the test skin's enabled face is red, the pressed one green
  Down(r.x + 10, r.y + 10, Now());
  Barrier();
  EXPECT_EQ(face().g, 255);
  // Slid off: released look, and lifting there answers nothing.
  Move(r.x - 50, r.y + 10);
  Barrier();
  EXPECT_EQ(face().r, 255);
  Up(r.x - 50, r.y + 10);
  Barrier();
  EXPECT_EQ(Overlays(), 1);
  // The press went to the box, never to the panel below.
  EXPECT_EQ(recorder_.Count("TouchDown"), 0u);
  TapCentre(r);
  EXPECT_EQ(Result(), 0);
}

TEST_F(MsgboxTest, AlarmDialogGivesTheActionValue) {
  const struct {
    uint32_t mask;
    int button;  // tapped, of `buttons`
    int buttons;
    int action;
  } cases[] = {
      {1 + 8, 0, 2, 1}, {1 + 8, 1, 2, 8}, {64, 0, 1, 0},  // no action allowed: "<Ok>" closes it
  };
  for (const auto& c : cases) {
    Open([this, &c] { return AlarmDialog(panel(), "<Disk full>", c.mask, "#310"); });
    TapCentre(Buttons(c.buttons, false).at(c.button));
    EXPECT_EQ(Result(), c.action) << "mask " << c.mask << ", button " << c.button;
  }
}

TEST_F(MsgboxTest, WithoutButtonsItStillClosesWithOk) {
  std::atomic<TQFmsgbox*> box{nullptr};
  Open([this, &box] {
    TQFmsgbox b(panel(), kMsgboxConfirm, "Nothing to choose", "", {}, {});
    box.store(&b);
    return b.RunModal();
  });
  EXPECT_EQ(Call([&] { return box.load()->button_count(); }), 1);
  EXPECT_EQ(Call([&] { return box.load()->button_text(0); }), "Ok");
  TapCentre(Buttons(1, true)[0]);
  EXPECT_EQ(Result(), 0);
}

// A box opened above takes the finger away: the button under it must not answer.
TEST_F(MsgboxTest, AFingerTakenAwayByABoxAboveAnswersNothing) {
  Open([this] { return Ask(panel(), "<Delete image?>") ? 1 : 0; });
  const std::vector<gfx::Rect> ask = Buttons(2, true);
  Down(ask[1].x + 10, ask[1].y + 10, Now());
  Barrier();
  panel().PostTask([this] { Inform(panel(), "Printing ended"); });
  ASSERT_TRUE(recorder_.WaitFor([this] { return Overlays() == 2; }));
  EXPECT_EQ(result_.load(), kNone);
  // The information box opened over the finger that went down on "<Yes>".
  TapCentre(Buttons(1, true)[0]);
  ASSERT_TRUE(recorder_.WaitFor([this] { return Overlays() == 1; }));
  EXPECT_EQ(result_.load(), kNone);
  TapCentre(ask[0]);
  EXPECT_EQ(Result(), 0);
}

TEST_F(MsgboxTest, AlarmsAreShownOneAfterTheOther) {
  const uint64_t log_start = TheLog().write_count();
  const auto logged = [&](const std::string& text) {
    for (const std::string& line : LoggedSince(log_start)) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  };
  const auto raise = [this](int code) {
    panel().PostTask([this, code] {
      panel().ShowAlarm("#" + std::to_string(code), "<Disk full>", code == 1 ? 1 + 8 : 32);
    });
  };
  raise(1);
  ASSERT_TRUE(recorder_.WaitFor([this] { return Overlays() == 1; }));
  // Raised while the first is shown: 32 wait, the last one is dropped.
  for (int code = 2; code <= 2 + static_cast<int>(AlarmQueue::kMaxWaiting); ++code) raise(code);
  ASSERT_TRUE(recorder_.WaitFor([&] { return logged("Alarm #34 dropped"); }));
  EXPECT_EQ(Overlays(), 1);
  TapCentre(Buttons(2, false)[1]);  // "<Ignore>" of the first
  ASSERT_TRUE(recorder_.WaitFor([&] { return logged("Alarm #1: action 8 <Ignore> chosen"); }));
  ASSERT_TRUE(recorder_.WaitFor([this] { return Overlays() == 1; }));
  TapCentre(Buttons(1, false)[0]);  // "<Continue>" of the second
  ASSERT_TRUE(recorder_.WaitFor([&] { return logged("Alarm #2: action 32 <Continue> chosen"); }));
  // Ending the run closes the dialog shown and drops the rest, said in the log.
  panel().EndRun(0);
  window_thread_.join();
  panel_.reset();
  EXPECT_TRUE(logged("Alarm #3 not answered: the panel closes (30 more not shown)"));
}

}  // namespace
}  // namespace vellora::testing
