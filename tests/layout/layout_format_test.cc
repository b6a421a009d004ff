#include "layout/layout_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace vellora::layout {
namespace {

int32_t Int32At(const std::string& bytes, size_t offset) {
  int32_t value;
  std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}

void PutInt32(std::string& bytes, size_t offset, int32_t value) {
  std::memcpy(bytes.data() + offset, &value, 4);
}

LayoutJob OneImageLayout() {
  LayoutJob job;
  job.name = "1700000000-7";
  job.title = "North+East";
  job.profile = "Silk 4c";
  job.print_mode[0] = 'A';
  job.print_mode[40] = 0x58;  // 600 dpi
  job.print_mode[41] = 0x02;
  job.print_mode[42] = 0x2c;  // 300 dpi
  job.print_mode[43] = 0x01;
  job.print_mode[47] = 1;
  job.copies = 12;
  for (size_t i = 0; i < job.thumbnail.size(); ++i) job.thumbnail[i] = static_cast<uint8_t>(i);
  LayoutImage image = MakeLayoutImage("1700000000-3");
  image.width = 0x000a0b0c;
  image.height = 2000;
  image.x = -5;
  image.y = 70;
  image.tiled_width = 9000;
  image.tiled_height = 0;
  image.step_x = 11;
  image.step_y = -12;
  job.images.push_back(image);
  return job;
}

TEST(LayoutFormatTest, OneImageFilePlacesEveryFieldAtItsOffsetAndReadsBackEqual) {
  const LayoutJob job = OneImageLayout();
  const std::string bytes = EncodeLayoutFile(job);

  ASSERT_EQ(bytes.size(), 40468u + 128u);
  EXPECT_STREQ(bytes.data() + 0, "1700000000-7");
  EXPECT_STREQ(bytes.data() + 24, "North+East");
  EXPECT_STREQ(bytes.data() + 280, "Silk 4c");
  EXPECT_EQ(static_cast<uint8_t>(bytes[408 + 1000]), static_cast<uint8_t>(1000));
  EXPECT_EQ(bytes[40408], 'A');
  EXPECT_EQ(bytes[40408 + 47], 1);
  EXPECT_EQ(Int32At(bytes, 40460), 12);
  EXPECT_EQ(Int32At(bytes, 40464), 1);
  EXPECT_STREQ(bytes.data() + 40468, "1700000000-3");
  const char width_le[] = {0x0c, 0x0b, 0x0a, 0};
  EXPECT_EQ(std::memcmp(bytes.data() + 40468 + 24, width_le, 4), 0);
  EXPECT_EQ(Int32At(bytes, 40468 + 32), -5);
  EXPECT_EQ(Int32At(bytes, 40468 + 36), 70);
  EXPECT_EQ(Int32At(bytes, 40468 + 40), 9000);
  EXPECT_EQ(Int32At(bytes, 40468 + 48), 11);
  EXPECT_EQ(Int32At(bytes, 40468 + 52), -12);
  EXPECT_EQ(bytes.substr(40468 + 56), std::string(72, '\0'));

  auto back = DecodeLayoutFile(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, job.name);
  EXPECT_EQ(back->title, job.title);
  EXPECT_EQ(back->profile, job.profile);
  EXPECT_EQ(back->print_mode, job.print_mode);
  EXPECT_EQ(back->copies, job.copies);
  EXPECT_EQ(back->thumbnail, job.thumbnail);
  ASSERT_EQ(back->images.size(), 1u);
  EXPECT_EQ(std::memcmp(&back->images[0], &job.images[0], sizeof(LayoutImage)), 0);
  EXPECT_EQ(EncodeLayoutFile(*back), bytes);
}

TEST(LayoutFormatTest, TextsLongerThanTheirFieldsAreCutAndStillTerminated) {
  LayoutJob job = OneImageLayout();
  job.title = std::string(300, 't');
  job.name = std::string(40, 'n');
  auto back = DecodeLayoutFile(EncodeLayoutFile(job));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->title, std::string(255, 't'));
  EXPECT_EQ(back->name, std::string(23, 'n'));
}

// Layout files come from disk: every inconsistency is refused, none may fault.
TEST(LayoutFormatTest, DamagedFilesAreRefused) {
  const std::string good = EncodeLayoutFile(OneImageLayout());
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  };
  const size_t image = 40468;
  const Case cases[] = {
      {"one byte short", [](std::string& b) { b.pop_back(); }},
      {"one byte extra", [](std::string& b) { b.push_back('\0'); }},
      {"only the header", [&](std::string& b) { b.resize(image); }},
      {"shorter than the header", [](std::string& b) { b.resize(100); }},
      {"count beyond the file", [](std::string& b) { PutInt32(b, 40464, 2); }},
      {"negative count", [](std::string& b) { PutInt32(b, 40464, -1); }},
      {"count of 129 with its records",
       [&](std::string& b) {
         PutInt32(b, 40464, 129);
         b.resize(image + 129 * 128, '\0');
       }},
      {"huge count", [](std::string& b) { PutInt32(b, 40464, 0x7fffffff); }},
      {"no copies", [](std::string& b) { PutInt32(b, 40460, 0); }},
      {"too many copies", [](std::string& b) { PutInt32(b, 40460, 5001); }},
      {"name without terminator", [](std::string& b) { std::memset(b.data(), 'x', 24); }},
      {"title without terminator", [](std::string& b) { std::memset(b.data() + 24, 'x', 256); }},
      {"profile without terminator", [](std::string& b) { std::memset(b.data() + 280, 'x', 128); }},
      {"image name without terminator",
       [&](std::string& b) { std::memset(b.data() + image, 'x', 24); }},
      {"image without name", [&](std::string& b) { b[image] = '\0'; }},
      {"image width 0", [&](std::string& b) { PutInt32(b, image + 24, 0); }},
      {"negative height", [&](std::string& b) { PutInt32(b, image + 28, -1); }},
      {"absurd width", [&](std::string& b) { PutInt32(b, image + 24, 0x7fffffff); }},
      {"x far out", [&](std::string& b) { PutInt32(b, image + 32, (1 << 28) + 1); }},
      {"y far out", [&](std::string& b) { PutInt32(b, image + 36, -(1 << 28) - 1); }},
      {"negative repeat span", [&](std::string& b) { PutInt32(b, image + 40, -1); }},
      {"absurd repeat span", [&](std::string& b) { PutInt32(b, image + 44, 0x7fffffff); }},
      {"absurd step", [&](std::string& b) { PutInt32(b, image + 52, -0x7fffffff); }},
  };
  ASSERT_TRUE(DecodeLayoutFile(good));
  for (const Case& c : cases) {
    std::string bytes = good;
    c.damage(bytes);
    EXPECT_FALSE(DecodeLayoutFile(bytes)) << c.what;
  }
}

TEST(LayoutFormatTest, AnEmptyLayoutIsJustTheHeader) {
  LayoutJob job;
  job.name = "1-1";
  std::string bytes = EncodeLayoutFile(job);
  EXPECT_EQ(bytes.size(), 40468u);
  auto back = DecodeLayoutFile(bytes);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->images.empty());
}

TEST(LayoutFormatTest, ExtentsReachTheFarthestSpanEdgeAndIncludeNegativePositions) {
  struct Placed {
    int32_t x, y, width, height, tiled_width, tiled_height;
  };
  struct Case {
    const char* what;
    std::vector<Placed> images;
    int32_t width_px, height_px;
  };
  const Case cases[] = {
      {"no images", {}, 0, 0},
      {"one copy", {{100, 50, 600, 300, 0, 0}}, 700, 350},
      {"repeat span reaches farthest",
       {{0, 0, 600, 300, 0, 0}, {200, 10, 100, 100, 1200, 900}},
       1400,
       910},
      {"the widest image is not the rightmost edge",
       {{0, 0, 1000, 10, 0, 0}, {900, 0, 200, 10, 0, 0}},
       1100,
       10},
      {"left of the media and above it", {{-100, -20, 300, 100, 0, 0}}, 300, 100},
      {"negative and positive", {{-100, 0, 300, 100, 0, 0}, {500, 400, 100, 100, 0, 0}}, 700, 500},
  };
  for (const Case& c : cases) {
    LayoutJob job;
    job.print_mode[40] = 0x58;  // 600 x 300 dpi
    job.print_mode[41] = 0x02;
    job.print_mode[42] = 0x2c;
    job.print_mode[43] = 0x01;
    for (const Placed& p : c.images) {
      LayoutImage image = MakeLayoutImage("x");
      image.x = p.x;
      image.y = p.y;
      image.width = p.width;
      image.height = p.height;
      image.tiled_width = p.tiled_width;
      image.tiled_height = p.tiled_height;
      job.images.push_back(image);
    }
    ComputeLayoutExtents(job);
    EXPECT_EQ(job.width_px, c.width_px) << c.what;
    EXPECT_EQ(job.height_px, c.height_px) << c.what;
    EXPECT_FLOAT_EQ(job.width_mm, c.width_px * 25.4f / 600) << c.what;
    EXPECT_FLOAT_EQ(job.height_mm, c.height_px * 25.4f / 300) << c.what;
  }
}

}  // namespace
}  // namespace vellora::layout
