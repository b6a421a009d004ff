#include "ui/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"

namespace vellora {
namespace {

// The command that RecordingWindow hands to its worker; outside the ids the order test posts.
constexpr int kLongCommand = 1047;

// A window that records what reaches it and hands kLongCommand to its worker, which then runs
// until release_worker is set.
class RecordingWindow : public TQFwnd {
 public:
  ~RecordingWindow() override { StopWorker(); }

  std::vector<std::pair<int, int64_t>> commands;  // window thread only
  std::atomic<int> ticks{0};
  std::atomic<int> async_runs{0};
  std::atomic<bool> release_worker{false};
  std::vector<bool> handed;  // results of RunCommandInWorker

 protected:
  void OnCommand(int id, int64_t parameter, bool async) override {
    if (async) {
      ++async_runs;
      while (!release_worker.load()) platform::SleepMs(1);
      return;
    }
    commands.emplace_back(id, parameter);
    if (id == kLongCommand) handed.push_back(RunCommandInWorker(kLongCommand, 12));
  }
  void Refresh(bool tick) override {
    if (tick) ++ticks;
  }
};

TEST(Window, PostedCommandsArriveInOrderFromAnyThreadBeforeTheEnd) {
  RecordingWindow window;
  std::thread poster([&] {
    for (int i = 1; i <= 100; ++i) window.PostCommand(i, i * 10);
    window.EndRun(4);
  });
  EXPECT_EQ(window.RunLoop(), 4);
  poster.join();
  ASSERT_EQ(window.commands.size(), 100u);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(window.commands[i].first, i + 1);
    EXPECT_EQ(window.commands[i].second, (i + 1) * 10);
  }
}

TEST(Window, TicksComeWhileTheLoopIsIdle) {
  RecordingWindow window;
  std::thread ender([&] {
    while (window.ticks.load() < 2) platform::SleepMs(10);
    window.EndRun(0);
  });
  EXPECT_EQ(window.RunLoop(), 0);
  ender.join();
  EXPECT_GE(window.ticks.load(), 2);
}

TEST(Window, BusyWorkerDropsASecondLongCommand) {
  RecordingWindow window;
  window.PostCommand(kLongCommand, 0);
  window.PostTask([&] {
    // Wait for the worker to take the first command, then offer a second one.
    while (window.worker_command() != kLongCommand) platform::SleepMs(1);
    EXPECT_EQ(window.worker_widget(), 12);
    window.PostCommand(kLongCommand, 0);
    window.PostTask([&] {
      window.release_worker = true;
      window.PostTask([&] {
        while (window.worker_command() != 0) platform::SleepMs(1);
        window.EndRun(4);
      });
    });
  });
  EXPECT_EQ(window.RunLoop(), 4);
  ASSERT_EQ(window.handed.size(), 2u);
  EXPECT_TRUE(window.handed[0]);
  EXPECT_FALSE(window.handed[1]);  // the worker stayed busy for more than 500 ms
  EXPECT_EQ(window.async_runs.load(), 1);
  EXPECT_EQ(window.worker_command(), 0);
}

TEST(Window, PostedCommandsKeepEachThreadsOrder) {
  RecordingWindow window;
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::thread> posters;
  std::atomic<int> done{0};
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) window.PostCommand(t + 1, i);
      if (++done == kThreads) window.EndRun(4);
    });
  }
  EXPECT_EQ(window.RunLoop(), 4);
  for (auto& poster : posters) poster.join();
  ASSERT_EQ(window.commands.size(), static_cast<size_t>(kThreads * kEach));
  int64_t next[kThreads + 1] = {};
  for (const auto& [id, parameter] : window.commands) {
    ASSERT_GE(id, 1);
    ASSERT_LE(id, kThreads);
    EXPECT_EQ(parameter, next[id]++) << "thread " << id;
  }
}

TEST(Window, EscapeAndTheWindowSystemsCloseEndTheRunWithCode4) {
  using Kind = platform::DisplayEvent::Kind;
  const struct {
    const char* what;
    Kind kind;
    uint32_t key;
  } cases[] = {{"Escape", Kind::kKey, 27}, {"close", Kind::kQuit, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingWindow window;
    // Keys that do not end the run come first; the loop must still be there for the last.
    for (uint32_t key : {uint32_t{'h'}, uint32_t{'S'}, uint32_t{'x'}}) {
      platform::InjectEvent(window.loop().display(), {.kind = Kind::kKey, .key = key});
    }
    platform::InjectEvent(window.loop().display(), {.kind = c.kind, .key = c.key});
    EXPECT_EQ(window.RunLoop(), 4);
  }
}

}  // namespace
}  // namespace vellora
