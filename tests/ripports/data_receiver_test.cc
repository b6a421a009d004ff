#include "ripports/data_receiver.h"
#include "ripports/line_storer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/log.h"
#include "net/socket.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "queues/queue_record.h"
#include "queues/source_image.h"
#include "queues/source_queue.h"
#include "storage/array_fixture.h"
#include "storage/stored_job.h"
#include "support/fault_file_system.h"
#include "support/job_stream.h"
#include "support/log_capture.h"
#include "support/wait.h"

namespace vellora {
namespace {

using testing::Bytes;
using testing::JobStream;
using testing::MatchingPrintMode;
using testing::TestImage;

// A RIP: connects, takes the challenge, sends its bytes and, unless told to stay, waits until
// the server has ended the connection.
class Rip {
 public:
  explicit Rip(int port) { connected_ = socket_.Connect("RIP", "127.0.0.1", port, 5, false); }

  int ReadChallenge() {
    uint8_t challenge[32];
    return socket_.Read(challenge, sizeof challenge, true);
  }
  void Send(const Bytes& bytes) {
    socket_.Write(bytes.data(), static_cast<int>(bytes.size()));
    socket_.Flush();
  }
  // Blocks until the server closes the connection (a guard of 30 s against a hang).
  void WaitForServerEnd() {
    socket_.SetReceiveTimeout(30000);
    uint8_t byte;
    while (socket_.Read(&byte, 1, false) > 0) {
    }
  }
  void Close() { socket_.Close(); }
  bool connected() const { return connected_; }
  // After WaitForServerEnd: whether the server reset the connection rather than ending it.
  bool was_reset() const { return socket_.last_error() == ECONNRESET; }

 private:
  TQFsocket socket_;
  bool connected_ = false;
};

class DataReceiverTest : public storage::ArrayFixture {
 protected:
  void SetUp() override {
    ArrayFixture::SetUp();
    storage::ArrayHooks hooks = storage::TheArrayHooks();
    hooks.print_modes = [] {
      return std::vector<storage::PrintModeBytes>{MatchingPrintMode(4), MatchingPrintMode(3),
                                                  storage::PrintModeBytes{}};
    };
    storage::SetArrayHooks(std::move(hooks));
    environment_.disks = [] {
      const storage::DiskArray& array = storage::TheDiskArray();
      return queues::QueueDisks{array.letters[0],
                                array.configured_count > 1 ? array.letters[1] : char{0},
                                array.has_parity()};
    };
    queue_ = NewQueue();
  }

  // The source queue as the program makes it at every start.
  std::unique_ptr<queues::SourceQueue> NewQueue() {
    queues::SourceQueueHooks hooks_for_queue;
    hooks_for_queue.check_files = [](const std::string& key) {
      auto check = storage::CheckJobFiles(key);
      return queues::SourceQueueHooks::FilesCheck{check.complete, check.bytes};
    };
    hooks_for_queue.delete_files = [](const std::string& key) { storage::DeleteJobFiles(key); };
    hooks_for_queue.changed = [this] { ++changed_; };
    return std::make_unique<queues::SourceQueue>(&environment_, std::move(hooks_for_queue));
  }

  void TearDown() override {
    server_.Close();
    ArrayFixture::TearDown();
  }

  void StartArray(const std::string& letters) {
    MakeDrives(letters);
    Discover();
    queue_->Load();
    TQFsocket::SetListenAddress("127.0.0.1");
    server_.set_source_queue(queue_.get());
    ASSERT_TRUE(server_.Listen("VL-DataPort", 0, true, false));
  }

  // Sends a whole stream and waits until the server has ended the connection.
  void Send(const Bytes& bytes) {
    Rip rip(server_.local_port());
    ASSERT_TRUE(rip.connected());
    ASSERT_EQ(rip.ReadChallenge(), 32);
    rip.Send(bytes);
    rip.WaitForServerEnd();
  }

  // The title stored in a record's header copy.
  static std::string Title(const queues::QueueRecord& record) {
    return queues::FromRecord(record).header.title;
  }

  // Index in `list` of the record whose job title is `title`, or -1.
  static int FindTitle(queues::QueueDatabase& list, const std::string& title) {
    std::lock_guard lock(list);
    for (int i = 0; i < list.count(); ++i) {
      if (Title(*list.Get(i)) == title) return i;
    }
    return -1;
  }

  // Reads every line of job `name` back and compares it channel by channel with `image`.
  static void ExpectReadsBack(const std::string& name, const TestImage& image) {
    storage::StoredJob job;
    ASSERT_TRUE(storage::OpenJob(job, name, true)) << job.message;
    ASSERT_TRUE(storage::OpenJobData(job, 0).has_value()) << job.message;
    ASSERT_EQ(job.line_bytes, image.line_bytes());
    for (int32_t line = 0; line < image.height; ++line) {
      storage::LineChannels read = storage::ReadJobLine(job, line, line % storage::kPoolRows, 0);
      for (int c = 0; c < 8; ++c) {
        const Bytes want = image.Expected(line, c);
        const bool present = std::any_of(want.begin(), want.end(), [](uint8_t b) { return b; });
        ASSERT_EQ(read[c][0], present ? 1 : 0) << "line " << line << " channel " << c;
        ASSERT_EQ(Bytes(read[c] + 1, read[c] + 1 + want.size()), want)
            << "line " << line << " channel " << c;
      }
    }
    storage::CloseJob(job);
  }

  // Files left under one of the array's folders, on every disk.
  static size_t FilesIn(const std::string& folder) {
    size_t count = 0;
    const storage::DiskArray& array = storage::TheDiskArray();
    for (int k = 0; k < array.configured_count; ++k) {
      if (array.letters[k] != 0) {
        count += platform::ListDirectory(storage::VelloraPath(array.letters[k], folder)).size();
      }
    }
    return count;
  }

  queues::QueueEnvironment environment_;
  std::unique_ptr<queues::SourceQueue> queue_;
  DataReceiver server_;
  std::atomic<int> changed_{0};
};

struct RoundTrip {
  int disks;
  int dpd;
};

class DataReceiverRoundTrip : public DataReceiverTest,
                              public ::testing::WithParamInterface<RoundTrip> {};

// Width 1001 fills no whole last byte; 23 lines leave a partial last stripe row on 2 and 3
// data disks.
TEST_P(DataReceiverRoundTrip, JobReadsBackAsSentAndLandsInRecent) {
  const RoundTrip param = GetParam();
  StartArray(std::string("DEFG", param.disks));
  const TestImage image = testing::MakeTestImage(1001, 23, param.dpd, 7u * param.disks);
  JobStream stream = image.Stream("round trip");
  // A preview of 4 x 2 red pixels ahead of the lines.
  Bytes preview(4 * 2 * 3, 0);
  for (size_t i = 0; i < preview.size(); i += 3) preview[i] = 255;
  JobStream with_preview;
  with_preview.Command('I', {4, 0, 2, 0}).Raw(preview).Raw(stream.bytes());
  const uint64_t log_start = TheLog().write_count();

  Send(with_preview.bytes());

  ASSERT_EQ(queue_->receiving().count(), 0);
  const int index = FindTitle(queue_->recent(), "round trip");
  ASSERT_GE(index, 0);
  const queues::SourceImage record = queues::FromRecord(*queue_->recent().Get(index));
  const std::string name = record.key;
  EXPECT_EQ(record.header.width, 1001);
  EXPECT_EQ(record.header.height, 23);
  EXPECT_EQ(record.header.drops_per_dot, param.dpd);
  EXPECT_EQ(record.header.preview_width, 4);
  EXPECT_EQ(record.print_mode[44], param.dpd);
  EXPECT_EQ(record.thumbnail[2], 0);  // the corner lies outside the centred 100 x 50 preview
  EXPECT_EQ(record.thumbnail[(50 * 100 + 50) * 4 + 2], 255);  // red, stored B, G, R
  EXPECT_TRUE(storage::CheckJobFiles(name).complete);
  // The size counts the data, index and job info files of every disk.
  uint64_t bytes = 0;
  for (const char* file : {"data/%s.data", "data/%s.index", "source/%s.image"}) {
    char rest[64];
    std::snprintf(rest, sizeof rest, file, name.c_str());
    for (char letter : std::string("DEFG", param.disks)) {
      bytes += platform::FileSize(storage::VelloraPath(letter, rest)).value_or(0);
    }
  }
  EXPECT_FLOAT_EQ(record.size_mb, static_cast<float>(bytes / 1024.0 / 1024.0));
  EXPECT_FLOAT_EQ(queue_->recent().total_mb(), record.size_mb);
  EXPECT_EQ(FilesIn("receiving"), 0u);
  EXPECT_EQ(changed_.load(), 2);  // the record was added, then moved
  ExpectReadsBack(name, image);

  const auto logged = testing::LoggedSince(log_start);
  for (const char* line : {"Network: receiving new job", "XE: end of data", "DataReceiver ended"}) {
    EXPECT_NE(std::find(logged.begin(), logged.end(), line), logged.end()) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Arrays, DataReceiverRoundTrip,
                         ::testing::Values(RoundTrip{1, 4}, RoundTrip{2, 3}, RoundTrip{3, 4},
                                           RoundTrip{3, 3}, RoundTrip{4, 4}, RoundTrip{4, 3}),
                         [](const auto& info) {
                           return std::to_string(info.param.disks) + "Disks" +
                                  std::to_string(info.param.dpd) + "Drops";
                         });

// One way for a reception to go wrong, after its first line was stored.
struct FailureCase {
  const char* title;
  Bytes tail;            // sent after the header and the first line
  bool close;            // the RIP closes its side after the tail (else it stays silent)
  const char* log_line;  // logged on "Network"; a trailing "*" matches any rest
  const char* message;   // shown on the receiving list's entry
};

bool Matches(const std::string& logged, const std::string& want) {
  if (!want.empty() && want.back() == '*') return logged.rfind(want.substr(0, want.size() - 1), 0) == 0;
  return logged == want;
}

Bytes Frame(char letter, Bytes params) { return JobStream().Command(letter, std::move(params)).bytes(); }

// Every row of the failure table, received at the same time (so the time-out rows cost their
// 10 s once), then a sound job: the port keeps serving.
TEST_F(DataReceiverTest, EveryFailureEndsItsConnectionWithItsMessageAndKeepsNoFiles) {
  StartArray("DEF");
  const std::vector<FailureCase> cases = {
      {"closed", {}, true, "DataReceiver connection closed by RIP", "<Job aborted by RIP!>"},
      {"silent", {}, false, "DataReceiver read timeout", "<RIP connection timeout!>"},
      {"not X", {'Y', 'S', 0, 0}, false, "DataReceiver command error", "<Command error!>"},
      {"short parameters", {'X', 'S', 8, 1, 2}, true, "DataReceiver read error (*",
       "<Parameter error!>"},
      {"XA length", Frame('A', Bytes(15, 1)), false, "DataReceiver authentication data len error",
       "<Parameter error!>"},
      {"XG level", Frame('G', {3, 1, 0, 2}), false, "XG: invalid parameters", "<Parameter error!>"},
      {"XD compression", Frame('D', {0, 1, 4, 0, 0}), false, "XD: invalid parameters",
       "<Invalid data compression!>"},
      {"XD silent", Frame('D', {0, 0, 100, 0, 0}), false, "Dataport read line timeout",
       "<RIP connection timeout!>"},
      {"XD empty", Frame('D', {0, 0, 0, 0, 0}), false, "Dataport read line timeout",
       "<RIP connection timeout!>"},
      {"XD cut", Frame('D', {1, 0, 100, 0, 0}), true, "DataPort read line error",
       "<Job aborted by RIP!>"},
      {"XD channel", Frame('D', {8, 0, 1, 0, 0}), false, "XD: invalid parameters",
       "<Parameter error!>"},
      {"XI cut", Frame('I', {4, 0, 4, 0}), true, "XI: read error", "<Receiving preview error!>"},
  };
  const uint64_t log_start = TheLog().write_count();
  std::vector<std::thread> rips;
  for (const FailureCase& c : cases) {
    rips.emplace_back([this, &c] {
      const TestImage image = testing::MakeTestImage(64, 5, 4, 1);
      JobStream stream;
      stream.Header(64, 5, 4).Text('J', c.title).Pixels(0, Bytes(32, 0x11)).LineEnd().Raw(c.tail);
      Rip rip(server_.local_port());
      ASSERT_TRUE(rip.connected());
      ASSERT_EQ(rip.ReadChallenge(), 32);
      rip.Send(stream.bytes());
      if (c.close) {
        // The line is stored first, so that the entry exists when the cut comes.
        testing::WaitFor([this, &c] {
          std::lock_guard lock(queue_->receiving());
          const int index = FindTitle(queue_->receiving(), c.title);
          if (index < 0) return false;
          auto status = queue_->links().Find(
              queues::GetField<uint64_t>(*queue_->receiving().Get(index), queues::kLiveLinkOffset));
          return status != nullptr && status->lines_stored() == 1;
        });
        rip.Close();
      } else {
        rip.WaitForServerEnd();
      }
    });
  }
  for (std::thread& rip : rips) rip.join();
  // The closed connections end on the server's side a moment after the RIP's close.
  testing::WaitFor([&] {
    std::lock_guard lock(queue_->receiving());
    return queue_->receiving().count() >= static_cast<int>(cases.size());
  });
  // Every connection logs its end.
  testing::WaitFor([&] {
    auto logged = testing::LoggedSince(log_start);
    return std::count(logged.begin(), logged.end(), "DataReceiver ended") >=
           static_cast<long>(cases.size());
  });

  const auto logged = testing::LoggedSince(log_start);
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(),
                            [&](const std::string& line) { return Matches(line, c.log_line); }))
        << c.log_line;
    const int index = FindTitle(queue_->receiving(), c.title);
    ASSERT_GE(index, 0);
    const auto link = queues::GetField<uint64_t>(*queue_->receiving().Get(index),
                                                 queues::kLiveLinkOffset);
    auto status = queue_->links().Find(link);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->state(), storage::JobState::kFailed);
    EXPECT_EQ(status->message(), c.message);
    EXPECT_EQ(status->lines_stored(), 1);
  }
  EXPECT_EQ(FilesIn("data") + FilesIn("source") + FilesIn("receiving"), 0u);
  EXPECT_EQ(queue_->recent().count(), 0);

  // The operator removes a failed entry: its status goes with it.
  ASSERT_TRUE(queue_->RemoveReceiving(0));
  EXPECT_EQ(queue_->links().size(), cases.size() - 1);

  const TestImage image = testing::MakeTestImage(64, 5, 4, 2);
  Send(image.Stream("after the failures").bytes());
  EXPECT_GE(FindTitle(queue_->recent(), "after the failures"), 0);
}

// Failures that leave no entry: before the first line, files that cannot be created, and a job
// that ends short.
TEST_F(DataReceiverTest, FailuresWithoutAnEntryLeaveOnlyTheirLogLine) {
  StartArray("DE");
  struct Case {
    const char* title;
    Bytes bytes;
    const char* log_line;
  };
  const std::vector<Case> cases = {
      {"before the first line", JobStream().Header(64, 5, 4).Raw(Frame('G', {1, 9})).bytes(),
       "XG: invalid parameters"},
      {"unknown print mode", JobStream().Header(64, 5, 4, 600, 99).LineEnd().bytes(),
       "XL: create file error"},
      {"too few lines", JobStream().Header(64, 5, 4).LineEnd().End().bytes(), "XE: end of data"},
      {"widened beyond the channel buffer after the first XD",
       JobStream()
           .Header(64, 5, 4)
           .Pixels(0, Bytes(32, 1))
           .Raw(Frame('S', {0xC0, 0x27, 0x09, 0, 5, 0, 0, 0}))
           .LineEnd()
           .bytes(),
       "XL: invalid image width 600000"},
      {"end before any line", JobStream().Header(64, 5, 4).End().bytes(), "XE: end of data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const uint64_t log_start = TheLog().write_count();
    Send(c.bytes);
    const auto logged = testing::LoggedSince(log_start);
    EXPECT_NE(std::find(logged.begin(), logged.end(), c.log_line), logged.end())
        << ::testing::PrintToString(logged);
    EXPECT_EQ(queue_->receiving().count(), 0);
    EXPECT_EQ(queue_->recent().count(), 0);
    EXPECT_EQ(queue_->links().size(), 0u);
    EXPECT_EQ(FilesIn("data") + FilesIn("source") + FilesIn("receiving"), 0u);
  }
}

// Two RIPs at once: two entries, each with its own progress, both complete in Recent.
TEST_F(DataReceiverTest, TwoReceptionsAtOnceKeepTheirOwnProgress) {
  StartArray("DEF");
  const TestImage first = testing::MakeTestImage(3000, 40, 4, 11);
  const TestImage second = testing::MakeTestImage(2001, 60, 3, 12);
  Rip a(server_.local_port());
  Rip b(server_.local_port());
  ASSERT_EQ(a.ReadChallenge(), 32);
  ASSERT_EQ(b.ReadChallenge(), 32);
  const Bytes a_bytes = first.Stream("first").bytes();
  const Bytes b_bytes = second.Stream("second").bytes();
  // Everything but XE, so that both entries stand in the receiving list together.
  a.Send(Bytes(a_bytes.begin(), a_bytes.end() - 4));
  b.Send(Bytes(b_bytes.begin(), b_bytes.end() - 4));
  testing::WaitFor([&] {
    std::lock_guard lock(queue_->receiving());
    if (queue_->receiving().count() != 2) return false;
    auto sa = queue_->links().Find(
        queues::GetField<uint64_t>(*queue_->receiving().Get(0), queues::kLiveLinkOffset));
    auto sb = queue_->links().Find(
        queues::GetField<uint64_t>(*queue_->receiving().Get(1), queues::kLiveLinkOffset));
    return sa && sb && sa->lines_stored() + sb->lines_stored() == 100;
  });
  {
    std::lock_guard lock(queue_->receiving());
    ASSERT_EQ(queue_->receiving().count(), 2);
    for (int i = 0; i < 2; ++i) {
      auto status = queue_->links().Find(
          queues::GetField<uint64_t>(*queue_->receiving().Get(i), queues::kLiveLinkOffset));
      ASSERT_NE(status, nullptr);
      const bool is_first = Title(*queue_->receiving().Get(i)) == "first";
      EXPECT_EQ(status->lines_stored(), is_first ? 40 : 60);
      EXPECT_EQ(status->height(), is_first ? 40 : 60);
      EXPECT_EQ(status->state(), storage::JobState::kReceiving);
    }
  }
  a.Send(JobStream().End().bytes());
  b.Send(JobStream().End().bytes());
  a.WaitForServerEnd();
  b.WaitForServerEnd();
  ASSERT_EQ(queue_->recent().count(), 2);
  ExpectReadsBack(queues::FromRecord(*queue_->recent().Get(FindTitle(queue_->recent(), "first"))).key,
                  first);
  ExpectReadsBack(
      queues::FromRecord(*queue_->recent().Get(FindTitle(queue_->recent(), "second"))).key,
      second);
}

// A RIP that ends a job early, or sends lines beyond its height: the log says which.
TEST_F(DataReceiverTest, AShortEndOrALineTooManyIsLoggedAsSuch) {
  StartArray("DE");
  struct Case {
    const char* title;
    int lines;  // lines sent of the 5 announced
    bool end;   // XE after them
    const char* log_line;
    bool entry;  // the receiving list keeps a failed entry
    int resize_after = -1;  // lines before an XS that makes the job 64 x 50 lines
  };
  const Case cases[] = {
      {"cut short", 2, true, "XE: job cut short after 2 of 5 lines", false},
      {"a line too many", 6, true, "XL: line 6 beyond the job's height of 5 lines", true},
      {"taller after the first line", 8, true,
       "XS: height 50 after the first line; the job's files hold 5 lines", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    JobStream stream;
    stream.Header(64, 5, 4).Text('J', c.title);
    for (int i = 0; i < c.lines; ++i) {
      if (i == c.resize_after) stream.Size(64, 50);
      stream.Pixels(0, Bytes(32, 0x11)).LineEnd();
    }
    if (c.end) stream.End();
    const uint64_t log_start = TheLog().write_count();
    Send(stream.bytes());
    const auto logged = testing::LoggedSince(log_start);
    EXPECT_NE(std::find(logged.begin(), logged.end(), c.log_line), logged.end())
        << ::testing::PrintToString(logged);
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "XL: write error"), 0);
    EXPECT_EQ(FindTitle(queue_->receiving(), c.title) >= 0, c.entry);
    EXPECT_EQ(FindTitle(queue_->recent(), c.title), -1);
  }
  EXPECT_EQ(FilesIn("data") + FilesIn("source") + FilesIn("receiving"), 0u);
}

// A disk that fails while a job is received or finished.
struct DiskFault {
  const char* what;
  const char* drives;
  testing::FileOp op;
  char disk;
  const char* folder;
  int nth;
  bool stored;      // with parity the job is kept, degraded
  const char* log;  // a line that starts so is logged
};

void PrintTo(const DiskFault& fault, std::ostream* out) { *out << fault.what; }

class DataReceiverDiskFault : public DataReceiverTest,
                              public ::testing::WithParamInterface<DiskFault> {
 protected:
  testing::ScopedFaultFileSystem fs_;
};

// The job, the RIP's connection, the alarm and the log, and what the next start finds.
TEST_P(DataReceiverDiskFault, AFullyReceivedJobIsKeptOrTheRipIsToldItWasNot) {
  const DiskFault& c = GetParam();
  StartArray(c.drives);
  fs_->Inject({c.op, storage::VelloraPath(c.disk, c.folder), c.nth, false, EIO});
  const TestImage image = testing::MakeTestImage(501, 12, 4, 5);
  const uint64_t log_start = TheLog().write_count();
  Rip rip(server_.local_port());
  ASSERT_TRUE(rip.connected());
  ASSERT_EQ(rip.ReadChallenge(), 32);
  rip.Send(image.Stream("disk fault").bytes());
  rip.WaitForServerEnd();
  // Without the orderly end of the connection the RIP knows the job was not taken.
  EXPECT_EQ(rip.was_reset(), !c.stored);
  const auto logged = testing::LoggedSince(log_start);
  EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [&](const std::string& line) {
    return line.rfind(c.log, 0) == 0;
  })) << ::testing::PrintToString(logged);
  const int disk_number = static_cast<int>(std::string(c.drives).find(c.disk)) + 1;
  EXPECT_EQ(Alarms(),
            (std::vector<std::pair<int, int>>{{storage::kAlarmDiskFailure, disk_number}}));
  if (c.stored) {
    const int index = FindTitle(queue_->recent(), "disk fault");
    ASSERT_GE(index, 0);
    EXPECT_EQ(queue_->receiving().count(), 0);
    ExpectReadsBack(queues::FromRecord(*queue_->recent().Get(index)).key, image);
  } else {
    // The entry stays with its message, as for any failed reception; no file is left.
    const int index = FindTitle(queue_->receiving(), "disk fault");
    ASSERT_GE(index, 0);
    auto status = queue_->links().Find(
        queues::GetField<uint64_t>(*queue_->receiving().Get(index), queues::kLiveLinkOffset));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->state(), storage::JobState::kFailed);
    EXPECT_EQ(status->message(), "<Error writing data file!>");
    EXPECT_EQ(queue_->recent().count(), 0);
    EXPECT_EQ(FilesIn("data") + FilesIn("source") + FilesIn("receiving"), 0u);
  }

  // The next start, the disk working again.
  server_.Close();
  fs_->Clear();
  Discover();
  queue_ = NewQueue();
  queue_->Load();
  const int index = FindTitle(queue_->recent(), "disk fault");
  if (!c.stored) {
    EXPECT_EQ(index, -1);
    return;
  }
  ASSERT_GE(index, 0);
  const queues::SourceImage record = queues::FromRecord(*queue_->recent().Get(index));
  EXPECT_EQ(record.invalid, 0) << "the load check takes the degraded job for lost";
  ExpectReadsBack(record.key, image);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DataReceiverDiskFault,
    ::testing::Values(DiskFault{"MoveWithParity", "DEF", testing::FileOp::kRename, 'E', "source/",
                                1, true, "Disk [E] failed: FinishJob: moving files"},
                      DiskFault{"SyncWithParity", "DEF", testing::FileOp::kSync, 'D', "receiving/",
                                2, true, "Disk [D] failed: FinishJob: data file"},
                      DiskFault{"WriteWithParity", "DEF", testing::FileOp::kWrite, 'E',
                                "receiving/", 3, true, "Disk [E] failed: StoreLine"},
                      DiskFault{"MoveStriped", "DE", testing::FileOp::kRename, 'E', "source/", 1,
                                false, "XE: job not stored, connection reset"},
                      DiskFault{"CloseStriped", "DE", testing::FileOp::kClose, 'D', "receiving/", 2,
                                false, "FinishJob: job "}),
    [](const auto& info) { return std::string(info.param.what); });

// A RIP slower than the disks: every line is stored before the next one comes, so the storing
// thread waits for lines and the receiver finds stored sets to reuse.
TEST_F(DataReceiverTest, LinesSentOneByOneAreAllStored) {
  StartArray("DEF");
  const TestImage image = testing::MakeTestImage(301, 20, 4, 5);
  const Bytes stream = image.Stream("one by one").bytes();
  Rip rip(server_.local_port());
  ASSERT_TRUE(rip.connected());
  ASSERT_EQ(rip.ReadChallenge(), 32);
  // Up to each line's end: the header and the line's commands come in one piece.
  const Bytes line_end = JobStream().LineEnd().bytes();
  size_t sent = 0;
  for (int32_t line = 1; line <= image.height; ++line) {
    const auto end = std::search(stream.begin() + static_cast<ptrdiff_t>(sent), stream.end(),
                                 line_end.begin(), line_end.end()) +
                     static_cast<ptrdiff_t>(line_end.size());
    rip.Send(Bytes(stream.begin() + static_cast<ptrdiff_t>(sent), end));
    sent = static_cast<size_t>(end - stream.begin());
    ASSERT_TRUE(testing::WaitFor([&] {
      std::lock_guard lock(queue_->receiving());
      const int index = FindTitle(queue_->receiving(), "one by one");
      if (index < 0) return false;
      auto status = queue_->links().Find(
          queues::GetField<uint64_t>(*queue_->receiving().Get(index), queues::kLiveLinkOffset));
      return status != nullptr && status->lines_stored() == line;
    })) << line;
  }
  rip.Send(Bytes(stream.begin() + static_cast<ptrdiff_t>(sent), stream.end()));
  rip.WaitForServerEnd();
  const int index = FindTitle(queue_->recent(), "one by one");
  ASSERT_GE(index, 0);
  ExpectReadsBack(queues::FromRecord(*queue_->recent().Get(index)).key, image);
}

// A job large enough that a fault strikes the storing thread while lines still arrive, or that
// the RIP goes away while lines wait to be stored.
struct MidJobCase {
  const char* what;
  const char* drives;
  char disk;    // 0: no fault, the RIP breaks off after half the stream
  bool sticky;  // a disk that stays broken
  int error;
  bool stored;  // with parity a failed disk leaves the job degraded
  const char* log;
};

void PrintTo(const MidJobCase& c, std::ostream* out) { *out << c.what; }

class DataReceiverMidJob : public DataReceiverTest,
                           public ::testing::WithParamInterface<MidJobCase> {
 protected:
  // The state of the job's entry in the receiving list; receiving while there is none.
  storage::JobState EntryState(const std::string& title) {
    const int index = FindTitle(queue_->receiving(), title);
    if (index < 0) return storage::JobState::kReceiving;
    auto status = queue_->links().Find(
        queues::GetField<uint64_t>(*queue_->receiving().Get(index), queues::kLiveLinkOffset));
    return status ? status->state() : storage::JobState::kReceiving;
  }

  testing::ScopedFaultFileSystem fs_;
};

TEST_P(DataReceiverMidJob, AFaultOrAnAbortWhileLinesAreStoredEndsTheJobCleanly) {
  const MidJobCase& c = GetParam();
  StartArray(c.drives);
  // The first write on the disk is the job info, the others its records: the 40th is well into
  // the job, with earlier records already on their way to the disk.
  if (c.disk != 0) {
    fs_->Inject({testing::FileOp::kWrite, storage::VelloraPath(c.disk, "receiving/"), 40,
                 c.sticky, c.error});
  }
  // About 5 MB of records per data disk: the storing thread writes while lines still arrive.
  const TestImage image = testing::MakeTestImage(16000, 400, 4, 11);
  const Bytes stream = image.Stream("mid job").bytes();
  const uint64_t log_start = TheLog().write_count();
  Rip rip(server_.local_port());
  ASSERT_TRUE(rip.connected());
  ASSERT_EQ(rip.ReadChallenge(), 32);
  if (c.disk != 0) {
    rip.Send(stream);
    rip.WaitForServerEnd();
    // (A reset mid-stream shows on the RIP's side as a failed send or a reset, by timing.)
    if (c.stored) {
      EXPECT_FALSE(rip.was_reset());
    }
  } else {
    rip.Send(Bytes(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(stream.size() / 2)));
    rip.Close();
  }
  if (!c.stored) {
    ASSERT_TRUE(
        testing::WaitFor([&] { return EntryState("mid job") == storage::JobState::kFailed; }));
  }
  const auto logged = testing::LoggedSince(log_start);
  EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [&](const std::string& line) {
    return line.rfind(c.log, 0) == 0;
  })) << ::testing::PrintToString(logged);
  // Sets made beyond the spare ones go back to the budget shared by all receptions.
  EXPECT_TRUE(testing::WaitFor([] { return LineStorer::SharedBudgetUsed() == 0; }));
  if (c.stored) {
    const int index = FindTitle(queue_->recent(), "mid job");
    ASSERT_GE(index, 0);
    ExpectReadsBack(queues::FromRecord(*queue_->recent().Get(index)).key, image);
    return;
  }
  EXPECT_EQ(queue_->recent().count(), 0);
  EXPECT_EQ(FilesIn("data") + FilesIn("source") + FilesIn("receiving"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, DataReceiverMidJob,
                         ::testing::Values(MidJobCase{"WriteErrorStriped", "DE", 'D', true, EIO,
                                                      false, "XL: write error, line "},
                                           MidJobCase{"FullDiskWithParity", "DEF", 'E', true,
                                                      ENOSPC, false, "StoreLine: disk [E] full"},
                                           MidJobCase{"WriteErrorWithParity", "DEF", 'E', false,
                                                      EIO, true, "StoreLine: job "},
                                           MidJobCase{"RipBreaksOff", "DEF", 0, false, 0, false,
                                                      "DataPort read line error"}),
                         [](const auto& info) { return std::string(info.param.what); });


}  // namespace
}  // namespace vellora
