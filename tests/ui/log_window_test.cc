// The log window over the panel: live entries, loggers that never wait for the window thread,
// buttons gated by the panel user's level, and the channel column measured again when a channel
// registers.
#include "ui/log_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "ui/ui_fixture.h"

namespace vellora::testing {
namespace {

// Each test runs with a log window open as a modal level over the panel, reached through window_
// while it is open.
class LogWindowTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    log_ = std::make_unique<TQFlog>(log_dir_.path());
    // The window lives on the stack of this posted task, so window_ points at it only from just
    // before RunModal until RunModal returns; clearing it afterwards lets a test wait for the
    // close.
    panel().PostTask([this] {
      TQFlogwnd window(panel(), *log_);
      window_.store(&window);
      window.RunModal();
      window_.store(nullptr);
    });
    // Until the task has stored the pointer, Shown and the other readers would dereference
    // nullptr.
    ASSERT_TRUE(recorder_.WaitFor([this] { return window_.load() != nullptr; }));
  }
  void TearDown() override {
    PanelTest::TearDown();  // ends the window's level with the loop
    // Freed only after the base teardown has ended the run, because the window was built with a
    // reference to *log_.
    log_.reset();
  }

  std::vector<std::string> Shown() {
    // Runs on the window thread and needs window_ to be non-null, so only call it while the window
    // is open.
    return Call([this] { return window_.load()->shown_texts(); });
  }
  bool Showing(const std::string& text) {
    const auto shown = Shown();
    return std::find(shown.begin(), shown.end(), text) != shown.end();
  }
  // A press on a button, in order with the tasks posted around it.
  void Press(TQFlogwnd::Button button) {
    // A down and an up at the centre of the button's fixed rectangle make one tap.
    const gfx::Rect r = TQFlogwnd::ButtonRect(button);
    panel().PostTouch(r.x + r.width / 2, r.y + r.height / 2, TouchKind::kDown);
    panel().PostTouch(r.x + r.width / 2, r.y + r.height / 2, TouchKind::kUp);
  }

  TempDir log_dir_;
  std::unique_ptr<TQFlog> log_;
  std::atomic<TQFlogwnd*> window_{nullptr};
};

TEST_F(LogWindowTest, NewEntriesAppearAndNewChannelWidensTheChannelColumn) {
  log_->Log(0, "first entry");
  ASSERT_TRUE(recorder_.WaitFor([this] { return Showing("first entry"); }));

  // The width before the wide channel registers; the test polls until the column grows, since the
  // window updates on its own thread.
  const int before = Call([this] { return window_.load()->channel_column_width(); });
  const int channel = log_->RegisterChannel("AVeryWideChanel");
  log_->Log(channel, "on the new channel");
  ASSERT_TRUE(recorder_.WaitFor(
      [&] { return Call([this] { return window_.load()->channel_column_width(); }) > before; }));
  EXPECT_TRUE(recorder_.WaitFor([this] { return Showing("on the new channel"); }));
}

// The listener does no drawing: loggers on several threads finish while the window thread is
// blocked, and the window catches up once it runs again.
TEST_F(LogWindowTest, LoggersDoNotWaitForTheWindowThread) {
  std::promise<void> release;
  // Copied into the task by value, so the blocked task holds its own handle on the shared state.
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> blocked{false};
  panel().PostTask([&blocked, released] {
    blocked.store(true);
    released.wait();
  });
  ASSERT_TRUE(recorder_.WaitFor([&] { return blocked.load(); }));

  constexpr int kThreads = 4;
  constexpr int kEntries = 3000;
  std::atomic<int> finished{0};
  std::vector<std::thread> loggers;
  for (int t = 0; t < kThreads; ++t) {
    loggers.emplace_back([this, t, &finished] {
      for (int i = 0; i < kEntries; ++i) log_->Log(0, "logger %d entry %d", t, i);
      finished.fetch_add(1);
    });
  }
  // The outcome is kept, not asserted, so the window thread is released and every logger joined
  // before a failure can end the test.
  const bool all_done = recorder_.WaitFor([&] { return finished.load() == kThreads; });
  release.set_value();
  for (std::thread& logger : loggers) logger.join();
  ASSERT_TRUE(all_done) << "a logger waited for the blocked window thread";

  // 4 threads of 3000 entries are queued by now; a final entry being shown proves the window
  // caught up.
  log_->Log(0, "last entry");
  EXPECT_TRUE(recorder_.WaitFor([this] { return Showing("last entry"); }));
}

TEST_F(LogWindowTest, ButtonsAreEnabledFromLevelFourAndCloseAlways) {
  struct Case {
    int level;
    bool enabled;
  };
  // Levels 0 and 3 are below the threshold and 4 and 5 at or above it; Close stays enabled at each
  // level.
  for (const Case c : {Case{0, false}, Case{3, false}, Case{4, true}, Case{5, true}}) {
    ThePanelUser().Set({"operator", c.level});
    for (TQFlogwnd::Button button :
         {TQFlogwnd::kPause, TQFlogwnd::kClear, TQFlogwnd::kOlder, TQFlogwnd::kNewer}) {
      EXPECT_EQ(Call([&] { return window_.load()->ButtonEnabled(button); }), c.enabled)
          << "level " << c.level << " button " << button;
    }
    EXPECT_TRUE(Call([&] { return window_.load()->ButtonEnabled(TQFlogwnd::kClose); }));
  }

  log_->Log(0, "kept entry");
  ASSERT_TRUE(recorder_.WaitFor([this] { return Showing("kept entry"); }));
  ThePanelUser().Set({"operator", 3});
  Press(TQFlogwnd::kClear);
  // Showing runs after the press because the touches and this Call are queued in order.
  EXPECT_TRUE(Showing("kept entry")) << "a disabled button acted";
  ThePanelUser().Set({"operator", 4});
  Press(TQFlogwnd::kClear);
  EXPECT_TRUE(Shown().empty());

  // An empty user may still close; the task then clears window_.
  ThePanelUser().Set({});
  Press(TQFlogwnd::kClose);
  EXPECT_TRUE(recorder_.WaitFor([this] { return window_.load() == nullptr; }));
}

}  // namespace
}  // namespace vellora::testing
