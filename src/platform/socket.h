#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// IPv4 sockets over the BSD socket calls. Every call that can be interrupted by a signal is
// retried; errno is handed back as the result so that callers never read errno themselves.
namespace vellora::platform {

// An IPv4 address and port. `address` is in network order: 127.0.0.1 is {127, 0, 0, 1}.
struct SocketAddress {
  std::array<uint8_t, 4> address{};
  uint16_t port = 0;
};

// The dotted address text as four bytes; nullopt when it is not a dotted IPv4 address.
std::optional<std::array<uint8_t, 4>> ParseIpv4(const std::string& text);
std::string FormatIpv4(const std::array<uint8_t, 4>& address);

// Why a transfer moved no bytes.
enum class SocketError {
  kNone,        // bytes moved (or an empty datagram arrived)
  kTimeOut,     // the receive or send time-out passed (EAGAIN / EWOULDBLOCK)
  kReset,       // the peer reset the connection (ECONNRESET)
  kPeerClosed,  // a stream receive found the end of the peer's data
  kShutDown,    // this side shut the socket down (Shutdown) while the call waited
  kOther,       // see the errno in `code`
};

struct IoResult {
  int bytes = 0;  // > 0 when data moved; a datagram may also be empty
  SocketError error = SocketError::kNone;
  int code = 0;  // errno of the failure; 0 when nothing failed
};

// One socket descriptor, closed when the object goes.
//
// Threading: one thread (the owner) makes the calls; Shutdown may be called from any other
// thread at any time, also concurrently with Close, to wake a call blocked in accept, receive
// or send. Shutdown never acts on a descriptor number that Close has released.
class Socket {
 public:
  enum class Type { kStream, kDatagram };

  ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // A new socket (close-on-exec); nullptr with `*error` set when it cannot be created.
  static std::unique_ptr<Socket> Create(Type type, int* error);

  // Options and set-up; each returns 0 or the errno.
  int SetReuseAddress();
  int SetBroadcast();
  int SetReceiveTimeout(int ms);  // 0: wait without limit
  int SetSendTimeout(int ms);
  // The close that follows resets the connection (SO_LINGER of 0) instead of ending it in order,
  // so that the peer sees a failure rather than the end of a conversation.
  int SetResetOnClose();
  // A conversation of short requests and replies: small writes go out at once (no Nagle) and
  // every received segment is acknowledged at once (quick acknowledgement re-armed after each
  // receive, since the kernel drops back to delayed acknowledgements), so that a peer that
  // writes a reply in two pieces does not wait for a delayed acknowledgement between them.
  int SetConversational();
  int Bind(const SocketAddress& local);
  int Listen(int backlog);

  // The next connection; nullptr with `*error` set when accepting failed (a socket that was
  // shut down gives EINVAL). A connection aborted before it was taken is skipped.
  std::unique_ptr<Socket> Accept(SocketAddress* peer, int* error);

  // A connect in two steps, so that the caller can give up between the waits: StartConnect
  // returns 0 when connected at once, EINPROGRESS when under way, otherwise the errno;
  // WaitConnect waits up to `timeout_ms` and returns 0 when connected (the socket blocks
  // again), EINPROGRESS when still under way, otherwise the errno of the failed connect.
  int StartConnect(const SocketAddress& peer);
  int WaitConnect(int timeout_ms);

  // One receive or send call. Sends never raise SIGPIPE.
  IoResult Receive(void* buffer, size_t size);
  IoResult Send(const void* data, size_t size);
  IoResult ReceiveFrom(void* buffer, size_t size, SocketAddress* peer);
  IoResult SendTo(const void* data, size_t size, const SocketAddress& peer);

  std::optional<SocketAddress> LocalAddress() const;

  // Ends the sending direction only: the peer reads the end of the stream, receiving goes on.
  // 0 or the errno.
  int ShutdownSend();
  // Waits up to `timeout_ms` until a receive would not block (bytes, the end of the stream or
  // an error are there); false after the time.
  bool WaitReadable(int timeout_ms);
  // Stream sockets: bytes (and a sent end of stream) the peer has not acknowledged yet; -1 when
  // the system cannot tell.
  int UnacknowledgedBytes() const;
  // The error the connection met (a reset that came after the end of the stream, say), which
  // reading clears; 0 when there is none.
  int TakePendingError();

  // Shuts both directions down: blocked calls on other threads return. Any thread.
  void Shutdown();
  // Releases the descriptor. The owner only; later calls fail with EBADF.
  void Close();
  bool is_open() const { return fd_.load(std::memory_order_acquire) >= 0; }

 private:
  explicit Socket(int fd) : fd_(fd) {}
  int fd() const { return fd_.load(std::memory_order_acquire); }

  // Close writes fd_ and Shutdown reads it under this lock, so that Shutdown cannot reach a
  // number the system has already given to another descriptor. Transfers read fd_ without it:
  // they run on the owner, the only thread that closes.
  mutable std::mutex close_mutex_;
  std::atomic<int> fd_{-1};
  std::atomic<bool> quick_ack_{false};  // set by SetConversational; read by receives
  std::atomic<bool> shut_down_{false};  // set by Shutdown; read by receives to tell why they woke
};

}  // namespace vellora::platform
