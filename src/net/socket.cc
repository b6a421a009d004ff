#include "net/socket.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <optional>

#include "framework/log.h"
#include "net/connection_threads.h"
#include "net/send_buffers.h"
#include "platform/clock.h"
#include "platform/socket.h"

namespace vellora {
namespace {

// Pacing of refused connects: a printer that is switched off must not cost a core.
constexpr int64_t kFirstConnectPauseMs = 100;
constexpr int64_t kMaxConnectPauseMs = 1000;
// One attempt waits this long for an answer, so that a peer that drops the request does not
// hold a stop back; the stop token is looked at every slice.
constexpr int64_t kConnectAttemptMs = 1000;
constexpr int64_t kConnectSliceMs = 100;
// A peer that stays away is not worth a log line per attempt.
constexpr int64_t kConnectLogIntervalMs = 30000;
// After the peer's end of stream, the time its acknowledgement of our last bytes may take to
// arrive (a reset instead means it never took them).
constexpr int64_t kAcknowledgeWaitMs = 2000;
constexpr int64_t kPeerEndSliceMs = 50;

// A flood of connections to a full server is not worth a log line per connection either.
constexpr int64_t kFullServerLogIntervalMs = 10000;

std::mutex listen_address_mutex;
std::string& ListenAddressText() {  // GUARDED_BY(listen_address_mutex)
  static std::string text;
  return text;
}

// Messages that are suppressed when the socket has no log channel.
__attribute__((format(printf, 2, 3))) void LogOn(int channel, const char* format, ...) {
  if (channel == 0) return;
  va_list args;
  va_start(args, format);
  TheLog().LogV(channel, format, args);
  va_end(args);
}

std::string ThreadName(const std::string& base, const std::string& suffix) {
  std::string name = base.empty() ? "socket" : base;
  return name.substr(0, 15 - suffix.size()) + suffix;
}

std::optional<platform::SocketAddress> MakeAddress(const std::string& text, int port) {
  if (port < 0 || port > 65535) return std::nullopt;
  platform::SocketAddress address;
  address.port = static_cast<uint16_t>(port);
  if (text.empty()) return address;  // every local address
  auto parsed = platform::ParseIpv4(text);
  if (!parsed) return std::nullopt;
  address.address = *parsed;
  return address;
}

std::optional<platform::SocketAddress> ListenAddress(int port) {
  std::string text;
  {
    std::lock_guard lock(listen_address_mutex);
    text = ListenAddressText();
  }
  return MakeAddress(text, port);
}

// Waits `ms`, or less when `stop` is requested; true when it was.
bool PauseUnlessStopped(int64_t ms, const std::stop_token& stop) {
  std::mutex mutex;
  std::condition_variable_any never_notified;
  std::unique_lock lock(mutex);
  never_notified.wait_for(lock, stop, std::chrono::milliseconds(ms), [] { return false; });
  return stop.stop_requested();
}

// One connect attempt on a fresh socket (a failed connect leaves a socket unusable). Returns 0
// with `*connected` set, or the errno of the failure.
int TryConnect(const std::optional<platform::SocketAddress>& peer, int64_t attempt_ms,
               const std::stop_token& stop, std::shared_ptr<platform::Socket>* connected) {
  if (!peer) return EINVAL;
  int error = 0;
  std::unique_ptr<platform::Socket> socket =
      platform::Socket::Create(platform::Socket::Type::kStream, &error);
  if (!socket) return error;
  error = socket->StartConnect(*peer);
  const int64_t deadline = platform::MonotonicMs() + attempt_ms;
  while (error == EINPROGRESS) {
    if (stop.stop_requested()) return ECANCELED;
    int64_t left = deadline - platform::MonotonicMs();
    if (left <= 0) return ETIMEDOUT;
    error = socket->WaitConnect(static_cast<int>(std::min(left, kConnectSliceMs)));
  }
  if (error == 0) *connected = std::move(socket);
  return error;
}

}  // namespace

std::string DatagramPeer::ToString() const {
  return platform::FormatIpv4({address[0], address[1], address[2], address[3]});
}

struct TQFsocket::Impl {
  // The connection, listening socket or endpoint. Used by the socket's user thread, which alone
  // replaces it (SetSocket, under socket_mutex); Shutdown reads it under socket_mutex from any
  // thread. A datagram endpoint shares it with the clone that serves it, and a connection
  // record keeps an accepted socket for shutting it down.
  std::shared_ptr<platform::Socket> socket;
  std::mutex socket_mutex;
  bool threaded = false;  // set by Listen before the accept thread starts

  std::unique_ptr<uint8_t[]> read_buffer;
  int read_capacity = 0;
  int read_position = 0;
  int read_available = 0;

  std::unique_ptr<net::SendBuffers> send_buffers;  // null while send buffering is off
  net::ConnectionThreads connections;
  platform::Thread service;  // the accept thread or the datagram thread
  // A handler's: shared with its server's record of the connection; null otherwise.
  std::shared_ptr<net::ConnectionUse> use;

  // The log lines of a full server, one kind each: the first at once, then one per interval
  // at most, telling how many were left out before it. The accept thread's.
  struct LogThrottle {
    int64_t next_ms = 0;
    int unlogged = 0;
  };
  LogThrottle made_room_log;
  LogThrottle refused_log;

  void SetSocket(std::shared_ptr<platform::Socket> replacement) {
    std::lock_guard lock(socket_mutex);
    socket = std::move(replacement);
  }

  // Wakes the accept or datagram thread and joins it. Connections are not waited for.
  void StopService() {
    if (!service.running()) return;
    if (socket) socket->Shutdown();
    service.Join();
  }

  // Closes the socket quietly; bytes buffered for it are forgotten.
  void DropSocket() {
    if (send_buffers) send_buffers->Reset();
    read_position = read_available = 0;
    if (socket) socket->Close();
    SetSocket(nullptr);
  }

  static std::unique_ptr<TQFsocket> CloneHandler(const TQFsocket& prototype) {
    std::unique_ptr<TQFclonable> copy = prototype.Clone();
    auto* handler = dynamic_cast<TQFsocket*>(copy.get());
    if (handler == nullptr) return nullptr;
    copy.release();
    return std::unique_ptr<TQFsocket>(handler);
  }

  // Serves one connection or endpoint on the calling thread and releases the handler.
  static void Serve(std::unique_ptr<TQFsocket>* handler) {
    (*handler)->Run();
    (*handler)->impl_->DropSocket();
    (*handler)->connected_.store(false, std::memory_order_release);
    handler->reset();
  }

  static void AcceptLoop(TQFsocket& server, platform::Socket& listener, std::stop_token stop);
  // True when a connection from `peer` may be served, after making room when the server is full.
  bool HasRoom(const TQFsocket& server, const std::string& peer);
  static void LogFull(int channel, LogThrottle& throttle, const std::string& what);
  int FailedRead(TQFsocket& self, const platform::IoResult& result);
};

bool TQFsocket::Impl::HasRoom(const TQFsocket& server, const std::string& peer) {
  const int limit = server.max_connections_;
  if (!threaded || limit <= 0) return true;
  connections.Reap();
  if (connections.Serving() < static_cast<size_t>(limit)) return true;
  const std::string prefix = "connection limit " + std::to_string(limit) + " reached: ";
  if (std::optional<std::string> idle = connections.MakeRoom()) {
    LogFull(server.log_channel_, made_room_log,
            prefix + "idle connection from " + *idle + " closed to make room for " + peer);
    return true;
  }
  LogFull(server.log_channel_, refused_log, prefix + "connection from " + peer + " refused");
  return false;
}

void TQFsocket::Impl::LogFull(int channel, LogThrottle& throttle, const std::string& what) {
  const int64_t now = platform::MonotonicMs();
  if (now < throttle.next_ms) {
    ++throttle.unlogged;
    return;
  }
  if (throttle.unlogged > 0) {
    LogOn(channel, "%s (%d more since the last such line)", what.c_str(), throttle.unlogged);
  } else {
    LogOn(channel, "%s", what.c_str());
  }
  throttle.unlogged = 0;
  throttle.next_ms = now + kFullServerLogIntervalMs;
}

void TQFsocket::Impl::AcceptLoop(TQFsocket& server, platform::Socket& listener,
                                 std::stop_token stop) {
  Impl& impl = *server.impl_;
  const int channel = server.log_channel_;
  LogOn(channel, "waiting connection...");
  for (;;) {
    impl.connections.Reap();
    platform::SocketAddress peer;
    int error = 0;
    std::shared_ptr<platform::Socket> connection = listener.Accept(&peer, &error);
    if (!connection) {
      LogOn(channel, "accept() failed");
      return;
    }
    const auto& a = peer.address;
    LogOn(channel, "connection accepted  from %d.%d.%d.%d", a[0], a[1], a[2], a[3]);
    const std::string peer_text = platform::FormatIpv4(peer.address);
    // A connection without room, or without a handler, closes as it goes.
    if (!impl.HasRoom(server, peer_text)) continue;
    auto handler = std::make_shared<std::unique_ptr<TQFsocket>>(CloneHandler(server));
    if (*handler == nullptr) continue;
    (*handler)->impl_->SetSocket(connection);
    auto use = std::make_shared<net::ConnectionUse>();
    (*handler)->impl_->use = use;
    uint64_t id = impl.connections.Start(ThreadName(server.name_, "-c"), connection, peer_text,
                                         use, [handler] { Serve(handler.get()); });
    // Without threading the next connection waits in the backlog until this one has ended.
    if (!impl.threaded) impl.connections.WaitEnded(id, stop);
  }
}

int TQFsocket::Impl::FailedRead(TQFsocket& self, const platform::IoResult& result) {
  self.last_error_ = result.code;
  switch (result.error) {
    case platform::SocketError::kTimeOut:
      return 0;
    case platform::SocketError::kReset:
    case platform::SocketError::kPeerClosed:
    case platform::SocketError::kShutDown:
      return -1;
    default:
      Log(self.log_channel_, "error code: %d", result.code);
      return -1;
  }
}

TQFsocket::TQFsocket() : impl_(std::make_unique<Impl>()) {}

TQFsocket::~TQFsocket() {
  // The remaining members then go in reverse order: connection threads (shut down and joined),
  // the sender (after its send in progress), the socket.
  impl_->StopService();
}

std::unique_ptr<TQFclonable> TQFsocket::Clone() const {
  auto copy = std::make_unique<TQFsocket>();
  copy->CopySocketFields(*this);
  return copy;
}

void TQFsocket::CopySocketFields(const TQFsocket& prototype) {
  name_ = prototype.name_;
  connected_.store(prototype.IsConnected(), std::memory_order_release);
  log_channel_ = prototype.log_channel_;
}

bool TQFsocket::Connect(const std::string& name, const std::string& address, int port,
                        int time_limit_s, bool log, std::stop_token stop) {
  if (log) log_channel_ = RegisterChannel(name.c_str());
  name_ = name;
  impl_->StopService();
  impl_->DropSocket();
  connected_.store(false, std::memory_order_release);

  const std::optional<platform::SocketAddress> peer = MakeAddress(address, port);
  const int64_t start = platform::MonotonicMs();
  const int64_t limit_ms = time_limit_s > 0 ? int64_t{time_limit_s} * 1000 : 0;
  int64_t next_log_ms = 0;
  int64_t pause_ms = kFirstConnectPauseMs;
  int last_error = 0;
  bool failed = false;
  for (;;) {
    int64_t elapsed = platform::MonotonicMs() - start;
    // The limit ends the loop only after a failed attempt: there is always one attempt, and
    // success is never reported without a connection.
    if (limit_ms > 0 && failed && elapsed >= limit_ms) {
      LogOn(log_channel_, "connect %s:%d failed error code %d", address.c_str(), port, last_error);
      return false;
    }
    if (elapsed >= next_log_ms) {
      if (limit_ms == 0 || elapsed < 1000) {
        LogOn(log_channel_, "connecting to %s:%d", address.c_str(), port);
      } else {
        LogOn(log_channel_, "connecting to %s:%d (elapsed time %d/%d)", address.c_str(), port,
              static_cast<int>(elapsed / 1000), time_limit_s);
      }
      next_log_ms = elapsed + kConnectLogIntervalMs;
    }
    int64_t attempt_ms = kConnectAttemptMs;
    if (limit_ms > 0) attempt_ms = std::clamp(limit_ms - elapsed, kConnectSliceMs, attempt_ms);
    std::shared_ptr<platform::Socket> connected;
    int error = TryConnect(peer, attempt_ms, stop, &connected);
    if (error == 0) {
      impl_->SetSocket(std::move(connected));
      break;
    }
    last_error_ = last_error = error;
    failed = true;
    if (stop.stop_requested()) return false;
    int64_t pause = pause_ms;
    if (limit_ms > 0) {
      pause = std::clamp<int64_t>(limit_ms - (platform::MonotonicMs() - start), 0, pause);
    }
    if (PauseUnlessStopped(pause, stop)) return false;
    pause_ms = std::min(pause_ms * 2, kMaxConnectPauseMs);
  }
  LogOn(log_channel_, "connected to %s:%d", address.c_str(), port);
  connected_.store(true, std::memory_order_release);
  return true;
}

bool TQFsocket::Listen(const std::string& name, int port, bool threaded, bool log) {
  impl_->StopService();
  impl_->DropSocket();
  connected_.store(false, std::memory_order_release);
  name_ = name;
  impl_->threaded = threaded;
  if (log) log_channel_ = RegisterChannel(name.c_str());

  int error = 0;
  std::shared_ptr<platform::Socket> socket =
      platform::Socket::Create(platform::Socket::Type::kStream, &error);
  if (!socket) {
    last_error_ = error;
    return false;
  }
  // A server opened again at once must not wait for the old connections' TIME_WAIT.
  socket->SetReuseAddress();
  std::optional<platform::SocketAddress> local = ListenAddress(port);
  error = local ? socket->Bind(*local) : EADDRNOTAVAIL;
  if (error != 0) {
    last_error_ = error;
    LogOn(log_channel_, "bind() failed");
    return false;
  }
  error = socket->Listen(listen_backlog_);
  if (error != 0) {
    last_error_ = error;
    LogOn(log_channel_, "listen() failed");
    return false;
  }
  impl_->SetSocket(socket);
  impl_->service.Start(ThreadName(name, ""), [this, socket](std::stop_token stop) {
    Impl::AcceptLoop(*this, *socket, std::move(stop));
  });
  return true;
}

bool TQFsocket::OpenDatagram(const std::string& name, int port, bool log) {
  impl_->StopService();
  impl_->DropSocket();
  connected_.store(false, std::memory_order_release);
  name_ = name;
  if (log) log_channel_ = RegisterChannel(name.c_str());

  int error = 0;
  std::shared_ptr<platform::Socket> socket =
      platform::Socket::Create(platform::Socket::Type::kDatagram, &error);
  if (!socket) {
    last_error_ = error;
    return false;
  }
  std::optional<platform::SocketAddress> local = ListenAddress(port);
  error = local ? socket->Bind(*local) : EADDRNOTAVAIL;
  if (error != 0) {
    last_error_ = error;
    return false;
  }
  socket->SetBroadcast();
  auto handler = std::make_shared<std::unique_ptr<TQFsocket>>(Impl::CloneHandler(*this));
  if (*handler == nullptr) return false;
  // The clone serves on the endpoint's socket; Close here shuts it down to end the clone.
  (*handler)->impl_->SetSocket(socket);
  impl_->SetSocket(socket);
  impl_->service.Start(ThreadName(name, ""),
                       [handler](std::stop_token) { Impl::Serve(handler.get()); });
  return true;
}

int TQFsocket::Read(void* buffer, int count, bool exact) {
  if (count < 0 || (count > 0 && buffer == nullptr)) return -1;
  Impl& impl = *impl_;
  if (!impl.socket) return impl.FailedRead(*this, {0, platform::SocketError::kOther, EBADF});
  auto* out = static_cast<uint8_t*>(buffer);

  if (impl.read_capacity == 0) {
    int got = 0;
    while (got < count) {
      platform::IoResult result = impl.socket->Receive(out + got, count - got);
      if (result.bytes <= 0) return impl.FailedRead(*this, result);
      got += result.bytes;
      if (!exact) break;
    }
    return got;
  }

  // Buffered: always the exact count. A time-out or failure midway loses what was delivered.
  int delivered = 0;
  for (;;) {
    int take = std::min(impl.read_available, count - delivered);
    if (take > 0) {
      std::memcpy(out + delivered, impl.read_buffer.get() + impl.read_position, take);
      impl.read_position += take;
      impl.read_available -= take;
      delivered += take;
    }
    if (delivered == count) return count;
    impl.read_position = 0;
    platform::IoResult result = impl.socket->Receive(impl.read_buffer.get(), impl.read_capacity);
    if (result.bytes <= 0) return impl.FailedRead(*this, result);
    impl.read_available = result.bytes;
  }
}

int TQFsocket::Write(const void* data, int count) {
  if (data == nullptr) return Flush() < 0 ? -1 : count;
  if (count == 0) count = static_cast<int>(std::strlen(static_cast<const char*>(data)));
  if (count < 0) return -1;
  if (count == 0) return 0;
  Impl& impl = *impl_;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (impl.send_buffers) {
    int written = impl.send_buffers->Write(impl.socket, bytes, count);
    if (written < 0) last_error_ = EPIPE;
    return written;
  }
  int error = impl.socket ? net::SendAll(impl.socket.get(), bytes, count) : EBADF;
  if (error != 0) {
    last_error_ = error;
    return -1;
  }
  return count;
}

int TQFsocket::WriteValue(uint32_t value, int count) {
  if (count < 1 || count > 4) return -1;
  uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  return Write(bytes, count);
}

int TQFsocket::Flush() {
  if (!impl_->send_buffers) return 0;
  if (impl_->send_buffers->Flush(impl_->socket) < 0) {
    last_error_ = EPIPE;
    return -1;
  }
  return 0;
}

void TQFsocket::SetReadBuffer(int capacity) {
  Impl& impl = *impl_;
  impl.read_capacity = std::max(capacity, 0);
  impl.read_position = impl.read_available = 0;
  impl.read_buffer.reset();
  if (impl.read_capacity > 0) {
    impl.read_buffer = std::make_unique_for_overwrite<uint8_t[]>(impl.read_capacity);
  }
}

void TQFsocket::GrowReadBuffer(int capacity) {
  Impl& impl = *impl_;
  if (impl.read_capacity == 0 || capacity <= impl.read_capacity) return;
  auto grown = std::make_unique_for_overwrite<uint8_t[]>(capacity);
  std::memcpy(grown.get(), impl.read_buffer.get() + impl.read_position, impl.read_available);
  impl.read_buffer = std::move(grown);
  impl.read_capacity = capacity;
  impl.read_position = 0;
}

void TQFsocket::EnableSendBuffers(int capacity) {
  if (impl_->send_buffers || capacity <= 0) return;
  impl_->send_buffers = std::make_unique<net::SendBuffers>(capacity, ThreadName(name_, "-tx"));
}

int TQFsocket::FinishSending() {
  if (!impl_->socket || Flush() < 0) return -1;
  const int error = impl_->socket->ShutdownSend();
  if (error != 0) {
    last_error_ = error;
    return -1;
  }
  return 0;
}

TQFsocket::PeerEnd TQFsocket::WaitPeerEnd(int timeout_ms) {
  platform::Socket* socket = impl_->socket.get();
  if (socket == nullptr) return PeerEnd::kBroken;
  // Bytes already buffered here came before the end; they say nothing about it.
  impl_->read_position = impl_->read_available = 0;
  const int64_t deadline = platform::MonotonicMs() + std::max(timeout_ms, 0);
  for (;;) {
    const int64_t left = deadline - platform::MonotonicMs();
    if (left <= 0) return PeerEnd::kOpen;
    if (!socket->WaitReadable(static_cast<int>(left))) continue;
    uint8_t dropped[512];
    const platform::IoResult result = socket->Receive(dropped, sizeof dropped);
    if (result.bytes > 0 || result.error == platform::SocketError::kTimeOut) continue;
    if (result.error != platform::SocketError::kPeerClosed) {
      last_error_ = result.code;
      return PeerEnd::kBroken;
    }
    break;
  }
  // The end of the peer's stream does not say it took ours: a peer that closed before our last
  // bytes arrived answers them with a reset, and never acknowledges them.
  const int64_t acknowledge_deadline = platform::MonotonicMs() + kAcknowledgeWaitMs;
  for (;;) {
    const int error = socket->TakePendingError();
    if (error != 0) {
      last_error_ = error;
      return PeerEnd::kBroken;
    }
    if (socket->UnacknowledgedBytes() == 0) return PeerEnd::kClosed;
    if (platform::MonotonicMs() >= acknowledge_deadline) return PeerEnd::kBroken;
    platform::SleepMs(kPeerEndSliceMs);
  }
}

void TQFsocket::SetReceiveTimeout(int ms) {
  if (impl_->socket) impl_->socket->SetReceiveTimeout(ms);
}

void TQFsocket::SetConversational() {
  if (impl_->socket) impl_->socket->SetConversational();
}

void TQFsocket::SetSendTimeout(int ms) {
  if (impl_->socket) impl_->socket->SetSendTimeout(ms);
}

void TQFsocket::Close() {
  if (impl_->send_buffers && impl_->socket) impl_->send_buffers->Flush(impl_->socket);
  impl_->StopService();
  impl_->DropSocket();
  connected_.store(false, std::memory_order_release);
  Log(log_channel_, "Disconnected");
}

void TQFsocket::SetWorking(bool working) {
  if (impl_->use) impl_->use->SetWorking(working);
}

void TQFsocket::CloseWithReset() {
  if (impl_->socket) impl_->socket->SetResetOnClose();
  impl_->DropSocket();
  connected_.store(false, std::memory_order_release);
}

void TQFsocket::Shutdown() {
  std::shared_ptr<platform::Socket> socket;
  {
    std::lock_guard lock(impl_->socket_mutex);
    socket = impl_->socket;
  }
  if (socket) socket->Shutdown();
}

int TQFsocket::ReceiveFrom(DatagramPeer* peer, void* buffer, int size) {
  if (!impl_->socket || peer == nullptr || size < 0) {
    last_error_ = impl_->socket ? EINVAL : EBADF;
    return -1;
  }
  platform::SocketAddress from;
  platform::IoResult result = impl_->socket->ReceiveFrom(buffer, size, &from);
  if (result.error != platform::SocketError::kNone) {
    last_error_ = result.code;
    return -1;
  }
  std::memcpy(peer->address, from.address.data(), 4);
  peer->port = from.port;
  LogOn(log_channel_, "UDP from %s:%d", peer->ToString().c_str(), peer->port);
  return result.bytes;
}

int TQFsocket::SendTo(const DatagramPeer& peer, const void* data, int count) {
  if (!impl_->socket || count < 0) {
    last_error_ = impl_->socket ? EINVAL : EBADF;
    return -1;
  }
  platform::SocketAddress to;
  std::memcpy(to.address.data(), peer.address, 4);
  to.port = peer.port;
  platform::IoResult result = impl_->socket->SendTo(data, count, to);
  if (result.error != platform::SocketError::kNone) {
    last_error_ = result.code;
    return -1;
  }
  return result.bytes;
}

int TQFsocket::local_port() const {
  if (!impl_->socket) return 0;
  auto local = impl_->socket->LocalAddress();
  return local ? local->port : 0;
}

void TQFsocket::SetListenAddress(const std::string& address) {
  std::lock_guard lock(listen_address_mutex);
  ListenAddressText() = address;
}

}  // namespace vellora
