#include "storage/line_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <vector>

namespace vellora::storage {
namespace {

using Bytes = std::vector<uint8_t>;

// Bytes after the room a call was given, which it must leave alone.
constexpr size_t kGuard = 32;
constexpr uint8_t kGuardByte = 0xEE;

bool GuardIntact(const Bytes& buffer, size_t room) {
  return std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(room), buffer.end(),
                     [](uint8_t b) { return b == kGuardByte; });
}

Bytes Encode(const Bytes& in) {
  size_t room = MaxEncodedSize(in.size());
  Bytes out(room + kGuard, kGuardByte);
  size_t n = EncodeRun(in.data(), in.size(), out.data());
  EXPECT_LE(n, room);
  EXPECT_TRUE(GuardIntact(out, room)) << "wrote past the worst case";
  out.resize(n);
  return out;
}

std::optional<Bytes> Decode(const Bytes& in, size_t capacity = 4096) {
  Bytes out(capacity + kGuard, kGuardByte);
  auto n = DecodeRecord(in.data(), in.size(), out.data(), capacity);
  EXPECT_TRUE(GuardIntact(out, capacity)) << "wrote past the capacity";
  if (!n) return std::nullopt;
  out.resize(*n);
  return out;
}

// The encoding as the format describes it, one byte at a time.
Bytes ReferenceEncode(const Bytes& in) {
  Bytes out;
  size_t n = in.size();
  size_t i = 0;
  while (i < n) {
    if (i + 1 < n && in[i] == in[i + 1]) {
      size_t run = 1;
      while (i + run < n && run < 128 && in[i + run] == in[i]) ++run;
      out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
      out.push_back(in[i]);
      i += run;
    } else if (i + 1 == n) {
      out.push_back(0);
      out.push_back(in[i]);
      i += 1;
    } else {
      size_t run = 0;
      while (run < 127 && i + run + 1 < n && in[i + run] != in[i + run + 1]) ++run;
      out.push_back(static_cast<uint8_t>(run - 1));
      out.insert(out.end(), in.begin() + i, in.begin() + i + run);
      i += run;
    }
  }
  return out;
}

// The decoding as the format describes it.
std::optional<Bytes> ReferenceDecode(const Bytes& in, size_t capacity) {
  Bytes out;
  size_t i = 0;
  while (i < in.size()) {
    uint8_t control = in[i++];
    size_t run = (control & 0x7Fu) + 1;
    if (out.size() + run > capacity) return std::nullopt;
    if (control & 0x80) {
      if (i >= in.size()) return std::nullopt;
      out.insert(out.end(), run, in[i++]);
    } else {
      if (in.size() - i < run) return std::nullopt;
      out.insert(out.end(), in.begin() + i, in.begin() + i + run);
      i += run;
    }
  }
  return out;
}

// A line of `length` bytes of one of four kinds: runs whose lengths sit at every boundary the
// codec cares about (a word, a chunk, 64-byte blocks, the caps of 127 and 128) over a small
// alphabet; random bytes; a sparse 2-bit halftone, four pixels a byte; climbing bytes (long
// literals) between long repeats.
Bytes TestLine(std::mt19937& random, size_t length, int kind) {
  static constexpr size_t kRunLengths[] = {1,  2,  3,  7,   8,   9,   15,  16,  17,  63,
                                           64, 65, 79, 126, 127, 128, 129, 130, 256, 257};
  Bytes line;
  while (line.size() < length) {
    size_t room = length - line.size();
    if (kind == 0) {
      size_t run = std::min(room, kRunLengths[random() % std::size(kRunLengths)]);
      line.insert(line.end(), run, static_cast<uint8_t>(random() % 3));
    } else if (kind == 1) {
      line.push_back(static_cast<uint8_t>(random()));
    } else if (kind == 2) {
      uint8_t packed = 0;
      for (int pixel = 0; pixel < 4; ++pixel) {
        uint8_t level = random() % 8 == 0 ? static_cast<uint8_t>(1 + random() % 3) : 0;
        packed = static_cast<uint8_t>(packed << 2 | level);
      }
      line.push_back(packed);
    } else {
      size_t run = std::min(room, kRunLengths[random() % std::size(kRunLengths)]);
      uint8_t start = static_cast<uint8_t>(random());
      bool climb = random() % 2 == 0;
      for (size_t k = 0; k < run; ++k)
        line.push_back(climb ? static_cast<uint8_t>(start + k) : start);
    }
  }
  return line;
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

TEST(LineCodecTest, EncoderFollowsTheRulesOnManyLines) {
  // Lengths around the 64 + 16 bytes that the encoder needs for its block path, and longer.
  static constexpr size_t kLengths[] = {0,  1,   2,   9,   63,  79,   80,
                                        81, 143, 144, 145, 200, 1000, 10631};
  std::mt19937 random(11);
  for (int round = 0; round < 800; ++round) {
    size_t length = round % 2 == 0 ? kLengths[round / 2 % std::size(kLengths)] : random() % 3000;
    int kind = round % 4;
    Bytes line = TestLine(random, length, kind);
    Bytes encoded = Encode(line);
    ASSERT_EQ(encoded, ReferenceEncode(line)) << "kind " << kind << ", " << length << " bytes";
    ASSERT_EQ(Decode(encoded, length), line) << "kind " << kind << ", " << length << " bytes";
  }
}

TEST(LineCodecTest, DecoderAgreesWithTheRulesOnAnyRecord) {
  std::mt19937 random(13);
  for (int round = 0; round < 2000; ++round) {
    // Records that are valid, cut short, given too little room, or not records at all.
    Bytes line = TestLine(random, random() % 1500, round % 4);
    Bytes record = ReferenceEncode(line);
    size_t capacity = line.size();
    switch (round % 5) {
      case 1:
        record.resize(record.empty() ? 0 : random() % record.size());
        break;
      case 2:
        capacity = line.empty() ? 0 : random() % line.size();
        break;
      case 3:
        record.push_back(static_cast<uint8_t>(0x80 | random()));
        break;
      case 4:
        for (auto& b : record) b = static_cast<uint8_t>(random());
        capacity = random() % 3000;
        break;
    }
    ASSERT_EQ(Decode(record, capacity), ReferenceDecode(record, capacity)) << "round " << round;
  }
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
  // Lengths below, at and between the 32-byte blocks; bytes after `length` stay as they were.
  std::mt19937 random(17);
  for (size_t length : {0, 8, 24, 32, 40, 56, 64, 72, 1000}) {
    Bytes dst(length + kGuard);
    Bytes src(length + kGuard);
    for (auto& x : dst) x = static_cast<uint8_t>(random());
    for (auto& x : src) x = static_cast<uint8_t>(random());
    Bytes expected = dst;
    for (size_t i = 0; i < length; ++i) expected[i] ^= src[i];
    XorInto(dst.data(), src.data(), length);
    EXPECT_EQ(dst, expected) << length << " bytes";
  }
  EXPECT_EQ(RoundUp8(0), 0u);
  EXPECT_EQ(RoundUp8(1), 8u);
  EXPECT_EQ(RoundUp8(16), 16u);
}

TEST(LineCodecTest, EmptyChannelIgnoresTheFlag) {
  Bytes channel = {1, 0, 0, 0};
  EXPECT_TRUE(ChannelIsEmpty(channel.data(), channel.size()));
  channel[3] = 1;
  EXPECT_FALSE(ChannelIsEmpty(channel.data(), channel.size()));
  // Every length around the 32-byte blocks, with one byte set at every place.
  for (size_t n = 1; n <= 100; ++n) {
    Bytes line(n, 0);
    line[0] = 1;
    ASSERT_TRUE(ChannelIsEmpty(line.data(), n)) << n;
    for (size_t at = 1; at < n; ++at) {
      line[at] = 0x80;
      ASSERT_FALSE(ChannelIsEmpty(line.data(), n)) << n << " " << at;
      line[at] = 0;
    }
  }
}

}  // namespace
}  // namespace vellora::storage
