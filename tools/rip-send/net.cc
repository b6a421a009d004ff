/*
 * Thin helpers over blocking POSIX sockets, each reporting failure through `error` (or, for
 * WaitForClose, through the PeerEnd it returns). ConnectTcp accepts only dotted IPv4 addresses and
 * sets one time-out for both directions before connecting. Later ReadAll and WaitForClose calls
 * depend on that receive time-out to stop waiting. Discover uses its own datagram socket and
 * gathers replies until a wait of `wait_ms` passes with nothing arriving.
 */
#include "net.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace rip_send {
namespace {

bool Address(const std::string& address, int port, sockaddr_in* out, std::string* error) {
  std::memset(out, 0, sizeof(*out));
  out->sin_family = AF_INET;
  out->sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, address.c_str(), &out->sin_addr) != 1) {
    *error = "not an IPv4 address: " + address;
    return false;
  }
  return true;
}

void SetTimeouts(int fd, int timeout_ms) {
  // Splits milliseconds into seconds and microseconds, e.g. 2500 ms gives 2 s and 500000 us.
  timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

int ConnectTcp(const std::string& address, int port, int timeout_ms, std::string* error) {
  sockaddr_in peer;
  if (!Address(address, port, &peer, error)) return -1;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = Errno("socket");
    return -1;
  }
  SetTimeouts(fd, timeout_ms);
  if (connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof(peer)) != 0) {
    *error = Errno(("connect " + address + ":" + std::to_string(port)).c_str());
    close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const uint8_t* data, size_t size, std::string* error) {
  while (size > 0) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE, so
    // the caller can still read errno and report it.
    ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    // A send of zero bytes counts as a failure as well, so the loop cannot spin without progress.
    if (sent <= 0) {
      *error = Errno("send");
      return false;
    }
    data += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

bool ReadAll(int fd, uint8_t* data, size_t size, std::string* error) {
  while (size > 0) {
    ssize_t got = recv(fd, data, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) {
      *error = "connection closed by the peer";
      return false;
    }
    if (got < 0) {
      *error = (errno == EAGAIN || errno == EWOULDBLOCK) ? "time-out" : Errno("recv");
      return false;
    }
    data += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

PeerEnd WaitForClose(int fd) {
  // Half-closing the write side tells the receiver that no more bytes are coming, while its
  // replies and its close can still be read here.
  shutdown(fd, SHUT_WR);
  uint8_t sink[4096];
  while (true) {
    // Whatever the receiver still sends is read and dropped; only the way the stream ends matters.
    ssize_t got = recv(fd, sink, sizeof(sink), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) return PeerEnd::kClosed;
    // A socket closed with unread bytes answers with a reset.
    if (got < 0) return errno == ECONNRESET ? PeerEnd::kReset : PeerEnd::kTimedOut;
  }
}

void CloseSocket(int fd) {
  if (fd >= 0) close(fd);
}

std::vector<DiscoveryReply> Discover(const std::string& address, int port, int wait_ms,
                                     std::string* error) {
  std::vector<DiscoveryReply> replies;
  sockaddr_in peer;
  if (!Address(address, port, &peer, error)) return replies;
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = Errno("socket");
    return replies;
  }
  int on = 1;
  // Needed so that `address` may be a broadcast address.
  setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
  uint8_t request[64] = {};
  std::memcpy(request, "ZOVuded", 8);
  std::memcpy(request + 8, "WhoRU", 6);
  if (sendto(fd, request, sizeof(request), 0, reinterpret_cast<sockaddr*>(&peer), sizeof(peer)) !=
      sizeof(request)) {
    *error = Errno("sendto");
    close(fd);
    return replies;
  }
  pollfd waiting{fd, POLLIN, 0};
  // Each poll waits the full `wait_ms` again, so replies that keep arriving extend the collection;
  // the first quiet wait ends it.
  while (poll(&waiting, 1, wait_ms) > 0) {
    // A datagram longer than 128 bytes is cut to this size by recvfrom.
    uint8_t buffer[128];
    sockaddr_in from;
    socklen_t from_size = sizeof(from);
    ssize_t got =
        recvfrom(fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &from_size);
    if (got < 0) break;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text));
    replies.push_back({text, std::vector<uint8_t>(buffer, buffer + got)});
  }
  close(fd);
  return replies;
}

}  // namespace rip_send
