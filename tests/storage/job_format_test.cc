/*
 * Checks the byte layout of job info and line index files and their decoding. Job info is a
 * 24-byte name, a state byte, a header from offset 25 to 537, then a preview of width × height × 3
 * bytes. Decoding refuses short, long or negative-sized input, and a decoded record must re-encode
 * to exactly its source bytes.
 */
#include "storage/job_format.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vellora::storage {
namespace {

TEST(JobFormatTest, BlankHeaderIsZeroButForPositions) {
  JobHeader header = JobHeader::Blank();
  const auto* bytes = reinterpret_cast<const uint8_t*>(&header);
  for (size_t i = 0; i < sizeof header; ++i) {
    // The eight bytes 412 to 419 are the position fields; a blank header sets them to 0xFF, and
    // every other byte is zero.
    bool position = i >= 412 && i < 420;
    EXPECT_EQ(bytes[i], position ? 0xFF : 0) << "byte " << i;
  }
}

// A job info file made by hand: every field lands at its documented offset, little-endian.
TEST(JobFormatTest, DecodesHandMadeJobInfo) {
  // A preview of 2 × 1 pixels at 3 bytes each adds 6 bytes after the fixed 537.
  std::string bytes(537 + 2 * 1 * 3, '\0');
  std::memcpy(&bytes[0], "1700000000-7", 12);
  bytes[24] = 3;                                // state complete
  std::memcpy(&bytes[25], "Flowers", 7);        // title
  std::memcpy(&bytes[25 + 128], "Silk 4c", 7);  // profile
  const char width[] = {0x10, 0x27, 0, 0};      // 10000
  std::memcpy(&bytes[25 + 384], width, 4);
  bytes[25 + 388] = 5;  // height 5
  bytes[25 + 392] = 2;  // preview 2 x 1
  bytes[25 + 394] = 1;
  bytes[25 + 403] = 4;  // drops per dot
  bytes[25 + 405] = 1;
  bytes[25 + 406] = 3;
  // 0xFFFFFFFF read little-endian as a signed 32-bit value is -1.
  std::memcpy(&bytes[25 + 412], "\xFF\xFF\xFF\xFF", 4);  // position x = -1
  std::memcpy(&bytes[25 + 436], "hello", 5);
  std::memcpy(&bytes[537], "\x01\x02\x03\x04\x05\x06", 6);

  auto info = DecodeJobInfo(bytes);
  ASSERT_TRUE(info.has_value());
  EXPECT_STREQ(info->name, "1700000000-7");
  EXPECT_EQ(info->state, JobState::kComplete);
  EXPECT_STREQ(info->header.title, "Flowers");
  EXPECT_STREQ(info->header.profile, "Silk 4c");
  EXPECT_EQ(info->header.width, 10000);
  EXPECT_EQ(info->header.height, 5);
  EXPECT_EQ(info->header.drops_per_dot, 4);
  EXPECT_EQ(info->header.levels[1], 3);
  EXPECT_EQ(info->header.position_x, -1);
  EXPECT_STREQ(info->header.printer_text, "hello");
  EXPECT_EQ(info->preview, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  // Re-encoding must give back every byte, padding included, so no field is dropped or changed.
  EXPECT_EQ(EncodeJobInfo(*info), bytes);
}

TEST(JobFormatTest, RejectsDamagedJobInfo) {
  JobInfo info;
  info.header.preview_width = 4;
  info.header.preview_height = 2;
  info.preview.assign(24, 7);
  std::string good = EncodeJobInfo(info);
  ASSERT_EQ(good.size(), 537u + 24);
  ASSERT_TRUE(DecodeJobInfo(good).has_value());

  // 536 bytes is one short of the fixed part.
  EXPECT_FALSE(DecodeJobInfo(good.substr(0, 536)).has_value()) << "cut inside the header";
  EXPECT_FALSE(DecodeJobInfo(good.substr(0, good.size() - 1)).has_value()) << "preview short";
  std::string negative = good;
  // 0xFFFF in the two-byte preview width reads as -1.
  negative[25 + 392] = '\xFF';
  negative[25 + 393] = '\xFF';
  EXPECT_FALSE(DecodeJobInfo(negative).has_value()) << "negative preview width";
  std::string unterminated = good;
  // Fills all 24 name bytes with no terminator. The decoder still accepts it, keeping 23
  // characters and a terminating zero.
  std::memset(&unterminated[0], 'x', 24);
  auto decoded = DecodeJobInfo(unterminated);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(std::strlen(decoded->name), 23u);
}

TEST(JobFormatTest, IndexNeedsExactlyHeightRecords) {
  // Each record takes 16 bytes: an 8-byte offset, then 300 at bytes 8 and 9, and the 0x81 at byte
  // 12.
  std::vector<LineIndexRecord> records = {{0x0102030405060708, 300, 0x81, {}}, {8, 0, 0, {}}};
  std::string bytes = EncodeIndex(records);
  ASSERT_EQ(bytes.size(), 32u);
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0x08);
  EXPECT_EQ(static_cast<uint8_t>(bytes[7]), 0x01);
  EXPECT_EQ(static_cast<uint8_t>(bytes[8]), 44);  // 300 = 0x012C
  EXPECT_EQ(static_cast<uint8_t>(bytes[9]), 1);
  EXPECT_EQ(static_cast<uint8_t>(bytes[12]), 0x81);
  auto decoded = DecodeIndex(bytes, 2);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ((*decoded)[0].offset, 0x0102030405060708);
  EXPECT_EQ((*decoded)[1].offset, 8);
  EXPECT_FALSE(DecodeIndex(bytes.substr(0, 31), 2).has_value());
  // The record count must match the byte length exactly, so a wrong count, a trailing byte or a
  // negative count are all refused.
  EXPECT_FALSE(DecodeIndex(bytes, 3).has_value());
  EXPECT_FALSE(DecodeIndex(bytes + "x", 2).has_value());
  EXPECT_FALSE(DecodeIndex(bytes, -1).has_value());
}

}  // namespace
}  // namespace vellora::storage
