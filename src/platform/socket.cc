/*
 * Maps Socket onto Linux socket calls. Addresses convert between SocketAddress and sockaddr_in,
 * and each call's errno becomes the return value or an IoResult. Transfer loops retry EINTR.
 * Shutdown and Close serialize on close_mutex_, and shut_down_ lets Accept and the receives tell a
 * local shutdown from a peer's close. A connect runs non-blocking from StartConnect to
 * WaitConnect, and the socket blocks again once the connect is done.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vellora::platform {
namespace {

// Both sides hold the address in network order, so the four bytes copy unchanged; only the port
// needs htons.
sockaddr_in ToSockaddr(const SocketAddress& from) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(from.port);
  std::memcpy(&to.sin_addr.s_addr, from.address.data(), 4);
  return to;
}

SocketAddress FromSockaddr(const sockaddr_in& from) {
  SocketAddress to;
  std::memcpy(to.address.data(), &from.sin_addr.s_addr, 4);
  to.port = ntohs(from.sin_port);
  return to;
}

// Turns a 0/-1 system call result into 0 or the errno that the failure left.
int ErrorOf(int result) { return result == 0 ? 0 : errno; }

// Errors that accept() reports for a connection that failed before it was taken; the next
// connection may be fine.
bool IsPendingConnectionError(int error) {
  switch (error) {
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
      return true;
    default:
      return false;
  }
}

// EAGAIN/EWOULDBLOCK, which a receive or send time-out produces, becomes kTimeOut, and ECONNRESET
// becomes kReset. Everything else is kOther, with the errno kept in code.
IoResult FailedTransfer(int error) {
  IoResult result;
  result.code = error;
  if (error == EAGAIN || error == EWOULDBLOCK) {
    result.error = SocketError::kTimeOut;
  } else if (error == ECONNRESET) {
    result.error = SocketError::kReset;
  } else {
    result.error = SocketError::kOther;
  }
  return result;
}

// A value of 0 or less leaves the timeval zero, which the kernel takes as no limit. For example,
// 1500 ms becomes 1 s and 500000 µs.
int SetTimeout(int fd, int option, int ms) {
  timeval tv{};
  if (ms > 0) {
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
  }
  return ErrorOf(setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv));
}

int SetFlag(int fd, int option) {
  int on = 1;
  return ErrorOf(setsockopt(fd, SOL_SOCKET, option, &on, sizeof on));
}

// The flags are read first so that only O_NONBLOCK changes; a failed F_GETFL returns its errno.
int SetBlocking(int fd, bool blocking) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return errno;
  flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return ErrorOf(fcntl(fd, F_SETFL, flags));
}

}  // namespace

std::optional<std::array<uint8_t, 4>> ParseIpv4(const std::string& text) {
  in_addr parsed{};
  if (inet_pton(AF_INET, text.c_str(), &parsed) != 1) return std::nullopt;
  std::array<uint8_t, 4> bytes;
  std::memcpy(bytes.data(), &parsed.s_addr, 4);
  return bytes;
}

std::string FormatIpv4(const std::array<uint8_t, 4>& address) {
  return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." +
         std::to_string(address[2]) + "." + std::to_string(address[3]);
}

Socket::~Socket() { Close(); }

std::unique_ptr<Socket> Socket::Create(Type type, int* error) {
  int kind = type == Type::kStream ? SOCK_STREAM : SOCK_DGRAM;
  // SOCK_CLOEXEC at creation keeps the descriptor out of programs started by exec.
  int fd = socket(AF_INET, kind | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  *error = 0;
  return std::unique_ptr<Socket>(new Socket(fd));
}

int Socket::SetReuseAddress() { return SetFlag(fd(), SO_REUSEADDR); }
int Socket::SetBroadcast() { return SetFlag(fd(), SO_BROADCAST); }
int Socket::SetReceiveTimeout(int ms) { return SetTimeout(fd(), SO_RCVTIMEO, ms); }
int Socket::SetSendTimeout(int ms) { return SetTimeout(fd(), SO_SNDTIMEO, ms); }

// If TCP_NODELAY fails, quick acknowledgement stays off. quick_ack_ is set before the TCP_QUICKACK
// call, so receives re-arm it even when this call fails.
int Socket::SetConversational() {
  int on = 1;
  if (setsockopt(fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) return errno;
  quick_ack_.store(true, std::memory_order_release);
  return ErrorOf(setsockopt(fd(), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on));
}

// l_onoff 1 with l_linger 0 makes close send a reset and discard any unsent data.
int Socket::SetResetOnClose() {
  linger option{};
  option.l_onoff = 1;
  option.l_linger = 0;
  return ErrorOf(setsockopt(fd(), SOL_SOCKET, SO_LINGER, &option, sizeof option));
}

int Socket::Bind(const SocketAddress& local) {
  sockaddr_in address = ToSockaddr(local);
  return ErrorOf(bind(fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address));
}

int Socket::Listen(int backlog) { return ErrorOf(listen(fd(), backlog)); }

std::unique_ptr<Socket> Socket::Accept(SocketAddress* peer, int* error) {
  for (;;) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    int fd = accept4(this->fd(), reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
    if (fd >= 0) {
      *peer = FromSockaddr(address);
      *error = 0;
      return std::unique_ptr<Socket>(new Socket(fd));
    }
    *error = errno;
    // After Shutdown every error ends the loop, even EINTR. Otherwise only errors belonging to a
    // pending connection are retried.
    if (shut_down_.load(std::memory_order_acquire) || !IsPendingConnectionError(*error)) {
      return nullptr;
    }
  }
}

// The socket turns non-blocking so connect returns at once. An immediate success switches it back
// to blocking; EINPROGRESS leaves it non-blocking for WaitConnect.
int Socket::StartConnect(const SocketAddress& peer) {
  int error = SetBlocking(fd(), false);
  if (error != 0) return error;
  sockaddr_in address = ToSockaddr(peer);
  if (connect(fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    return SetBlocking(fd(), true);
  }
  // An interrupted connect goes on in the background, like one in progress.
  return errno == EINTR ? EINPROGRESS : errno;
}

int Socket::WaitConnect(int timeout_ms) {
  pollfd entry{};
  entry.fd = fd();
  entry.events = POLLOUT;
  // Writable means the connect finished one way or the other, and SO_ERROR tells which. A time-out
  // (0) or EINTR reports EINPROGRESS, so the caller may wait again.
  int ready = poll(&entry, 1, timeout_ms);
  if (ready < 0) return errno == EINTR ? EINPROGRESS : errno;
  if (ready == 0) return EINPROGRESS;
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  if (error != 0) return error;
  return SetBlocking(fd(), true);
}

IoResult Socket::Receive(void* buffer, size_t size) {
  for (;;) {
    ssize_t got = recv(fd(), buffer, size, 0);
    if (got > 0) {
      // Re-arming is best effort: a failed setsockopt here does not change the result.
      if (quick_ack_.load(std::memory_order_acquire)) {
        int on = 1;
        setsockopt(fd(), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
      }
      return IoResult{static_cast<int>(got), SocketError::kNone, 0};
    }
    // Zero bytes on a stream is the end of data; shut_down_ tells whether this side's Shutdown
    // caused it.
    if (got == 0) {
      bool ours = shut_down_.load(std::memory_order_acquire);
      return IoResult{0, ours ? SocketError::kShutDown : SocketError::kPeerClosed, 0};
    }
    if (errno != EINTR) return FailedTransfer(errno);
  }
}

IoResult Socket::Send(const void* data, size_t size) {
  for (;;) {
    // MSG_NOSIGNAL turns a write to a closed peer into EPIPE, reported as kOther, instead of
    // raising SIGPIPE.
    ssize_t sent = send(fd(), data, size, MSG_NOSIGNAL);
    if (sent >= 0) return IoResult{static_cast<int>(sent), SocketError::kNone, 0};
    if (errno != EINTR) return FailedTransfer(errno);
  }
}

IoResult Socket::ReceiveFrom(void* buffer, size_t size, SocketAddress* peer) {
  for (;;) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ssize_t got = recvfrom(fd(), buffer, size, 0, reinterpret_cast<sockaddr*>(&address), &length);
    if (got >= 0) {
      // A datagram socket that was shut down returns 0 bytes to every waiting receive.
      if (got == 0 && shut_down_.load(std::memory_order_acquire)) {
        return IoResult{0, SocketError::kShutDown, ESHUTDOWN};
      }
      *peer = FromSockaddr(address);
      return IoResult{static_cast<int>(got), SocketError::kNone, 0};
    }
    if (errno != EINTR) return FailedTransfer(errno);
  }
}

IoResult Socket::SendTo(const void* data, size_t size, const SocketAddress& peer) {
  sockaddr_in address = ToSockaddr(peer);
  for (;;) {
    ssize_t sent = sendto(fd(), data, size, MSG_NOSIGNAL,
                          reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (sent >= 0) return IoResult{static_cast<int>(sent), SocketError::kNone, 0};
    if (errno != EINTR) return FailedTransfer(errno);
  }
}

std::optional<SocketAddress> Socket::LocalAddress() const {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (getsockname(fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
  return FromSockaddr(address);
}

int Socket::ShutdownSend() { return ErrorOf(shutdown(fd(), SHUT_WR)); }

bool Socket::WaitReadable(int timeout_ms) {
  pollfd entry{};
  entry.fd = fd();
  entry.events = POLLIN;
  int ready = poll(&entry, 1, timeout_ms);
  return ready > 0;
}

int Socket::UnacknowledgedBytes() const {
  int bytes = 0;
  if (ioctl(fd(), SIOCOUTQ, &bytes) != 0) return -1;
  return bytes;
}

int Socket::TakePendingError() {
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

// shut_down_ is set before shutdown(2), so a receive woken by it already sees the flag and reports
// kShutDown.
void Socket::Shutdown() {
  std::lock_guard lock(close_mutex_);
  shut_down_.store(true, std::memory_order_release);
  int fd = fd_.load(std::memory_order_acquire);
  if (fd >= 0) shutdown(fd, SHUT_RDWR);
}

void Socket::Close() {
  std::lock_guard lock(close_mutex_);
  // exchange makes the release happen once: a second Close, or the destructor after Close, finds
  // -1.
  int fd = fd_.exchange(-1, std::memory_order_acq_rel);
  if (fd >= 0) close(fd);
}

}  // namespace vellora::platform
