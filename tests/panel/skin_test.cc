// The default skin in the stage folder, as the program will find it: a picture for every image
// name the pages ask for, pictures that decode and fit where they are drawn, LED and tab
// pictures that survive recolouring, and a font list of installed families.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gfx/font.h"
#include "gfx/image_file.h"
#include "panel/application_images.h"

namespace vellora {
namespace {

namespace fs = std::filesystem;

TEST(ImageBaseName, EndsAtTheFirstSuffix) {
  const struct {
    const char* name;
    const char* base;
  } cases[] = {
      {"BackGround", "BackGround"},
      {"Menu_delete[40,50]", "Menu_delete"},
      {"OutQ_Q#FF999999", "OutQ_Q"},
      {"TQF/Led_Round[17,17]#FF00EE00", "TQF/Led_Round"},
      {"TQF/Button_led#FFD0D0D1", "TQF/Button_led"},
      {"Icon(4,5)", "Icon"},
      {"#FF000000", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ImageBaseName(c.name), c.base) << c.name;
}

class DefaultSkin : public testing::Test {
 protected:
  static fs::path Folder() {
    const char* stage = std::getenv("VELLORA_STAGE");
    return stage ? fs::path(stage) / "Skins" / "Default" : fs::path();
  }
  void SetUp() override {
    ASSERT_FALSE(Folder().empty()) << "VELLORA_STAGE is not set";
    ASSERT_TRUE(fs::is_directory(Folder())) << Folder() << " is missing: build default-skin";
  }
  static gfx::Surface Load(const std::string& base) {
    std::string error;
    return gfx::DecodeImageFile((Folder() / (base + ".png")).string(), &error);
  }
};

TEST_F(DefaultSkin, HasAPictureForEveryImageTheProgramAsksFor) {
  std::set<std::string> missing;
  for (const auto* names : {&ApplicationImageNames(), &ToolkitImageNames()}) {
    for (const std::string& name : *names) {
      const std::string base = ImageBaseName(name);
      if (!fs::is_regular_file(Folder() / (base + ".png"))) missing.insert(name);
    }
  }
  std::string list;
  for (const std::string& name : missing) list += " \"" + name + "\"";
  EXPECT_TRUE(missing.empty()) << "no picture for:" << list;
  EXPECT_TRUE(fs::is_directory(Folder() / "Layout"));
}

TEST_F(DefaultSkin, EveryPictureDecodesAndShowsSomething) {
  int pictures = 0;
  for (const auto& entry : fs::recursive_directory_iterator(Folder())) {
    if (entry.path().extension() != ".png") continue;
    ++pictures;
    std::string error;
    const gfx::Surface image = gfx::DecodeImageFile(entry.path().string(), &error);
    ASSERT_FALSE(image.empty()) << entry.path() << ": " << error;
    bool visible = false;
    for (int y = 0; y < image.height() && !visible; ++y) {
      const uint32_t* row = image.Row(y);
      visible =
          std::any_of(row, row + image.width(), [](uint32_t p) { return gfx::PixelAlpha(p) != 0; });
    }
    EXPECT_TRUE(visible) << entry.path() << " is fully transparent";
  }
  EXPECT_GT(pictures, 0);
}

// Pictures drawn at their natural size must fit the place the pages give them.
TEST_F(DefaultSkin, PicturesFitWhereThePagesDrawThem) {
  const struct {
    const char* base;
    int min_width, min_height, max_width, max_height;
  } cases[] = {
      // Full-screen backgrounds cover the logical panel exactly.
      {"BackGround", 1920, 1080, 1920, 1080},
      {"BootGround", 1920, 1080, 1920, 1080},
      {"TQF/BackGround", 1920, 1080, 1920, 1080},
      // Job state icons are 20 x 20; the removal mark is 128 x 128.
      {"Icon_play", 20, 20, 20, 20},
      {"Icon_pause", 20, 20, 20, 20},
      {"Icon_skip", 20, 20, 20, 20},
      {"Icon_RemoveImage", 128, 128, 128, 128},
      // The disk icon sits 5 pixels into the 59-pixel bar, whose drawing starts 55 pixels in.
      {"Icon_Hdd", 1, 1, 50, 54},
      {"Icon_HddFailure", 1, 1, 50, 54},
      // Tabs are 114 pixels apart in a 52-pixel strip.
      {"OutQ_Q", 1, 1, 114, 52},
      {"OutQ_P", 1, 1, 114, 52},
      {"OutQ_A", 1, 1, 114, 52},
      {"OutQ_T", 1, 1, 114, 52},
      // Ruler hints stay inside the 40-pixel ruler.
      {"Icon_RulerUp", 1, 1, 40, 50},
      {"Icon_RulerDown", 1, 1, 40, 50},
      // A message box frame holds its text box (300..730 across, 165..345 down) inside the
      // 800 x 480 box area.
      {"TQF/Confirm_frame", 730, 345, 800, 480},
      {"TQF/Error_frame", 730, 345, 800, 480},
      {"TQF/Info_frame", 730, 345, 800, 480},
  };
  for (const auto& c : cases) {
    const gfx::Surface image = Load(c.base);
    ASSERT_FALSE(image.empty()) << c.base;
    EXPECT_GE(image.width(), c.min_width) << c.base;
    EXPECT_GE(image.height(), c.min_height) << c.base;
    EXPECT_LE(image.width(), c.max_width) << c.base;
    EXPECT_LE(image.height(), c.max_height) << c.base;
  }
  // Swipe buttons fill a large-icon row's button (80 wide, row box 100 high); the small-icon
  // rows ask for "[40,50]", which is then an exact halving.
  for (const std::string& name : ApplicationImageNames()) {
    if (!name.starts_with("Menu_") || name.find('[') != std::string::npos) continue;
    const gfx::Surface image = Load(name);
    EXPECT_EQ(image.width(), 80) << name;
    EXPECT_EQ(image.height(), 100) << name;
  }
}

// Recolouring replaces a pixel's hue but keeps its saturation and brightness: an LED drawn
// grey could not turn green, and a tab drawn grey would look the same active and inactive.
TEST_F(DefaultSkin, RecolouredPicturesAreDrawnInSaturatedShadedColour) {
  const struct {
    const char* base;
    double saturation;           // what counts as a saturated pixel
    double min_saturated_share;  // of the visible pixels
    bool shaded;                 // the saturated pixels span a range of brightness
  } cases[] = {
      {"Led_Round", 0.8, 0.4, true},      {"TQF/Led_Round", 0.8, 0.4, true},
      {"TQF/Button_led", 0.8, 0.3, true}, {"TQF/Button_vled", 0.8, 0.3, true},
      {"OutQ_Q", 0.5, 0.03, false},       {"OutQ_P", 0.5, 0.03, false},
      {"OutQ_A", 0.5, 0.03, false},       {"OutQ_T", 0.5, 0.03, false},
  };
  for (const auto& c : cases) {
    const gfx::Surface image = Load(c.base);
    ASSERT_FALSE(image.empty()) << c.base;
    int visible = 0, saturated = 0;
    double darkest = 1, brightest = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const uint32_t p = image.Pixel(x, y);
        if (gfx::PixelAlpha(p) < 128) continue;
        ++visible;
        const int hi = std::max({gfx::PixelRed(p), gfx::PixelGreen(p), gfx::PixelBlue(p)});
        const int lo = std::min({gfx::PixelRed(p), gfx::PixelGreen(p), gfx::PixelBlue(p)});
        if (hi == 0 || (hi - lo) < c.saturation * hi) continue;
        ++saturated;
        const double value = hi / static_cast<double>(gfx::PixelAlpha(p));
        darkest = std::min(darkest, value);
        brightest = std::max(brightest, value);
      }
    }
    ASSERT_GT(visible, 0) << c.base;
    EXPECT_GE(saturated, c.min_saturated_share * visible) << c.base;
    if (c.shaded) {
      EXPECT_GE(brightest - darkest, 0.3) << c.base;
    }
  }
}

TEST_F(DefaultSkin, FontListNamesEveryKeyWithAnInstalledFamily) {
  std::ifstream file(Folder() / "Fonts.txt");
  ASSERT_TRUE(file) << "Fonts.txt is missing";
  std::map<std::string, int> keys;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty()) continue;
    EXPECT_LE(line.size(), 63u) << line;
    std::stringstream fields(line);
    std::string key, family, height;
    ASSERT_TRUE(std::getline(fields, key, ',') && std::getline(fields, family, ',') &&
                std::getline(fields, height))
        << line;
    ++keys[key];
    const int cell = std::atoi(height.c_str());
    EXPECT_GT(cell, 0) << line;
    const auto font = gfx::Font::Create(family, cell);
    ASSERT_NE(font, nullptr) << line;
    // A family fontconfig does not have silently becomes a substitute.
    EXPECT_EQ(font->matched_family(), family) << line;
  }
  for (const char* key : {"DEFAULT", "TINY", "SMALL", "MEDIUM", "BIG", "HUGE", "BOOT", "NONE"}) {
    EXPECT_EQ(keys[key], 1) << key;
  }
  EXPECT_EQ(keys.size(), 8u);
}

}  // namespace
}  // namespace vellora
