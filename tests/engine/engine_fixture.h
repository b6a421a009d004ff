#pragma once

// Stored images with known lines for the engine tests, on a three-disk array (two data disks and
// parity) in a temporary drives root, and layouts made of them.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/print_engine.h"
#include "layout/layout_format.h"
#include "storage/array_fixture.h"
#include "storage/stored_job.h"

namespace vellora::engine {

// The lines an image was stored with: lines[line][c] holds channel c's packed bytes (padding
// bits included), or is empty when the channel is not stored in that line.
struct TestImage {
  std::string name;
  int32_t width = 0;
  int32_t height = 0;
  uint8_t drops_per_dot = 4;
  int32_t line_bytes = 0;
  std::vector<std::array<std::vector<uint8_t>, storage::kMaxChannels>> lines;
};

using ImageLines = std::vector<std::array<std::vector<uint8_t>, storage::kMaxChannels>>;

// Where an image goes in a test layout (the LayoutImage fields that matter).
struct Placement {
  std::string name;
  int32_t x = 0;
  int32_t y = 0;
  int32_t tiled_width = 0;
  int32_t tiled_height = 0;
  int32_t step_x = 0;
  int32_t step_y = 0;
};

class EngineFixture : public storage::ArrayFixture {
 public:
  void SetUp() override {
    ArrayFixture::SetUp();
    // The array fixture's printer mode (4 drops per dot), and the same with 3.
    storage::ArrayHooks hooks = storage::TheArrayHooks();
    mode_4_ = hooks.print_modes().front();
    mode_3_ = mode_4_;
    mode_3_[44] = 3;
    hooks.print_modes = [modes = std::vector{mode_4_, mode_3_, storage::PrintModeBytes{}}] {
      return modes;
    };
    storage::SetArrayHooks(hooks);
    MakeDrives("DEF");
    Discover();
  }

  // Creates the files of a new job, as reception does at its first line.
  static storage::StoredJob BeginJob(int32_t width, int32_t height, uint8_t drops_per_dot,
                                     const char* title = "Engine test image") {
    storage::StoredJob job;
    storage::OpenJob(job);
    storage::JobHeader& h = job.header;
    std::snprintf(h.title, sizeof h.title, "%s", title);
    h.width = width;
    h.height = height;
    h.resolution_x = 600;
    h.resolution_y = 600;
    h.drops_per_dot = drops_per_dot;
    h.print_mode_byte0 = 7;
    h.print_mode_byte3 = 9;
    h.levels[0] = 1;
    EXPECT_TRUE(storage::CreateFiles(job)) << job.message;
    return job;
  }

  // Stores an image whose lines come from `seed`: channels in `never` are never stored, the
  // others are missing on some lines, except that with `full_every` every line whose number is
  // a multiple of it holds them all; pixel bytes, padding bits included, are noise.
  const TestImage& StoreNoise(int32_t width, int32_t height, uint8_t drops_per_dot, uint32_t seed,
                              uint8_t never = 0, int32_t full_every = 0) {
    int32_t n = LineBytes(width, drops_per_dot);
    ImageLines lines(static_cast<size_t>(height));
    for (int32_t line = 0; line < height; ++line) {
      const bool full = full_every > 0 && line % full_every == 0;
      for (int c = 0; c < storage::kMaxChannels; ++c) {
        if ((never >> c) & 1 || (!full && (line + c + seed) % 4 == 0)) continue;
        auto& bytes = lines[line][c];
        for (int32_t i = 0; i < n; ++i) {
          bytes.push_back(static_cast<uint8_t>(Mix(seed, line, c, i)));
        }
      }
    }
    return Store(width, drops_per_dot, std::move(lines));
  }

  // Stores an image with the given lines (each channel empty or LineBytes long). Channels whose
  // bytes are all zero are not stored, as at reception; the lines kept say so.
  const TestImage& Store(int32_t width, uint8_t drops_per_dot, ImageLines lines,
                         const char* title = "Engine test image") {
    storage::StoredJob job =
        BeginJob(width, static_cast<int32_t>(lines.size()), drops_per_dot, title);
    for (auto& line : lines) {
      std::array<std::vector<uint8_t>, storage::kMaxChannels> with_flags;
      const uint8_t* channels[storage::kMaxChannels] = {};
      for (int c = 0; c < storage::kMaxChannels; ++c) {
        bool blank = true;
        for (uint8_t b : line[c]) blank = blank && b == 0;
        if (blank) line[c].clear();
        if (line[c].empty()) continue;
        EXPECT_EQ(line[c].size(), static_cast<size_t>(job.line_bytes));
        with_flags[c].push_back(1);
        with_flags[c].insert(with_flags[c].end(), line[c].begin(), line[c].end());
        channels[c] = with_flags[c].data();
      }
      EXPECT_TRUE(storage::StoreLine(job, channels));
    }
    EXPECT_TRUE(storage::FinishJob(job)) << job.message;
    TestImage& image = images_[job.name];
    image.name = job.name;
    image.width = width;
    image.height = static_cast<int32_t>(lines.size());
    image.drops_per_dot = drops_per_dot;
    image.line_bytes = job.line_bytes;
    image.lines = std::move(lines);
    return image;
  }

  static int32_t LineBytes(int32_t width, uint8_t drops_per_dot) {
    int ppb = storage::PixelsPerByte(drops_per_dot);
    return (width + ppb - 1) / ppb;
  }

  layout::LayoutJob MakeLayout(uint8_t drops_per_dot, const std::vector<Placement>& placements) {
    layout::LayoutJob layout;
    layout.name = "1-1";
    layout.print_mode = drops_per_dot == 3 ? mode_3_ : mode_4_;
    for (const Placement& p : placements) {
      layout::LayoutImage item = layout::MakeLayoutImage(p.name);
      const TestImage& image = images_.at(p.name);
      item.width = image.width;
      item.height = image.height;
      item.x = p.x;
      item.y = p.y;
      item.tiled_width = p.tiled_width;
      item.tiled_height = p.tiled_height;
      item.step_x = p.step_x;
      item.step_y = p.step_y;
      layout.images.push_back(item);
    }
    layout::ComputeLayoutExtents(layout);
    return layout;
  }

  std::map<std::string, TestImage> images_;

 private:
  storage::PrintModeBytes mode_4_{};
  storage::PrintModeBytes mode_3_{};

  static uint32_t Mix(uint32_t seed, int32_t line, int c, int32_t i) {
    uint64_t z = (uint64_t{seed} << 40) ^ (uint64_t(line) << 20) ^ (uint64_t(c) << 17) ^
                 static_cast<uint64_t>(i);
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>(z ^ (z >> 31));
  }
};

}  // namespace vellora::engine
