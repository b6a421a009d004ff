#include "engine/print_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_fixture.h"
#include "layout/layout_file.h"
#include "net/socket.h"
#include "platform/clock.h"
#include "queues/job_queue.h"
#include "platform/file.h"
#include "ripports/job_commands.h"
#include "ripports/printer_state.h"
#include "support/log_capture.h"
#include "support/wait.h"

namespace vellora::engine {
namespace {

using queues::JobState;
using queues::StatusKind;

// What the fake printer saw of one print.
struct Received {
  bool digest_ok = false;
  std::string printer_text;     // XU, empty when none came
  int32_t announced_lines = 0;  // XS: height x copies
  std::vector<int32_t> new_totals;  // XY
  // Every line: the bytes of each channel sent (empty when no XD came for it).
  std::vector<std::array<std::vector<uint8_t>, 8>> lines;
  int end_value = -1;  // XE's parameter, -1 when none came
};

// The printer's status port (query 1) and data port on loopback ports of the system's choice.
class FakePrinter {
 public:
  std::atomic<uint8_t> state{8};
  // The progress byte of the status block (39).
  std::atomic<uint8_t> progress{100};
  // The data connection is dropped after this many lines (-1: never).
  std::atomic<int> drop_after{-1};

  FakePrinter() : status_(this), data_(this) {
    TQFsocket::SetListenAddress("127.0.0.1");
    EXPECT_TRUE(status_.Listen("FakeStatus", 0, true, false));
    EXPECT_TRUE(data_.Listen("FakeData", 0, true, false));
  }
  ~FakePrinter() {
    data_.Close();
    status_.Close();
    // Connections go on after their server closes: wait until none uses this object any more.
    WaitUntilIdle();
  }

  PrintSettings Settings() const {
    PrintSettings settings;
    settings.printer_address = "127.0.0.1";
    settings.status_port = status_.local_port();
    settings.data_port = data_.local_port();
    return settings;
  }

  // What the printer took, once every connection it was serving has ended (the print does not
  // wait for the printer to read its last bytes).
  Received received() {
    WaitUntilIdle();
    std::lock_guard lock(mutex_);
    return received_;
  }

  void WaitUntilIdle() {
    testing::WaitFor([this] { return serving_.load() == 0; });
  }

 private:
  // A connection counts from its clone (made on the accept thread, before the server can close)
  // to the end of its Run.
  struct Serving {
    explicit Serving(FakePrinter* printer) : printer(printer) {}
    ~Serving() { --printer->serving_; }
    FakePrinter* printer;
  };

  class StatusPort : public TQFsocket {
   public:
    explicit StatusPort(FakePrinter* printer) : printer_(printer) {}
    std::unique_ptr<TQFclonable> Clone() const override {
      ++printer_->serving_;
      return std::make_unique<StatusPort>(printer_);
    }
    void Run() override {
      Serving serving(printer_);
      uint8_t code;
      while (Read(&code, 1, true) == 1) {
        uint8_t reply[2 + 64] = {64, 0};
        reply[2] = printer_->state.load();
        reply[2 + 39] = printer_->progress.load();
        Write(reply, sizeof reply);
      }
    }

   private:
    FakePrinter* printer_;
  };

  class DataPort : public TQFsocket {
   public:
    explicit DataPort(FakePrinter* printer) : printer_(printer) {}
    std::unique_ptr<TQFclonable> Clone() const override {
      ++printer_->serving_;
      return std::make_unique<DataPort>(printer_);
    }
    void Run() override {
      Serving serving(printer_);
      printer_->Serve(*this);
    }

   private:
    FakePrinter* printer_;
  };

  void Serve(TQFsocket& socket) {
    uint8_t challenge[32];
    for (int i = 0; i < 32; ++i) challenge[i] = static_cast<uint8_t>(i * 7);
    socket.Write(challenge, sizeof challenge);
    uint8_t digest[16];
    PrinterDigest(challenge, digest);
    storage::JobHeader header = storage::JobHeader::Blank();
    JobCommandParser parser(&header);
    std::array<std::vector<uint8_t>, 8> line;
    Received seen;
    while (!parser.ended()) {
      std::span<uint8_t> to = parser.NextRead();
      const JobEvent event = parser.Received(socket.Read(to.data(), static_cast<int>(to.size()), true));
      const JobCommand& command = event.command;
      if (event.kind == JobEventKind::kCommand && command.letter == 'A') {
        seen.digest_ok = std::memcmp(command.p.data(), digest, 16) == 0;
      } else if (event.kind == JobEventKind::kCommand && command.letter == 'U') {
        seen.printer_text = header.printer_text;
      } else if (event.kind == JobEventKind::kCommand && command.letter == 'S') {
        seen.announced_lines = header.height;
      } else if (event.kind == JobEventKind::kIgnored && command.letter == 'Y') {
        int32_t total;
        std::memcpy(&total, command.p.data(), 4);
        seen.new_totals.push_back(total);
        // The new total is the job's height from now on, as for a printer.
        header.height = total;
      } else if (event.kind == JobEventKind::kChannelData) {
        const uint8_t* bytes = parser.channel(event.channel) + 1;
        line[event.channel].assign(bytes, bytes + event.count);
      } else if (event.kind == JobEventKind::kLineEnd) {
        seen.lines.push_back(line);
        line = {};
        Publish(seen);
        if (drop_after.load() == static_cast<int>(seen.lines.size())) break;
      } else if (event.kind == JobEventKind::kEndOfData) {
        seen.end_value = command.p[0];
      }
      if (event.kind == JobEventKind::kFailure) break;
    }
    Publish(seen);
  }

  void Publish(const Received& seen) {
    std::lock_guard lock(mutex_);
    received_ = seen;
  }

  std::atomic<int> serving_{0};
  StatusPort status_;
  DataPort data_;
  std::mutex mutex_;
  Received received_;  // GUARDED_BY(mutex_)
};

class PrintTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    environment_.disks = [] { return queues::QueueDisks{'D', 'E', true}; };
    queues::JobQueueHooks hooks;
    hooks.post_command = [this](int command) { posted_.push_back(command); };
    queue_ = std::make_unique<queues::JobQueue>(&environment_, std::move(hooks));
    queue_->Load();
  }

  // A layout of `image` (repeated to `tiled_width` pixels when not 0) in Active, state play.
  void PutInActive(const TestImage& image, int copies, int32_t tiled_width = 0) {
    layout::LayoutJob layout = MakeLayout(4, {{image.name, 0, 0, tiled_width}});
    layout.title = "test layout";
    // A mode family other than "A", which announces its own drops per dot.
    layout.print_mode[0] = 'B';
    layout.copies = copies;
    ASSERT_TRUE(layout::WriteLayoutFile(layout));
    queues::LayoutSummary summary;
    summary.key = layout.name;
    summary.copies = copies;
    queue_->active().AppendCopy(
        queues::JobEntryToRecord(queues::NewJobEntry(summary, JobState::kPlay)), true);
  }

  // Runs Print on its own thread, as the command worker does.
  void StartPrint(const PrintSettings& settings) {
    log_start_ = TheLog().write_count();
    printing_ = std::thread([this, settings] { Print(*queue_, settings); });
  }
  void FinishPrint() {
    if (printing_.joinable()) printing_.join();
  }
  void TearDown() override {
    FinishPrint();
    EngineFixture::TearDown();
  }

  std::vector<std::string> Keys(queues::QueueDatabase& list) {
    std::lock_guard lock(list);
    std::vector<std::string> keys;
    for (int i = 0; i < list.count(); ++i) {
      const auto entry = queues::JobEntryFromRecord(*list.Get(i));
      keys.push_back(std::string(entry.key) + ":" + std::to_string(entry.state));
    }
    return keys;
  }

  // The composed line (layout line `l`) of a single image at the origin: its stored channels,
  // with the last byte of the span cleared, as the composer does.
  static std::array<std::vector<uint8_t>, 8> ExpectedLine(const TestImage& image, int32_t l) {
    std::array<std::vector<uint8_t>, 8> want;
    for (int c = 0; c < 8; ++c) {
      want[c] = image.lines[l][c];
      if (!want[c].empty()) want[c].back() = 0;
    }
    return want;
  }

  // Waits (bounded) until the log takes `line` after the print started.
  bool WaitForLog(const std::string& line) {
    return testing::WaitFor([&] {
      const auto logged = testing::LoggedSince(log_start_);
      return std::find(logged.begin(), logged.end(), line) != logged.end();
    });
  }

  queues::QueueEnvironment environment_;
  uint64_t log_start_ = 0;
  std::unique_ptr<queues::JobQueue> queue_;
  std::vector<int> posted_;
  std::thread printing_;
};

TEST_F(PrintTest, CompletedPrintSendsEveryCopyAuthenticatedAndFilesIt) {
  FakePrinter printer;
  const TestImage& image = StoreNoise(301, 9, 4, 1);
  PutInActive(image, 2);
  const uint64_t log_start = TheLog().write_count();
  StartPrint(printer.Settings());
  FinishPrint();

  const Received received = printer.received();
  EXPECT_TRUE(received.digest_ok);
  EXPECT_EQ(received.announced_lines, 2 * 9);
  ASSERT_EQ(received.lines.size(), 18u);
  for (int k = 0; k < 18; ++k) {
    const auto want = ExpectedLine(image, k % 9);
    for (int c = 0; c < 8; ++c) {
      ASSERT_EQ(received.lines[k][c], want[c]) << "line " << k << " channel " << c;
    }
  }
  EXPECT_EQ(received.end_value, 0);
  EXPECT_EQ(Keys(queue_->printed()), std::vector<std::string>{"1-1:7"});
  EXPECT_TRUE(Keys(queue_->active()).empty());
  EXPECT_EQ(queue_->status().kind.load(), static_cast<uint8_t>(StatusKind::kCompleted));
  EXPECT_EQ(posted_, std::vector<int>{kCommandPrintEnded});
  const auto logged = testing::LoggedSince(log_start);
  for (const char* line : {"Start new print", "Print: check printer status",
                           "Print: printer ready to start", "Print: init job",
                           "Print: start multi core engine", "Printing simple_image layout",
                           "Sending copy 1 of 2", "Sending copy 2 of 2", "Print end (completed)"}) {
    EXPECT_NE(std::find(logged.begin(), logged.end(), line), logged.end()) << line;
  }
}

// XU goes out only when the printer lists "U", the layout has one image and it has a text.
TEST_F(PrintTest, PrinterTextIsAnnouncedOnlyWhenThePrinterTakesIt) {
  const TestImage& image = StoreNoise(64, 3, 4, 8);
  // The RIP's text for the printer, in the image's job info on every disk.
  for (char letter : std::string("DEF")) {
    const std::string path = storage::VelloraPath(letter, "source/" + image.name + ".image");
    auto info = storage::DecodeJobInfo(*platform::ReadWholeFile(path));
    ASSERT_TRUE(info.has_value());
    std::snprintf(info->header.printer_text, sizeof info->header.printer_text, "%s", "hot press");
    ASSERT_TRUE(platform::WriteFileAtomic(path, storage::EncodeJobInfo(*info)).ok());
  }
  struct Case {
    const char* letters;
    const char* sent;
  };
  for (const Case& c : {Case{"NOCI", ""}, Case{"NUOCI", "hot press"}}) {
    SCOPED_TRACE(c.letters);
    ThePrinter().SetCommandLetters(reinterpret_cast<const uint8_t*>(c.letters),
                                   std::strlen(c.letters));
    queue_->printed().Clear(true);
    FakePrinter printer;
    PutInActive(image, 1);
    StartPrint(printer.Settings());
    FinishPrint();
    EXPECT_EQ(printer.received().printer_text, c.sent);
  }
  const uint8_t none[1] = {0};
  ThePrinter().SetCommandLetters(none, 0);
}

TEST_F(PrintTest, CopiesRaisedWhileTheFirstIsSentAnnounceTheNewTotal) {
  FakePrinter printer;
  const TestImage& image = StoreNoise(64, 10, 4, 2);
  PutInActive(image, 2);
  // The operator's copies editor holds the sending after the first line.
  queue_->status().send_pause = true;
  StartPrint(printer.Settings());
  ASSERT_TRUE(WaitForLog("Sending copy 1 of 2"));
  queue_->status().copy_count = 3;
  queue_->status().send_pause = false;
  FinishPrint();
  const Received received = printer.received();
  EXPECT_EQ(received.new_totals, std::vector<int32_t>{30});
  EXPECT_EQ(received.lines.size(), 30u);
  EXPECT_EQ(received.end_value, 0);
  const auto printed = queues::JobEntryFromRecord(*queue_->printed().Get(0));
  EXPECT_EQ(printed.copies, 3);
}

// Requests and a lost printer, each from a fresh Active entry.
TEST_F(PrintTest, RequestsAndALostPrinterFileTheOutcomeTheQueueExpects) {
  const TestImage& small = StoreNoise(64, 40, 4, 3);
  // Enough bytes over all copies (about 48 MB) that sending still runs when the printer goes.
  const TestImage& large = StoreNoise(4000, 100, 4, 6);
  enum class When { kSending, kWaitingForPrinter, kNever };
  struct Case {
    const char* what;
    const TestImage& image;
    int copies;
    uint8_t printer_state;  // what the status port reports
    int drop_after;         // the printer drops the data connection after this many lines
    When when;
    queues::PrintRequest request;
    std::vector<std::string> queued, active, printed;
    StatusKind kind;
    const char* text;
    int end_value;  // XE seen by the printer; -1 none
    uint8_t progress = 100;  // what the status port reports as printed
  };
  const std::vector<Case> cases = {
      {"stop while sending", small, 1, 8, -1, When::kSending, queues::PrintRequest::kStop,
       {"1-1:2"}, {}, {"1-1:4"}, StatusKind::kIdle, "", 1},
      {"abort while sending", small, 1, 8, -1, When::kSending, queues::PrintRequest::kAbort, {},
       {}, {"1-1:8"}, StatusKind::kIdle, "", 1},
      {"printer never ready, then stopped", small, 1, 3, -1, When::kWaitingForPrinter,
       queues::PrintRequest::kStop, {"1-1:2"}, {}, {}, StatusKind::kIdle, "", -1},
      {"printer never ready, then aborted", small, 1, 3, -1, When::kWaitingForPrinter,
       queues::PrintRequest::kAbort, {}, {}, {}, StatusKind::kIdle, "", -1},
      {"printer drops the data connection", large, 30, 8, 7, When::kNever,
       queues::PrintRequest::kNone, {}, {"1-1:8"}, {"1-1:8"}, StatusKind::kAborted,
       "<Aborted from printer!>", -1},
      // Every send succeeds: what the printer did not take waits in the socket buffers.
      {"printer closes before the end of data", small, 1, 8, 38, When::kNever,
       queues::PrintRequest::kNone, {}, {"1-1:8"}, {"1-1:8"}, StatusKind::kAborted,
       "<Aborted from printer!>", -1},
      {"printer closes before XE", small, 1, 8, 40, When::kNever, queues::PrintRequest::kNone,
       {}, {"1-1:8"}, {"1-1:8"}, StatusKind::kAborted, "<Aborted from printer!>", -1},
      {"printer takes everything but reports no progress", small, 1, 8, -1, When::kNever,
       queues::PrintRequest::kNone, {}, {"1-1:8"}, {"1-1:8"}, StatusKind::kAborted,
       "<Aborted from printer!>", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (auto* list : {&queue_->queued(), &queue_->active(), &queue_->printed()}) list->Clear(true);
    queue_->status().Clear();
    FakePrinter printer;
    printer.state = c.printer_state;
    printer.progress = c.progress;
    printer.drop_after = c.drop_after;
    PutInActive(c.image, c.copies);
    // Held after the first line, so that the request finds the sending under way.
    queue_->status().send_pause = c.when == When::kSending;
    StartPrint(printer.Settings());
    if (c.when == When::kSending) {
      ASSERT_TRUE(WaitForLog("Sending copy 1 of 1"));
    } else if (c.when == When::kWaitingForPrinter) {
      testing::WaitFor([&] { return queue_->status().text() == "<Waiting printer>..."; });
      EXPECT_EQ(queue_->status().text(), "<Waiting printer>...");
    }
    if (c.when != When::kNever) queue_->status().request = c.request;
    FinishPrint();
    EXPECT_EQ(Keys(queue_->queued()), c.queued);
    EXPECT_EQ(Keys(queue_->active()), c.active);
    EXPECT_EQ(Keys(queue_->printed()), c.printed);
    EXPECT_EQ(queue_->status().kind.load(), static_cast<uint8_t>(c.kind));
    if (c.kind != StatusKind::kIdle) {
      EXPECT_EQ(queue_->status().text(), c.text);
    }
    if (c.end_value >= 0) {
      EXPECT_EQ(printer.received().end_value, c.end_value);
    }
  }
}

TEST_F(PrintTest, ErrorsBeforeSendingKeepTheJobInActive) {
  const TestImage& image = StoreNoise(64, 4, 4, 4);
  struct Case {
    const char* what;
    bool printer_there;
    bool image_deleted;
    const char* text;
  };
  const Case cases[] = {
      {"printer offline", false, false, "<Printer offline!>"},
      {"image missing at print time", true, true, "<Error loading images>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    queue_->active().Clear(true);
    auto printer = c.printer_there ? std::make_unique<FakePrinter>() : nullptr;
    PrintSettings settings;
    if (printer) {
      settings = printer->Settings();
    } else {
      // A port nothing listens on.
      FakePrinter gone;
      settings = gone.Settings();
    }
    PutInActive(image, 1);
    if (c.image_deleted) storage::DeleteJobFiles(image.name);
    posted_.clear();
    StartPrint(settings);
    FinishPrint();
    EXPECT_EQ(Keys(queue_->active()), std::vector<std::string>{"1-1:1"});
    EXPECT_EQ(queue_->status().kind.load(), static_cast<uint8_t>(StatusKind::kError));
    EXPECT_EQ(queue_->status().text(), c.text);
    EXPECT_EQ(queue_->status().colour(), queues::kColourRed);
    EXPECT_EQ(posted_, std::vector<int>{kCommandPrintEnded});
  }
}

TEST_F(PrintTest, ADataDiskLostPrintsTheSameLines) {
  const TestImage& image = StoreNoise(301, 12, 4, 5);
  Received whole;
  {
    FakePrinter printer;
    PutInActive(image, 1);
    StartPrint(printer.Settings());
    FinishPrint();
    whole = printer.received();
  }
  ASSERT_EQ(whole.lines.size(), 12u);
  RemoveDrive('E');
  Discover();
  ASSERT_EQ(storage::TheDiskArray().current_status(), storage::DiskArrayStatus::kDegradedData);
  FakePrinter printer;
  queue_->printed().Clear(true);
  PutInActive(image, 1);
  StartPrint(printer.Settings());
  FinishPrint();
  EXPECT_EQ(printer.received().lines, whole.lines);
  EXPECT_EQ(Keys(queue_->printed()), std::vector<std::string>{"1-1:7"});
}

}  // namespace
}  // namespace vellora::engine
