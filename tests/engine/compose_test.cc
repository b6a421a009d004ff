// The engine's output lines against hand-made bytes and against the pixel-by-pixel reference.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/engine_fixture.h"
#include "engine/print_engine.h"
#include "engine/reference_composer.h"

namespace vellora::engine {
namespace {

using Line = ReferenceComposer::Line;

// Runs the engine over `count` output lines, taken and released in order as a sender does.
std::vector<Line> RunEngine(PrintEngine& engine, int64_t count) {
  std::vector<Line> lines;
  EXPECT_TRUE(engine.StartEngine());
  for (int64_t k = 0; k < count; ++k) {
    auto line = engine.WaitLine(k);
    if (!line) {
      ADD_FAILURE() << "no line " << k;
      break;
    }
    Line copy;
    for (int c = 0; c < storage::kMaxChannels; ++c) {
      copy[c].assign(line->channels[c], line->channels[c] + 1 + line->line_bytes);
    }
    lines.push_back(std::move(copy));
    engine.ReleaseLine(k);
  }
  engine.StopEngine();
  return lines;
}

// "" when equal, else where the first difference is.
std::string FirstDifference(const Line& got, const Line& want) {
  for (int c = 0; c < storage::kMaxChannels; ++c) {
    if (got[c].size() != want[c].size()) {
      return "channel " + std::to_string(c) + " has " + std::to_string(got[c].size()) +
             " bytes, not " + std::to_string(want[c].size());
    }
    for (size_t i = 0; i < got[c].size(); ++i) {
      if (got[c][i] != want[c][i]) {
        return "channel " + std::to_string(c) +
               (i == 0 ? " flag" : " byte " + std::to_string(i - 1)) + ": " +
               std::to_string(got[c][i]) + " instead of " + std::to_string(want[c][i]);
      }
    }
  }
  return "";
}

class ComposeTest : public EngineFixture {
 protected:
  // Loads `layout`, runs two copies through the engine and compares every line.
  void ExpectMatchesReference(const layout::LayoutJob& layout) {
    ReferenceComposer reference(layout, images_);
    PrintEngine engine(layout);
    ASSERT_EQ(engine.LoadLayoutImages().status, LoadStatus::kReady);
    ASSERT_EQ(engine.height_px(), reference.height());
    ASSERT_EQ(engine.width_px(), reference.width());
    ASSERT_EQ(engine.line_bytes(), reference.line_bytes());
    int64_t count = 2 * reference.height();
    std::vector<Line> lines = RunEngine(engine, count);
    ASSERT_EQ(lines.size(), static_cast<size_t>(count));
    int failures = 0;
    for (int64_t n = 0; n < count && failures < 5; ++n) {
      std::string difference = FirstDifference(lines[n], reference.Compose(n));
      if (!difference.empty()) {
        ADD_FAILURE() << "output line " << n << ": " << difference;
        ++failures;
      }
    }
  }

  // One channel's output bytes (flag first) of line 0.
  std::vector<uint8_t> FirstLine(const layout::LayoutJob& layout, int channel) {
    PrintEngine engine(layout);
    EXPECT_EQ(engine.LoadLayoutImages().status, LoadStatus::kReady);
    std::vector<Line> lines = RunEngine(engine, 1);
    return lines.empty() ? std::vector<uint8_t>() : lines[0][channel];
  }
};

// Small images whose bytes are worked out by hand: they pin down the byte rules themselves,
// which the reference could share a misreading of.
TEST_F(ComposeTest, RepeatsAtBitOffsetsByHand) {
  // Pixels 1, 2, 3: at 2 bits 01 10 11 00 = 0x6C; at 4 bits 0x12 0x30.
  const TestImage& two_bit = Store(3, 3, {{{std::vector<uint8_t>{0x6C}}}});
  const TestImage& four_bit = Store(3, 4, {{{std::vector<uint8_t>{0x12, 0x30}}}});
  // Three repeats in 9 pixels: 1 2 3 1 | 2 3 1 2 | 3, and the span's last byte cleared.
  EXPECT_EQ(FirstLine(MakeLayout(3, {{two_bit.name, 0, 0, 9}}), 0),
            (std::vector<uint8_t>{1, 0x6D, 0xB6, 0x00}));
  // Two repeats in 5 pixels: 1 2 | 3 1 | 2 (3 dropped past the span), last byte cleared.
  EXPECT_EQ(FirstLine(MakeLayout(4, {{four_bit.name, 0, 0, 5}}), 0),
            (std::vector<uint8_t>{1, 0x12, 0x31, 0x00}));
  // Not tiled, the image's own last byte is cleared as well.
  EXPECT_EQ(FirstLine(MakeLayout(4, {{four_bit.name}}), 0), (std::vector<uint8_t>{1, 0x12, 0x00}));
  // A position inside a byte is rounded down to the byte.
  EXPECT_EQ(FirstLine(MakeLayout(3, {{two_bit.name, 3, 0, 9}}), 0),
            (std::vector<uint8_t>{1, 0x6D, 0xB6, 0x00}));
}

TEST_F(ComposeTest, RepeatsLackingAChannelClearOnlyTheirOwnBits) {
  // B: 3 pixels (1 2 3), line 0 with channels 0 and 1, line 1 with channel 0 only; with a
  // vertical step of 1 its four repeats show lines 0 1 0 1. A: 20 pixels of 3 in channels 1 and 2.
  const TestImage& a =
      Store(20, 3, {{{{}, std::vector<uint8_t>(5, 0xFF), std::vector<uint8_t>(5, 0xFF)}}});
  const TestImage& b = Store(
      3, 3,
      {{{std::vector<uint8_t>{0x6C}, std::vector<uint8_t>{0x6C}}}, {{std::vector<uint8_t>{0x6C}}}});
  Placement b_tiled{b.name, 0, 0, 12, 0, 0, 1};
  // 1 2 3 | . . . | 1 2 3 | . . .: repeat 1 keeps the end of repeat 0 in their shared byte;
  // repeat 3's bits are cleared and the span's last byte with them.
  const std::vector<uint8_t> b_channel1 = {1, 0x6C, 0x06, 0x00};
  EXPECT_EQ(FirstLine(MakeLayout(3, {b_tiled}), 1), b_channel1);
  // Alone, B does not carry channel 2.
  EXPECT_EQ(FirstLine(MakeLayout(3, {b_tiled}), 2)[0], 0);

  // Over A, B is opaque: A's bits go wherever B's span is, also in the channel B lacks, and stay
  // beyond it. A's own last byte is cleared.
  std::vector<uint8_t> over_a = b_channel1;
  over_a.insert(over_a.end(), {0xFF, 0x00});
  EXPECT_EQ(FirstLine(MakeLayout(3, {{a.name}, b_tiled}), 1), over_a);
  EXPECT_EQ(FirstLine(MakeLayout(3, {{a.name}, b_tiled}), 2),
            (std::vector<uint8_t>{1, 0x00, 0x00, 0x00, 0xFF, 0x00}));
  // A placed after B is opaque as well and covers B.
  EXPECT_EQ(FirstLine(MakeLayout(3, {b_tiled, {a.name}}), 1),
            (std::vector<uint8_t>{1, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}));
}

struct LayoutCase {
  const char* name;
  // Stores the images and returns the layout, for a drops-per-dot value.
  std::function<layout::LayoutJob(EngineFixture&, uint8_t)> make;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class ComposeReferenceTest : public ComposeTest,
                             public ::testing::WithParamInterface<std::tuple<LayoutCase, int>> {};

TEST_P(ComposeReferenceTest, EveryLineOfTwoCopiesMatches) {
  const auto& [layout_case, drops_per_dot] = GetParam();
  layout::LayoutJob layout = layout_case.make(*this, static_cast<uint8_t>(drops_per_dot));
  ExpectMatchesReference(layout);
}

const LayoutCase kLayoutCases[] = {
    {"simple", [](EngineFixture& s,
                  uint8_t d) { return s.MakeLayout(d, {{s.StoreNoise(37, 9, d, 1).name}}); }},
    // Lines with every channel decode straight into the output row; the others are composed.
    {"simple_full_lines",
     [](EngineFixture& s, uint8_t d) {
       return s.MakeLayout(d, {{s.StoreNoise(37, 9, d, 1, 0, 2).name}});
     }},
    {"repeats_across_at_bit_offsets",
     [](EngineFixture& s, uint8_t d) {
       // 1001 pixels tiled to 3500: four repeats, the last cut at the span's end.
       std::string wide = s.StoreNoise(1001, 13, d, 2).name;
       std::string narrow = s.StoreNoise(31, 7, d, 3).name;
       return s.MakeLayout(d, {{wide, 6, 2, 3500}, {narrow, 0, 20, 201, 15}});
     }},
    {"step_x",
     [](EngineFixture& s, uint8_t d) {
       // Every 20 lines down the pattern moves 57 pixels right, wrapping at 203.
       std::string image = s.StoreNoise(203, 20, d, 4).name;
       std::string plain = s.StoreNoise(203, 20, d, 5).name;
       return s.MakeLayout(d, {{image, 0, 0, 700, 90, 57}, {plain, 0, 95, 0, 45, 150}});
     }},
    {"step_y",
     [](EngineFixture& s, uint8_t d) {
       std::string down = s.StoreNoise(150, 25, d, 6).name;
       std::string up = s.StoreNoise(77, 10, d, 7).name;
       return s.MakeLayout(d, {{down, 0, 0, 600, 50, 0, 7}, {up, 5, 52, 500, 0, 30, -9}});
     }},
    {"overlapping_pair",
     [](EngineFixture& s, uint8_t d) {
       std::string under = s.StoreNoise(300, 30, d, 8, 0x80).name;
       std::string over = s.StoreNoise(121, 20, d, 9, 0x24).name;  // never channels 2 and 5
       return s.MakeLayout(d, {{under, 0, 0}, {over, 250, 3, 250, 0, 0, 3}});
     }},
    {"several_images",
     [](EngineFixture& s, uint8_t d) {
       std::string a = s.StoreNoise(99, 17, d, 10, 0x10).name;
       std::string b = s.StoreNoise(64, 11, d, 11).name;
       std::string c = s.StoreNoise(45, 23, d, 12, 0x03).name;
       std::string many = s.StoreNoise(5, 4, d, 13).name;  // 80 repeats: left out
       return s.MakeLayout(d, {{a, 0, 0, 450, 40, 33, 4},
                               {b, 451, 5, 0, 30},  // beside a, sharing its last byte
                               {c, 515, 0, 300, 0, 0, 0},
                               {many, 0, 41, 400, 10},
                               {b, 600, 12, 128, 0, 13, 5},  // overlaps c
                               {a, 200, 45, 0}});
     }},
    {"negative_positions",
     [](EngineFixture& s, uint8_t d) {
       std::string a = s.StoreNoise(50, 12, d, 14).name;
       return s.MakeLayout(d, {{a, -9, -3, 170}, {a, 40, 10}});
     }},
};

std::string CaseName(const ::testing::TestParamInfo<std::tuple<LayoutCase, int>>& info) {
  return std::string(std::get<0>(info.param).name) + "_dpd" +
         std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Layouts, ComposeReferenceTest,
                         ::testing::Combine(::testing::ValuesIn(kLayoutCases),
                                            ::testing::Values(3, 4)),
                         CaseName);

TEST_F(ComposeTest, SimpleLayoutIsOneImageAtTheOrigin) {
  std::string name = StoreNoise(40, 5, 4, 20).name;
  struct Case {
    std::vector<Placement> placements;
    bool simple;
  } cases[] = {
      {{{name}}, true},        {{{name, 0, 0, 100}}, true},      {{{name, 10, 0}}, false},
      {{{name, 0, 3}}, false}, {{{name}, {name, 50, 0}}, false},
  };
  for (const Case& c : cases) {
    PrintEngine engine(MakeLayout(4, c.placements));
    ASSERT_EQ(engine.LoadLayoutImages().status, LoadStatus::kReady);
    EXPECT_EQ(engine.simple_layout(), c.simple) << c.placements.size() << " images";
  }
}

TEST_F(ComposeTest, MoreThan64RepeatsLeaveTheImageOut) {
  // 4 pixels (2 bytes of 0x11) repeated 64 times fill 128 bytes; 65 times, nothing. The other
  // image at byte 150 is there either way (its last byte cleared).
  const TestImage& tiny = Store(4, 4, {{{std::vector<uint8_t>{0x11, 0x11}}}});
  const TestImage& other = Store(4, 4, {{{std::vector<uint8_t>{0x22, 0x22}}}});
  std::vector<uint8_t> other_only(1 + 152, 0);
  other_only[0] = 1;
  other_only[1 + 150] = 0x22;
  std::vector<uint8_t> with_tiny = other_only;
  for (int i = 0; i < 127; ++i) with_tiny[1 + i] = 0x11;
  EXPECT_EQ(FirstLine(MakeLayout(4, {{tiny.name, 0, 0, 256}, {other.name, 300, 0}}), 0), with_tiny);
  EXPECT_EQ(FirstLine(MakeLayout(4, {{tiny.name, 0, 0, 257}, {other.name, 300, 0}}), 0),
            other_only);
}

TEST_F(ComposeTest, LinesReadThroughParityOnADegradedArray) {
  std::string a = StoreNoise(99, 17, 3, 30).name;
  std::string b = StoreNoise(64, 11, 3, 31).name;
  layout::LayoutJob layout = MakeLayout(3, {{a, 0, 0, 450, 40, 33, 4}, {b, 400, 5, 0, 30}});
  // Full lines whose records were on the lost disk are rebuilt, not decoded straight.
  std::string full = StoreNoise(64, 11, 3, 32, 0, 1).name;
  layout::LayoutJob simple = MakeLayout(3, {{full}});
  RemoveDrive('E');
  Discover();
  ASSERT_EQ(storage::TheDiskArray().current_status(), storage::DiskArrayStatus::kDegradedData);
  ExpectMatchesReference(layout);
  ExpectMatchesReference(simple);
}

}  // namespace
}  // namespace vellora::engine
