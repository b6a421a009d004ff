/*
 * Checks the discovery answer as a pure function and over loopback sockets. Request builds 64-byte
 * searches and Expected builds the 64-byte answer: the received bytes, the answer tag at offset 8,
 * the address at offset 16, and zeros elsewhere. The socket test sets the global listen address
 * and printer info block, opens a NetworkResponder and a Probe whose Run sends and receives while
 * the test waits, then clears the block.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/log.h"
#include "net/socket.h"
#include "platform/clock.h"
#include "ripports/network_responder.h"
#include "ripports/printer_state.h"
#include "support/log_capture.h"

namespace vellora {
namespace {

using Bytes = std::vector<uint8_t>;

// A search datagram with recognisable bytes in its unexamined part.
Bytes Request(const char* greeting = "ZOVuded", const char* question = "WhoRU") {
  // Byte i starts as 0x80 + i, so any dropped or shifted byte shows. Each field takes its text and
  // NUL but never more than 8 bytes, so "ZOVudedX" leaves no NUL in the field.
  Bytes request(64);
  for (size_t i = 0; i < request.size(); ++i) request[i] = static_cast<uint8_t>(0x80 + i);
  std::memcpy(request.data(), greeting, std::min<size_t>(std::strlen(greeting) + 1, 8));
  std::memcpy(request.data() + 8, question, std::min<size_t>(std::strlen(question) + 1, 8));
  return request;
}

// A falsy builder result, meaning no answer, becomes nullopt, so results compare directly with
// EXPECT_EQ.
std::optional<Bytes> Reply(const Bytes& request, size_t length, const std::string& address) {
  auto reply = BuildDiscoveryReply(request.data(), length, address);
  if (!reply) return std::nullopt;
  return Bytes(reply->begin(), reply->end());
}

// The answer the responder must give to the whole of Request().
Bytes Expected(const Bytes& request, size_t length, const std::string& address) {
  // Bytes past `length` stay zero unless the tag or the address covers them.
  Bytes expected(64, 0);
  std::copy(request.begin(), request.begin() + length, expected.begin());
  std::memcpy(expected.data() + 8, "HereIM", 7);
  std::memcpy(expected.data() + 16, address.c_str(), address.size() + 1);
  return expected;
}

TEST(BuildDiscoveryReply, AnswersWithTheAddressAndKeepsTheRequestsOtherBytes) {
  Bytes request = Request();
  EXPECT_EQ(Reply(request, 64, "192.168.7.20"), Expected(request, 64, "192.168.7.20"));
  // Before the printer's configuration arrived the address is empty.
  EXPECT_EQ(Reply(request, 64, ""), Expected(request, 64, ""));
  // A datagram cut to 64 bytes by the receive is answered as its first 64 bytes.
  Bytes longer = request;
  longer.resize(100, 0xCC);
  EXPECT_EQ(Reply(longer, 100, "10.0.0.1"), Expected(request, 64, "10.0.0.1"));
}

TEST(BuildDiscoveryReply, OnlyTheBytesReceivedCount) {
  const std::string address = "10.1.2.3";
  Bytes request = Request();
  // Below 16 bytes, the end of the question field, no answer is given.
  for (size_t length = 0; length <= 64; ++length) {
    auto reply = Reply(request, length, address);
    if (length < 16) {
      EXPECT_FALSE(reply) << length;
    } else {
      // The bytes never received are zero.
      EXPECT_EQ(reply, Expected(request, length, address)) << length;
    }
  }
}

TEST(BuildDiscoveryReply, NearMissesAreIgnored) {
  struct Case {
    const char* name;
    Bytes request;
  } cases[] = {
      {"greeting with one more character", Request("ZOVudedX")},
      {"greeting one character short", Request("ZOVude")},
      {"greeting in another case", Request("zovuded")},
      {"question with one more character", Request("ZOVuded", "WhoRUx")},
      {"question one character short", Request("ZOVuded", "WhoR")},
      {"the answer sent back", Request("ZOVuded", "HereIM")},
      {"all zero", Bytes(64, 0)},
  };
  for (const auto& c : cases) EXPECT_FALSE(Reply(c.request, 64, "10.0.0.1")) << c.name;
}

TEST(BuildDiscoveryReply, ALongAddressIsCutAndStaysTerminated) {
  const std::string address(60, '7');
  auto reply = Reply(Request(), 64, address);
  ASSERT_TRUE(reply);
  // The field runs from offset 16 to 64, which is 48 bytes: 47 characters and the terminator.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply->data() + 16)), address.substr(0, 47));
}

// A RIP's end of the discovery port: sends its datagrams, then takes the first answer.
struct ProbeScript {
  // The test reads answer and from only after done is set.
  DatagramPeer target;
  std::vector<Bytes> requests;
  Bytes answer;
  DatagramPeer from;
  std::atomic<bool> done{false};
};

class Probe : public TQFsocket {
 public:
  explicit Probe(ProbeScript* script) : script_(script) {}
  // Clones share the script, so results reach the test whichever instance runs.
  std::unique_ptr<TQFclonable> Clone() const override { return std::make_unique<Probe>(script_); }
  void Run() override {
    SetReceiveTimeout(10000);
    for (const Bytes& request : script_->requests) {
      SendTo(script_->target, request.data(), static_cast<int>(request.size()));
    }
    // The buffer is twice the answer's size, so an over-long reply arrives whole and fails the
    // comparison.
    uint8_t buffer[128];
    int got = ReceiveFrom(&script_->from, buffer, sizeof(buffer));
    // On a timeout the answer stays empty, yet done is still set so WaitFor returns.
    if (got > 0) script_->answer.assign(buffer, buffer + got);
    script_->done = true;
  }

 private:
  ProbeScript* script_;
};

// Sleeps up to 2000 times for 5, about ten seconds if SleepMs counts milliseconds.
bool WaitFor(const std::atomic<bool>& flag) {
  for (int i = 0; i < 2000 && !flag; ++i) platform::SleepMs(5);
  return flag;
}

TEST(NetworkResponder, AnswersTheSenderAndIgnoresEverythingElse) {
  TQFsocket::SetListenAddress("127.0.0.1");
  InfoBlock info{};
  std::memcpy(info.data() + kInfoDataPortAddress, "192.168.77.5", 13);
  ThePrinter().SetInfoBlock(info.data(), info.size());

  uint64_t start = TheLog().write_count();
  NetworkResponder responder;
  // Port 0 lets the socket layer choose the port, and local_port gives the probe its target.
  ASSERT_TRUE(responder.OpenDatagram("VL-Responder", 0, false));

  ProbeScript script;
  script.target.address[0] = 127;
  script.target.address[3] = 1;
  script.target.port = static_cast<uint16_t>(responder.local_port());
  Bytes wanted = Request();
  wanted[40] = 0x42;  // tells the answer to this request from others
  Bytes cut = Request();
  cut.resize(15);
  // The probe keeps only the first datagram it gets. Finding the wanted request's marked byte in
  // it therefore shows that the empty, long-greeting, 15-byte and long-question requests got no
  // answer.
  script.requests = {Bytes(), Request("ZOVudedX"), cut, Request("ZOVuded", "WhoRUx"), wanted};
  Probe probe(&script);
  ASSERT_TRUE(probe.OpenDatagram("RIP", 0, false));
  EXPECT_TRUE(WaitFor(script.done));
  probe.Close();
  EXPECT_EQ(script.answer, Expected(wanted, 64, "192.168.77.5"));
  EXPECT_EQ(script.from.port, responder.local_port());

  responder.Close();
  auto lines = testing::LoggedSince(start);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Responder running..."), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Responder terminated."), lines.end());
  // The printer is global, and clearing it keeps this address out of later tests.
  ThePrinter().ClearInfoBlock();
}

}  // namespace
}  // namespace vellora
