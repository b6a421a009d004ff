#include "net/socket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/log.h"
#include "net/send_buffers.h"
#include "platform/clock.h"
#include "platform/socket.h"
#include "support/log_capture.h"

namespace vellora {
namespace {

using platform::Socket;
using testing::LoggedSince;

constexpr uint8_t kLoopback[4] = {127, 0, 0, 1};

platform::SocketAddress Loopback(int port) {
  platform::SocketAddress address;
  std::copy(kLoopback, kLoopback + 4, address.address.begin());
  address.port = static_cast<uint16_t>(port);
  return address;
}

// A socket bound to a free loopback port and not listening: connects to it are refused, and
// the port stays ours for the whole test.
struct RefusingPort {
  std::unique_ptr<Socket> socket;
  int port = 0;
  RefusingPort() {
    int error = 0;
    socket = Socket::Create(Socket::Type::kStream, &error);
    EXPECT_EQ(socket->Bind(Loopback(0)), 0);
    port = socket->LocalAddress()->port;
  }
};

// The far end of a client connection, on plain sockets, so that the test controls every byte.
class RawPeer {
 public:
  explicit RawPeer(int backlog = 1) {
    int error = 0;
    listener_ = Socket::Create(Socket::Type::kStream, &error);
    EXPECT_EQ(listener_->Bind(Loopback(0)), 0);
    EXPECT_EQ(listener_->Listen(backlog), 0);
    port_ = listener_->LocalAddress()->port;
  }
  int port() const { return port_; }

  void Accept() {
    platform::SocketAddress from;
    int error = 0;
    connection_ = listener_->Accept(&from, &error);
    ASSERT_NE(connection_, nullptr) << error;
    // A test that goes wrong fails instead of hanging.
    connection_->SetReceiveTimeout(10000);
  }
  void Send(const std::string& bytes) {
    ASSERT_EQ(net::SendAll(connection_.get(), reinterpret_cast<const uint8_t*>(bytes.data()),
                           bytes.size()),
              0);
  }
  // Up to `count` bytes, fewer when the connection ends first.
  std::string Receive(size_t count) {
    std::string bytes;
    char chunk[65536];
    while (bytes.size() < count) {
      auto got = connection_->Receive(chunk, std::min(sizeof chunk, count - bytes.size()));
      if (got.bytes <= 0) break;
      bytes.append(chunk, got.bytes);
    }
    return bytes;
  }
  void Close() {
    connection_->Shutdown();
    connection_->Close();
  }
  // Closes with bytes still unread, which resets the connection.
  void CloseUnread() { connection_->Close(); }

 private:
  std::unique_ptr<Socket> listener_;
  std::unique_ptr<Socket> connection_;
  int port_ = 0;
};

struct LoggedLine {
  int channel;
  std::string text;
};

std::vector<LoggedLine> LinesWithChannels(uint64_t since) {
  std::vector<LoggedLine> lines;
  LogEntry entry;
  for (uint64_t n = since; n < TheLog().write_count(); ++n) {
    if (TheLog().ReadEntry(n, &entry)) lines.push_back({entry.channel, entry.text});
  }
  return lines;
}

template <typename Predicate>
bool WaitUntil(Predicate done) {
  for (int i = 0; i < 1000 && !done(); ++i) platform::SleepMs(10);
  return done();
}

class SocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TQFsocket::SetListenAddress("127.0.0.1");
    log_start_ = TheLog().write_count();
  }
  std::vector<std::string> Logged() const { return LoggedSince(log_start_); }
  bool Contains(const std::string& text) const {
    auto lines = Logged();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }
  uint64_t log_start_ = 0;
};

// A client connected to a raw peer.
class ClientTest : public SocketTest {
 protected:
  void SetUp() override {
    SocketTest::SetUp();
    ASSERT_TRUE(client_.Connect("SockClient", "127.0.0.1", peer_.port(), 5, true));
    peer_.Accept();
  }
  RawPeer peer_;
  TQFsocket client_;
};

TEST_F(ClientTest, ConnectLogsAndCloseDisconnects) {
  EXPECT_TRUE(client_.IsConnected());
  client_.Close();
  EXPECT_FALSE(client_.IsConnected());
  std::string target = "127.0.0.1:" + std::to_string(peer_.port());
  std::vector<std::string> expected = {"connecting to " + target, "connected to " + target,
                                       "Disconnected"};
  EXPECT_EQ(Logged(), expected);
  EXPECT_EQ(peer_.Receive(1), "");  // the peer sees the end of the connection
}

TEST_F(ClientTest, ExactReadGathersBytesArrivingInPieces) {
  peer_.Send("\x01");
  std::thread later([&] {
    platform::SleepMs(50);
    peer_.Send("\x02\x03\x04");
  });
  uint8_t bytes[4] = {};
  EXPECT_EQ(client_.Read(bytes, 4, true), 4);
  later.join();
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[3], 4);
  // Without exact, a read returns what the first receive gave.
  peer_.Send("xy");
  char text[8] = {};
  EXPECT_EQ(client_.Read(text, 8, false), 2);
  EXPECT_STREQ(text, "xy");
}

TEST_F(ClientTest, BufferedReadsDeliverTheStreamAcrossRefills) {
  client_.SetReadBuffer(8);
  std::string sent;
  for (int i = 0; i < 100; ++i) sent += static_cast<char>('A' + i % 26);
  peer_.Send(sent);
  std::string got;
  for (int count : {3, 5, 1, 20, 7, 0, 8, 56}) {  // 20: more than a whole buffer
    std::string part(count, '\0');
    ASSERT_EQ(client_.Read(part.data(), count, false), count) << "read of " << count;
    got += part;
  }
  EXPECT_EQ(got, sent);
}

// What a read gives when no (or not all) data comes, for unbuffered and buffered reads.
enum class PeerDoes { kNothing, kClose, kCloseAfterTwoBytes, kReset };
struct ReadOutcomeCase {
  const char* name;
  PeerDoes peer;
  bool buffered;
  int expected;
};

class ReadOutcomeTest : public ClientTest, public ::testing::WithParamInterface<ReadOutcomeCase> {};

TEST_P(ReadOutcomeTest, GivesTheResultWithoutALogLine) {
  const ReadOutcomeCase& c = GetParam();
  if (c.buffered) client_.SetReadBuffer(64);
  client_.SetReceiveTimeout(100);
  switch (c.peer) {
    case PeerDoes::kNothing:
      break;
    case PeerDoes::kClose:
      peer_.Close();
      break;
    case PeerDoes::kCloseAfterTwoBytes:
      peer_.Send("ab");
      peer_.Close();
      break;
    case PeerDoes::kReset:
      // Closing with unread bytes makes the peer's system answer with a reset.
      ASSERT_EQ(client_.Write("zz", 2), 2);
      ASSERT_EQ(peer_.Receive(1), "z");
      peer_.CloseUnread();
      break;
  }
  uint64_t before = TheLog().write_count();
  uint8_t bytes[4];
  EXPECT_EQ(client_.Read(bytes, 4, true), c.expected);
  EXPECT_EQ(LoggedSince(before), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadOutcomeTest,
    ::testing::Values(ReadOutcomeCase{"TimeOut", PeerDoes::kNothing, false, 0},
                      ReadOutcomeCase{"BufferedTimeOut", PeerDoes::kNothing, true, 0},
                      ReadOutcomeCase{"PeerClosed", PeerDoes::kClose, false, -1},
                      ReadOutcomeCase{"BufferedPeerClosed", PeerDoes::kClose, true, -1},
                      ReadOutcomeCase{"ClosedMidway", PeerDoes::kCloseAfterTwoBytes, false, -1},
                      ReadOutcomeCase{"BufferedClosedMidway", PeerDoes::kCloseAfterTwoBytes, true,
                                      -1},
                      ReadOutcomeCase{"Reset", PeerDoes::kReset, false, -1},
                      ReadOutcomeCase{"BufferedReset", PeerDoes::kReset, true, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClientTest, ShutdownFromAnotherThreadEndsABlockedRead) {
  std::thread stopper([&] {
    platform::SleepMs(50);
    client_.Shutdown();
  });
  uint64_t before = TheLog().write_count();
  char byte;
  EXPECT_EQ(client_.Read(&byte, 1, true), -1);  // no receive time-out is set
  stopper.join();
  EXPECT_EQ(LoggedSince(before), std::vector<std::string>{});
  EXPECT_EQ(peer_.Receive(1), "");  // the peer sees the end too
}

TEST_F(ClientTest, BufferedReadOfNothingIsATimeOut) {
  client_.SetReadBuffer(16);
  EXPECT_EQ(client_.Read(nullptr, 0, true), 0);
}

TEST_F(SocketTest, ReadWithoutAConnectionLogsTheErrorOnTheFrameworkChannel) {
  TQFsocket idle;
  char byte;
  EXPECT_EQ(idle.Read(&byte, 1, true), -1);
  idle.Close();
  auto lines = LinesWithChannels(log_start_);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].channel, kLogChannelTQF);
  EXPECT_EQ(lines[0].text, "error code: " + std::to_string(EBADF));
  EXPECT_EQ(lines[1].channel, kLogChannelTQF);
  EXPECT_EQ(lines[1].text, "Disconnected");
}

TEST_F(ClientTest, WritesSendTextLengthsAndLittleEndianValues) {
  EXPECT_EQ(client_.Write("vl_connect", 0), 10);
  EXPECT_EQ(client_.WriteValue(300, 2), 2);
  EXPECT_EQ(client_.WriteValue(0x04030201, 4), 4);
  EXPECT_EQ(client_.WriteValue(7, 5), -1);
  EXPECT_EQ(client_.WriteValue(7, 0), -1);
  EXPECT_EQ(peer_.Receive(16), std::string("vl_connect\x2C\x01\x01\x02\x03\x04", 16));
}

// The bytes of a long stream: position-dependent, so that a lost, doubled or swapped block shows.
uint8_t StreamByte(size_t i) { return static_cast<uint8_t>(i * 31 + (i >> 13)); }

TEST_F(ClientTest, DoubleBufferedSendDeliversEveryByteInOrderBeforeClose) {
  constexpr int kCapacity = 65536;
  client_.EnableSendBuffers(kCapacity);
  client_.EnableSendBuffers(16);  // later calls change nothing
  // Write sizes include one larger than a whole buffer, which goes through directly.
  const int sizes[] = {1, 7, 1000, 4096, kCapacity, 100000, 3, 65535};
  std::string received;
  std::thread reader([&] { received = peer_.Receive(SIZE_MAX); });  // until the end
  std::vector<uint8_t> sent;
  while (sent.size() < 6u * 1024 * 1024) {
    for (int size : sizes) {
      std::vector<uint8_t> chunk(size);
      for (int i = 0; i < size; ++i) chunk[i] = StreamByte(sent.size() + i);
      ASSERT_EQ(client_.Write(chunk.data(), size), size);
      sent.insert(sent.end(), chunk.begin(), chunk.end());
    }
  }
  EXPECT_EQ(client_.Flush(), 0);
  ASSERT_EQ(client_.Write("tail", 4), 4);
  client_.Close();  // must send the last buffer before the socket goes
  reader.join();
  ASSERT_EQ(received.size(), sent.size() + 4);
  auto mismatch = std::mismatch(sent.begin(), sent.end(), received.begin(),
                                [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); });
  EXPECT_EQ(mismatch.first - sent.begin(), static_cast<long>(sent.size())) << "first wrong byte";
  EXPECT_EQ(received.substr(sent.size()), "tail");
}

TEST_F(ClientTest, WritesToAClosedPeerFailWithoutKillingTheProcess) {
  peer_.Close();
  bool failed = false;
  // The first writes may still be taken by the system; a later one must fail.
  for (int i = 0; i < 200 && !failed; ++i) {
    failed = client_.Write("data", 4) == -1;
    platform::SleepMs(5);
  }
  EXPECT_TRUE(failed);
}

TEST_F(ClientTest, BufferedWritesToAClosedPeerFailAtTheLatestOnFlush) {
  client_.EnableSendBuffers(1024);
  peer_.Close();
  bool failed = false;
  for (int i = 0; i < 200 && !failed; ++i) {
    failed = client_.Write("data", 4) == -1 || client_.Flush() == -1;
    platform::SleepMs(5);
  }
  EXPECT_TRUE(failed);
}

TEST_F(SocketTest, RefusedConnectWithATimeLimitFailsWithTheErrorLine) {
  RefusingPort refusing;
  TQFsocket client;
  EXPECT_FALSE(client.Connect("Refused", "127.0.0.1", refusing.port, 1, true));
  EXPECT_FALSE(client.IsConnected());
  std::string target = "127.0.0.1:" + std::to_string(refusing.port);
  // Attempts are paced and not logged one by one.
  std::vector<std::string> expected = {
      "connecting to " + target,
      "connect " + target + " failed error code " + std::to_string(ECONNREFUSED)};
  EXPECT_EQ(Logged(), expected);
  EXPECT_EQ(client.last_error(), ECONNREFUSED);
}

TEST_F(SocketTest, ConnectWithoutALimitEndsWhenStopped) {
  RefusingPort refusing;
  TQFsocket client;
  std::stop_source stop;
  bool connected = true;
  std::thread connecting([&] {
    connected = client.Connect("Retrying", "127.0.0.1", refusing.port, 0, true, stop.get_token());
  });
  platform::SleepMs(300);
  stop.request_stop();
  connecting.join();
  EXPECT_FALSE(connected);
  EXPECT_FALSE(client.IsConnected());
  EXPECT_EQ(Logged(),
            std::vector<std::string>{"connecting to 127.0.0.1:" + std::to_string(refusing.port)});
}

TEST_F(SocketTest, ConnectToAPeerThatNeverAnswersWaitsUntilStopped) {
  // A listener whose queue is full drops further requests without an answer (Linux: a backlog
  // of 0 queues one connection).
  RawPeer silent(0);
  TQFsocket queued;
  ASSERT_TRUE(queued.Connect("Queued", "127.0.0.1", silent.port(), 2, false));
  TQFsocket client;
  std::stop_source stop;
  std::atomic<bool> done{false};
  bool connected = true;
  std::thread connecting([&] {
    connected =
        client.Connect("Unanswered", "127.0.0.1", silent.port(), 0, false, stop.get_token());
    done = true;
  });
  platform::SleepMs(1500);  // longer than one attempt
  EXPECT_FALSE(done);
  stop.request_stop();
  connecting.join();
  EXPECT_FALSE(connected);
}

TEST_F(SocketTest, ServerSetUpFailuresAreLogged) {
  TQFsocket taken;
  ASSERT_TRUE(taken.Listen("Taken", 0, true, false));
  TQFsocket server;
  EXPECT_FALSE(server.Listen("SecondOnPort", taken.local_port(), true, true));
  EXPECT_EQ(Logged(), std::vector<std::string>{"bind() failed"});
  TQFsocket::SetListenAddress("not.an.address");
  EXPECT_FALSE(server.Listen("BadAddress", 0, true, true));
  EXPECT_FALSE(server.OpenDatagram("BadAddress", 0, true));
  TQFsocket::SetListenAddress("127.0.0.1");
  EXPECT_EQ(Logged(), (std::vector<std::string>{"bind() failed", "bind() failed"}));
  taken.Close();
}

// Echoes every byte back and counts the connections being served at once.
struct EchoStats {
  std::atomic<int> active{0};
  std::atomic<int> most_active{0};
  std::atomic<int> served{0};
};

class EchoHandler : public TQFsocket {
 public:
  explicit EchoHandler(std::shared_ptr<EchoStats> stats) : stats_(std::move(stats)) {}
  std::unique_ptr<TQFclonable> Clone() const override {
    auto copy = std::make_unique<EchoHandler>(stats_);
    copy->CopySocketFields(*this);
    return copy;
  }
  void Run() override {
    int now = ++stats_->active;
    int most = stats_->most_active;
    while (now > most && !stats_->most_active.compare_exchange_weak(most, now)) {
    }
    ++stats_->served;
    uint8_t byte;
    while (Read(&byte, 1, true) == 1 && Write(&byte, 1) == 1) {
    }
    --stats_->active;
  }

 private:
  std::shared_ptr<EchoStats> stats_;
};

// Sends one byte and tells whether it came back before the client's receive time-out.
bool Echoes(TQFsocket& client, char byte, int timeout_ms = 10000) {
  client.SetReceiveTimeout(timeout_ms);
  if (client.Write(&byte, 1) != 1) return false;
  char back = 0;
  return client.Read(&back, 1, true) == 1 && back == byte;
}

bool ConnectTo(TQFsocket& client, int port) {
  return client.Connect("EchoClient", "127.0.0.1", port, 5, false);
}

TEST_F(SocketTest, ThreadedServerServesConnectionsAtOnce) {
  auto stats = std::make_shared<EchoStats>();
  EchoHandler server(stats);
  ASSERT_TRUE(server.Listen("EchoThreaded", 0, true, true));
  TQFsocket a, b;
  ASSERT_TRUE(ConnectTo(a, server.local_port()));
  ASSERT_TRUE(ConnectTo(b, server.local_port()));
  EXPECT_TRUE(Echoes(b, 'b'));
  EXPECT_TRUE(Echoes(a, 'a'));
  EXPECT_EQ(stats->most_active, 2);
  a.Close();
  b.Close();
  EXPECT_TRUE(WaitUntil([&] { return stats->active == 0; }));
  server.Close();
  EXPECT_TRUE(Contains("waiting connection..."));
  EXPECT_TRUE(Contains("connection accepted  from 127.0.0.1"));
}

TEST_F(SocketTest, UnthreadedServerTakesTheNextConnectionWhenTheFirstEnds) {
  auto stats = std::make_shared<EchoStats>();
  EchoHandler server(stats);
  ASSERT_TRUE(server.Listen("EchoSerial", 0, false, true));
  TQFsocket a, b;
  ASSERT_TRUE(ConnectTo(a, server.local_port()));
  EXPECT_TRUE(Echoes(a, 'a'));
  ASSERT_TRUE(ConnectTo(b, server.local_port()));  // waits in the backlog
  EXPECT_FALSE(Echoes(b, 'b', 300));               // not served while a is
  a.Close();
  b.SetReceiveTimeout(10000);
  char back = 0;
  EXPECT_EQ(b.Read(&back, 1, true), 1);  // the echo of the byte sent while waiting
  EXPECT_EQ(back, 'b');
  EXPECT_EQ(stats->most_active, 1);
  EXPECT_EQ(stats->served, 2);
  b.Close();
  server.Close();
}

// After this side ends its sending, how the peer ends the connection tells whether it took
// every byte: only an orderly close after all of them counts.
TEST_F(SocketTest, WaitPeerEndTellsWhetherThePeerTookEveryByte) {
  enum class Peer { kReadsAllThenCloses, kClosesWithBytesUnread, kClosedBeforeTheBytes, kStays };
  struct Case {
    const char* what;
    Peer peer;
    TQFsocket::PeerEnd want;
  };
  const Case cases[] = {
      {"reads all, then closes", Peer::kReadsAllThenCloses, TQFsocket::PeerEnd::kClosed},
      {"closes with bytes unread", Peer::kClosesWithBytesUnread, TQFsocket::PeerEnd::kBroken},
      {"closed before the bytes came", Peer::kClosedBeforeTheBytes, TQFsocket::PeerEnd::kBroken},
      {"stays", Peer::kStays, TQFsocket::PeerEnd::kOpen},
  };
  const std::string bytes(100000, 'b');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawPeer peer;
    TQFsocket client;
    ASSERT_TRUE(client.Connect("Ending", "127.0.0.1", peer.port(), 5, false));
    peer.Accept();
    client.EnableSendBuffers(65536);
    if (c.peer == Peer::kClosedBeforeTheBytes) {
      peer.Close();
      client.SetReceiveTimeout(10000);
      char none;
      ASSERT_EQ(client.Read(&none, 1, true), -1);  // its end of stream is here first
    }
    ASSERT_EQ(client.Write(bytes.data(), static_cast<int>(bytes.size())),
              static_cast<int>(bytes.size()));
    // The sends may already fail when the peer's reset was quick; that is the same answer.
    if (client.FinishSending() < 0) {
      EXPECT_EQ(c.want, TQFsocket::PeerEnd::kBroken);
      continue;
    }
    switch (c.peer) {
      case Peer::kReadsAllThenCloses:
        peer.Send("a word the client drops");
        EXPECT_EQ(peer.Receive(bytes.size() + 1).size(), bytes.size());  // then the end
        peer.Close();
        break;
      case Peer::kClosesWithBytesUnread:
        peer.CloseUnread();
        break;
      case Peer::kClosedBeforeTheBytes:
      case Peer::kStays:
        break;
    }
    EXPECT_EQ(client.WaitPeerEnd(c.peer == Peer::kStays ? 300 : 10000), c.want);
    client.Close();
  }
}

// Echoes every byte back; "w" makes its connection working, "i" idle again.
class WorkEcho : public TQFsocket {
 public:
  std::unique_ptr<TQFclonable> Clone() const override {
    auto copy = std::make_unique<WorkEcho>();
    copy->CopySocketFields(*this);
    return copy;
  }
  void Run() override {
    char byte;
    while (Read(&byte, 1, true) == 1) {
      if (byte == 'w' || byte == 'i') SetWorking(byte == 'w');
      if (Write(&byte, 1) != 1) return;
    }
  }
};

// A full server makes room by closing its oldest idle connection; when every connection works,
// the new one is closed at once. Repeats within the log interval are not logged again.
TEST_F(SocketTest, AFullServerClosesItsOldestIdleConnectionOrRefusesTheNewOne) {
  WorkEcho server;
  server.set_max_connections(3);
  ASSERT_TRUE(server.Listen("Limited", 0, true, true));
  const int port = server.local_port();
  TQFsocket working, idle_old, idle_new, third;
  ASSERT_TRUE(ConnectTo(working, port));
  ASSERT_TRUE(Echoes(working, 'w'));
  ASSERT_TRUE(ConnectTo(idle_old, port));
  ASSERT_TRUE(Echoes(idle_old, 'x'));
  ASSERT_TRUE(ConnectTo(idle_new, port));
  ASSERT_TRUE(Echoes(idle_new, 'x'));

  // Full: the older idle connection goes, the newer idle one and the working one stay.
  ASSERT_TRUE(ConnectTo(third, port));
  EXPECT_TRUE(Echoes(third, 'w'));
  EXPECT_FALSE(Echoes(idle_old, 'y'));
  EXPECT_TRUE(Echoes(idle_new, 'y'));
  EXPECT_TRUE(Echoes(working, 'y'));
  EXPECT_TRUE(Contains("connection limit 3 reached: idle connection from 127.0.0.1 closed to "
                       "make room for 127.0.0.1"));

  // A connection that went back to idle is the one to go next.
  ASSERT_TRUE(Echoes(idle_new, 'w'));
  ASSERT_TRUE(Echoes(working, 'i'));
  TQFsocket fourth;
  ASSERT_TRUE(ConnectTo(fourth, port));
  EXPECT_TRUE(Echoes(fourth, 'w'));
  EXPECT_FALSE(Echoes(working, 'z'));

  // Every connection works: new ones are refused, and only the first refusal is logged.
  for (int attempt = 0; attempt < 2; ++attempt) {
    TQFsocket refused;
    ASSERT_TRUE(ConnectTo(refused, port));  // taken by the system's backlog, then closed
    EXPECT_FALSE(Echoes(refused, 'r'));
  }
  auto lines = Logged();
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "connection limit 3 reached: connection from 127.0.0.1 refused"),
            1);
  // A place freed by a connection that ended is taken by the next one.
  third.Close();
  TQFsocket fifth;
  EXPECT_TRUE(WaitUntil([&] { return ConnectTo(fifth, port) && Echoes(fifth, 'f', 1000); }));
  for (TQFsocket* client : {&idle_new, &fourth, &fifth}) client->Close();
  server.Close();
}

// Close of a server stops accepting at once, while the connection being served goes on; the
// server can then listen again. Threaded and unthreaded servers alike.
class ServerCloseTest : public SocketTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ServerCloseTest, EndsAcceptingButNotTheConnection) {
  auto stats = std::make_shared<EchoStats>();
  EchoHandler server(stats);
  ASSERT_TRUE(server.Listen("EchoClose", 0, GetParam(), true));
  const int port = server.local_port();
  TQFsocket client;
  ASSERT_TRUE(ConnectTo(client, port));
  ASSERT_TRUE(Echoes(client, '1'));

  server.Close();
  auto lines = Logged();
  auto failed = std::find(lines.begin(), lines.end(), "accept() failed");
  ASSERT_NE(failed, lines.end());
  EXPECT_EQ(std::find(failed, lines.end(), "Disconnected"), failed + 1);
  EXPECT_TRUE(Echoes(client, '2'));
  TQFsocket refused;
  EXPECT_FALSE(refused.Connect("Refused", "127.0.0.1", port, 1, false));

  ASSERT_TRUE(server.Listen("EchoClose", port, GetParam(), true));
  TQFsocket next;
  ASSERT_TRUE(ConnectTo(next, port));
  EXPECT_TRUE(Echoes(next, '3'));
  EXPECT_TRUE(Echoes(client, '4'));  // the first connection is still served
  client.Close();
  EXPECT_TRUE(Echoes(next, '5'));
  next.Close();
  EXPECT_TRUE(WaitUntil([&] { return stats->active == 0; }));
  server.Close();
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerCloseTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Threaded" : "Unthreaded"; });

TEST_F(SocketTest, DestroyingAServerEndsTheConnectionsItStillServes) {
  auto stats = std::make_shared<EchoStats>();
  TQFsocket client;
  {
    EchoHandler server(stats);
    ASSERT_TRUE(server.Listen("EchoGone", 0, true, false));
    ASSERT_TRUE(ConnectTo(client, server.local_port()));
    ASSERT_TRUE(Echoes(client, 'x'));
    server.Close();
  }
  EXPECT_EQ(stats->active, 0);
  char byte;
  client.SetReceiveTimeout(10000);
  EXPECT_EQ(client.Read(&byte, 1, true), -1);
}

// Answers every datagram with the same bytes; ends on an endpoint error, as a discovery
// responder does.
class UdpEcho : public TQFsocket {
 public:
  std::unique_ptr<TQFclonable> Clone() const override {
    auto copy = std::make_unique<UdpEcho>();
    copy->CopySocketFields(*this);
    return copy;
  }
  void Run() override {
    char buffer[64];
    DatagramPeer peer;
    int got;
    while ((got = ReceiveFrom(&peer, buffer, sizeof buffer)) > 0) SendTo(peer, buffer, got);
    if (got < 0) Log(log_channel(), "Responder error %d", last_error());
    Log(log_channel(), "Responder terminated.");
  }
};

TEST_F(SocketTest, DatagramEndpointAnswersAndEndsOnClose) {
  UdpEcho endpoint;
  ASSERT_TRUE(endpoint.OpenDatagram("UdpEcho", 0, true));
  int error = 0;
  auto client = Socket::Create(Socket::Type::kDatagram, &error);
  ASSERT_EQ(client->Bind(Loopback(0)), 0);
  client->SetReceiveTimeout(10000);
  const int client_port = client->LocalAddress()->port;

  ASSERT_EQ(client->SendTo("WhoRU", 5, Loopback(endpoint.local_port())).bytes, 5);
  char reply[64] = {};
  platform::SocketAddress from;
  EXPECT_EQ(client->ReceiveFrom(reply, sizeof reply, &from).bytes, 5);
  EXPECT_STREQ(reply, "WhoRU");
  EXPECT_EQ(from.port, endpoint.local_port());

  endpoint.Close();
  std::vector<std::string> expected = {"UDP from 127.0.0.1:" + std::to_string(client_port),
                                       "Responder error " + std::to_string(ESHUTDOWN),
                                       "Responder terminated.", "Disconnected"};
  EXPECT_EQ(Logged(), expected);
}

TEST(DatagramPeerTest, FormatsTheAddressDotted) {
  DatagramPeer peer;
  std::copy(kLoopback, kLoopback + 4, peer.address);
  peer.address[3] = 254;
  EXPECT_EQ(peer.ToString(), "127.0.0.254");
}

}  // namespace
}  // namespace vellora
