// Slow clients for bench/web_load.sh: connections to a web server on 127.0.0.1 that each send
// a request header one byte at a time and never finish it, as a client on a bad line (or one
// that means harm) does. They hold the server's connection slots while the load runs.
//
//   web_slow_clients <port> <connections> <seconds> [interval ms] [connect pause ms]
//
// Opens the connections one after the other, pausing between two connects (default 2 ms: the
// server's listen backlog is small, and a connect that finds it full waits for the client's
// SYN to be sent again, a second later). Prints "connected <n> in <ms> ms, <k> slow" (slow:
// a connect that took over 500 ms) once every connection is open or has failed, then sends
// one more byte on every open connection each interval (default 2000 ms). After <seconds> it
// prints how the connections ended: still held, shut by the server without a reply, answered
// by the server (a refusal, such as 408 after the idle time-out), or never connected.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/socket.h"

namespace vellora {
namespace {

using platform::Socket;
using platform::SocketError;

// The header the clients trickle; its last line never ends, so the server keeps waiting.
constexpr char kPartialHeader[] =
    "GET /vellora/info HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: web_slow_clients\r\n"
    "X-Trickle: ";

struct SlowClient {
  std::unique_ptr<Socket> socket;
  size_t sent = 0;  // bytes of the header sent so far
  enum State { kHeld, kShut, kAnswered, kNotConnected } state = kNotConnected;
};

std::unique_ptr<Socket> Open(int port) {
  int error = 0;
  std::unique_ptr<Socket> socket = Socket::Create(Socket::Type::kStream, &error);
  if (!socket) return nullptr;
  platform::SocketAddress peer;
  peer.address = {127, 0, 0, 1};
  peer.port = static_cast<uint16_t>(port);
  int result = socket->StartConnect(peer);
  if (result == EINPROGRESS) result = socket->WaitConnect(10000);
  if (result != 0) return nullptr;
  // Probing for a closed connection must not wait.
  socket->SetReceiveTimeout(1);
  socket->SetSendTimeout(1000);
  return socket;
}

// Looks whether the server has answered or closed the connection.
void Probe(SlowClient* client) {
  char reply[256];
  platform::IoResult got = client->socket->Receive(reply, sizeof reply);
  if (got.bytes > 0) {
    client->state = SlowClient::kAnswered;
  } else if (got.error != SocketError::kTimeOut) {
    client->state = SlowClient::kShut;
  }
}

// Sends the next byte of the header; the trickle line grows without end.
void Step(SlowClient* client) {
  char byte = client->sent < sizeof kPartialHeader - 1 ? kPartialHeader[client->sent] : 'x';
  if (client->socket->Send(&byte, 1).bytes != 1) {
    client->state = SlowClient::kShut;
    return;
  }
  ++client->sent;
  Probe(client);
}

int Run(int port, int connections, int seconds, int interval_ms, int connect_pause_ms) {
  constexpr int64_t kSlowConnectMs = 500;
  std::vector<SlowClient> clients(static_cast<size_t>(connections));
  const int64_t connect_start = platform::MonotonicMs();
  int open = 0;
  int slow = 0;
  for (SlowClient& client : clients) {
    const int64_t start = platform::MonotonicMs();
    client.socket = Open(port);
    if (platform::MonotonicMs() - start > kSlowConnectMs) ++slow;
    if (client.socket) {
      client.state = SlowClient::kHeld;
      ++open;
    }
    platform::SleepMs(connect_pause_ms);
  }
  std::printf("connected %d in %lld ms, %d slow\n", open,
              static_cast<long long>(platform::MonotonicMs() - connect_start), slow);
  std::fflush(stdout);

  const int64_t end = platform::MonotonicMs() + int64_t{seconds} * 1000;
  while (platform::MonotonicMs() < end) {
    const int64_t round_start = platform::MonotonicMs();
    for (SlowClient& client : clients) {
      if (client.state == SlowClient::kHeld) Step(&client);
    }
    platform::SleepMs(std::max<int64_t>(0, interval_ms - (platform::MonotonicMs() - round_start)));
  }
  for (SlowClient& client : clients) {
    if (client.state == SlowClient::kHeld) Probe(&client);
  }

  int counts[4] = {0, 0, 0, 0};
  for (const SlowClient& client : clients) ++counts[client.state];
  std::printf("held %d shut %d answered %d not_connected %d\n", counts[SlowClient::kHeld],
              counts[SlowClient::kShut], counts[SlowClient::kAnswered],
              counts[SlowClient::kNotConnected]);
  return 0;
}

}  // namespace
}  // namespace vellora

int main(int argc, char** argv) {
  if (argc < 4 || argc > 6) {
    std::fprintf(stderr,
                 "usage: web_slow_clients <port> <connections> <seconds> [interval ms] "
                 "[connect pause ms]\n");
    return 2;
  }
  int interval_ms = argc >= 5 ? std::atoi(argv[4]) : 2000;
  int connect_pause_ms = argc >= 6 ? std::atoi(argv[5]) : 2;
  return vellora::Run(std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]),
                      interval_ms > 0 ? interval_ms : 2000, std::max(connect_pause_ms, 0));
}
