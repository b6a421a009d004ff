#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rip_send {

// Plain blocking POSIX sockets: this tool plays the RIP and stays apart from the system's own
// socket layer, so that it can judge it. Every call reports a failure with a message.

// A TCP connection to `address`:`port` with send and receive time-outs of `timeout_ms`;
// -1 on failure.
int ConnectTcp(const std::string& address, int port, int timeout_ms, std::string* error);
bool SendAll(int fd, const uint8_t* data, size_t size, std::string* error);
// Exactly `size` bytes; false on a time-out, a failure or the peer closing first.
bool ReadAll(int fd, uint8_t* data, size_t size, std::string* error);
// How the receiver ended the connection after the last byte was sent.
enum class PeerEnd {
  kClosed,    // an orderly close: it read everything
  kReset,     // it closed with bytes left unread: it gave up on the job
  kTimedOut,  // no close within the receive time-out
};
// Stops sending and waits (within the receive time-out) until the peer closes.
PeerEnd WaitForClose(int fd);
void CloseSocket(int fd);

// Sends the discovery datagram to `address`:`port` and collects the 64-byte replies that
// arrive within `wait_ms`, each with its sender's address.
struct DiscoveryReply {
  std::string sender;
  std::vector<uint8_t> bytes;
};
std::vector<DiscoveryReply> Discover(const std::string& address, int port, int wait_ms,
                                     std::string* error);

}  // namespace rip_send
