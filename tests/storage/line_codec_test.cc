#include "storage/line_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <vector>

#include "storage/line_codec_reference.h"
#include "storage/line_codec_variants.h"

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

// Encodes with the given variant, or with the entry point the program uses.
Bytes Encode(const Bytes& in, std::optional<CodecVariant> variant = std::nullopt) {
  size_t room = MaxEncodedSize(in.size());
  Bytes out(room + kGuard, kGuardByte);
  size_t n = variant ? EncodeRunWith(*variant, in.data(), in.size(), out.data())
                     : EncodeRun(in.data(), in.size(), out.data());
  EXPECT_LE(n, room);
  EXPECT_TRUE(GuardIntact(out, room)) << "wrote past the worst case";
  out.resize(n);
  return out;
}

std::optional<Bytes> Decode(const Bytes& in, size_t capacity = 4096,
                            std::optional<CodecVariant> variant = std::nullopt) {
  Bytes out(capacity + kGuard, kGuardByte);
  auto n = variant ? DecodeRecordWith(*variant, in.data(), in.size(), out.data(), capacity)
                   : DecodeRecord(in.data(), in.size(), out.data(), capacity);
  EXPECT_TRUE(GuardIntact(out, capacity)) << "wrote past the capacity";
  if (!n) return std::nullopt;
  out.resize(*n);
  return out;
}

using testing::ReferenceEncode;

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

// Every instruction-set variant this machine can run must give exactly the same bytes.
class LineCodecVariantTest : public ::testing::TestWithParam<CodecVariant> {
 protected:
  Bytes Encode(const Bytes& in) { return storage::Encode(in, GetParam()); }
  std::optional<Bytes> Decode(const Bytes& in, size_t capacity = 4096) {
    return storage::Decode(in, capacity, GetParam());
  }
};

INSTANTIATE_TEST_SUITE_P(Runnable, LineCodecVariantTest,
                         ::testing::ValuesIn(RunnableCodecVariants().begin(),
                                             RunnableCodecVariants().end()),
                         [](const auto& info) { return CodecVariantName(info.param); });

struct EncodeCase {
  const char* what;
  Bytes in;
  Bytes out;
};

TEST_P(LineCodecVariantTest, EncodesHandMadeCases) {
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

TEST_P(LineCodecVariantTest, RoundTripsAndStaysWithinTheWorstCase) {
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

TEST_P(LineCodecVariantTest, EncoderFollowsTheRulesOnManyLines) {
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

// Four-level error diffusion of a slowly changing tone, four pixels a byte, with blank stretches:
// the content where a run starts every few bytes.
Bytes DiffusedLine(std::mt19937& random, size_t length) {
  Bytes line;
  float error = 0;
  double phase = random() % 1000;
  for (size_t x = 0; line.size() < length; x += 4) {
    uint8_t packed = 0;
    for (size_t pixel = 0; pixel < 4; ++pixel) {
      double tone = 0.6 * std::sin((x + pixel + phase) / 150.0);
      float value = static_cast<float>(std::max(0.0, tone)) + error;
      int level = std::clamp(static_cast<int>(std::lround(value * 3)), 0, 3);
      error = value - level / 3.0f;
      packed = static_cast<uint8_t>(packed << 2 | level);
    }
    line.push_back(packed);
  }
  return line;
}

// Runs of lengths drawn from `lengths`, alternately repeats and climbing literals.
Bytes RunsLine(std::mt19937& random, size_t length, auto&& lengths) {
  Bytes line;
  for (bool repeat = random() % 2 == 0; line.size() < length; repeat = !repeat) {
    size_t run = std::min(length - line.size(), static_cast<size_t>(lengths(random)));
    uint8_t start = static_cast<uint8_t>(random());
    for (size_t k = 0; k < run; ++k)
      line.push_back(repeat ? start : static_cast<uint8_t>(start + k));
  }
  return line;
}

TEST_P(LineCodecVariantTest, EncoderMatchesTheReferenceOnEveryPattern) {
  using Pattern = Bytes (*)(std::mt19937&, size_t);
  struct Case {
    const char* what;
    Pattern make;
  };
  const Case cases[] = {
      {"all equal", [](std::mt19937&, size_t n) { return Repeat(9, n); }},
      {"climbing: one literal after another",
       [](std::mt19937&, size_t n) {
         Bytes line(n);
         for (size_t i = 0; i < n; ++i) line[i] = static_cast<uint8_t>(i);
         return line;
       }},
      {"alternating",
       [](std::mt19937&, size_t n) {
         Bytes line(n);
         for (size_t i = 0; i < n; ++i) line[i] = static_cast<uint8_t>(i % 2);
         return line;
       }},
      {"aab, the worst case",
       [](std::mt19937&, size_t n) {
         Bytes line(n);
         for (size_t i = 0; i < n; ++i) line[i] = static_cast<uint8_t>(i % 3 == 2 ? i : 0xAA);
         return line;
       }},
      {"pairs and triples",
       [](std::mt19937& random, size_t n) {
         return RunsLine(random, n, [](std::mt19937& r) { return 2 + r() % 2; });
       }},
      {"short runs",
       [](std::mt19937& random, size_t n) {
         return RunsLine(random, n, std::geometric_distribution<int>(0.5));
       }},
      {"runs of about 7",
       [](std::mt19937& random, size_t n) {
         return RunsLine(random, n, std::geometric_distribution<int>(1.0 / 7));
       }},
      {"long runs around the caps",
       [](std::mt19937& random, size_t n) {
         return RunsLine(random, n, [](std::mt19937& r) { return 120 + r() % 140; });
       }},
      {"random bytes of 4 values",
       [](std::mt19937& random, size_t n) {
         Bytes line(n);
         for (auto& b : line) b = static_cast<uint8_t>(random() % 4);
         return line;
       }},
      {"error diffusion", DiffusedLine},
  };
  std::mt19937 random(19);
  for (const Case& c : cases) {
    // Every length up to 400 covers the caps of 127 and 128 and the 64-byte blocks; a whole
    // channel of a wide job, three times, covers long lines.
    for (int line_number = 0; line_number < 3; ++line_number) {
      Bytes line = c.make(random, 10631);
      ASSERT_EQ(Encode(line), ReferenceEncode(line)) << c.what << ", whole channel";
    }
    for (size_t length = 0; length <= 400; ++length) {
      Bytes line = c.make(random, length);
      Bytes encoded = Encode(line);
      ASSERT_EQ(encoded, ReferenceEncode(line)) << c.what << ", " << length << " bytes";
      ASSERT_EQ(Decode(encoded, length), line) << c.what << ", " << length << " bytes";
    }
  }
}

TEST_P(LineCodecVariantTest, EncoderMatchesTheReferenceAroundEveryPairAndCap) {
  // A repeat of 2 or 3 at every place of a literal of 126 to 129 or 300 bytes (before, at and
  // after the cap, the last byte, the 64-byte blocks), then nothing, a repeat or a literal.
  const Bytes tails[] = {{}, {7, 7, 7}, {1, 2, 3}};
  for (size_t literal : {126, 127, 128, 129, 300}) {
    for (size_t repeat : {2, 3}) {
      for (const Bytes& tail : tails) {
        for (size_t at = 0; at <= literal; ++at) {
          Bytes line;
          for (size_t i = 0; i < literal; ++i) line.push_back(static_cast<uint8_t>(i * 7 + 100));
          line.insert(line.begin() + static_cast<std::ptrdiff_t>(at), repeat, 0);
          line.insert(line.end(), tail.begin(), tail.end());
          ASSERT_EQ(Encode(line), ReferenceEncode(line))
              << "repeat of " << repeat << " at " << at << " of a literal of " << literal;
        }
      }
    }
  }
}

TEST_P(LineCodecVariantTest, DecoderAgreesWithTheRulesOnAnyRecord) {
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

TEST_P(LineCodecVariantTest, DecoderMatchesTheReferenceAroundLongRunsAmongShortOnes) {
  // Short runs, which the widest decoder takes many at a time, with one longer run at every
  // place: it ends them early, or runs past what such a group may read or write.
  std::mt19937 random(29);
  for (size_t run : {16, 31, 32, 33, 62, 63, 64, 65, 100, 126, 127, 128}) {
    for (bool repeat : {false, true}) {
      for (size_t at = 0; at <= 260; at += 1 + at / 64) {
        Bytes line = RunsLine(random, 600, [](std::mt19937& r) { return 1 + r() % 3; });
        for (size_t k = 0; k < run; ++k)
          line[at + k] = repeat ? 0xC3 : static_cast<uint8_t>(0x40 + k);
        Bytes record = ReferenceEncode(line);
        ASSERT_EQ(Decode(record, line.size()), line)
            << (repeat ? "repeat" : "literal") << " of " << run << " at " << at;
        ASSERT_EQ(Decode(record, line.size() - 1), std::nullopt) << "one byte short of room";
      }
    }
  }
}

TEST_P(LineCodecVariantTest, DecoderMatchesTheReferenceOnRecordsOfShortRuns) {
  // Records written run by run, not by the encoder: they also hold what it never writes (two
  // literals in a row, repeats of one byte), and they put the widest decoder's window at its
  // limits: as many runs as its record bytes can hold, an output just within or just past what
  // it may write, runs that end just within or past the record bytes it reads.
  struct RunsCase {
    const char* what;
    size_t max_literal;  // 0: no literals
    size_t max_repeat;   // 0: no repeats
    bool fixed;          // every run as long as its maximum, or from 1 to it at random
    size_t long_every;   // after this many runs, a literal of 101 bytes; 0: never
  };
  const RunsCase cases[] = {
      {"literals of 1, a run every 2 record bytes", 1, 0, true, 0},
      {"repeats of 1", 0, 1, true, 0},
      {"literals of 1 and repeats of 2", 1, 2, true, 0},
      {"repeats of 6, 192 output bytes per 64 record bytes", 0, 6, true, 0},
      {"repeats of 7, more output than a window may write", 0, 7, true, 0},
      {"literals of 31, the longest a window is tried at", 31, 0, true, 0},
      {"literals of 30 and repeats of 31", 30, 31, true, 0},
      {"short runs of both kinds", 4, 4, false, 0},
      {"runs up to 31 of both kinds", 31, 31, false, 0},
      {"literals up to 127", 127, 0, false, 0},
      {"31 runs of 2 record bytes, then a literal past the window", 1, 1, true, 31},
      {"30 runs of 2 record bytes, then a literal past the window", 1, 1, true, 30},
      {"short runs, now and then a literal past the window", 3, 3, false, 20},
  };
  std::mt19937 random(31);
  for (const RunsCase& c : cases) {
    for (int round = 0; round < 40; ++round) {
      Bytes record;
      Bytes line;
      // Leading literals of 1 move where the windows start against the runs.
      for (size_t runs = 0; record.size() < 300 + static_cast<size_t>(round) * 7; ++runs) {
        const bool lead = runs < static_cast<size_t>(round) % 33;
        const bool long_literal = !lead && c.long_every != 0 && runs % (c.long_every + 1) == 0;
        const bool repeat = !lead && !long_literal &&
                            (c.max_literal == 0 || (c.max_repeat != 0 && random() % 2 == 0));
        const size_t max = repeat ? c.max_repeat : c.max_literal;
        const size_t run = lead ? 1 : long_literal ? 101 : c.fixed ? max : 1 + random() % max;
        const uint8_t value = static_cast<uint8_t>(random());
        record.push_back(static_cast<uint8_t>(repeat ? 0x80 | (run - 1) : run - 1));
        for (size_t k = 0; k < (repeat ? 1 : run); ++k) {
          record.push_back(static_cast<uint8_t>(value + k));
        }
        for (size_t k = 0; k < run; ++k) {
          line.push_back(static_cast<uint8_t>(value + (repeat ? 0 : k)));
        }
      }
      ASSERT_EQ(Decode(record, line.size()), line) << c.what << ", round " << round;
      ASSERT_EQ(Decode(record, line.size() - 1), std::nullopt) << c.what << ", one byte short";
    }
  }
}

TEST_P(LineCodecVariantTest, DecoderRefusesDamagedRecords) {
  EXPECT_FALSE(Decode({0x81})) << "repeat run without its byte";
  EXPECT_FALSE(Decode({0x03, 1, 2})) << "literal cut short";
  EXPECT_FALSE(Decode({0xFF, 1}, 127)) << "more output than room";
  EXPECT_FALSE(Decode({0x02, 1, 2, 3}, 2)) << "literal beyond room";
  EXPECT_EQ(Decode({}), Bytes{}) << "empty record";
  EXPECT_EQ(Decode({0x7F}, 200), std::nullopt) << "0x7F literal needs 128 bytes";
}

TEST(LineCodecTest, EntryPointsGiveTheReferenceBytes) {
  // Reception and printing call EncodeRun and DecodeRecord, which choose a variant themselves.
  std::mt19937 random(23);
  for (int kind = 0; kind < 4; ++kind) {
    Bytes line = TestLine(random, 10631, kind);
    Bytes encoded = Encode(line);
    ASSERT_EQ(encoded, ReferenceEncode(line)) << "kind " << kind;
    ASSERT_EQ(Decode(encoded, line.size()), line) << "kind " << kind;
  }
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
