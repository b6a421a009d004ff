#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/drive_map.h"
#include "framework/log.h"
#include "net/socket.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "ripports/control_channel.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace vellora {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Command(const std::string& text) {
  Bytes field(16, 0);
  std::memcpy(field.data(), text.data(), std::min<size_t>(text.size(), 16));
  return field;
}

Bytes Length32(uint32_t n) {
  return {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes Pattern(size_t size) {
  Bytes data(size);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 31 + i / 251);
  return data;
}

// Waits until `done` holds. A guard against a hang, not a measure of speed.
template <typename Done>
bool WaitFor(Done done) {
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    platform::SleepMs(5);
  }
  return false;
}

// What the fake printer received, and how it answers.
struct PrinterRecord {
  std::mutex mutex;
  Bytes received;                   // GUARDED_BY(mutex), every byte of every connection
  std::atomic<int> connections{0};  // accepted
  std::atomic<int> ended{0};        // ended
  std::atomic<bool> hang_up_after_first{false};
};

// The printer's control port, speaking the command protocol: the first reply byte of a
// two-reply command is 0xA1, every final reply 0xA2 (0xA3 for fw_update).
class FakeControlPrinter : public TQFsocket {
 public:
  explicit FakeControlPrinter(PrinterRecord* record) : record_(record) {}
  std::unique_ptr<TQFclonable> Clone() const override {
    return std::make_unique<FakeControlPrinter>(record_);
  }
  void Run() override {
    ++record_->connections;
    Serve();
    ++record_->ended;
  }

 private:
  bool Take(size_t count, Bytes* out = nullptr) {
    Bytes data(count);
    if (count > 0 && Read(data.data(), static_cast<int>(count), true) != int(count)) return false;
    std::lock_guard lock(record_->mutex);
    record_->received.insert(record_->received.end(), data.begin(), data.end());
    if (out) *out = data;
    return true;
  }
  bool Reply(uint8_t byte) { return Write(&byte, 1) == 1; }
  uint32_t TakeLength() {
    Bytes n;
    if (!Take(4, &n)) return 0;
    return n[0] | n[1] << 8 | n[2] << 16 | uint32_t(n[3]) << 24;
  }

  void Serve() {
    Bytes field;
    while (Take(16, &field)) {
      std::string text(reinterpret_cast<char*>(field.data()), strnlen((char*)field.data(), 16));
      if (record_->hang_up_after_first) return;
      if (text.rfind("local", 0) == 0) {
      } else if (text.rfind("fw_update", 0) == 0) {
        Take(TakeLength());
        Reply(0xA3);
        continue;
      } else if (text.rfind("copyfile", 0) == 0) {
        Reply(0xA1);
        Take(64);
        Take(TakeLength());
      } else if (text.rfind("set_date", 0) == 0) {
        Reply(0xA1);
        Take(16);
      }
      Reply(0xA2);
    }
  }

  PrinterRecord* record_;
};

class ControlPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TQFsocket::SetListenAddress("127.0.0.1");
    SetDrivesRoot(drives_.path());
    ASSERT_TRUE(printer_.Listen("FakePrinter", 0, true, false));
    port_.set_printer_address("127.0.0.1");
    port_.set_printer_port(printer_.local_port());
    port_.set_update_received([this] { ++updates_; });
    ASSERT_TRUE(port_.Listen("VL-ControlPort", 0, true, false));
  }
  void TearDown() override {
    port_.RequestStop();
    port_.Close();
    printer_.Close();
  }

  void Connect() {
    ASSERT_TRUE(rip_.Connect("RIP", "127.0.0.1", port_.local_port(), 5, false));
    ++rip_connections_;
    rip_.SetReceiveTimeout(10000);
  }
  void Send(const Bytes& data) { rip_.Write(data.data(), static_cast<int>(data.size())); }
  // `count` bytes from the port; fewer when the connection ended.
  Bytes Receive(size_t count) {
    Bytes out;
    uint8_t byte;
    while (out.size() < count && rip_.Read(&byte, 1, true) == 1) out.push_back(byte);
    return out;
  }
  bool Ended() {
    uint8_t byte;
    return rip_.Read(&byte, 1, true) < 0;
  }
  Bytes PrinterReceived() {
    std::lock_guard lock(record_.mutex);
    return record_.received;
  }
  void ClearPrinterReceived() {
    std::lock_guard lock(record_.mutex);
    record_.received.clear();
  }
  // Ends the RIP connection and waits until the printer's side of every RIP connection so far
  // has ended too, so that the printer has recorded all it received.
  void Finish() {
    rip_.Close();
    EXPECT_TRUE(WaitFor([&] { return record_.ended == rip_connections_; }));
  }
  std::string PackagePath() { return drives_.path() + "/C/Updates/fw_update.pkg"; }

  testing::TempDir drives_;
  std::atomic<int> updates_{0};
  PrinterRecord record_;
  FakeControlPrinter printer_{&record_};
  ControlChannel port_;
  TQFsocket rip_;
  int rip_connections_ = 0;
  uint64_t start_ = TheLog().write_count();
};

TEST_F(ControlPortTest, RelaysCommandsWithTheirDataAndReplies) {
  Connect();
  Bytes copy_data = Pattern(1000);
  Bytes copy_field(64, 'f');
  struct Step {
    Bytes from_rip;
    Bytes to_printer;
    Bytes to_rip;
  } steps[] = {
      // "local" wins over what follows it.
      {Command("localfw_update"), Command("localfw_update"), {0xA2}},
      {Command("status"), Command("status"), {0xA2}},
      {Join({Command("copyfile"), copy_field, Length32(1000), copy_data}),
       Join({Command("copyfile"), copy_field, Length32(1000), copy_data}),
       {0xA1, 0xA2}},
      {Join({Command("set_date"), Command("2024-05-06")}),
       Join({Command("set_date"), Command("2024-05-06")}),
       {0xA1, 0xA2}},
      // A text filling its field, without a terminator.
      {Command("ABCDEFGHIJKLMNOP"), Command("ABCDEFGHIJKLMNOP"), {0xA2}},
  };
  Bytes expected_at_printer;
  for (const auto& step : steps) {
    Send(step.from_rip);
    EXPECT_EQ(Receive(step.to_rip.size()), step.to_rip);
    expected_at_printer.insert(expected_at_printer.end(), step.to_printer.begin(),
                               step.to_printer.end());
  }
  EXPECT_EQ(PrinterReceived(), expected_at_printer);
  Finish();
  EXPECT_EQ(record_.connections, 1);
}

TEST_F(ControlPortTest, FirmwareUpdateIsRelayedWholeAndEndsTheConnection) {
  for (const char* command : {"fw_update", "fw_update_x64"}) {
    Connect();
    Bytes firmware = Pattern(300000);  // several relay chunks
    Bytes stream = Join({Command(command), Length32(300000), firmware});
    ClearPrinterReceived();
    Send(stream);
    EXPECT_EQ(Receive(1), Bytes{0xA3}) << command;
    EXPECT_TRUE(Ended()) << command;
    Finish();
    EXPECT_EQ(PrinterReceived(), stream) << command;
  }
}

TEST_F(ControlPortTest, UpdatePackageIsStoredAndNeverReachesThePrinter) {
  Connect();
  Bytes package = Pattern(200000);
  Send(Join({Command("vl_update"), Length32(200000), package}));
  EXPECT_EQ(Receive(1), Bytes{1});
  EXPECT_TRUE(Ended());
  Finish();
  std::string stored = testing::Slurp(PackagePath());
  EXPECT_EQ(Bytes(stored.begin(), stored.end()), package);
  EXPECT_EQ(PrinterReceived(), Command("vl_update"));
  EXPECT_TRUE(WaitFor([&] { return updates_ == 1; }));
}

TEST_F(ControlPortTest, UpdatePackageThatCannotBeStoredIsAnsweredWith0) {
  // A file where the folder has to be.
  ASSERT_TRUE(platform::MakeDirectory(drives_.path() + "/C"));
  testing::Spit(drives_.path() + "/C/Updates", "in the way");
  Connect();
  Send(Join({Command("vl_update"), Length32(10), Pattern(10)}));
  EXPECT_EQ(Receive(1), Bytes{0});
  EXPECT_TRUE(Ended());
  Finish();
  EXPECT_EQ(updates_, 0);
  auto lines = testing::LoggedSince(start_);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("ControlPort: can't create the folder of", 0) == 0;
  }));
}

TEST_F(ControlPortTest, HugeLengthsAreRefused) {
  for (const char* command : {"fw_update", "vl_update", "copyfile"}) {
    Connect();
    ClearPrinterReceived();
    Bytes stream = Command(command);
    if (std::string(command) == "copyfile") stream = Join({stream, Bytes(64, 'f')});
    Send(Join({stream, Length32(ControlChannel::kMaxDataLength + 1), Pattern(100)}));
    // copyfile has its first reply before the length arrives.
    Bytes expected = std::string(command) == "copyfile" ? Bytes{0xA1} : Bytes{};
    EXPECT_EQ(Receive(2), expected) << command;
    EXPECT_TRUE(Ended()) << command;
    Finish();
    // The length and the data never went on.
    EXPECT_EQ(PrinterReceived(), stream) << command;
  }
  EXPECT_FALSE(platform::FileExists(PackagePath()));
  EXPECT_EQ(updates_, 0);
  auto lines = testing::LoggedSince(start_);
  EXPECT_NE(
      std::find(lines.begin(), lines.end(), "ControlPort: vl_update length 536870913 refused"),
      lines.end());
}

TEST_F(ControlPortTest, RipThatLeavesMidCommandEndsTheConnectionCleanly) {
  struct Case {
    const char* name;
    Bytes stream;
  } cases[] = {
      {"half a command", Bytes(7, 'x')},
      {"fw_update without its length", Join({Command("fw_update"), {1, 0}})},
      {"fw_update cut short", Join({Command("fw_update"), Length32(5000), Pattern(100)})},
      {"vl_update cut short", Join({Command("vl_update"), Length32(5000), Pattern(100)})},
      {"copyfile cut short", Join({Command("copyfile"), Bytes(20, 'f')})},
      {"set_date cut short", Join({Command("set_date"), Bytes(3, '2')})},
  };
  for (const auto& c : cases) {
    Connect();
    Send(c.stream);
    rip_.Close();
    // The connection ended cleanly (Finish waits for its printer side too); the next is served.
    Connect();
    Send(Command("status"));
    EXPECT_EQ(Receive(1), Bytes{0xA2}) << c.name;
    Finish();
  }
  EXPECT_FALSE(platform::FileExists(PackagePath()));
  EXPECT_EQ(updates_, 0);
}

TEST_F(ControlPortTest, CommandsAfterThePrinterIsLostAreAnsweredWith0InStep) {
  record_.hang_up_after_first = true;
  Connect();
  Send(Command("status"));
  EXPECT_EQ(Receive(1), Bytes{0});
  // The data of a command is still read, never taken for the next command.
  Send(Join({Command("copyfile"), Bytes(64, 'f'), Length32(40), Pattern(40)}));
  EXPECT_EQ(Receive(2), (Bytes{0, 0}));
  Send(Join({Command("set_date"), Command("2024-05-06")}));
  EXPECT_EQ(Receive(2), (Bytes{0, 0}));
  // An update package for this system needs no printer.
  Send(Join({Command("vl_update"), Length32(3), Bytes{7, 8, 9}}));
  EXPECT_EQ(Receive(1), Bytes{1});
  EXPECT_TRUE(Ended());
  Finish();
  EXPECT_EQ(testing::Slurp(PackagePath()), "\x07\x08\x09");
}

// A RIP that connects and goes quiet, before a command or inside one, keeps nobody out.
TEST_F(ControlPortTest, ARipIsServedWhileAnotherIsSilent) {
  const Bytes silences[] = {{}, Bytes(7, 'x'), Join({Command("copyfile"), Bytes(20, 'f')})};
  for (const Bytes& silence : silences) {
    SCOPED_TRACE(silence.size());
    TQFsocket silent;
    ASSERT_TRUE(silent.Connect("Silent", "127.0.0.1", port_.local_port(), 5, false));
    silent.Write(silence.data(), static_cast<int>(silence.size()));
    if (silence.size() > 16) {
      // The copyfile's first reply shows that it is under way.
      silent.SetReceiveTimeout(10000);
      uint8_t first = 0;
      EXPECT_EQ(silent.Read(&first, 1, true), 1);
    }
    Connect();
    Send(Command("status"));
    EXPECT_EQ(Receive(1), Bytes{0xA2});
    Finish();
    silent.Close();
    ++rip_connections_;
    EXPECT_TRUE(WaitFor([&] { return record_.ended == rip_connections_; }));
  }
}

// The silence ends the connection after the idle time-out, with a log line; the printer's side
// of it ends too.
TEST_F(ControlPortTest, ASilentRipIsDisconnectedAfterTheIdleTimeout) {
  port_.Close();
  port_.set_idle_timeout_ms(200);
  ASSERT_TRUE(port_.Listen("VL-ControlPort", 0, true, false));
  const Bytes silences[] = {{}, Bytes(7, 'x'), Join({Command("fw_update"), Length32(100)})};
  for (const Bytes& silence : silences) {
    SCOPED_TRACE(silence.size());
    Connect();
    Send(silence);
    EXPECT_TRUE(Ended());
    Finish();
  }
  auto lines = testing::LoggedSince(start_);
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "ControlPort: nothing from the RIP for 200 ms, connection closed"),
            3);
  EXPECT_FALSE(platform::FileExists(PackagePath()));
}

// At the most connections at once, a new RIP takes the place of the one that waited longest for
// its next command; one in the middle of a command keeps its place.
TEST_F(ControlPortTest, AFullPortMakesRoomByClosingAnIdleConnection) {
  std::vector<std::unique_ptr<TQFsocket>> rips;
  for (int i = 0; i < ControlChannel::kMaxConnections; ++i) {
    auto rip = std::make_unique<TQFsocket>();
    ASSERT_TRUE(rip->Connect("Rip", "127.0.0.1", port_.local_port(), 5, false));
    rip->SetReceiveTimeout(10000);
    // The first one stays inside a copyfile; the others answer one command and idle.
    const Bytes stream = i == 0 ? Join({Command("copyfile"), Bytes(20, 'f')}) : Command("status");
    rip->Write(stream.data(), static_cast<int>(stream.size()));
    uint8_t reply = 0;
    ASSERT_EQ(rip->Read(&reply, 1, true), 1) << i;
    rips.push_back(std::move(rip));
  }
  Connect();
  Send(Command("status"));
  EXPECT_EQ(Receive(1), Bytes{0xA2});
  uint8_t byte = 0;
  EXPECT_EQ(rips[1]->Read(&byte, 1, true), -1) << "the longest idle connection made room";
  for (size_t i : {size_t{0}, size_t{2}}) {
    SCOPED_TRACE(i);
    if (i == 0) {
      // The copyfile goes on where it stood.
      const Bytes rest = Join({Bytes(44, 'f'), Length32(3), Pattern(3)});
      rips[i]->Write(rest.data(), static_cast<int>(rest.size()));
    } else {
      const Bytes status = Command("status");
      rips[i]->Write(status.data(), static_cast<int>(status.size()));
    }
    EXPECT_EQ(rips[i]->Read(&byte, 1, true), 1);
    EXPECT_EQ(byte, 0xA2);
  }
  rip_.Close();
  for (auto& rip : rips) rip->Close();
  rip_connections_ += ControlChannel::kMaxConnections;
  EXPECT_TRUE(WaitFor([&] { return record_.ended == rip_connections_; }));
}

TEST_F(ControlPortTest, StopEndsAConnectionWaitingForAnAbsentPrinter) {
  // A port with no server behind it.
  TQFsocket absent;
  ASSERT_TRUE(absent.Listen("Absent", 0, true, false));
  int absent_port = absent.local_port();
  absent.Close();
  port_.Close();
  port_.set_printer_port(absent_port);
  ASSERT_TRUE(port_.Listen("VL-ControlPort", 0, true, false));

  Connect();
  Send(Command("status"));
  port_.RequestStop();
  EXPECT_TRUE(Ended());
  rip_.Close();
}

}  // namespace
}  // namespace vellora
