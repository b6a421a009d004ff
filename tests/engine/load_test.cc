// Loading a layout's images: the results the print acts on, the memory bound and the estimate.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine_fixture.h"
#include "engine/print_engine.h"
#include "support/log_capture.h"

namespace vellora::engine {
namespace {

class LoadTest : public EngineFixture {
 protected:
  // Starts a reception and stores `lines` of its lines; the job stays open, as while the RIP is
  // still sending.
  storage::StoredJob BeginReception(int32_t width, int32_t height, int32_t lines) {
    storage::StoredJob job = BeginJob(width, height, 4);
    std::vector<uint8_t> channel(static_cast<size_t>(job.line_bytes) + 1, 0x5A);
    const uint8_t* channels[storage::kMaxChannels] = {channel.data()};
    for (int32_t i = 0; i < lines; ++i) EXPECT_TRUE(storage::StoreLine(job, channels));
    return job;
  }
};

TEST_F(LoadTest, ResultsForImagesThatCannotBePrinted) {
  std::string good = StoreNoise(100, 10, 4, 1).name;
  std::string two_bit = StoreNoise(100, 10, 3, 2).name;
  std::string lost_data = StoreNoise(100, 10, 4, 3).name;
  // Without both data files of a job even parity cannot give its lines back.
  std::filesystem::remove(storage::VelloraPath('D', "data/" + lost_data + ".data"));
  std::filesystem::remove(storage::VelloraPath('E', "data/" + lost_data + ".data"));
  struct Case {
    const char* what;
    std::vector<Placement> placements;
    uint8_t drops_per_dot;
    LoadStatus status;
  } cases[] = {
      {"all there", {{good}, {good, 0, 20}}, 4, LoadStatus::kReady},
      {"no such image", {{good}, {"1700000000-7"}}, 4, LoadStatus::kCannotOpen},
      {"data files lost", {{good}, {lost_data, 0, 20}}, 4, LoadStatus::kCannotOpen},
      {"packed for another print mode", {{good}, {two_bit, 0, 20}}, 4, LoadStatus::kCannotOpen},
  };
  for (const Case& c : cases) {
    layout::LayoutJob layout = MakeLayout(c.drops_per_dot, {});
    for (const Placement& p : c.placements) {
      layout::LayoutImage item = layout::MakeLayoutImage(p.name);
      item.width = 100;
      item.height = 10;
      item.y = p.y;
      layout.images.push_back(item);
    }
    PrintEngine engine(layout);
    EXPECT_EQ(engine.LoadLayoutImages().status, c.status) << c.what;
    // A load that failed holds nothing and cannot start.
    EXPECT_EQ(engine.loaded(), c.status == LoadStatus::kReady) << c.what;
    EXPECT_EQ(engine.StartEngine(), c.status == LoadStatus::kReady) << c.what;
  }
}

TEST_F(LoadTest, AnImageStillBeingReceivedIsWaitedFor) {
  std::string other = StoreNoise(60, 8, 4, 4).name;
  storage::StoredJob reception = BeginReception(60, 8, 5);
  layout::LayoutJob layout = MakeLayout(4, {{other}});
  layout::LayoutImage item = layout::MakeLayoutImage(reception.name);
  item.width = 60;
  item.height = 8;
  item.x = 70;
  layout.images.push_back(item);

  PrintEngine engine(layout);
  EXPECT_EQ(engine.LoadLayoutImages().status, LoadStatus::kReceiving);
  EXPECT_FALSE(engine.loaded());
  for (int i = 0; i < 3; ++i) {
    std::vector<uint8_t> channel(static_cast<size_t>(reception.line_bytes) + 1, 0x5A);
    const uint8_t* channels[storage::kMaxChannels] = {channel.data()};
    ASSERT_TRUE(storage::StoreLine(reception, channels));
  }
  ASSERT_TRUE(storage::FinishJob(reception));
  // The retry of the print finds it complete.
  EXPECT_EQ(engine.LoadLayoutImages().status, LoadStatus::kReady);
  EXPECT_EQ(engine.width_px(), 130);
}

TEST_F(LoadTest, MemoryIsTheSumOfTheEstimatesAndBoundedTo15GiB) {
  std::string a = StoreNoise(100, 10, 4, 5).name;
  std::string b = StoreNoise(8, 10, 4, 6).name;
  auto estimate = [](const std::string& name, int32_t tiled_width) {
    storage::StoredJob job;
    EXPECT_TRUE(storage::OpenJob(job, name, true));
    uint64_t bytes = storage::OpenJobData(job, tiled_width).value_or(0);
    storage::CloseJob(job);
    return bytes;
  };
  PrintEngine engine(MakeLayout(4, {{a}, {b, 0, 10, 800}}));
  LoadResult loaded = engine.LoadLayoutImages();
  EXPECT_EQ(loaded.status, LoadStatus::kReady);
  EXPECT_EQ(loaded.bytes,
            estimate(a, 0) + estimate(b, 800) + OutputRing::MemoryFor(engine.line_bytes()));

  // Tiled across 2^26 pixels, an 8-pixel image counts every repeat's decoding buffers, far
  // beyond the bound (while only 64 of them are ever allocated).
  PrintEngine huge(MakeLayout(4, {{a}, {b, 0, 10, 1 << 26}}));
  LoadResult too_much = huge.LoadLayoutImages();
  EXPECT_EQ(too_much.status, LoadStatus::kTooMuchMemory);
  EXPECT_GT(too_much.gigabytes(), 15.0);
  EXPECT_FALSE(huge.loaded());

  // A layout file may place an image 2^28 pixels to the right: its output ring alone would take
  // 34 GB.
  PrintEngine wide(MakeLayout(4, {{a, layout::kMaxLayoutCoordinate - 100}}));
  EXPECT_EQ(wide.LoadLayoutImages().status, LoadStatus::kTooMuchMemory);
  EXPECT_FALSE(wide.loaded());
}

TEST_F(LoadTest, PreparingAnImageLogsItsWidthAndTitle) {
  const TestImage& image = Store(300, 4, ImageLines(2), "A title longer than twenty characters");
  PrintEngine engine(MakeLayout(4, {{image.name, 0, 0, 900}}));
  ASSERT_EQ(engine.LoadLayoutImages().status, LoadStatus::kReady);
  uint64_t start = TheLog().write_count();
  engine.PrepareImage(0);
  EXPECT_EQ(testing::LoggedSince(start),
            std::vector<std::string>{"Image width 300px (A title longer than )"});
}

}  // namespace
}  // namespace vellora::engine
