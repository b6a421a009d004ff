// Fonts by family name: the skins name families that the machine may not have under that name,
// and a cell height has to hold the whole line.
#include "gfx/font.h"

#include <gtest/gtest.h>

#include <fstream>

#include "gfx/painter.h"
#include "support/temp_dir.h"

namespace vellora::gfx {
namespace {

TEST(Font, FamiliesResolveToInstalledMetricCompatibleOnes) {
  const struct {
    const char* asked;
    const char* matched;
  } cases[] = {
      {"Calibri", "Carlito"},
      {"Arial Narrow", "Liberation Sans Narrow"},
      {"DejaVu Sans", "DejaVu Sans"},
      {"Liberation Sans Narrow", "Liberation Sans Narrow"},
  };
  for (const auto& c : cases) {
    const FontRef font = Font::Create(c.asked, 24);
    ASSERT_NE(font, nullptr) << c.asked;
    EXPECT_EQ(font->family(), c.asked);
    EXPECT_EQ(font->matched_family(), c.matched) << c.asked;
  }
}

TEST(Font, TextDrawnAtTheTopStaysWithinItsCell) {
  for (int cell : {13, 22, 44}) {
    SCOPED_TRACE(cell);
    const FontRef font = Font::Create("DejaVu Sans", cell);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->cell_height(), cell);
    Surface s(200, 3 * cell);
    {
      Painter painter(s);
      painter.SetFont(font);
      painter.SetTextColour({255, 255, 255});
      painter.DrawText({0, cell, 200, cell}, "Hgjy", HAlign::kLeft, VAlign::kTop, false);
    }
    s.Flush();
    int top = s.height(), bottom = -1;
    for (int y = 0; y < s.height(); ++y) {
      for (int x = 0; x < s.width(); ++x) {
        if (PixelAlpha(s.Pixel(x, y)) > 64) {
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
      }
    }
    EXPECT_GE(top, cell);
    EXPECT_LT(bottom, 2 * cell);
    EXPECT_GT(bottom - top, cell / 2);  // and fills a good part of it
  }
}

TEST(Font, AddingAFileThatIsNoFontFails) {
  vellora::testing::TempDir dir;
  std::ofstream(dir.File("junk.ttf")) << "not a font at all";
  EXPECT_FALSE(AddApplicationFont(dir.File("junk.ttf")));
  EXPECT_FALSE(AddApplicationFont(dir.File("absent.ttf")));
}

}  // namespace
}  // namespace vellora::gfx
