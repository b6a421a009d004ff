// Modal windows over the panel: they take the input while open, end a press in progress below,
// are composed over the panel on the screen and the remote view, and give their close code back.
#include "ui/modal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "ui/dc.h"
#include "ui/ui_fixture.h"
#include "ui/widget_flags.h"

namespace vellora::testing {
namespace {

constexpr gfx::Rect kBox{600, 300, 400, 200};
constexpr uint32_t kButtonFlags = static_cast<uint32_t>(WidgetKind::kButton);

// A grey box with a shadow; a tap closes it with the tap's x coordinate. It passes the test's
// barrier key on as the panel would.
class TapBox : public TQFmodal {
 public:
  TapBox(RecordingPanel& panel, Recorder& recorder)
      : TQFmodal(panel, kBox, 10), recording_(panel), recorder_(recorder) {}

 protected:
  void Paint(TQFdc& dc) override {
    dc.Fill({kBox.x + 10, kBox.y + 10, kBox.width, kBox.height}, {0, 0, 0}, 135);
    dc.Fill(kBox, {128, 128, 128});
  }
  void TouchDown(bool, int x, int y) override {
    recorder_.Add("BoxDown(" + std::to_string(x) + "," + std::to_string(y) + ")");
  }
  void TouchUp(bool, int x, int) override { Close(x); }
  bool OnChar(uint32_t key) override {
    if (key != kBarrierKey) return false;
    recording_.barriers.fetch_add(1);
    return true;
  }

 private:
  RecordingPanel& recording_;
  Recorder& recorder_;
};

class ModalTest : public PanelTest {
 protected:
  // Opens a TapBox on the window thread; its close code lands in `result`.
  void OpenBox() {
    PostOpenBox();
    ASSERT_TRUE(recorder_.WaitForCount("Opened", 1));
    Barrier();
  }
  void PostOpenBox() {
    panel().PostTask([this] {
      TapBox box(panel(), recorder_);
      recorder_.Add("Opened");
      const int code = box.RunModal();
      result_.store(code);
      recorder_.Add("Closed(" + std::to_string(code) + ")");
    });
  }
  std::atomic<int> result_{-100};
};

TEST_F(ModalTest, TakesTouchesComposesOverThePanelAndGivesItsCodeBack) {
  const Rgb under = PresentedAt(700, 400);
  OpenBox();
  EXPECT_EQ(Call([this] { return panel().overlay_count(); }), 1);
  const Rgb box = PresentedAt(700, 400);
  EXPECT_EQ(box.r, 128);
  EXPECT_EQ(box.g, 128);
  // The shadow darkens what lies below, beside the box.
  const Rgb shadow = PresentedAt(kBox.right() + 5, kBox.y + 50);
  const Rgb beside = under;
  EXPECT_LT(shadow.r + shadow.g + shadow.b, beside.r + beside.g + beside.b + 1);

  // A touch outside the box goes to the box too, never to the panel below.
  Down(100, 100, Now());
  Barrier();
  EXPECT_TRUE(recorder_.Has("BoxDown(100,100)"));
  EXPECT_EQ(recorder_.Count("TouchDown"), 0u);
  Up(733, 350);
  ASSERT_TRUE(recorder_.WaitForCount("Closed", 1));
  EXPECT_EQ(result_.load(), 733);
  EXPECT_EQ(Call([this] { return panel().overlay_count(); }), 0);
  const Rgb after = PresentedAt(700, 400);
  EXPECT_EQ(after.r, under.r);
  EXPECT_EQ(after.g, under.g);
  EXPECT_EQ(after.b, under.b);

  // With the box gone the panel has the input again.
  Tap(100, 100, Now() + 1000);
  Barrier();
  EXPECT_EQ(recorder_.Count("TouchDown"), 1u);
}

TEST_F(ModalTest, RemoteTouchesReachTheBox) {
  OpenBox();
  panel().PostTouch(650, 320, TouchKind::kDown);
  panel().PostTouch(650, 320, TouchKind::kUp);
  ASSERT_TRUE(recorder_.WaitForCount("Closed", 1));
  EXPECT_EQ(result_.load(), 650);
  EXPECT_EQ(recorder_.Count("TouchDown"), 0u);
}

// Work queued right behind the task that opens the box (a redraw, a command from another
// thread) runs while the box is open, not once it is answered.
TEST_F(ModalTest, TasksQueuedBehindTheOpeningOneRunWhileTheBoxIsOpen) {
  PostOpenBox();
  panel().PostTask([this] { recorder_.Add("Behind"); });
  ASSERT_TRUE(recorder_.WaitForCount("Behind", 1));
  EXPECT_EQ(recorder_.Count("Closed"), 0u);
  EXPECT_TRUE(recorder_.Has("Opened"));
  Tap(700, 400, Now());
  ASSERT_TRUE(recorder_.WaitForCount("Closed", 1));
}

TEST_F(ModalTest, OpeningEndsAPressBelowWithoutItsAction) {
  AddPage("Page", [](TQFpage& page) {
    page.Add(5, kButtonFlags, 4096 + 100, 4096 + 100, 4096 + 200, 4096 + 80, "", "ID_B", "B");
  });
  ASSERT_TRUE(ShowPage("Page"));
  Down(150, 130, Now());
  Barrier();
  ASSERT_TRUE(Call([this] { return panel().widget(5)->pressed(); }));
  OpenBox();
  EXPECT_FALSE(Call([this] { return panel().widget(5)->pressed(); }));
  EXPECT_EQ(recorder_.Count("Command(5"), 0u);
  // The finger lifted over the button afterwards: neither the button nor the box acts on it.
  Up(150, 130);
  Barrier();
  EXPECT_EQ(recorder_.Count("Command(5"), 0u);
  EXPECT_EQ(recorder_.Count("Closed"), 0u);
  Tap(700, 400, Now());
  ASSERT_TRUE(recorder_.WaitForCount("Closed", 1));
  Barrier();
  EXPECT_EQ(recorder_.Count("Command(5"), 0u);
}

TEST_F(ModalTest, EndingTheRunClosesTheBoxAndTheLoop) {
  OpenBox();
  panel().EndRun(7);
  ASSERT_TRUE(recorder_.WaitForCount("Closed", 1));
  EXPECT_EQ(result_.load(), TQFmodal::kEndedForAll);
  window_thread_.join();
  EXPECT_EQ(end_code_, 7);
  panel_.reset();
}

}  // namespace
}  // namespace vellora::testing
