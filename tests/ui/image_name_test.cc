// Skin image names: a base, then colour, size and offset suffixes; anything malformed in a
// suffix is dropped rather than guessed at.
#include "ui/image_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vellora {
namespace {

TEST(ImageName, ParsesBaseAndSuffixes) {
  const struct {
    const char* text;
    const char* base;
    std::optional<uint32_t> colour;
    std::optional<gfx::Size> size;
    int dx, dy;
  } cases[] = {
      {"Menu_delete[40,50]", "Menu_delete", {}, gfx::Size{40, 50}, 0, 0},
      {"OutQ_Q#FF999999", "OutQ_Q", 0xFF999999u, {}, 0, 0},
      {"a#80FF0000[10,10](3,4)", "a", 0x80FF0000u, gfx::Size{10, 10}, 3, 4},
      {"TQF/Led_Round[17,17]#FF00EE00", "TQF/Led_Round", 0xFF00EE00u, gfx::Size{17, 17}, 0, 0},
      {"Icon(-5,7)", "Icon", {}, {}, -5, 7},
      {"lower#ff00aa11", "lower", 0xFF00AA11u, {}, 0, 0},
      {"spaces[ 8 , 9 ]", "spaces", {}, gfx::Size{8, 9}, 0, 0},
      {"BackGround", "BackGround", {}, {}, 0, 0},
      {"", "", {}, {}, 0, 0},
      // Malformed suffixes are ignored, the rest of the name still counts.
      {"short#FF99", "short", {}, {}, 0, 0},
      {"nothex#GG999999[4,4]", "nothex", {}, gfx::Size{4, 4}, 0, 0},
      {"open[40,50", "open", {}, {}, 0, 0},
      {"one[40]", "one", {}, {}, 0, 0},
      {"letters[a,b]#FF000000", "letters", 0xFF000000u, {}, 0, 0},
      {"trailing[4,5x]", "trailing", {}, {}, 0, 0},
      {"zero[0,10]", "zero", {}, {}, 0, 0},
      {"negative[-4,10]", "negative", {}, {}, 0, 0},
      // Sizes no bitmap may have are not taken.
      {"huge[16385,10]", "huge", {}, {}, 0, 0},
      {"overflow[99999999999,1]", "overflow", {}, {}, 0, 0},
      {"limit[16384,16384]", "limit", {}, gfx::Size{16384, 16384}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ImageName name = ParseImageName(c.text);
    EXPECT_EQ(name.base, c.base);
    EXPECT_EQ(name.colour, c.colour);
    EXPECT_EQ(name.size, c.size);
    EXPECT_EQ(name.offset_x, c.dx);
    EXPECT_EQ(name.offset_y, c.dy);
  }
}

TEST(ImageName, CompositionSplitsAtEveryPlus) {
  EXPECT_EQ(SplitComposition("a+b(5,5)+TQF/c#FF000000"),
            (std::vector<std::string_view>{"a", "b(5,5)", "TQF/c#FF000000"}));
  EXPECT_EQ(SplitComposition("plain[4,4]"), (std::vector<std::string_view>{"plain[4,4]"}));
  EXPECT_EQ(SplitComposition("a+"), (std::vector<std::string_view>{"a", ""}));
}

}  // namespace
}  // namespace vellora
