#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/thread.h"

namespace vellora {

// The base of every connection handler: a server clones its prototype handler for every
// accepted connection.
class TQFclonable {
 public:
  virtual ~TQFclonable() = default;
  // A new object of the same class with the prototype's configuration copied.
  virtual std::unique_ptr<TQFclonable> Clone() const = 0;
};

// The sender of a datagram, and where a reply goes.
struct DatagramPeer {
  uint8_t address[4] = {0, 0, 0, 0};  // IPv4, in network order ("127.0.0.1" is 127,0,0,1)
  uint16_t port = 0;
  std::string ToString() const;  // "127.0.0.1"
};

// The one socket class: a TCP client, a TCP server or a UDP endpoint (IPv4).
//
// Results: Read gives the bytes delivered (> 0), 0 on a time-out, -1 on a failure or when the
// peer closed; Write gives the count written or -1. A socket is used by one thread at a time,
// except that another thread may Close a server (which ends its accept thread), may Shutdown
// a connection and may stop a Connect in progress through its stop token.
//
// Servers: Listen/OpenDatagram start a thread that serves connections with clones of this
// object (Clone, then Run on the clone, then the clone's socket is closed and the clone
// destroyed). Handlers derive from TQFsocket and override Clone and Run.
//
// Ownership of server threads: the server object owns its accept thread (or datagram thread)
// and the threads of the connections it accepted; each connection thread owns its handler.
// Close joins the accept or datagram thread but not the connections: they go on until they end
// and are joined later by the accept thread or by the destructor. The destructor shuts down the
// sockets of connections still being served (handlers blocked in Read get -1) and waits for
// them. A server is a long-lived prototype: Close it before its derived part is destroyed,
// since the accept thread calls Clone on it.
//
// A threaded server may have a limit of connections served at once (set_max_connections). A
// connection beyond it first makes room: the oldest connection whose handler is idle (see
// SetWorking) is shut down. When every connection is working, the new one is closed at once.
// Both are logged on the server's channel, at most once per 10 s with a count.
//
// A refused or unanswered Connect is tried again after a pause growing from 100 ms to 1 s, each
// attempt waiting at most 1 s for an answer; "connecting to ..." is logged on the first attempt
// and then at most every 30 s.
class TQFsocket : public TQFclonable {
 public:
  TQFsocket();
  ~TQFsocket() override;
  TQFsocket(const TQFsocket&) = delete;
  TQFsocket& operator=(const TQFsocket&) = delete;

  // Copies the name, the connected flag and the log channel; nothing else.
  std::unique_ptr<TQFclonable> Clone() const override;
  // Serves one accepted connection or the datagram endpoint. Does nothing here.
  virtual void Run() {}

  // Connects to `address`:`port`. With `time_limit_s` 0 (or less), retries until it succeeds or
  // `stop` is requested (then false). Refused attempts are paced so that an absent peer costs
  // no CPU. With a limit there is always at least one attempt.
  bool Connect(const std::string& name, const std::string& address, int port, int time_limit_s,
               bool log, std::stop_token stop = {});
  // Opens a TCP server on `port` (address from SetListenAddress) and starts its accept thread.
  bool Listen(const std::string& name, int port, bool threaded, bool log);
  // Opens a UDP endpoint on `port` and starts one thread running a clone's Run on it. It binds
  // the listen address too: bound to one address, it does not receive broadcasts.
  bool OpenDatagram(const std::string& name, int port, bool log);

  int Read(void* buffer, int count, bool exact);
  // `count` 0 means the length of `data` as a NUL-terminated text.
  int Write(const void* data, int count);
  // Writes the first `count` (1 to 4) bytes of `value`, little-endian.
  int WriteValue(uint32_t value, int count);
  // Hands the current send buffer over and waits until every byte handed over has been sent
  // (send buffering only). 0, or -1 when a send failed.
  int Flush();
  // Drops buffered bytes and sets up a read buffer of `capacity` bytes (0: none).
  void SetReadBuffer(int capacity);
  // Gives the read buffer a larger capacity, keeping the bytes it holds. Nothing happens when
  // it already has that capacity or more, or when there is no read buffer.
  void GrowReadBuffer(int capacity);
  // Turns double-buffered sending on (once): one buffer fills while the other is sent by a
  // sender thread of this socket. A single write larger than `capacity` is sent directly, after
  // the bytes written before it. After a failed send every later write gives -1 until the
  // socket is closed or connected again.
  void EnableSendBuffers(int capacity);
  // How a client connection stands after this side ended its sending (FinishSending).
  enum class PeerEnd {
    kOpen,    // the peer has not closed yet
    kClosed,  // the peer closed in order, after it had acknowledged every byte sent
    kBroken,  // reset or failed, or the peer closed before it took every byte
  };
  // Sends what is buffered and ends this side's sending, so that the peer reads the end of the
  // stream; receiving goes on. 0, or -1 when a send failed.
  int FinishSending();
  // After FinishSending: waits up to `timeout_ms` for the peer to close. Bytes it sends meanwhile
  // are dropped. Does not log.
  PeerEnd WaitPeerEnd(int timeout_ms);

  void SetReceiveTimeout(int ms);
  void SetSendTimeout(int ms);
  // Short requests and replies on this connection: no delayed sending or acknowledgement
  // (see platform::Socket::SetConversational). After the connection exists.
  void SetConversational();
  // Flushes, closes and logs "Disconnected". For a server: stops accepting and joins the accept
  // thread (connections being served go on until they end). For a datagram endpoint: ends the
  // receive of its thread (ReceiveFrom gives -1) and joins that thread.
  void Close();
  bool IsConnected() const { return connected_.load(std::memory_order_acquire); }
  // Any thread: shuts the current connection down, so that a Read or Write blocked on it
  // returns -1 (without a log line). The socket stays open until its user closes it.
  void Shutdown();
  // Handlers: ends the connection with a reset instead of an orderly close, so that the peer
  // sees that what it sent was not taken. Buffered bytes are dropped. The handler's thread.
  void CloseWithReset();

  // Servers: the most connections served at once; 0 (the default): no limit. Set before Listen;
  // only threaded servers use it.
  void set_max_connections(int count) { max_connections_ = count; }
  // Handlers: whether the connection does real work now (a job being received, a command being
  // relayed) or only waits for its peer. A new connection is idle. When its server is full, an
  // idle connection may be shut down to make room for a new one. The handler's thread only.
  void SetWorking(bool working);

  // One datagram of up to `size` bytes (a longer one is cut); -1 on a failure, also when the
  // endpoint was closed while waiting.
  int ReceiveFrom(DatagramPeer* peer, void* buffer, int size);
  int SendTo(const DatagramPeer& peer, const void* data, int count);
  // The system's error number of the last failed operation on this socket (0: none yet).
  int last_error() const { return last_error_; }

  const std::string& name() const { return name_; }
  int log_channel() const { return log_channel_; }
  // The local port a server or endpoint is bound to (useful when it was given 0).
  int local_port() const;

  // The address every server binds ("-listen:"); empty: all addresses. Set once at start.
  static void SetListenAddress(const std::string& address);

 protected:
  // For handlers: the log channel to write on (0 when this socket does not log).
  void set_log_channel(int channel) { log_channel_ = channel; }
  // For a handler's Clone: copies what TQFsocket::Clone copies (name, connected flag, channel).
  void CopySocketFields(const TQFsocket& prototype);
  // Connections the kernel queues before Listen's accept thread takes them; set before Listen.
  void set_listen_backlog(int backlog) { listen_backlog_ = backlog; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string name_;
  int log_channel_ = 0;
  int last_error_ = 0;
  // The printer's ports keep a queue of 5: further RIP connections wait there by design.
  int listen_backlog_ = 5;
  int max_connections_ = 0;
  std::atomic<bool> connected_{false};
};

}  // namespace vellora
