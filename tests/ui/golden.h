#pragma once

// Golden images: a page rendered headless with the generated default skin, compared with its
// reference picture in tests/ui/golden. Test files of any panel part use the GoldenImages
// fixture; ctest sets VELLORA_STAGE.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "framework/panel_user.h"
#include "gfx/image_file.h"
#include "gfx/surface.h"
#include "ui/panel.h"

namespace vellora {


// A pixel counts as different when one of its channels is further off than this.
inline constexpr int kChannelTolerance = 8;
// At most this share of the page's pixels may differ...
inline constexpr double kMaxDifferentShare = 0.001;
// ...and no more than this many within one tile: library drift scatters over every text edge,
// while a missing LED or a changed letter packs its pixels together.
inline constexpr int kTile = 32;
inline constexpr int kMaxDifferentPerTile = 16;

struct Comparison {
  bool same_size = false;
  int different = 0;        // pixels beyond the tolerance
  int worst_tile = 0;       // the most of them in one tile
  int largest_channel = 0;  // the largest channel difference seen
  gfx::Surface difference;  // red: beyond the tolerance; amber: within it; grey: equal
  bool Matches(int total_pixels) const {
    return same_size && different <= total_pixels * kMaxDifferentShare &&
           worst_tile <= kMaxDifferentPerTile;
  }
};

inline Comparison Compare(const gfx::Surface& actual, const gfx::Surface& expected) {
  Comparison result;
  result.same_size = actual.size() == expected.size() && !actual.empty();
  if (!result.same_size) return result;
  actual.Flush();
  expected.Flush();
  const int width = actual.width(), height = actual.height();
  const int tiles_across = (width + kTile - 1) / kTile;
  std::vector<int> tiles(static_cast<size_t>(tiles_across) * ((height + kTile - 1) / kTile));
  result.difference = gfx::Surface(width, height);
  for (int y = 0; y < height; ++y) {
    const uint32_t* a = actual.Row(y);
    const uint32_t* e = expected.Row(y);
    uint32_t* d = result.difference.Row(y);
    for (int x = 0; x < width; ++x) {
      int largest = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        largest = std::max(largest, std::abs(static_cast<int>((a[x] >> shift) & 0xff) -
                                             static_cast<int>((e[x] >> shift) & 0xff)));
      }
      result.largest_channel = std::max(result.largest_channel, largest);
      if (largest > kChannelTolerance) {
        ++result.different;
        ++tiles[static_cast<size_t>(y / kTile) * tiles_across + x / kTile];
        d[x] = gfx::PackPixel(255, 255, 0, 0);
      } else if (largest > 0) {
        d[x] = gfx::PackPixel(255, 255, 176, 0);
      } else {
        const uint8_t grey = static_cast<uint8_t>(
            (gfx::PixelRed(e[x]) + gfx::PixelGreen(e[x]) + gfx::PixelBlue(e[x])) / 9);
        d[x] = gfx::PackPixel(255, grey, grey, grey);
      }
    }
  }
  result.difference.MarkDirty();
  result.worst_tile = *std::max_element(tiles.begin(), tiles.end());
  return result;
}

class GoldenImages : public ::testing::Test {
 protected:
  static std::filesystem::path Stage() {
    const char* stage = std::getenv("VELLORA_STAGE");
    return stage != nullptr ? std::filesystem::path(stage) : std::filesystem::path();
  }
  static std::filesystem::path References() { return std::filesystem::path(__FILE__).parent_path() / "golden"; }
  static std::filesystem::path Output() { return Stage().parent_path() / "golden-out"; }
  static bool Updating() {
    const char* update = std::getenv("VELLORA_UPDATE_GOLDEN");
    return update != nullptr && std::string(update) == "1";
  }
  static PanelOptions Options() { return {.headless = true, .root = Stage().string()}; }

  void SetUp() override {
    ASSERT_FALSE(Stage().empty()) << "VELLORA_STAGE is not set (ctest sets it)";
    ASSERT_TRUE(std::filesystem::is_directory(Stage() / "Skins" / "Default"))
        << Stage() / "Skins" / "Default"
        << " is missing: build the target default-skin";
  }
  // The gallery logs an operator in; later tests of this process start with nobody.
  void TearDown() override { ThePanelUser().Set({}); }

  // Compares `actual` with the reference `name`.png, or writes it as the new reference.
  static void Check(const std::string& name, const gfx::Surface& actual) {
    const std::filesystem::path reference = References() / (name + ".png");
    if (Updating()) {
      std::filesystem::create_directories(References());
      ASSERT_TRUE(gfx::WritePng(actual, reference.string())) << reference;
      std::printf("Wrote the reference %s\n", reference.c_str());
      return;
    }
    std::string error;
    const gfx::Surface expected = gfx::DecodeImageFile(reference.string(), &error);
    const Comparison c = Compare(actual, expected);
    if (c.Matches(actual.width() * actual.height())) return;
    std::filesystem::create_directories(Output());
    const std::filesystem::path actual_png = Output() / (name + ".actual.png");
    const std::filesystem::path diff_png = Output() / (name + ".diff.png");
    gfx::WritePng(actual, actual_png.string());
    std::ostringstream why;
    if (expected.empty()) {
      why << "cannot be read (" << error << ")";
    } else if (!c.same_size) {
      why << "is " << expected.width() << " x " << expected.height() << ", the page "
          << actual.width() << " x " << actual.height();
    } else {
      gfx::WritePng(c.difference, diff_png.string());
      why << "differs: " << c.different << " pixels beyond " << kChannelTolerance
          << " levels (largest " << c.largest_channel << "), up to " << c.worst_tile << " in one "
          << kTile << "-pixel tile.\n  Difference (red beyond the tolerance): " << diff_png;
    }
    ADD_FAILURE() << "The reference " << reference << " " << why.str()
                  << "\n  Rendered: " << actual_png
                  << "\n  If the change is intended: VELLORA_UPDATE_GOLDEN=1 ctest -R GoldenImages";
  }
};

}  // namespace vellora
