/*
 * Thin blocking wrappers over POSIX sockets that report failure through their return value.
 * Listening sockets are created close-on-exec. ReadExact and Discard loop over ReadSome, which
 * retries on EINTR. WriteAll loops over send with MSG_NOSIGNAL, so a vanished peer gives an error
 * return instead of SIGPIPE.
 */
#include "sock_io.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace printer_sim {

int ListenTcp(const std::string& address, uint16_t port, std::string* error) {
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(port);
  // inet_pton accepts only a numeric IPv4 address, so a host name such as "localhost" is rejected
  // here.
  if (inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) {
    *error = "bad address " + address;
    return -1;
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || ::listen(fd, 16) != 0) {
    *error =
        "cannot listen on " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

int ListenUnix(const std::string& path, std::string* error) {
  sockaddr_un where{};
  where.sun_family = AF_UNIX;
  // The path needs room for its terminating NUL, which the memcpy below copies too.
  if (path.size() >= sizeof where.sun_path) {
    *error = "socket path too long: " + path;
    return -1;
  }
  std::memcpy(where.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  ::unlink(path.c_str());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || ::listen(fd, 4) != 0) {
    *error = "cannot listen on " + path + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

long ReadSome(int fd, void* buffer, size_t size) {
  for (;;) {
    ssize_t got = ::recv(fd, buffer, size, 0);
    if (got >= 0) return static_cast<long>(got);
    if (errno != EINTR) return -1;
  }
}

bool ReadExact(int fd, void* buffer, size_t size) {
  auto* at = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    long got = ReadSome(fd, at, size);
    // End of stream and error both give false; bytes read before that stay in the buffer, but
    // their count is lost.
    if (got <= 0) return false;
    at += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

uint64_t Discard(int fd, uint64_t size) {
  uint8_t buffer[65536];
  uint64_t dropped = 0;
  while (dropped < size) {
    uint64_t want = size - dropped;
    // Each read is capped at what is still owed, so no byte past `size` is taken from the stream.
    long got = ReadSome(fd, buffer, want < sizeof buffer ? want : sizeof buffer);
    if (got <= 0) break;
    dropped += static_cast<uint64_t>(got);
  }
  return dropped;
}

bool WriteAll(int fd, const void* data, size_t size) {
  const auto* at = static_cast<const uint8_t*>(data);
  while (size > 0) {
    ssize_t put = ::send(fd, at, size, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    // A send that puts zero bytes counts as failure, so the loop cannot spin.
    if (put <= 0) return false;
    at += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

void ResetOnClose(int fd) {
  linger reset{};
  reset.l_onoff = 1;
  reset.l_linger = 0;
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

std::string PeerName(int fd) {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
      peer.sin_family != AF_INET) {
    return "?";
  }
  char text[INET_ADDRSTRLEN] = "?";
  ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(peer.sin_port));
}

std::string FieldText(const uint8_t* field, size_t size) {
  std::string text;
  for (size_t i = 0; i < size && field[i] != 0; ++i) {
    // For the bytes 'A', 0x07, 'b', 0, 'c' with size 5 the result is "A?b": the NUL ends the text.
    text += (field[i] >= 0x20 && field[i] < 0x7f) ? static_cast<char>(field[i]) : '?';
  }
  return text;
}

}  // namespace printer_sim
