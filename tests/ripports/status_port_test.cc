#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/log.h"
#include "net/socket.h"
#include "platform/clock.h"
#include "ripports/printer_status_channel.h"
#include "ripports/status_reporter.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace vellora {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes WithLength16(const Bytes& body) {
  Bytes out(2 + body.size());
  out[0] = static_cast<uint8_t>(body.size());
  out[1] = static_cast<uint8_t>(body.size() >> 8);
  std::copy(body.begin(), body.end(), out.begin() + 2);
  return out;
}

// Waits until the log holds `count` entries with `text` since entry `start`. A guard against a
// hang, not a measure of speed.
bool WaitForLog(uint64_t start, const std::string& text, size_t count = 1) {
  for (int i = 0; i < 2000; ++i) {
    auto lines = testing::LoggedSince(start);
    if (static_cast<size_t>(std::count(lines.begin(), lines.end(), text)) >= count) return true;
    platform::SleepMs(5);
  }
  return false;
}

// What the fake printer answers; shared by its connections.
struct PrinterScript {
  std::mutex mutex;
  std::map<uint8_t, Bytes> replies;     // codes without an entry get the length 0
  Bytes long_reply;                     // code 3
  std::optional<uint32_t> long_length;  // announced instead of long_reply's size
  bool close_after_long_length = false;
  bool pause_before_reply = false;
  int silent_code = -1;  // a code never answered (-1: none)
  Bytes codes_seen;      // GUARDED_BY(mutex)
};

// The printer's status port.
class FakeStatusPrinter : public TQFsocket {
 public:
  explicit FakeStatusPrinter(PrinterScript* script) : script_(script) {}
  std::unique_ptr<TQFclonable> Clone() const override {
    return std::make_unique<FakeStatusPrinter>(script_);
  }
  void Run() override {
    uint8_t code;
    while (Read(&code, 1, true) == 1) {
      // The test sets the script before it asks; its fields are read under the lock all the
      // same, since the socket's ordering is invisible to the race checker.
      Bytes reply;
      std::optional<uint32_t> long_length;
      bool close_after_long_length;
      bool pause_before_reply;
      bool silent;
      {
        std::lock_guard lock(script_->mutex);
        script_->codes_seen.push_back(code);
        reply = code == 3 ? script_->long_reply : script_->replies[code];
        long_length = script_->long_length;
        close_after_long_length = script_->close_after_long_length;
        pause_before_reply = script_->pause_before_reply;
        silent = code == script_->silent_code;
      }
      if (silent) continue;
      if (code == 3) {
        WriteValue(long_length.value_or(reply.size()), 4);
        if (close_after_long_length) return;
        if (!reply.empty()) Write(reply.data(), static_cast<int>(reply.size()));
        continue;
      }
      // A pause before each reply: askers that do not wait their turn are all reading by then.
      if (pause_before_reply) std::this_thread::sleep_for(std::chrono::microseconds(200));
      Bytes out = WithLength16(reply);
      Write(out.data(), static_cast<int>(out.size()));
    }
  }

 private:
  PrinterScript* script_;
};

// A RIP connected to the status port.
class Rip {
 public:
  explicit Rip(int port) {
    connected_ = socket_.Connect("RIP", "127.0.0.1", port, 5, false);
    socket_.SetReceiveTimeout(10000);
  }
  bool connected() const { return connected_; }
  void Send(const Bytes& codes) { socket_.Write(codes.data(), static_cast<int>(codes.size())); }
  Bytes Receive(size_t count) {
    Bytes out(count);
    if (count > 0 && socket_.Read(out.data(), static_cast<int>(count), true) != int(count)) {
      return {};
    }
    return out;
  }
  // One reply with a 16-bit length.
  Bytes Reply() {
    Bytes head = Receive(2);
    if (head.size() != 2) return {0xEE};  // marks a missing reply
    Bytes body = Receive(head[0] | (head[1] << 8));
    head.insert(head.end(), body.begin(), body.end());
    return head;
  }
  void Close() { socket_.Close(); }

 private:
  TQFsocket socket_;
  bool connected_ = false;
};

class StatusPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TQFsocket::SetListenAddress("127.0.0.1");
    ASSERT_TRUE(printer_.Listen("FakePrinter", 0, true, false));
    ASSERT_TRUE(port_.Listen("VL-StatusPort", 0, true, false));
  }
  void TearDown() override {
    // Every RIP of a test has closed; let their connections end before the link goes.
    EXPECT_TRUE(WaitForLog(start_, "StatusPort connection closed", rips_));
    port_.Close();
    link_.Disconnect();
    printer_.Close();
  }
  void LinkUp() { ASSERT_TRUE(link_.Open("127.0.0.1", printer_.local_port())); }

  // Sends `codes` in one packet and returns what the RIP got: `replies` replies with a 16-bit
  // length, or the exact byte count `raw` when given.
  Bytes Ask(const Bytes& codes, int replies, size_t raw = 0) {
    Rip rip(port_.local_port());
    ++rips_;
    EXPECT_TRUE(rip.connected());
    rip.Send(codes);
    Bytes got;
    if (raw > 0) {
      got = rip.Receive(raw);
    } else {
      for (int i = 0; i < replies; ++i) {
        Bytes reply = rip.Reply();
        got.insert(got.end(), reply.begin(), reply.end());
      }
    }
    rip.Close();
    return got;
  }

  uint64_t start_ = TheLog().write_count();
  size_t rips_ = 0;
  PrinterScript script_;
  FakeStatusPrinter printer_{&script_};
  PrinterStatusChannel link_;
  StatusReporter port_{&link_};
};

Bytes Status60(uint8_t state) {
  Bytes status(60);
  for (size_t i = 0; i < status.size(); ++i) status[i] = static_cast<uint8_t>(100 + i);
  status[0] = state;
  return status;
}

TEST_F(StatusPortTest, RelaysEveryCodeAndAltersOnlyTheStateOfCode1) {
  script_.replies[1] = Status60(9);
  script_.replies[2] = Text("inks");
  script_.replies[0] = Text("zero");
  script_.replies[200] = Text("code 200");
  script_.replies[6] = Text("UY");  // never asked: the system answers code 6 itself
  LinkUp();
  Bytes ready = Status60(8);
  struct Case {
    uint8_t code;
    Bytes expected;
  } cases[] = {
      {1, WithLength16(ready)},
      {2, WithLength16(Text("inks"))},
      {0, WithLength16(Text("zero"))},
      {200, WithLength16(Text("code 200"))},
      {8, {0, 0}},  // the printer answers nothing
      {6, WithLength16(Text("NUOCI"))},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Ask({c.code}, 1), c.expected) << int(c.code);
  }
  std::lock_guard lock(script_.mutex);
  EXPECT_EQ(script_.codes_seen, (Bytes{1, 2, 0, 200, 8}));
  auto lines = testing::LoggedSince(start_);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "StatusPort: xrq=1, reply_len=60"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "StatusPort: xrq=8, reply_len=0"), lines.end());
}

TEST_F(StatusPortTest, RequestsInOnePacketAreAnsweredInOrder) {
  script_.replies[1] = Status60(9);
  script_.replies[4] = Text("printer info");
  LinkUp();
  Bytes expected = WithLength16(Status60(8));
  Bytes info = WithLength16(Text("printer info"));
  expected.insert(expected.end(), info.begin(), info.end());
  Bytes again = WithLength16(Status60(8));
  expected.insert(expected.end(), again.begin(), again.end());
  EXPECT_EQ(Ask({1, 4, 1}, 3), expected);
}

TEST_F(StatusPortTest, Code3RelaysTheBlockWithA32BitLength) {
  script_.long_reply = Bytes(70000, 0x5A);  // longer than a 16-bit length could carry
  LinkUp();
  Bytes got = Ask({3}, 0, 4 + 70000);
  ASSERT_EQ(got.size(), 4u + 70000);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 4), (Bytes{0x70, 0x11, 0x01, 0x00}));
  EXPECT_EQ(Bytes(got.begin() + 4, got.end()), script_.long_reply);
}

TEST_F(StatusPortTest, WithTheLinkDownOnlyCode6HasAnAnswer) {
  Bytes expected = {0, 0, 5, 0, 'N', 'U', 'O', 'C', 'I', 0, 0, 0, 0, 0, 0};
  // 2, 6, 3, 1: lengths 0, the system's own letters, a 32-bit 0, and 0 (no state to alter).
  EXPECT_EQ(Ask({2, 6, 3, 1}, 0, expected.size()), expected);
}

TEST_F(StatusPortTest, BrokenCode3ExchangesAnswerAnEmptyBlockAndDropTheLink) {
  struct Case {
    const char* name;
    std::optional<uint32_t> announced;
    bool close_after_length;
  } cases[] = {
      {"reply cut short", 100, true},
      {"length beyond the bound", PrinterStatusChannel::kMaxLongReply + 1, false},
  };
  for (const auto& c : cases) {
    LinkUp();
    {
      std::lock_guard lock(script_.mutex);
      script_.long_length = c.announced;
      script_.close_after_long_length = c.close_after_length;
      // The next query must not take the rest of the broken reply for its own.
      script_.replies[2] = Text("inks");
    }
    EXPECT_EQ(Ask({3, 2}, 0, 6), (Bytes{0, 0, 0, 0, 0, 0})) << c.name;
    EXPECT_FALSE(link_.IsConnected()) << c.name;
  }
}

TEST_F(StatusPortTest, APrinterThatStopsAnsweringFailsTheQueryAndDropsTheLink) {
  script_.silent_code = 4;
  script_.replies[2] = Text("inks");
  link_.set_reply_timeout_ms(200);
  LinkUp();
  EXPECT_EQ(link_.Query(4), std::nullopt);
  EXPECT_FALSE(link_.IsConnected());
  // Its late reply can never be taken for another query's.
  EXPECT_EQ(link_.Query(2), std::nullopt);
  LinkUp();
  EXPECT_EQ(link_.Query(2), Text("inks"));
}

TEST_F(StatusPortTest, ConcurrentConnectionsNeverGetEachOthersReplies) {
  script_.pause_before_reply = true;
  for (int code : {2, 4, 5, 7}) script_.replies[code] = Bytes(10 + code * 7, uint8_t(code));
  const std::map<uint8_t, Bytes> replies = script_.replies;
  LinkUp();
  constexpr int kQueries = 200;
  auto hammer = [&](Bytes codes, int* mismatches) {
    Rip rip(port_.local_port());
    for (int i = 0; i < kQueries; ++i) {
      uint8_t code = codes[i % codes.size()];
      rip.Send({code});
      if (rip.Reply() != WithLength16(replies.at(code))) {
        ++*mismatches;
        break;  // the stream is out of step from here on
      }
    }
    rip.Close();
  };
  int mismatches_a = 0;
  int mismatches_b = 0;
  rips_ = 2;
  std::thread a(hammer, Bytes{2, 5}, &mismatches_a);
  std::thread b(hammer, Bytes{4, 7}, &mismatches_b);
  a.join();
  b.join();
  EXPECT_EQ(mismatches_a, 0);
  EXPECT_EQ(mismatches_b, 0);
}

// A RIP that asks nothing is let go after the idle time-out, and a full port makes room for a
// new RIP by closing the connection that waited longest for its next request.
TEST_F(StatusPortTest, SilentRipsAreLetGoAndAFullPortMakesRoom) {
  LinkUp();
  port_.Close();
  port_.set_idle_timeout_ms(300);
  ASSERT_TRUE(port_.Listen("VL-StatusPort", 0, true, false));
  {
    Rip silent(port_.local_port());
    ++rips_;
    ASSERT_TRUE(silent.connected());
    EXPECT_TRUE(
        WaitForLog(start_, "StatusPort: nothing from the RIP for 300 ms, connection closed"));
    EXPECT_EQ(silent.Receive(1), Bytes{}) << "closed by the port";
  }

  port_.Close();
  port_.set_idle_timeout_ms(StatusReporter::kIdleTimeoutMs);
  ASSERT_TRUE(port_.Listen("VL-StatusPort", 0, true, false));
  std::vector<std::unique_ptr<Rip>> rips;
  for (int i = 0; i < StatusReporter::kMaxConnections; ++i) {
    rips.push_back(std::make_unique<Rip>(port_.local_port()));
    rips.back()->Send({6});
    ASSERT_EQ(rips.back()->Reply().size(), 7u) << i;  // each connection is being served
  }
  Rip newcomer(port_.local_port());
  newcomer.Send({6});
  EXPECT_EQ(newcomer.Reply().size(), 7u);
  EXPECT_EQ(rips[0]->Receive(1), Bytes{}) << "the longest idle connection made room";
  rips[1]->Send({6});
  EXPECT_EQ(rips[1]->Reply().size(), 7u) << "the others are still served";
  newcomer.Close();
  for (auto& rip : rips) rip->Close();
  rips_ += StatusReporter::kMaxConnections + 1;
}

TEST(PrinterStatusChannel, KeywordsNameTheReplyFiles) {
  EXPECT_STREQ(PrinterStatusChannel::Keyword(0), "");
  EXPECT_STREQ(PrinterStatusChannel::Keyword(1), "XR_STATUS");
  EXPECT_STREQ(PrinterStatusChannel::Keyword(3), "");
  EXPECT_STREQ(PrinterStatusChannel::Keyword(5), "XR_PRINTMODE_LIST");
  EXPECT_STREQ(PrinterStatusChannel::Keyword(7), "XR_VELLORA_INFO");
  EXPECT_STREQ(PrinterStatusChannel::Keyword(8), "");
  EXPECT_STREQ(PrinterStatusChannel::Keyword(255), "");
  EXPECT_EQ(PrinterStatusChannel::kKeywords[8], nullptr);
}

TEST(PrinterStatusChannel, FileModeAnswersFromTheKeywordFiles) {
  testing::TempDir dir;
  Bytes modes(3 * 52, 0x41);
  testing::Spit(dir.File("XR_PRINTMODE_LIST"), std::string(modes.begin(), modes.end()));
  testing::Spit(dir.File("XR_INKCONFIG"), "");
  testing::Spit(dir.File("XR_PRINTERINFO"), std::string(70000, 'x'));  // beyond 16 bits
  // Files that a code without a keyword could be mistaken for.
  testing::Spit(dir.File("(null)"), "no");
  testing::Spit(dir.File("XR_"), "no");

  PrinterStatusChannel channel;
  channel.set_file_mode(true);
  channel.set_file_folder(dir.path());
  EXPECT_EQ(channel.Query(5), modes);
  EXPECT_EQ(channel.Query(2), Bytes{});  // an empty file is an empty reply
  struct Case {
    uint8_t code;
    const char* why;
  } missing[] = {{0, "no keyword"},         {3, "no keyword"}, {8, "beyond the table"},
                 {255, "beyond the table"}, {1, "no file"},    {4, "file too large"}};
  for (const auto& c : missing) EXPECT_EQ(channel.Query(c.code), std::nullopt) << c.why;
  EXPECT_EQ(channel.QueryLong(3), std::nullopt);
}

TEST(PrinterStatusChannel, ARefusedLinkAnswersNothing) {
  PrinterStatusChannel channel;
  EXPECT_EQ(channel.Query(5), std::nullopt);
  EXPECT_EQ(channel.QueryLong(3), std::nullopt);
}

TEST_F(StatusPortTest, FileModeServesTheRipFromFiles) {
  testing::TempDir dir;
  Bytes status = Status60(9);
  testing::Spit(dir.File("XR_STATUS"), std::string(status.begin(), status.end()));
  testing::Spit(dir.File("XR_PRINTMODE_LIST"), "modes");
  link_.set_file_mode(true);
  link_.set_file_folder(dir.path());
  Bytes expected = WithLength16(Text("modes"));
  Bytes ready = WithLength16(Status60(8));
  expected.insert(expected.end(), ready.begin(), ready.end());
  for (uint8_t byte : Bytes{0, 0, 0, 0, 0, 0}) expected.push_back(byte);  // 3, then 0
  EXPECT_EQ(Ask({5, 1, 3, 0}, 0, expected.size()), expected);
}

}  // namespace
}  // namespace vellora
