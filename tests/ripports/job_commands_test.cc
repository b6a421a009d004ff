/*
 * Tests JobCommandParser, which turns a RIP's stream of commands into header fields, channel line
 * buffers and events. Each command is 'X', a letter, a length byte L and L parameter bytes, and XD
 * pixels and XI preview bytes follow their parameters. The Feed helper offers the bytes in chosen
 * pieces and ends with Received for the read that runs out. ReadExactly instead fills each
 * NextRead span whole, as a socket loop does. ExpectSameEverywhere requires every cut and both
 * ways to give identical events, header bytes and preview, with events flattened to strings by
 * Describe.
 */
#include "ripports/job_commands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vellora {
namespace {

using Bytes = std::vector<uint8_t>;
using storage::JobHeader;

// A header as a new job has it: zero, positions -1.
JobHeader NewHeader() {
  // The memset zeroes padding as well, so whole headers can be compared with memcmp.
  JobHeader header;
  std::memset(&header, 0, sizeof(header));
  header.position_x = -1;
  header.position_y = -1;
  return header;
}

// Writes little-endian, lowest byte first. A negative value gives its two's-complement bytes, so
// -7 in 4 bytes becomes F9 FF FF FF.
void Le(Bytes* out, int64_t value, int width) {
  for (int i = 0; i < width; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// "X", the letter, L = params.size(), the parameters; with L = 0 the byte that is consumed
// all the same.
Bytes Cmd(char letter, const Bytes& params, uint8_t pad = 0xEE) {
  Bytes out = {'X', static_cast<uint8_t>(letter), static_cast<uint8_t>(params.size())};
  out.insert(out.end(), params.begin(), params.end());
  if (params.empty()) out.push_back(pad);
  return out;
}

// Each pair is (value, width in bytes), written in order, so {{600, 2}, {600, 2}} gives the four
// bytes 58 02 58 02.
Bytes Values(std::initializer_list<std::pair<int64_t, int>> values) {
  Bytes out;
  for (auto [value, width] : values) Le(&out, value, width);
  return out;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// XD's parameters are the channel, the compression and a 3-byte pixel count, so L = 5. The pixels
// follow outside L, so the count, not L, tells the parser how many bytes go into the line.
Bytes XD(int channel, const Bytes& pixels, uint8_t compression = 0) {
  Bytes out = Cmd('D', Values({{channel, 1}, {compression, 1}, {int64_t(pixels.size()), 3}}));
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

// XI carries width and height as 2-byte values. The preview bytes follow outside L, 3 per pixel as
// the other tests size them.
Bytes XI(int16_t w, int16_t h, const Bytes& pixels) {
  Bytes out = Cmd('I', Values({{w, 2}, {h, 2}}));
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Header commands of a small job: 10 pixels wide, 3 lines, 3 drop levels (4 pixels a byte).
Bytes JobStart(int width = 10, int height = 3, int drops = 3) {
  // XG takes the drop count and then that many level bytes (j % 4 + 1, so 1,2,3 for 3 drops). This
  // makes L = drops + 1, the length at which the parser stores levels. XA gets the 16 bytes it
  // requires.
  Bytes levels = {static_cast<uint8_t>(drops)};
  for (int j = 0; j < drops; ++j) levels.push_back(static_cast<uint8_t>(j % 4 + 1));
  return Join({Cmd('A', Bytes(16, 0x5A)), Cmd('S', Values({{width, 4}, {height, 4}})),
               Cmd('R', Values({{600, 2}, {600, 2}})), Cmd('P', {0x41, 1, 0, 4}),
               Cmd('G', levels)});
}

// Everything a run shows: one line per event (with the stored line's bytes at every XL), then
// the header and the preview at the end.
struct Outcome {
  // events holds Describe's strings, and last keeps the final event's raw fields for checks of
  // kind, lines and failure texts.
  std::vector<std::string> events;
  JobHeader header = NewHeader();
  Bytes preview;
  int line_length = 0;
  bool ended = false;
  JobEvent last;
};

// The kind is printed as its number, followed by the command letter, L and every event field. For
// a line end it appends each channel whose flag is 1 with bytes 1 to line_length, e.g. "
// c0:1,2,3," for width 10 at 3 drops.
std::string Describe(const JobEvent& e, const JobCommandParser& parser) {
  std::string text = std::to_string(static_cast<int>(e.kind)) + " X" + e.command.letter + " L" +
                     std::to_string(e.command.length) + " note[" + e.note + "] fail[" +
                     e.failure_log + "|" + (e.failure_message ? e.failure_message : "") + "] ch" +
                     std::to_string(e.channel) + " n" + std::to_string(e.count) + " lines" +
                     std::to_string(e.lines);
  if (e.kind == JobEventKind::kLineEnd) {
    for (int c = 0; c < JobCommandParser::kChannels; ++c) {
      const uint8_t* buffer = parser.channel(c);
      // Byte 0 of a channel buffer marks that an XD reached it for this line, and the pixels start
      // at byte 1.
      if (buffer[0] != 1) continue;
      text += " c" + std::to_string(c) + ":";
      for (int i = 1; i <= parser.line_length(); ++i) text += std::to_string(buffer[i]) + ",";
    }
  }
  return text;
}

// Feeds `stream` in pieces that end at the offsets of `cuts` (then the rest), acting on every
// event as a receiver would; at the end of the bytes the read gives `end_result`.
Outcome Feed(const Bytes& stream, const std::vector<size_t>& cuts, int end_result = -1) {
  Outcome run;
  JobCommandParser parser(&run.header);
  size_t at = 0;
  // The last piece always runs to the end of the stream, so cuts only decide where the earlier
  // pieces stop.
  std::vector<size_t> ends = cuts;
  ends.push_back(stream.size());
  for (size_t end : ends) {
    // Feed returns how many bytes it took, possibly fewer than offered, so the loop repeats until
    // the piece is used up or the parser has ended.
    while (at < end && !parser.ended()) {
      JobEvent event;
      at += parser.Feed(stream.data() + at, end - at, &event);
      if (event.kind != JobEventKind::kNone) {
        run.events.push_back(Describe(event, parser));
        run.last = event;
      }
    }
  }
  // Running out of bytes is reported like a socket read, through Received with -1 (closed) or 0
  // (time-out).
  if (!parser.ended()) {
    JobEvent event = parser.Received(end_result);
    if (event.kind != JobEventKind::kNone) {
      run.events.push_back(Describe(event, parser));
      run.last = event;
    }
  }
  // The preview is taken after all events, so an XI that failed or was cut short leaves it empty.
  run.preview = parser.TakePreview();
  run.line_length = parser.line_length();
  run.ended = parser.ended();
  return run;
}

Outcome FeedWhole(const Bytes& stream, int end_result = -1) { return Feed(stream, {}, end_result); }

// The same stream through exact reads into NextRead(), the way a socket loop reads.
Outcome ReadExactly(const Bytes& stream, int end_result = -1) {
  Outcome run;
  JobCommandParser parser(&run.header);
  size_t at = 0;
  while (!parser.ended()) {
    // NextRead gives the exact span the parser wants next, such as a channel's pixel bytes or one
    // preview piece.
    std::span<uint8_t> target = parser.NextRead();
    int result = end_result;
    // A span is filled only when the stream still holds all of it. Otherwise nothing is copied and
    // the read reports end_result, and a value of 0 or below drives the parser to a failure that
    // ends the loop.
    if (stream.size() - at >= target.size()) {
      std::memcpy(target.data(), stream.data() + at, target.size());
      at += target.size();
      result = static_cast<int>(target.size());
    }
    JobEvent event = parser.Received(result);
    if (event.kind != JobEventKind::kNone) {
      run.events.push_back(Describe(event, parser));
      run.last = event;
    }
  }
  run.preview = parser.TakePreview();
  run.line_length = parser.line_length();
  run.ended = true;
  return run;
}

// Every way of cutting the stream gives the same events, header and preview. `end_result` is
// 0 or below: what the read gives once the bytes run out.
void ExpectSameEverywhere(const Bytes& stream, int end_result = -1) {
  Outcome whole = FeedWhole(stream, end_result);
  auto same = [&](const Outcome& other, const std::string& how) {
    EXPECT_EQ(other.events, whole.events) << how;
    // memcmp over the whole struct works because every Outcome header starts from NewHeader's
    // zeroed bytes.
    EXPECT_EQ(0, std::memcmp(&other.header, &whole.header, sizeof(JobHeader))) << how;
    EXPECT_EQ(other.preview, whole.preview) << how;
  };
  // Runs two-piece feeds for each cut from 1 to size - 1, then byte by byte, then exact reads. A
  // 20-byte stream is therefore parsed 21 times besides the whole.
  for (size_t cut = 1; cut < stream.size(); ++cut) {
    same(Feed(stream, {cut}, end_result), "cut " + std::to_string(cut));
  }
  std::vector<size_t> every_byte;
  for (size_t cut = 1; cut < stream.size(); ++cut) every_byte.push_back(cut);
  same(Feed(stream, every_byte, end_result), "byte by byte");
  same(ReadExactly(stream, end_result), "exact reads");
}

TEST(JobCommandParser, EveryCommandSetsItsHeaderFields) {
  Bytes preview = {1, 2, 3, 4, 5, 6};
  // XP's third byte 0x99 is dropped, and XG's L = 4 equals dpd + 1, so its three levels are
  // stored.
  Bytes stream = Join({
      Cmd('A', Bytes(16, 0x11)),
      Cmd('S', Values({{1001, 4}, {-7, 4}, {0x7777, 2}})),  // bytes beyond 8 ignored
      Cmd('R', Values({{720, 2}, {-360, 2}})),
      Cmd('P', {0x42, 2, 0x99, 8}),
      Cmd('G', {3, 1, 2, 4}),
      Cmd('J', Text("Title")),
      Cmd('C', Text("Profile A")),
      Cmd('N', Values({{-3, 2}})),
      Cmd('O', Values({{123456, 4}, {-2, 4}})),
      Cmd('T', Values({{10, 4}, {-20, 4}, {30, 4}, {0x7FFFFFFF, 4}})),
      Cmd('U', Text("Hello printer")),
      XI(2, 1, preview),
      Cmd('B', {1, 2, 3}),
      Cmd('Z', {}),
      Cmd('E', {}),
  });
  Outcome run = FeedWhole(stream);
  const JobHeader& h = run.header;
  EXPECT_EQ(h.width, 1001);
  EXPECT_EQ(h.height, -7);
  EXPECT_EQ(h.resolution_x, 720);
  EXPECT_EQ(h.resolution_y, -360);
  EXPECT_EQ(h.print_mode_byte0, 0x42);
  EXPECT_EQ(h.print_mode_byte1, 2);
  EXPECT_EQ(h.reserved1, 0);  // p[2] is not used
  EXPECT_EQ(h.print_mode_byte3, 8);
  EXPECT_EQ(h.drops_per_dot, 3);
  EXPECT_EQ(h.levels[0], 1);
  EXPECT_EQ(h.levels[1], 2);
  EXPECT_EQ(h.levels[2], 4);
  EXPECT_STREQ(h.title, "Title");
  EXPECT_STREQ(h.profile, "Profile A");
  EXPECT_EQ(h.copies, -3);
  EXPECT_EQ(h.position_x, 123456);
  EXPECT_EQ(h.position_y, -2);
  EXPECT_EQ(h.repeat_width_mm, 10);
  EXPECT_EQ(h.repeat_height_mm, -20);
  EXPECT_EQ(h.extra_value1, 30);
  EXPECT_EQ(h.extra_value2, 0x7FFFFFFF);
  EXPECT_STREQ(h.printer_text, "Hello printer");
  EXPECT_EQ(h.preview_width, 2);
  EXPECT_EQ(h.preview_height, 1);
  // The preview is 2 x 1 pixels at 3 bytes each, which the 6 bytes sent fill exactly.
  EXPECT_EQ(run.preview, preview);
  // Reserved bytes stay 0.
  for (uint8_t b : h.reserved3) EXPECT_EQ(b, 0);
  ASSERT_EQ(run.events.size(), 15u);
  EXPECT_EQ(run.events[1].substr(0, 5), "1 XS ");
  EXPECT_EQ(run.events[4].substr(0, 5), "1 XG ");
  EXPECT_NE(run.events[4].find("note[XG: dpd=3 levels=1,2,4]"), std::string::npos);
  EXPECT_EQ(run.events[12].substr(0, 5), "2 XB ");  // ignored
  EXPECT_EQ(run.events[13].substr(0, 5), "2 XZ ");
  EXPECT_EQ(run.last.kind, JobEventKind::kEndOfData);
  EXPECT_EQ(run.last.lines, 0);  // XE before any XL: no record to finish
  ExpectSameEverywhere(stream);
}

TEST(JobCommandParser, LinesFillTheChannelBuffers) {
  // 10 pixels at 4 a byte: N = 3.
  Bytes stream = Join({JobStart(), XD(0, {1, 2, 3}), XD(7, {9}), Cmd('L', {0}),
                       // Line 2: channel 0 shorter (zero-filled), channel 7 absent.
                       XD(0, {5}), Cmd('L', {0}),
                       // Line 3: no XD at all stores an empty line.
                       Cmd('L', {0}), Cmd('E', {0})});
  Outcome run = FeedWhole(stream);
  EXPECT_EQ(run.line_length, 3);
  // JobStart's five commands come first, then seven more: XD, XD, XL, XD, XL, XL and XE. Events 7,
  // 9 and 10 are the three line ends.
  ASSERT_EQ(run.events.size(), 5u + 7u);
  // In a line-end event, lines counts the lines stored before it, so the first shows 0. The XE
  // event reports all 3.
  EXPECT_NE(run.events[7].find("lines0 c0:1,2,3, c7:9,0,0,"), std::string::npos) << run.events[7];
  EXPECT_NE(run.events[9].find("lines1 c0:5,0,0,"), std::string::npos) << run.events[9];
  EXPECT_EQ(run.events[9].find("c7"), std::string::npos);
  EXPECT_EQ(run.events[10].find(" c"), run.events[10].find(" ch"));  // no channel present
  EXPECT_EQ(run.last.kind, JobEventKind::kEndOfData);
  EXPECT_EQ(run.last.lines, 3);
  ExpectSameEverywhere(stream);
}

TEST(JobCommandParser, LineDataIsReadStraightIntoTheChannelBuffer) {
  JobHeader header = NewHeader();
  JobCommandParser parser(&header);
  Bytes start = Join({JobStart(), Cmd('D', Values({{5, 1}, {0, 1}, {3, 3}}))});
  JobEvent event;
  size_t taken = 0;
  while (taken < start.size())
    taken += parser.Feed(start.data() + taken, start.size() - taken, &event);
  std::span<uint8_t> target = parser.NextRead();
  // The pixels go to byte 1 of channel 5's buffer without a copy. The flag is set as soon as the
  // XD parameters are read, before any pixel arrives.
  EXPECT_EQ(target.data(), parser.channel(5) + 1);
  EXPECT_EQ(target.size(), 3u);
  EXPECT_EQ(parser.channel(5)[0], 1);
}

TEST(JobCommandParser, FlagsClearAfterTheLineButPixelsStay) {
  JobHeader header = NewHeader();
  JobCommandParser parser(&header);
  Bytes stream = Join({JobStart(), XD(2, {7, 8, 9}), Cmd('L', {0}), Cmd('L', {0})});
  JobEvent event;
  size_t at = parser.Feed(stream.data(), stream.size(), &event);
  while (event.kind != JobEventKind::kLineEnd)
    at += parser.Feed(stream.data() + at, stream.size() - at, &event);
  EXPECT_EQ(parser.channel(2)[0], 1);  // still set while the caller stores the line
  at += parser.Feed(stream.data() + at, stream.size() - at, &event);
  EXPECT_EQ(event.kind, JobEventKind::kLineEnd);
  EXPECT_EQ(event.lines, 1);
  EXPECT_EQ(parser.channel(2)[0], 0);
  EXPECT_EQ(parser.channel(2)[1], 7);
  EXPECT_EQ(at, stream.size());
}

TEST(JobCommandParser, LineLengthFollowsWidthAndDropLevels) {
  // Up to 3 drops, 4 pixels fit a byte; with 4 or 5 drops, 2 fit. N is rounded up: 1001 / 4 gives
  // 251 and 1001 / 2 gives 501. Both 1048572 / 4 and 524286 / 2 give 262143, the largest XD count
  // accepted.
  struct Case {
    int width;
    int drops;
    int expected;
  } cases[] = {{1001, 3, 251}, {1001, 4, 501},       {1001, 1, 251},     {1, 2, 1},
               {8, 4, 4},      {1048572, 3, 262143}, {524286, 5, 262143}};
  for (const Case& c : cases) {
    // The XD makes the parser check the width, so each case also proves its line length is
    // accepted.
    Outcome run = FeedWhole(Join({JobStart(c.width, 1, c.drops), XD(0, {1}), Cmd('E', {})}));
    EXPECT_EQ(run.line_length, c.expected) << c.width << " " << c.drops;
    EXPECT_EQ(run.last.kind, JobEventKind::kEndOfData) << run.events.back();
  }
}

TEST(JobCommandParser, ShortLineIsZeroFilledOverOldPixels) {
  // 1001 pixels at 3 drops give N = 251, so the first XD fills the whole line with 0xFF.
  Bytes full(251, 0xFF);
  Bytes stream =
      Join({JobStart(1001), XD(1, full), Cmd('L', {}), XD(1, Bytes(100, 0x33)), Cmd('L', {})});
  JobHeader header = NewHeader();
  JobCommandParser parser(&header);
  JobEvent event;
  size_t at = 0;
  int lines = 0;
  while (at < stream.size()) {
    at += parser.Feed(stream.data() + at, stream.size() - at, &event);
    if (event.kind == JobEventKind::kLineEnd) ++lines;
  }
  ASSERT_EQ(lines, 2);
  const uint8_t* buffer = parser.channel(1);
  for (int i = 1; i <= 100; ++i) ASSERT_EQ(buffer[i], 0x33) << i;
  // The second, 100-byte XD zero-fills bytes 101 to 251 instead of leaving the first line's 0xFF
  // there.
  for (int i = 101; i <= 251; ++i) ASSERT_EQ(buffer[i], 0) << i;
}

// Lines handed over in sets of buffers read as with one set, whatever a fresh set held: short,
// exact and over-long XDs (bytes beyond N stay for the lines after), absent channels, and a read
// wider than N (an XS after the first XD widened the stored line).
TEST(JobCommandParser, ExchangedBuffersReadAsOneSet) {
  const Bytes stream = Join({JobStart(40, 4), XD(1, Bytes(14, 0x44)), XD(3, Bytes(4, 0x55)),
                             Cmd('L', {}), XD(1, Bytes(3, 0x66)), Cmd('L', {}), Cmd('L', {}),
                             XD(3, Bytes(12, 0x77)), XD(1, Bytes(10, 0x88)), Cmd('L', {})});
  const size_t line_read = 1 + 14;  // N is 10
  JobHeader one_header = NewHeader();
  JobHeader sets_header = NewHeader();
  JobCommandParser one(&one_header);
  JobCommandParser sets(&sets_header);
  size_t at_one = 0;
  size_t at_sets = 0;
  int lines = 0;
  // `one` never exchanges buffers. `sets` is advanced to the same line end and then handed a fresh
  // set, so its returned line must match what `one` holds.
  while (at_one < stream.size()) {
    JobEvent event;
    at_one += one.Feed(stream.data() + at_one, stream.size() - at_one, &event);
    if (event.kind != JobEventKind::kLineEnd) continue;
    do {
      at_sets += sets.Feed(stream.data() + at_sets, stream.size() - at_sets, &event);
    } while (event.kind != JobEventKind::kLineEnd);
    SCOPED_TRACE(lines++);
    auto fresh = JobCommandParser::MakeChannelSet();
    // Filling every fresh byte with 0xEE shows up any byte of the line the exchange leaves
    // unwritten.
    std::memset(fresh.get(), 0xEE,
                JobCommandParser::kChannels * JobCommandParser::kChannelBufferSize);
    // The parser keeps the fresh set and returns the filled one. line_read covers the flag and 14
    // bytes, more than N + 1, so bytes past N are compared as well.
    const auto line = sets.ExchangeChannelBuffers(std::move(fresh), line_read);
    for (int c = 0; c < JobCommandParser::kChannels; ++c) {
      const uint8_t* want = one.channel(c);
      const uint8_t* got = line.get() + c * JobCommandParser::kChannelBufferSize;
      // Flags must agree for every channel, but bytes are compared only for channels present in
      // the line.
      ASSERT_EQ(got[0], want[0]) << c;
      if (want[0] != 0) {
        EXPECT_EQ(Bytes(got, got + line_read), Bytes(want, want + line_read)) << c;
      }
    }
  }
  EXPECT_EQ(lines, 4);
}

TEST(JobCommandParser, TextCommandsKeepTheirLimits) {
  std::string long_title(200, 't');
  std::string long_text(50, 'u');
  std::string profile(255, 'p');
  Outcome run = FeedWhole(
      Join({Cmd('J', Text(long_title)), Cmd('U', Text(long_text)), Cmd('C', Text(profile))}));
  // Titles keep 120 characters and printer text keeps 39. A 255-byte profile, the most one L byte
  // can announce, is kept whole.
  EXPECT_EQ(std::string(run.header.title), long_title.substr(0, 120));
  EXPECT_EQ(std::string(run.header.printer_text), long_text.substr(0, 39));
  EXPECT_EQ(std::string(run.header.profile), profile);

  // A text ends at its first NUL, and a shorter text leaves nothing of a longer one behind.
  Bytes with_nul = Text("ab");
  with_nul.push_back(0);
  with_nul.push_back('c');
  run = FeedWhole(Join({Cmd('J', Text("first long title")), Cmd('J', with_nul)}));
  EXPECT_STREQ(run.header.title, "ab");
  for (size_t i = 2; i < sizeof(run.header.title); ++i) ASSERT_EQ(run.header.title[i], 0) << i;
}

TEST(JobCommandParser, ShortCommandsReadMissingBytesAsZero) {
  // L = 0 still takes 4 bytes; the next command starts right after them.
  Bytes stream = Join({Cmd('S', Values({{500, 4}, {600, 4}})), Cmd('N', {}, 0x7F),
                       Cmd('S', Values({{0x010203, 3}})), Cmd('R', {0x2C}),
                       Cmd('O', Values({{5, 4}})), Cmd('P', {7}), Cmd('E', {})});
  Outcome run = FeedWhole(stream);
  EXPECT_EQ(run.header.copies, 0);  // the consumed byte is no parameter
  EXPECT_EQ(run.header.width, 0x010203);
  // Missing parameters are written as zero, not left alone. The second XS has 3 bytes, so width
  // reads 0x010203 and height, 600 before, becomes 0.
  EXPECT_EQ(run.header.height, 0);
  EXPECT_EQ(run.header.resolution_x, 0x2C);
  EXPECT_EQ(run.header.resolution_y, 0);
  EXPECT_EQ(run.header.position_x, 5);
  EXPECT_EQ(run.header.position_y, 0);
  EXPECT_EQ(run.header.print_mode_byte0, 7);
  EXPECT_EQ(run.last.kind, JobEventKind::kEndOfData);
  // Seven commands give seven events, because the pad byte after XN's L = 0 is never read as a
  // command.
  ASSERT_EQ(run.events.size(), 7u);
  ExpectSameEverywhere(stream);
}

TEST(JobCommandParser, PrintModeTakesOnlyTheBytesSent) {
  struct Case {
    Bytes params;
    int byte0, byte1, byte3;
  } cases[] = {{{}, 0, 9, 9},        {{5}, 5, 9, 9},          {{5, 1}, 5, 1, 9},
               {{5, 1, 7}, 5, 1, 9}, {{5, 1, 7, 2}, 5, 1, 2}, {{5, 1, 7, 2, 8}, 5, 1, 2}};
  // Unlike XS, XP writes only the bytes sent, and each field starts at 9. With L = 0, byte0
  // becomes 0 and the others keep 9. Three bytes set only byte0 and byte1, because the third is
  // not used. A fifth byte is ignored.
  for (const Case& c : cases) {
    JobHeader header = NewHeader();
    header.print_mode_byte0 = header.print_mode_byte1 = header.print_mode_byte3 = 9;
    JobCommandParser parser(&header);
    Bytes stream = Cmd('P', c.params, 0x33);
    JobEvent event;
    parser.Feed(stream.data(), stream.size(), &event);
    EXPECT_EQ(event.kind, JobEventKind::kCommand);
    EXPECT_EQ(header.print_mode_byte0, c.byte0) << c.params.size();
    EXPECT_EQ(header.print_mode_byte1, c.byte1) << c.params.size();
    EXPECT_EQ(header.reserved1, 0) << c.params.size();
    EXPECT_EQ(header.print_mode_byte3, c.byte3) << c.params.size();
  }
}

TEST(JobCommandParser, DropLevels) {
  struct Case {
    Bytes params;
    std::string note;
    int dpd;
    Bytes levels;
    bool fails;
  } cases[] = {
      {{3, 1, 2, 3}, "XG: dpd=3 levels=1,2,3", 3, {1, 2, 3}, false},
      {{3, 1}, "XG: dpd=3", 3, {9, 9, 9}, false},  // L differs from d + 1: no levels
      {{5, 4, 3, 2, 1, 1}, "XG: dpd=5 levels=4,3,2", 5, {4, 3, 2}, false},
      {{1, 4}, "XG: dpd=1 levels=4,0,0", 1, {4, 9, 9}, false},
      {{3, 1, 0, 3}, "XG: dpd=3 levels=1,0,3", 3, {1, 9, 9}, true},  // levels before stay
      {{3, 5, 1, 1}, "XG: dpd=3 levels=5,1,1", 3, {9, 9, 9}, true},
      {{5, 1, 1, 1, 1, 7}, "XG: dpd=5 levels=1,1,1", 5, {1, 1, 1}, true},  // beyond the third
  };
  // dpd is stored even on failure. Levels are stored only when L = dpd + 1, at most three and at
  // most dpd of them, one by one until a bad one. So {3,1,0,3} keeps 1, {3,5,1,1} keeps none, and
  // {5,1,1,1,1,7} keeps three but still fails on 7. Here 1 to 4 pass while 0, 5 and 7 fail, and
  // the note always lists three levels, zero past dpd.
  for (const Case& c : cases) {
    JobHeader header = NewHeader();
    std::memset(header.levels, 9, 3);
    JobCommandParser parser(&header);
    Bytes stream = Cmd('G', c.params);
    JobEvent event;
    parser.Feed(stream.data(), stream.size(), &event);
    EXPECT_EQ(event.note, c.note);
    EXPECT_EQ(header.drops_per_dot, c.dpd);
    EXPECT_EQ(Bytes(header.levels, header.levels + 3), c.levels) << c.note;
    if (c.fails) {
      EXPECT_EQ(event.kind, JobEventKind::kFailure);
      EXPECT_EQ(event.failure_log, "XG: invalid parameters");
      EXPECT_STREQ(event.failure_message, kParameterError);
    } else {
      EXPECT_EQ(event.kind, JobEventKind::kCommand);
    }
  }
}

TEST(JobCommandParser, FailuresEndTheStreamWithTheirTexts) {
  Bytes start = JobStart();
  // In "parameters cut", L is 'A' but only two bytes follow, so the log names the command by X,
  // its letter and that L byte. Channels end at 7 and counts at 262143. 3 x 32767 x 683 is
  // 67,139,583 bytes, above 64 MiB (67,108,864). An XL is checked against the height in force when
  // it arrives.
  struct Case {
    const char* name;
    Bytes stream;
    int end_result;  // what the read gives once the bytes run out
    std::string log;
    const char* message;
  } cases[] = {
      {"closed before a command", start, -1, "DataReceiver connection closed by RIP",
       kJobAbortedByRip},
      {"time-out before a command", start, 0, "DataReceiver read timeout", kRipConnectionTimeout},
      {"closed inside a header", Join({start, {'X', 'S'}}), -1,
       "DataReceiver connection closed by RIP", kJobAbortedByRip},
      {"not X", Join({start, {'Y', 'S', 0, 0}}), -1, "DataReceiver command error", kCommandError},
      {"parameters cut", Join({start, {'X', 'S', 'A', 1, 2}}), -1,
       "DataReceiver read error (-1), command XSA", kParameterError},
      {"parameters timed out", Join({start, {'X', 'T', 'B', 1}}), 0,
       "DataReceiver read error (0), command XTB", kParameterError},
      {"XA length", Cmd('A', Bytes(15, 1)), -1, "DataReceiver authentication data len error",
       kParameterError},
      {"XA without data", Cmd('A', {}), -1, "DataReceiver authentication data len error",
       kParameterError},
      {"XD compression", Join({start, XD(0, {1}, 1)}), -1, "XD: invalid parameters",
       kInvalidDataCompression},
      {"XD channel 8", Join({start, XD(8, {1})}), -1, "XD: invalid parameters", kParameterError},
      {"XD channel 255", Join({start, XD(255, {1})}), -1, "XD: invalid parameters",
       kParameterError},
      {"XD count 262144", Join({start, Cmd('D', Values({{0, 1}, {0, 1}, {262144, 3}}))}), -1,
       "XD: invalid parameters", kParameterError},
      {"XD before XS", XD(0, {1}), -1, "XD: invalid image width 0", kParameterError},
      {"XD negative width", Join({Cmd('S', Values({{-5, 4}, {1, 4}})), XD(0, {1})}), -1,
       "XD: invalid image width -5", kParameterError},
      {"XD line longer than a buffer", Join({JobStart(1048573, 1), XD(0, {1})}), -1,
       "XD: invalid image width 1048573", kParameterError},
      {"XD pixels cut", Join({start, Cmd('D', Values({{0, 1}, {0, 1}, {3, 3}})), {1}}), -1,
       "DataPort read line error", kJobAbortedByRip},
      {"XD pixels timed out", Join({start, Cmd('D', Values({{0, 1}, {0, 1}, {3, 3}}))}), 0,
       "Dataport read line timeout", kRipConnectionTimeout},
      {"XI negative width", XI(-1, 2, {}), -1, "XI: invalid parameters -1 x 2", kParameterError},
      {"XI negative height", XI(2, -1, {}), -1, "XI: invalid parameters 2 x -1", kParameterError},
      {"XI over 64 MiB", XI(32767, 683, {}), -1, "XI: invalid parameters 32767 x 683",
       kParameterError},
      {"second XI", Join({XI(1, 1, {1, 2, 3}), XI(1, 1, {1, 2, 3})}), -1,
       "XI: invalid parameters 1 x 1", kParameterError},
      {"XI without size", XI(0, 5, {}), -1, "XI: read error", kReceivingPreviewError},
      {"XD without pixels", Join({start, XD(0, {})}), -1, "Dataport read line timeout",
       kRipConnectionTimeout},
      {"XI preview cut", XI(2, 2, {1, 2, 3}), -1, "XI: read error", kReceivingPreviewError},
      {"XI preview timed out", XI(2, 2, {}), 0, "XI: read error", kReceivingPreviewError},
      {"XL beyond the height",
       Join({start, Cmd('L', {}), Cmd('L', {}), Cmd('L', {}), Cmd('L', {})}), -1,
       "XL: line 4 beyond the job's height of 3 lines", kParameterError},
      {"XL beyond a height lowered after the first line",
       Join({start, Cmd('L', {}), Cmd('L', {}), Cmd('S', Values({{10, 4}, {2, 4}})), Cmd('L', {})}),
       -1, "XL: line 3 beyond the job's height of 2 lines", kParameterError},
  };
  // Each case must end the parser with this failure as its last event, and must do so the same way
  // under every cut.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome run = FeedWhole(c.stream, c.end_result);
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.last.kind, JobEventKind::kFailure);
    EXPECT_EQ(run.last.failure_log, c.log);
    EXPECT_STREQ(run.last.failure_message, c.message);
    ExpectSameEverywhere(c.stream, c.end_result);
  }
  // A preview cut short is not kept.
  EXPECT_TRUE(FeedWhole(XI(2, 2, {1, 2, 3})).preview.empty());
}

// An XE before the header's height in lines carries a line for the log that says so.
TEST(JobCommandParser, AnEndBeforeTheLastLineSaysSo) {
  const Bytes line = Join({XD(0, {1, 2, 3}), Cmd('L', {})});
  struct Case {
    const char* name;
    Bytes stream;
    int lines;
    std::string note;
  } cases[] = {
      {"every line", Join({JobStart(), line, line, line, Cmd('E', {})}), 3, ""},
      {"one of three", Join({JobStart(), line, Cmd('E', {1})}), 1,
       "XE: job cut short after 1 of 3 lines"},
      {"before any line", Join({JobStart(), Cmd('E', {1})}), 0,
       "XE: job cut short after 0 of 3 lines"},
      {"no size given", Cmd('E', {}), 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The note appears only when a height was given and fewer lines arrived. Without XS the height
    // is 0 and the note stays empty.
    Outcome run = FeedWhole(c.stream);
    ASSERT_EQ(run.last.kind, JobEventKind::kEndOfData);
    EXPECT_EQ(run.last.lines, c.lines);
    EXPECT_EQ(run.last.note, c.note);
    ExpectSameEverywhere(c.stream);
  }
}

TEST(JobCommandParser, LimitsThatAreStillAccepted) {
  // The largest XD count and a preview of exactly 64 MiB announced (only its first piece is
  // sent here).
  Bytes max_line(262143, 0x21);
  // 1048572 pixels at 3 drops give N = 262143, the largest count. The stream stops after XL, so
  // the line end is the next-to-last event, and Describe prints 0x21 as 33.
  Outcome run = FeedWhole(Join({JobStart(1048572, 1), XD(7, max_line), Cmd('L', {})}));
  ASSERT_EQ(run.last.kind, JobEventKind::kFailure);  // only the end of the bytes
  EXPECT_EQ(run.last.failure_log, "DataReceiver connection closed by RIP");
  ASSERT_GE(run.events.size(), 3u);
  const std::string& line = run.events[run.events.size() - 2];
  EXPECT_NE(line.find(" c7:33,33,"), std::string::npos);

  JobHeader header = NewHeader();
  JobCommandParser parser(&header);
  // 3 x 4096 x 5461 is 67,104,768 bytes, within 64 MiB, so the XI is accepted and the parser asks
  // for its first piece.
  Bytes xi = XI(4096, 5461, {});
  JobEvent event;
  parser.Feed(xi.data(), xi.size(), &event);
  EXPECT_EQ(event.kind, JobEventKind::kNone);
  EXPECT_EQ(parser.NextRead().size(), JobCommandParser::kPreviewPiece);
  EXPECT_EQ(header.preview_width, 0);  // set once the whole preview has arrived
}

TEST(JobCommandParser, NothingIsTakenAfterTheEnd) {
  JobHeader header = NewHeader();
  JobCommandParser parser(&header);
  Bytes stream = Join({Cmd('E', {1}), Cmd('S', Values({{9, 4}, {9, 4}}))});
  JobEvent event;
  // XE with L = 1 takes exactly its 4 bytes and nothing of the XS behind it.
  EXPECT_EQ(parser.Feed(stream.data(), stream.size(), &event), 4u);
  EXPECT_EQ(event.kind, JobEventKind::kEndOfData);
  // Once ended, the parser takes no bytes, asks for no read and ignores a read result, and the
  // header keeps width 0.
  EXPECT_EQ(parser.Feed(stream.data() + 4, stream.size() - 4, &event), 0u);
  EXPECT_EQ(event.kind, JobEventKind::kNone);
  EXPECT_TRUE(parser.NextRead().empty());
  EXPECT_EQ(parser.Received(-1).kind, JobEventKind::kNone);
  EXPECT_EQ(header.width, 0);
}

TEST(JobCommandParser, PreviewInManyPieces) {
  // Larger than one piece, so that it arrives in two reads of the socket loop.
  int16_t w = 700, h = 600;
  // The pattern i * 7 + i / 251 varies along the buffer, so a piece stored at a wrong offset
  // changes the preview.
  Bytes pixels(size_t{3} * w * h);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + i / 251);
  Bytes stream = Join({XI(w, h, pixels), Cmd('E', {})});
  Outcome fed = FeedWhole(stream);
  Outcome read = ReadExactly(stream);
  EXPECT_EQ(fed.preview, pixels);
  EXPECT_EQ(read.preview, pixels);
  EXPECT_EQ(read.header.preview_width, w);
  EXPECT_EQ(read.header.preview_height, h);
  EXPECT_EQ(read.last.kind, JobEventKind::kEndOfData);
}

// The sender tool and this parser must agree on every byte: a job written by rip-send parses
// into the header it was asked for and the lines it announced.
TEST(JobCommandParser, ReadsWhatTheSenderToolWrites) {
  // The test needs VELLORA_STAGE to name a directory holding rip-send; without it the test is
  // skipped.
  const char* stage = std::getenv("VELLORA_STAGE");
  std::string tool = stage ? std::string(stage) + "/rip-send" : "";
  if (tool.empty() || !std::filesystem::exists(tool)) GTEST_SKIP() << "rip-send not built";
  testing::TempDir dir;
  std::string out = dir.File("job.bin");
  // Four levels are asked for, but the header stores only three. Four drops give 2 pixels a byte,
  // so N is 333 / 2 rounded up.
  std::string command = tool + " -out:" + out +
                        " -title:Sent -profile:P1 -printer_text:PT -mode:65,2,4 -res:720,360"
                        " -copies:3 -channels:8 -drops:4 -levels:1,2,3,4 -pos:7,8"
                        " -repeat:100,200,3,4 -size:333,21 pattern:bars > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream file(out, std::ios::binary);
  Bytes stream((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  Outcome run = FeedWhole(stream);
  EXPECT_EQ(run.last.kind, JobEventKind::kEndOfData) << run.events.back();
  EXPECT_EQ(run.last.lines, 21);
  EXPECT_EQ(run.line_length, 167);  // 333 pixels, 2 a byte
  const JobHeader& h = run.header;
  EXPECT_EQ(h.width, 333);
  EXPECT_EQ(h.height, 21);
  EXPECT_EQ(h.resolution_x, 720);
  EXPECT_EQ(h.resolution_y, 360);
  EXPECT_EQ(h.print_mode_byte0, 65);
  EXPECT_EQ(h.print_mode_byte1, 2);
  EXPECT_EQ(h.print_mode_byte3, 4);
  EXPECT_EQ(h.drops_per_dot, 4);
  EXPECT_EQ(Bytes(h.levels, h.levels + 3), Bytes({1, 2, 3}));
  EXPECT_EQ(h.copies, 3);
  EXPECT_EQ(h.position_x, 7);
  EXPECT_EQ(h.position_y, 8);
  EXPECT_EQ(h.repeat_width_mm, 100);
  EXPECT_EQ(h.extra_value2, 4);
  EXPECT_STREQ(h.title, "Sent");
  EXPECT_STREQ(h.profile, "P1");
  EXPECT_STREQ(h.printer_text, "PT");
  EXPECT_GT(h.preview_width, 0);
  EXPECT_EQ(run.preview.size(), size_t{3} * h.preview_width * h.preview_height);
}

}  // namespace
}  // namespace vellora
