#include "storage/line_codec.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace vellora::storage {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Encode(const Bytes& in) {
  Bytes out(MaxEncodedSize(in.size()) + 16, 0xEE);
  size_t n = EncodeRun(in.data(), in.size(), out.data());
  EXPECT_LE(n, MaxEncodedSize(in.size()));
  out.resize(n);
  return out;
}

std::optional<Bytes> Decode(const Bytes& in, size_t capacity = 4096) {
  Bytes out(capacity);
  auto n = DecodeRecord(in.data(), in.size(), out.data(), out.size());
  if (!n) return std::nullopt;
  out.resize(*n);
  return out;
}

Bytes Repeat(uint8_t value, size_t count) { return Bytes(count, value); }

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct EncodeCase {
  const char* what;
  Bytes in;
  Bytes out;
};

TEST(LineCodecTest, EncodesHandMadeCases) {
  Bytes distinct127;
  for (int i = 0; i < 128; ++i) distinct127.push_back(static_cast<uint8_t>(i));
  const EncodeCase cases[] = {
      {"single byte", {1}, {0x00, 1}},
      {"two equal", {1, 1}, {0x81, 1}},
      {"two different: the last byte stands alone", {1, 2}, {0x00, 1, 0x00, 2}},
      {"literal stops before a pair", {1, 2, 3, 3}, {0x01, 1, 2, 0x81, 3}},
      {"128 equal is one run", Repeat(5, 128), {0xFF, 5}},
      {"129 equal: a run, then a literal of one", Repeat(5, 129), {0xFF, 5, 0x00, 5}},
      {"130 equal: two runs", Repeat(5, 130), {0xFF, 5, 0x81, 5}},
      {"flag byte then zeros", Concat({{1}, Repeat(0, 10)}), {0x00, 1, 0x89, 0}},
      {"literal of 127 then the last byte", distinct127,
       Concat({{0x7E}, Bytes(distinct127.begin(), distinct127.begin() + 127), {0x00, 127}})},
  };
  for (const EncodeCase& c : cases) {
    EXPECT_EQ(Encode(c.in), c.out) << c.what;
    EXPECT_EQ(Decode(c.out), c.in) << c.what;
  }
}

TEST(LineCodecTest, RoundTripsAndStaysWithinTheWorstCase) {
  // Every buffer of up to 9 bytes over a 3-letter alphabet, which holds the worst patterns.
  for (size_t length = 1; length <= 9; ++length) {
    size_t combos = 1;
    for (size_t i = 0; i < length; ++i) combos *= 3;
    for (size_t code = 0; code < combos; ++code) {
      Bytes in;
      for (size_t i = 0, c = code; i < length; ++i, c /= 3)
        in.push_back(static_cast<uint8_t>(c % 3));
      ASSERT_EQ(Decode(Encode(in), in.size()), in);
    }
  }
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    Bytes in(1 + random() % 3000);
    int alphabet = 1 + round % 4;
    for (auto& b : in) b = static_cast<uint8_t>(random() % alphabet);
    ASSERT_EQ(Decode(Encode(in), in.size()), in);
  }
  Bytes worst;
  for (int i = 0; i < 3000; ++i) worst.insert(worst.end(), {7, 7, static_cast<uint8_t>(i % 5)});
  EXPECT_EQ(Decode(Encode(worst), worst.size()), worst);
}

TEST(LineCodecTest, DecoderRefusesDamagedRecords) {
  EXPECT_FALSE(Decode({0x81})) << "repeat run without its byte";
  EXPECT_FALSE(Decode({0x03, 1, 2})) << "literal cut short";
  EXPECT_FALSE(Decode({0xFF, 1}, 127)) << "more output than room";
  EXPECT_FALSE(Decode({0x02, 1, 2, 3}, 2)) << "literal beyond room";
  EXPECT_EQ(Decode({}), Bytes{}) << "empty record";
  EXPECT_EQ(Decode({0x7F}, 200), std::nullopt) << "0x7F literal needs 128 bytes";
}

TEST(LineCodecTest, XorWorksInWholeWords) {
  Bytes a = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  Bytes b = {0xFF, 0, 0, 0, 0, 0, 0, 0x80, 1, 1, 1, 1, 1, 1, 1, 1};
  XorInto(a.data(), b.data(), 16);
  EXPECT_EQ(a, (Bytes{0xFE, 2, 3, 4, 5, 6, 7, 0x88, 8, 11, 10, 13, 12, 15, 14, 17}));
  EXPECT_EQ(RoundUp8(0), 0u);
  EXPECT_EQ(RoundUp8(1), 8u);
  EXPECT_EQ(RoundUp8(16), 16u);
}

TEST(LineCodecTest, EmptyChannelIgnoresTheFlag) {
  Bytes channel = {1, 0, 0, 0};
  EXPECT_TRUE(ChannelIsEmpty(channel.data(), channel.size()));
  channel[3] = 1;
  EXPECT_FALSE(ChannelIsEmpty(channel.data(), channel.size()));
}

}  // namespace
}  // namespace vellora::storage
