/*
 * Tests SourceImage: NewSourceImage and ToRecord place job header fields at fixed byte offsets of
 * a record, lowest byte first, and FromRecord reads them back. DrawThumbnail scales an RGB preview
 * to fit a square bitmap, centred and stored blue first with four bytes per pixel. MarkDropSizes
 * adds drop-size bits and may lower the print mode's first letter, and the text helpers supply
 * placeholders for empty names.
 */
#include "queues/source_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace vellora::queues {
namespace {

// All bytes zero, so text fields are terminated and counts start at 0.
storage::JobHeader Header() {
  storage::JobHeader header;
  std::memset(&header, 0, sizeof(header));
  return header;
}

// The pixel (x, y) of a thumbnail as B, G, R.
std::string Pixel(const SourceImage& image, int x, int y) {
  // Rows of kThumbnailSide pixels, four bytes each; only the first three are returned.
  const uint8_t* p = image.thumbnail + (y * kThumbnailSide + x) * 4;
  return std::string(reinterpret_cast<const char*>(p), 3);
}

TEST(SourceImageTest, NewRecordPlacesEveryFieldAtItsByteOffset) {
  storage::JobHeader header = Header();
  std::strcpy(header.title, "Flowers");
  std::strcpy(header.profile, "Silk 4c");
  header.width = 0x01020304;
  header.copies = 3;
  uint8_t mode[52] = {'A', 'h', 'q'};
  // With no preview data the size stays 0 MB.
  const SourceImage image = NewSourceImage("1700000000-12", header, mode, "", 1700000001);
  const QueueRecord record = ToRecord(image);

  EXPECT_EQ(RecordKey(record), "1700000000-12");
  EXPECT_EQ(RecordTime(record), 1700000001);
  EXPECT_EQ(std::memcmp(record.bytes + 40032, "Flowers", 8), 0);
  EXPECT_EQ(std::memcmp(record.bytes + 40160, "Silk 4c", 8), 0);
  const uint8_t width_le[] = {4, 3, 2, 1};
  // 0x01020304 is stored lowest byte first.
  EXPECT_EQ(std::memcmp(record.bytes + 40416, width_le, 4), 0);
  EXPECT_EQ(record.bytes[40440], 3);
  EXPECT_EQ(record.bytes[kPrintModeOffset], 'A');
  EXPECT_EQ(RecordSizeMb(record), 0.0f);
  EXPECT_EQ(FromRecord(record).header.copies, 3);
}

TEST(SourceImageTest, ThumbnailIsScaledCentredAndStoredBlueFirst) {
  struct Case {
    int w, h;
    int left, top, drawn_w, drawn_h;  // the drawn area
  };
  // With the bitmap 100 pixels wide, as the cases imply, 200x100 halves to 100x50 and leaves (100
  // - 50) / 2 = 25 black rows above; 50x100 fills the height and leaves 25 columns on each side.
  const Case cases[] = {
      {200, 100, 0, 25, 100, 50},  // wide: bands above and below
      {50, 100, 25, 0, 50, 100},   // tall: bands left and right
      {10, 5, 0, 25, 100, 50},     // smaller than the bitmap: enlarged, no division by zero
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    std::string rgb;
    for (int i = 0; i < c.w * c.h; ++i) rgb += std::string("\x10\x20\x30", 3);  // R G B
    SourceImage image{};
    DrawThumbnail(c.w, c.h, rgb, image.thumbnail);
    // Input 10 20 30 as R G B comes back as 30 20 10.
    EXPECT_EQ(Pixel(image, c.left, c.top), std::string("\x30\x20\x10", 3));
    EXPECT_EQ(Pixel(image, c.left + c.drawn_w - 1, c.top + c.drawn_h - 1),
              std::string("\x30\x20\x10", 3));
    if (c.top > 0) {
      EXPECT_EQ(Pixel(image, 50, c.top - 1), std::string(3, '\0'));
    }
    if (c.left > 0) {
      EXPECT_EQ(Pixel(image, c.left - 1, 50), std::string(3, '\0'));
    }
  }
}

TEST(SourceImageTest, MissingOrShortPreviewLeavesTheBitmapBlack) {
  SourceImage image{};
  DrawThumbnail(0, 0, "", image.thumbnail);
  EXPECT_EQ(Pixel(image, 50, 50), std::string(3, '\0'));
  // Half the promised rows: the lower half stays black instead of reading past the data.
  DrawThumbnail(100, 100, std::string(100 * 50 * 3, '\x7f'), image.thumbnail);
  EXPECT_EQ(Pixel(image, 0, 49), std::string(3, '\x7f'));
  EXPECT_EQ(Pixel(image, 0, 50), std::string(3, '\0'));
}

TEST(SourceImageTest, DropSizesOnlyAddBitsAndSmallSModesGetALowerCaseLetter) {
  SourceImage image{};
  image.header.levels[0] = 2;
  image.header.levels[2] = 4;
  image.print_mode[0] = 'B';
  std::strcpy(reinterpret_cast<char*>(image.print_mode + 1), "Xsmall");
  image.print_mode[kPrintModeDropMaskByte] = 0x02;
  MarkDropSizes(image);
  // Bits are only ORed in: the stored 0x02 stays, and the levels set at indices 0 and 2 complete
  // the mask 0x07.
  EXPECT_EQ(image.print_mode[kPrintModeDropMaskByte], 0x07);
  // The mode name's second character is s, so the first letter becomes lower case.
  EXPECT_EQ(image.print_mode[0], 'b');

  std::strcpy(reinterpret_cast<char*>(image.print_mode + 1), "S");  // "s" must be the 2nd char
  image.print_mode[0] = 'B';
  MarkDropSizes(image);
  EXPECT_EQ(image.print_mode[0], 'B');
}

TEST(SourceImageTest, EmptyNamesShowPlaceholders) {
  SourceImage image{};
  EXPECT_EQ(JobNameText(image), "<Unknown job name>");
  EXPECT_EQ(ProfileNameText(image), "<Undefined profile>");
  std::memset(image.header.title, 'n', sizeof(image.header.title));  // no terminator
  // Without a terminator the title is read up to its full size and no further.
  EXPECT_EQ(JobNameText(image).size(), sizeof(image.header.title));
  EXPECT_STREQ(DirectionText(2), "SmartBidi");
  EXPECT_STREQ(DirectionText(9), "Uni");
}

}  // namespace
}  // namespace vellora::queues
