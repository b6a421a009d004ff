/*
 * Network helpers for black-box tests, with every wait bounded. TcpClient owns one IPv4 stream
 * socket descriptor, or -1 when there is none. Connect opens the socket non-blocking so that poll
 * can bound the connect, then switches it to blocking. Send and Receive loop until the whole count
 * has moved. Receive bounds each read by what is left of one overall deadline. WaitForPort retries
 * fresh clients until one connects, and DatagramExchange uses its own UDP socket for each call.
 */
#include "integration/net_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace vellora::testing {
namespace {

// The address must be IPv4 dotted text; htons puts the port into network order.
sockaddr_in Address(const std::string& address, int port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
  return sa;
}

bool WaitReadable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, timeout_ms) > 0;
}

}  // namespace

TcpClient::~TcpClient() { Close(); }

bool TcpClient::Connect(const std::string& address, int port, int timeout_ms) {
  Close();
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) return false;
  sockaddr_in sa = Address(address, port);
  int rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  // A non-blocking connect usually returns EINPROGRESS; POLLOUT marks completion, and SO_ERROR
  // then tells a refusal from success.
  if (rc != 0 && errno == EINPROGRESS) {
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) {
      Close();
      return false;
    }
    int error = 0;
    socklen_t len = sizeof error;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &len);
    rc = error == 0 ? 0 : -1;
  }
  if (rc != 0) {
    Close();
    return false;
  }
  ::fcntl(fd_, F_SETFL, 0);  // blocking from here; reads are bounded by poll
  return true;
}

bool TcpClient::Send(const std::vector<uint8_t>& bytes) {
  size_t sent = 0;
  while (fd_ >= 0 && sent < bytes.size()) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE, which
    // would end the test process.
    ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return fd_ >= 0;
}

bool TcpClient::Send(const std::string& bytes) {
  return Send(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

std::optional<std::vector<uint8_t>> TcpClient::Receive(size_t count, int timeout_ms) {
  std::vector<uint8_t> out(count);
  size_t got = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (got < count) {
    // Each poll gets only what remains of the deadline: 5000 ms in total with 3200 already spent
    // leaves 1800.
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now())
                                    .count());
    if (fd_ < 0 || left <= 0 || !WaitReadable(fd_, left)) return std::nullopt;
    ssize_t n = ::recv(fd_, out.data() + got, count - got, 0);
    // A return of 0 means the peer closed before `count` bytes arrived.
    if (n <= 0) return std::nullopt;
    got += static_cast<size_t>(n);
  }
  return out;
}

bool TcpClient::WaitClosed(int timeout_ms) {
  if (fd_ < 0 || !WaitReadable(fd_, timeout_ms)) return false;
  char byte;
  // A received byte means data is still arriving, so the result is false and that byte is
  // consumed.
  return ::recv(fd_, &byte, 1, 0) <= 0;
}

void TcpClient::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool WaitForPort(const std::string& address, int port, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    TcpClient client;
    // A refused connect returns at once, so attempts come about every 50 ms until the port
    // listens.
    if (client.Connect(address, port, 500)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool PortRefuses(const std::string& address, int port) {
  TcpClient client;
  return !client.Connect(address, port, 500);
}

std::optional<std::vector<uint8_t>> DatagramExchange(const std::string& address, int port,
                                                     const std::vector<uint8_t>& request,
                                                     int timeout_ms) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in sa = Address(address, port);
  std::optional<std::vector<uint8_t>> reply;
  if (::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&sa),
               sizeof sa) == static_cast<ssize_t>(request.size()) &&
      WaitReadable(fd, timeout_ms)) {
    // recv discards whatever part of a longer datagram does not fit into these 2048 bytes.
    std::vector<uint8_t> buffer(2048);
    ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n >= 0) {
      buffer.resize(static_cast<size_t>(n));
      reply = std::move(buffer);
    }
  }
  ::close(fd);
  return reply;
}

std::vector<uint8_t> Field(const std::string& text, size_t size) {
  std::vector<uint8_t> field(size, 0);
  // Longer text is cut with no terminating NUL; "status" in 16 bytes is followed by 10 zeros.
  for (size_t i = 0; i < text.size() && i < size; ++i) field[i] = static_cast<uint8_t>(text[i]);
  return field;
}

}  // namespace vellora::testing
