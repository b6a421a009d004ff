// The image service over a skin tree in a temporary folder: which file a name finds, what a
// missing or broken file gives, suffixes applied to the decoded picture, compositions and the
// cache.
#include "ui/image_service.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/ui_fixture.h"

namespace vellora {
namespace {

using vellora::testing::kFaceBlue;
using vellora::testing::kFaceRed;
using vellora::testing::SkinRoot;

// The rows and columns whose pixels are not fully transparent.
gfx::Rect PaintedBounds(const gfx::Surface& s) {
  // Starts empty and grows by union with every pixel whose alpha is not 0; a fully transparent
  // surface returns the default Rect, which the tests compare with gfx::Rect{}.
  gfx::Rect r;
  for (int y = 0; y < s.height(); ++y) {
    for (int x = 0; x < s.width(); ++x) {
      if (gfx::PixelAlpha(s.Pixel(x, y)) != 0) r = r.Union({x, y, 1, 1});
    }
  }
  return r;
}

TEST(ImageLookup, SkinFolderFirstThenDefaultPngBeforeJpgBeforeTif) {
  const struct {
    const char* what;
    std::vector<std::string> files;
    const char* base;
    bool second_prefix;
    const char* found;  // relative to the root; "" none
  } cases[] = {
      {"skin before default",
       {"Skins/Blue/x.png", "Skins/Default/x.png"},
       "x",
       true,
       "Skins/Blue/x.png"},
      {"png before jpg", {"Skins/Blue/x.jpg", "Skins/Blue/x.png"}, "x", true, "Skins/Blue/x.png"},
      {"jpg before tif", {"Skins/Blue/x.tif", "Skins/Blue/x.jpg"}, "x", true, "Skins/Blue/x.jpg"},
      {"any extension in the skin before the default",
       {"Skins/Blue/x.tif", "Skins/Default/x.png"},
       "x",
       true,
       "Skins/Blue/x.tif"},
      {"default when the skin lacks it",
       {"Skins/Default/TQF/Icon_OK.png"},
       "TQF/Icon_OK",
       true,
       "Skins/Default/TQF/Icon_OK.png"},
      {"plain tree before the second prefix",
       {"ZE-Vureraduz/Skins/Blue/x.png", "Skins/Default/x.tif"},
       "x",
       true,
       "Skins/Default/x.tif"},
      {"second prefix when searched",
       {"ZE-Vureraduz/Skins/Default/x.png"},
       "x",
       true,
       "ZE-Vureraduz/Skins/Default/x.png"},
      {"no second prefix on the embedded edition",
       {"ZE-Vureraduz/Skins/Blue/x.png"},
       "x",
       false,
       ""},
      {"other extensions are no pictures", {"Skins/Blue/x.bmp", "Skins/Blue/x.PNG"}, "x", true, ""},
      {"climbing out of the skin", {"Skins/Blue/x.png"}, "../Blue/x", true, ""},
      {"climbing out in the middle", {"Skins/Blue/x.png"}, "TQF/../../Blue/x", true, ""},
      {"an absolute path", {"Skins/Blue/x.png"}, "/x", true, ""},
      {"no name", {"Skins/Blue/.png"}, "", true, ""},
  };
  // Each case gets its own SkinRoot and service, so files written for one case cannot be found in
  // another.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SkinRoot skin;
    for (const std::string& file : c.files) skin.AddText(file, "exists");
    ImageService images(skin.root());
    // The second argument decides whether the ZE-Vureraduz tree is searched at all; the cases show
    // the plain tree is searched before it.
    images.SetSkin("Blue", c.second_prefix);
    // An empty found string means FindFile must return an empty string; otherwise the expected
    // path is absolute under the root.
    const std::string expected = *c.found ? skin.root() + "/" + c.found : "";
    EXPECT_EQ(images.FindFile(c.base), expected);
  }
}

TEST(ImageLookup, AnEmptySkinNameIsTheDefaultSkin) {
  ImageService images("/nowhere");
  images.SetSkin("", true);
  // An empty skin name falls back to "Default", so the first and second folders are the same.
  EXPECT_EQ(images.skin(), "Default");
  EXPECT_EQ(images.FirstFolder(), "Skins/Default");
  EXPECT_EQ(images.SecondFolder(), "Skins/Default");
}

class ImageServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    images_.SetSkin("Blue", true);
    // Problems are collected so tests can require none, as for missing files, or exactly one, as
    // for a broken file.
    images_.SetProblemSink([this](const std::string& line) { problems_.push_back(line); });
  }
  SkinRoot skin_;
  // Members are built in declaration order, so skin_ exists before its root() is passed here.
  ImageService images_{skin_.root()};
  std::vector<std::string> problems_;
};

TEST_F(ImageServiceTest, SizeSuffixFitsTheDefaultSkinsPictureAndCentresIt) {
  skin_.AddSolid("Skins/Default/TQF/Icon_OK.png", 80, 40, kFaceRed);
  const gfx::SharedSurface icon = images_.Load("TQF/Icon_OK[40,40]");
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->size(), (gfx::Size{40, 40}));
  // 80 x 40 fitted into 40 x 40 scales by 0.5 to 40 x 20 and is centred: (40 - 20) / 2 = 10 rows
  // transparent above and below.
  EXPECT_EQ(PaintedBounds(*icon), (gfx::Rect{0, 10, 40, 20}));
  EXPECT_EQ(icon->Pixel(20, 20), kFaceRed);

  skin_.AddSolid("Skins/Blue/Menu_delete.png", 100, 50, kFaceBlue);
  const gfx::SharedSurface menu = images_.Load("Menu_delete[40,50]");
  EXPECT_EQ(menu->size(), (gfx::Size{40, 50}));
  // 100 x 50 into 40 x 50 scales by 0.4 to 40 x 20, centred with (50 - 20) / 2 = 15 rows above.
  EXPECT_EQ(PaintedBounds(*menu), (gfx::Rect{0, 15, 40, 20}));
  // Without a suffix: the natural size.
  EXPECT_EQ(images_.Load("Menu_delete")->size(), (gfx::Size{100, 50}));
}

TEST_F(ImageServiceTest, MissingPicturesGiveNothingWhenOptionalElseAnEmptyBitmap) {
  const struct {
    const char* name;
    bool optional;
    bool none;
    gfx::Size size;
  } cases[] = {
      {"BackGround", true, true, {}},          {"Nope[30,20]", true, true, {}},
      {"Nope[30,20]", false, false, {30, 20}}, {"Nope#FF999999[4,4]", false, false, {4, 4}},
      {"Nope", false, false, {0, 0}},          {"../Escape[8,8]", false, false, {8, 8}},
  };
  skin_.AddSolid("Skins/Escape.png", 8, 8, kFaceRed);  // reachable only by climbing out
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An optional missing name gives nullptr; otherwise a transparent bitmap of the suffix size,
    // or 0 x 0 without one. "../Escape" is not followed out of the skin, even though
    // Skins/Escape.png exists.
    const gfx::SharedSurface image = images_.Load(c.name, true, c.optional);
    ASSERT_EQ(image == nullptr, c.none);
    if (image == nullptr) continue;
    EXPECT_EQ(image->size(), c.size);
    EXPECT_EQ(PaintedBounds(*image), gfx::Rect{});  // transparent
  }
  EXPECT_TRUE(problems_.empty());
}

TEST_F(ImageServiceTest, AFileThatDoesNotDecodeIsReportedAndGivesAnEmptyBitmap) {
  // The content starts like a PNG but has nothing after, so decoding fails; the size suffix still
  // shapes the empty bitmap and one problem line names the file.
  skin_.AddText("Skins/Blue/Broken.png", "\x89PNG\r\n\x1a\n but nothing after");
  const gfx::SharedSurface image = images_.Load("Broken[12,6]");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->size(), (gfx::Size{12, 6}));
  ASSERT_EQ(problems_.size(), 1u);
  EXPECT_NE(problems_[0].find("Skins/Blue/Broken.png"), std::string::npos) << problems_[0];
}

TEST_F(ImageServiceTest, TheCacheKeepsOneBitmapPerFullNameUntilTheSkinChanges) {
  skin_.AddSolid("Skins/Default/Menu.png", 10, 10, kFaceRed);
  const gfx::SharedSurface first = images_.Load("Menu");
  EXPECT_EQ(images_.Load("Menu"), first);
  const gfx::SharedSurface sized = images_.Load("Menu[5,5]");
  EXPECT_NE(sized, first);
  EXPECT_EQ(images_.Load("Menu[5,5]"), sized);
  EXPECT_NE(images_.Load("Menu", false), first);  // not from the cache, not into it
  // The cache is keyed by the full name, so "Menu" and "Menu[5,5]" are two entries; the load with
  // false neither reads nor adds one, leaving 2.
  EXPECT_EQ(images_.cache_size(), 2u);

  // A new skin forgets everything: its pictures may differ.
  skin_.AddSolid("Skins/Green/Menu.png", 10, 10, kFaceBlue);
  images_.SetSkin("Green", true);
  // Changing the skin empties the cache, since the same name may now find a different file.
  EXPECT_EQ(images_.cache_size(), 0u);
  const gfx::SharedSurface green = images_.Load("Menu");
  EXPECT_NE(green, first);
  EXPECT_EQ(green->Pixel(5, 5), kFaceBlue);
  // A bitmap handed out before stays valid.
  EXPECT_EQ(first->Pixel(5, 5), kFaceRed);
}

TEST_F(ImageServiceTest, CompositionsDrawEachPartAtItsOffsetAndAreNeverCached) {
  skin_.AddSolid("Skins/Blue/Base.png", 20, 20, kFaceBlue);
  skin_.AddSolid("Skins/Blue/Dot.png", 4, 4, kFaceRed);
  const gfx::SharedSurface plain = images_.Load("Base");
  // The first part fixes the 20 x 20 size; each 4 x 4 dot covers its offset to offset + 3, e.g.
  // (5,5) to (8,8), and the missing part adds nothing, so (1,1) stays blue.
  const gfx::SharedSurface composed = images_.Load("Base+Dot(5,5)+Dot(14,0)+Missing(1,1)");
  ASSERT_NE(composed, nullptr);
  ASSERT_EQ(composed->size(), (gfx::Size{20, 20}));
  const struct {
    int x, y;
    uint32_t pixel;
  } samples[] = {{4, 4, kFaceBlue},  {5, 5, kFaceRed},   {8, 8, kFaceRed},
                 {9, 9, kFaceBlue},  {14, 0, kFaceRed},  {17, 3, kFaceRed},
                 {13, 0, kFaceBlue}, {17, 4, kFaceBlue}, {1, 1, kFaceBlue}};
  for (const auto& s : samples) {
    EXPECT_EQ(composed->Pixel(s.x, s.y), s.pixel) << s.x << "," << s.y;
  }
  // Compositions are built anew on each load, so two loads give different bitmaps.
  EXPECT_NE(images_.Load("Base+Dot(5,5)"), images_.Load("Base+Dot(5,5)"));
  EXPECT_EQ(images_.cache_size(), 1u);  // "Base" alone
  // The parts are drawn on a copy: the cached base is as it was.
  EXPECT_EQ(images_.Load("Base"), plain);
  EXPECT_EQ(plain->Pixel(5, 5), kFaceBlue);
  // The first part's suffixes shape the whole.
  EXPECT_EQ(images_.Load("Base[10,10]+Dot")->size(), (gfx::Size{10, 10}));
}

TEST_F(ImageServiceTest, AColourSuffixRecoloursTheScaledPicture) {
  gfx::Surface tab(8, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) {
      // Alpha falls by 40 per row (255, 215, 175, 135) and the colour channels vary with x, e.g.
      // row 0, x = 0 packs 255, 0, 127, 255, so the original is not grey.
      const uint8_t a = static_cast<uint8_t>(255 - 40 * y);
      tab.Row(y)[x] = gfx::PackPixel(a, a * x / 8, a / 2, a - a * x / 8);
    }
  }
  tab.MarkDirty();
  skin_.AddPicture("Skins/Blue/OutQ_Q.png", tab);
  const gfx::SharedSurface grey = images_.Load("OutQ_Q#FF999999");
  const gfx::SharedSurface original = images_.Load("OutQ_Q");
  ASSERT_EQ(grey->size(), original->size());
  bool coloured = false;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) {
      const uint32_t g = grey->Pixel(x, y), o = original->Pixel(x, y);
      EXPECT_EQ(gfx::PixelRed(g), gfx::PixelGreen(g));
      EXPECT_EQ(gfx::PixelGreen(g), gfx::PixelBlue(g));
      EXPECT_EQ(gfx::PixelAlpha(g), gfx::PixelAlpha(o));
      coloured = coloured || gfx::PixelRed(o) != gfx::PixelBlue(o);
    }
  }
  EXPECT_TRUE(coloured);  // the original itself is not grey
  // The colour and size suffixes apply together, giving the recoloured picture at 4 x 2.
  EXPECT_EQ(images_.Load("OutQ_Q#FF999999[4,2]")->size(), (gfx::Size{4, 2}));
}

}  // namespace
}  // namespace vellora
