// The printer simulator's data port as the print engine meets it: the digest, a job of several
// copies rebuilt into channel planes and a preview, a change of copies, cuts, and the status
// port following the printing at the simulator's speed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "integration/net_client.h"
#include "integration/printer_sim_run.h"
#include "support/files.h"
#include "support/job_stream.h"
#include "support/temp_dir.h"

namespace vellora::testing {
namespace {

constexpr char kAddress[] = "127.0.0.2";
// A fixed challenge, the bytes 0..31, and its digest with the printer key's first 22 characters.
constexpr char kChallenge[] = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
const Bytes kDigest = {0x81, 0xf1, 0xd3, 0x21, 0x4c, 0xac, 0xf8, 0xc8,
                       0xde, 0x29, 0x92, 0x28, 0xdf, 0x59, 0x95, 0x14};

struct Status {
  int state = -1;
  int progress = -1;
  uint32_t millimetres = 0;
};

// Status query 1: byte 0 the state, byte 39 the progress, the u32 at 48 the printed length.
Status QueryStatus(TcpClient& status) {
  auto length = status.Send(Bytes{1}) ? status.Receive(2) : std::nullopt;
  auto block = length && (*length)[0] == 64 ? status.Receive(64) : std::nullopt;
  if (!block) return {};
  const Bytes& b = *block;
  return {b[0], b[39], b[48] | (b[49] << 8) | (b[50] << 16) | (uint32_t{b[51]} << 24)};
}

// What the print engine sends before the first line: XA, XU, XS of `lines` lines in `copies`
// copies, XR at 600 dpi, XP, XG (`levels`, or else the image's drops per dot) and XJ.
JobStream Announcement(const TestImage& image, int32_t lines, int16_t copies,
                       const Bytes& digest = kDigest, Bytes levels = {}) {
  JobStream stream;
  stream.Command('A', digest).Text('U', "Cotton");
  Bytes size;
  JobStream::Put32(size, image.width);
  JobStream::Put32(size, lines);
  JobStream::Put32(size, 1700000000);
  JobStream::Put16(size, copies);
  stream.Command('S', size).Command('R', {0x58, 0x02, 0x58, 0x02}).Command('P', {7, 1, 0, 9});
  if (levels.empty()) levels = {static_cast<uint8_t>(image.dpd)};
  stream.Command('G', levels);
  return stream.Text('J', std::string("layout") + '\0');
}

// Lines `first` to `first + count - 1` of the print; they run on from copy to copy.
JobStream& AddLines(JobStream& stream, const TestImage& image, int first, int count) {
  for (int k = first; k < first + count; ++k) {
    const auto& line = image.lines[static_cast<size_t>(k % image.height)];
    for (int c = 0; c < 8; ++c) {
      if (line[static_cast<size_t>(c)]) stream.Pixels(c, *line[static_cast<size_t>(c)]);
    }
    stream.LineEnd();
  }
  return stream;
}

// What a channel's plane must hold after `lines` lines of the print.
std::string ExpectedPlane(const TestImage& image, int channel, int lines) {
  std::string plane;
  for (int k = 0; k < lines; ++k) {
    Bytes line = image.Expected(k % image.height, channel);
    plane.append(line.begin(), line.end());
  }
  return plane;
}

class PrinterSimPrint : public ::testing::Test {
 protected:
  // A fresh simulator printing into an empty folder.
  void Start(std::vector<std::string> extra = {}) {
    sim_.reset();
    status_.Close();
    for (const auto& entry : std::filesystem::directory_iterator(out_.path())) {
      std::filesystem::remove_all(entry.path());
    }
    std::vector<std::string> args = {std::string("-addr:") + kAddress, "-web_port:0",
                                     std::string("-challenge:") + kChallenge,
                                     "-out:" + out_.path()};
    args.insert(args.end(), extra.begin(), extra.end());
    sim_ = std::make_unique<PrinterSimRun>(args);
    ASSERT_TRUE(sim_->ready()) << sim_->Output();
    ASSERT_TRUE(status_.Connect(kAddress, 9101));
  }

  // A data connection whose challenge has been read.
  std::unique_ptr<TcpClient> Connect() {
    auto data = std::make_unique<TcpClient>();
    EXPECT_TRUE(data->Connect(kAddress, 9100));
    Bytes challenge;
    for (int i = 0; i < 32; ++i) challenge.push_back(static_cast<uint8_t>(i));
    EXPECT_EQ(data->Receive(32), std::optional<Bytes>(challenge));
    return data;
  }

  // Waits for `lines` in their order, each after the one before it, from output offset `from`.
  void ExpectEvents(const std::vector<std::string>& lines, size_t from = 0) {
    for (const std::string& line : lines) {
      auto at = sim_->run().WaitForOutput(line, 10000, from);
      ASSERT_TRUE(at) << line << "\n" << sim_->Output();
      from = *at;
    }
  }

  bool WaitFor(const std::string& line) const { return sim_->WaitForEvent(line); }

  std::string File(int job, const std::string& suffix) const {
    return out_.File("job" + std::to_string(job) + suffix);
  }

  // Checks job `job`'s planes against `lines` lines of the image and its preview's size.
  void ExpectPrinted(int job, const TestImage& image, int lines) {
    const std::string n = std::to_string(image.line_bytes());
    for (int c = 0; c < 8; ++c) {
      const std::string plane = File(job, "-c" + std::to_string(c) + ".plane");
      if (c == 5) {
        EXPECT_FALSE(std::filesystem::exists(plane)) << "a channel never sent has no plane";
        continue;
      }
      EXPECT_TRUE(WaitFor("data: wrote " + plane + ", " + std::to_string(lines) + " lines of " + n +
                          " bytes"))
          << sim_->Output();
      EXPECT_EQ(Slurp(plane), ExpectedPlane(image, c, lines)) << "channel " << c;
    }
    const std::string png = File(job, ".png");
    ASSERT_TRUE(WaitFor("data: wrote " + png + ", " + std::to_string(image.width) + " x " +
                        std::to_string(lines)))
        << sim_->Output();
    // The signature, then the header chunk's width and height, big-endian.
    const std::string bytes = Slurp(png);
    ASSERT_GE(bytes.size(), 24u);
    EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
    auto at = [&bytes](size_t i) {
      return uint32_t{static_cast<uint8_t>(bytes[i])} << 24 |
             uint32_t{static_cast<uint8_t>(bytes[i + 1])} << 16 |
             uint32_t{static_cast<uint8_t>(bytes[i + 2])} << 8 | static_cast<uint8_t>(bytes[i + 3]);
    };
    EXPECT_EQ(at(16), static_cast<uint32_t>(image.width));
    EXPECT_EQ(at(20), static_cast<uint32_t>(lines));
  }

  TempDir out_;
  std::unique_ptr<PrinterSimRun> sim_;
  TcpClient status_;
};

TEST_F(PrinterSimPrint, CopiesAreRebuiltIntoPlanesAndAPreview) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // Both packings: 2 pixels a byte from 4 drops per dot on, else 4; and a mode announced with
  // three fixed drop levels whose lines still carry 4 bits a pixel. Each row is one job.
  struct Row {
    int dpd;
    Bytes levels;
    std::string levels_event;
    int16_t copies;
    uint32_t millimetres;  // 16 lines at 600 dpi are 0.68 mm, 24 lines 1.02 mm: rounded up
  };
  const Row rows[] = {{4, {4}, "dpd 4", 2, 1},
                      {3, {3}, "dpd 3", 3, 2},
                      {4, {3, 1, 2, 3}, "dpd 3, levels 1 2 3", 2, 1}};
  for (int job = 1; job <= 3; ++job) {
    const Row& row = rows[job - 1];
    SCOPED_TRACE("XG " + row.levels_event);
    TestImage image = MakeTestImage(21, 8, row.dpd, 7u + job);
    image.lines[0][4].reset();  // a channel whose plane starts with a blank line
    const int lines = image.height * row.copies;
    JobStream stream = Announcement(image, lines, row.copies, kDigest, row.levels);
    AddLines(stream, image, 0, lines).End();
    const size_t mark = sim_->Output().size();
    auto data = Connect();
    ASSERT_TRUE(data->Send(stream.bytes()));
    ExpectEvents(
        {
            "data: XA digest ok",
            "data: XU Cotton",
            "data: XS width 21, lines " + std::to_string(lines) + ", copies " +
                std::to_string(row.copies),
            "data: XR 600 x 600",
            "data: XP 7 1 0 9",
            "data: XG " + row.levels_event,
            "data: XJ layout",
            "data: XE 0 after " + std::to_string(lines) + " lines",
            "data: job " + std::to_string(job) + " printed " + std::to_string(lines) + " of " +
                std::to_string(lines) + " lines, " + std::to_string(row.copies) + " copies",
        },
        mark);
    ExpectPrinted(job, image, lines);
    EXPECT_TRUE(data->WaitClosed(10000)) << "one job a connection";

    Status done = QueryStatus(status_);
    EXPECT_EQ(done.state, 8);
    EXPECT_EQ(done.progress, 100);
    EXPECT_EQ(done.millimetres, row.millimetres);
  }
}

TEST_F(PrinterSimPrint, ABadStartIsRefusedAndPrintsNothing) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const TestImage image = MakeTestImage(21, 4, 4, 1);
  Bytes wrong = kDigest;
  wrong[15] ^= 1;
  struct Row {
    Bytes stream;
    const char* event;
  };
  const Row rows[] = {
      {Announcement(image, 4, 1, wrong).bytes(), "data: XA digest wrong"},
      {Announcement(image, 4, 1, Bytes(kDigest.begin(), kDigest.end() - 1)).bytes(),
       "data: XA digest wrong"},
      {JobStream().Text('J', "no digest").bytes(), "data: XJ before XA"},
  };
  std::map<std::string, int> seen;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.event);
    JobStream stream;
    stream.Raw(row.stream);
    AddLines(stream, image, 0, 4).End();
    auto data = Connect();
    ASSERT_TRUE(data->Send(stream.bytes()));
    EXPECT_TRUE(sim_->WaitForEvent(row.event, 10000, ++seen[row.event])) << sim_->Output();
    EXPECT_TRUE(data->WaitClosed(10000));
    EXPECT_EQ(QueryStatus(status_).state, 8);
  }
  EXPECT_EQ(sim_->Output().find("data: XS"), std::string::npos) << "nothing read after it";
  EXPECT_TRUE(std::filesystem::is_empty(out_.path()));
}

TEST_F(PrinterSimPrint, XyRaisesTheCopiesWhileTheJobStreams) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const TestImage image = MakeTestImage(21, 6, 4, 3);
  JobStream stream = Announcement(image, 2 * 6, 2);
  AddLines(stream, image, 0, 9);
  auto data = Connect();
  ASSERT_TRUE(data->Send(stream.bytes()));
  JobStream more;
  more.Command('Y', {18, 0, 0, 0});
  ASSERT_TRUE(data->Send(more.bytes()));
  ASSERT_TRUE(WaitFor("data: XY lines 18, copies 3 after 9 lines")) << sim_->Output();
  EXPECT_EQ(QueryStatus(status_).progress, 9 * 100 / 18) << "the new total counts";

  JobStream rest;
  AddLines(rest, image, 9, 9).End();
  ASSERT_TRUE(data->Send(rest.bytes()));
  EXPECT_TRUE(WaitFor("data: job 1 printed 18 of 18 lines, 3 copies")) << sim_->Output();
  ExpectPrinted(1, image, 18);
}

TEST_F(PrinterSimPrint, ACutAfterSomeLinesKeepsThemAndEndsTheConnection) {
  // By option every job is cut; by command only the next one.
  struct Row {
    std::vector<std::string> arguments;
    std::string command;
    bool second_job_cut;
  };
  const Row rows[] = {{{"-cut:5"}, "", true}, {{}, "cut 5", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command.empty() ? "option" : row.command);
    ASSERT_NO_FATAL_FAILURE(Start(row.arguments));
    if (!row.command.empty()) {
      ASSERT_EQ(sim_->Command(row.command), "ok");
    }
    const TestImage image = MakeTestImage(21, 4, 4, 5);
    for (int job = 1; job <= 2; ++job) {
      JobStream stream = Announcement(image, 8, 2);
      AddLines(stream, image, 0, 8).End();
      const size_t mark = sim_->Output().size();
      auto data = Connect();
      ASSERT_TRUE(data->Send(stream.bytes()));
      const bool cut = job == 1 || row.second_job_cut;
      const int printed = cut ? 5 : 8;
      EXPECT_TRUE(data->WaitClosed(10000));
      std::vector<std::string> events;
      if (cut) events = {"data: cut after 5 lines", "data: job cut short"};
      events.push_back("data: job " + std::to_string(job) + " printed " + std::to_string(printed) +
                       " of 8 lines, " + std::to_string(printed / 4) + " copies");
      ExpectEvents(events, mark);
      ExpectPrinted(job, image, printed);
      EXPECT_EQ(QueryStatus(status_).state, 8);
    }
    EXPECT_EQ(sim_->Output().find("data: XE") == std::string::npos, row.second_job_cut)
        << "a cut job's XE is never read";
  }
}

TEST_F(PrinterSimPrint, StatusFollowsThePrintingAtItsSpeedUntilReady) {
  constexpr int kSpeed = 25;  // lines a second: 50 lines take 2 seconds
  ASSERT_NO_FATAL_FAILURE(Start({"-speed:" + std::to_string(kSpeed)}));
  const TestImage image = MakeTestImage(21, 25, 4, 9);
  JobStream stream = Announcement(image, 50, 2);
  AddLines(stream, image, 0, 50).End();
  auto data = Connect();
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(data->Send(stream.bytes()));
  ASSERT_TRUE(sim_->run().WaitForOutput("data: XE 0 after 50 lines", 10000)) << sim_->Output();

  // The lines are all there long before they are printed: the status follows the printing.
  std::vector<Status> printing;
  Status now;
  const auto deadline = sent + std::chrono::seconds(15);
  while ((now = QueryStatus(status_)).state == 9 && std::chrono::steady_clock::now() < deadline) {
    printing.push_back(now);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const auto took = std::chrono::steady_clock::now() - sent;
  EXPECT_EQ(now.state, 8);
  EXPECT_EQ(now.progress, 100);
  EXPECT_EQ(now.millimetres, 3u) << "50 lines at 600 dpi are 2.1 mm, rounded up";
  EXPECT_GE(took, std::chrono::milliseconds(1500)) << "50 lines cannot print sooner at 25 a second";
  ASSERT_GE(printing.size(), 3u);
  bool midway = false;
  for (size_t i = 1; i < printing.size(); ++i) {
    EXPECT_GE(printing[i].progress, printing[i - 1].progress);
    EXPECT_GE(printing[i].millimetres, printing[i - 1].millimetres);
    midway = midway || (printing[i].progress > 0 && printing[i].progress < 100);
  }
  EXPECT_TRUE(midway) << "progress between 0 and 100 while printing";
  EXPECT_TRUE(WaitFor("data: job 1 printed 50 of 50 lines, 2 copies")) << sim_->Output();
  ExpectPrinted(1, image, 50);
  EXPECT_TRUE(data->WaitClosed(10000)) << "closed once printed";
}

TEST_F(PrinterSimPrint, ACutWhilePrintingKeepsWhatWasPrinted) {
  ASSERT_NO_FATAL_FAILURE(Start({"-speed:10"}));  // 40 lines take 4 seconds
  const TestImage image = MakeTestImage(21, 10, 4, 11);
  JobStream stream = Announcement(image, 40, 4);
  AddLines(stream, image, 0, 40).End();
  auto data = Connect();
  ASSERT_TRUE(data->Send(stream.bytes()));
  ASSERT_TRUE(sim_->run().WaitForOutput("data: XE 0 after 40 lines", 10000)) << sim_->Output();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (QueryStatus(status_).progress < 10 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(sim_->Command("cut"), "ok");
  EXPECT_TRUE(data->WaitClosed(10000));
  // The connection may close a moment before the status reads ready again.
  const auto ready_by = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (QueryStatus(status_).state != 8 && std::chrono::steady_clock::now() < ready_by) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(QueryStatus(status_).state, 8);
  ASSERT_TRUE(WaitFor("data: job cut short")) << sim_->Output();

  // How far it got depends on the moment of the cut; the planes hold exactly that.
  auto at = sim_->run().WaitForOutput("data: job 1 printed ", 10000);
  ASSERT_TRUE(at);
  const int printed = std::stoi(sim_->Output().substr(*at));
  EXPECT_GE(printed, 4);
  EXPECT_LT(printed, 40);
  ExpectPrinted(1, image, printed);
}

}  // namespace
}  // namespace vellora::testing
