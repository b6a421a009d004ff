// Starting, stopping and the ring's hand-over between the composing threads and the sender.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_fixture.h"
#include "engine/print_engine.h"
#include "engine/reference_composer.h"
#include "support/log_capture.h"

namespace vellora::engine {
namespace {

// Each test composes one layout of two noise images, stored at three drops per dot, and checks the
// engine's thread lifecycle against it.
class LifecycleTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    std::string a = StoreNoise(333, 7, 3, 1).name;
    std::string b = StoreNoise(90, 5, 3, 2).name;
    // Image a (333×7) is tiled to 1000 pixels with steps 11 and 2; image b (90×5) starts at x 900,
    // y 1 and is tiled to 250 pixels, so the layout spans 1150 pixels.
    layout_ = MakeLayout(3, {{a, 0, 0, 1000, 0, 11, 2}, {b, 900, 1, 250}});
  }

  // Builds a fresh reference composer for each call. Each channel matches when the engine's bytes
  // begin with the reference's bytes, over the reference's length.
  bool Matches(const OutputLine& line, int64_t k) const {
    ReferenceComposer::Line want = ReferenceComposer(layout_, images_).Compose(k);
    for (int c = 0; c < storage::kMaxChannels; ++c) {
      if (!std::equal(want[c].begin(), want[c].end(), line.channels[c])) return false;
    }
    return true;
  }

  // How many composing threads logged their end since log entry `start`.
  static int ComposersEnded(uint64_t start) {
    // Composing threads are counted by the log lines they write when they end, so counting is only
    // correct from a write count taken before StartEngine.
    auto texts = testing::LoggedSince(start);
    return static_cast<int>(std::count_if(texts.begin(), texts.end(), [](const std::string& t) {
      return t.starts_with("Prefetch_ThreadFunction#");
    }));
  }

  layout::LayoutJob layout_;
};

// Stopping must end all composers in every case: before any line, part way into the ring, with the
// ring held, past one ring length with only the last line held, and after many full releases.
TEST_F(LifecycleTest, StoppingAnywhereEndsEveryComposerAndFreesEverything) {
  struct Case {
    int64_t taken;     // lines the sender waited for
    int64_t released;  // of those, lines it gave back
  } cases[] = {{0, 0}, {5, 0}, {32, 0}, {40, 39}, {200, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.taken << " taken, " << c.released << " released");
    PrintEngine engine(layout_);
    ASSERT_EQ(engine.LoadLayoutImages().status, LoadStatus::kReady);
    // Taken before StartEngine, so no composer's end message can fall before it.
    uint64_t start = TheLog().write_count();
    ASSERT_TRUE(engine.StartEngine());
    for (int64_t k = 0; k < c.taken; ++k) {
      ASSERT_TRUE(engine.WaitLine(k).has_value()) << k;
      if (k < c.released) engine.ReleaseLine(k);
    }
    engine.StopEngine();
    EXPECT_FALSE(engine.running());
    EXPECT_EQ(ComposersEnded(start), kComposerThreads);
    // Nothing more comes, and the sender's late calls are harmless.
    EXPECT_FALSE(engine.WaitLine(c.taken).has_value());
    engine.ReleaseLine(c.taken);
    engine.StopEngine();
    engine.ReleaseLayoutImages();
    EXPECT_FALSE(engine.loaded());
  }
}

TEST_F(LifecycleTest, ARestartBeginsAgainAtLineZero) {
  PrintEngine engine(layout_);
  ASSERT_EQ(engine.LoadLayoutImages().status, LoadStatus::kReady);
  ASSERT_TRUE(engine.StartEngine());
  EXPECT_FALSE(engine.StartEngine());  // already running
  for (int64_t k = 0; k < 20; ++k) {
    ASSERT_TRUE(engine.WaitLine(k).has_value());
    engine.ReleaseLine(k);
  }
  engine.StopEngine();
  ASSERT_TRUE(engine.StartEngine());
  for (int64_t k = 0; k < 40; ++k) {
    auto line = engine.WaitLine(k);
    ASSERT_TRUE(line.has_value()) << k;
    EXPECT_TRUE(Matches(*line, k)) << "line " << k;
    engine.ReleaseLine(k);
  }
}

TEST_F(LifecycleTest, ComposersWaitForTheSenderToReleaseRows) {
  PrintEngine engine(layout_);
  ASSERT_EQ(engine.LoadLayoutImages().status, LoadStatus::kReady);
  ASSERT_TRUE(engine.StartEngine());
  std::vector<OutputLine> held;
  // None of these lines is released, so every row of the ring stays with the sender.
  for (int64_t k = 0; k < kRingRows; ++k) held.push_back(*engine.WaitLine(k));
  // Every row is the sender's: line 32 cannot be composed, and a stop request ends the wait.
  int asked = 0;
  // The predicate returns true on its first call, so the wait ends at once and the predicate is
  // asked exactly once.
  EXPECT_FALSE(engine.WaitLine(kRingRows, [&] { return ++asked > 0; }).has_value());
  EXPECT_EQ(asked, 1);
  // The held rows were not touched meanwhile.
  for (int64_t k = 0; k < kRingRows; ++k) EXPECT_TRUE(Matches(held[k], k)) << "line " << k;
  engine.ReleaseLine(0);
  auto line = engine.WaitLine(kRingRows);
  ASSERT_TRUE(line.has_value());
  EXPECT_TRUE(Matches(*line, kRingRows));
}

TEST_F(LifecycleTest, DestroyingARunningEngineEndsItsComposers) {
  uint64_t start = TheLog().write_count();
  {
    PrintEngine engine(layout_);
    ASSERT_EQ(engine.LoadLayoutImages().status, LoadStatus::kReady);
    ASSERT_TRUE(engine.StartEngine());
    ASSERT_TRUE(engine.WaitLine(0).has_value());
  }
  // Checked after the scope, so the count shows that the destructor alone stopped every composer.
  EXPECT_EQ(ComposersEnded(start), kComposerThreads);
}

}  // namespace
}  // namespace vellora::engine
