#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "platform/socket.h"
#include "platform/thread.h"

namespace vellora::net {

// Whether an accepted connection may be closed to make room for a new one: shared by the
// connection's handler, which says when it does real work, and its server. Any thread.
class ConnectionUse {
 public:
  // The handler: its connection does real work now (true), or only waits for its peer (false).
  void SetWorking(bool working) {
    int from = working ? kIdle : kWorking;
    state_.compare_exchange_strong(from, working ? kWorking : kIdle, std::memory_order_acq_rel);
  }
  // The server: claims an idle connection for closing; false when it is working (or claimed).
  // A handler that turns to work at the same moment either wins or finds its connection shut.
  bool Claim() {
    int from = kIdle;
    return state_.compare_exchange_strong(from, kClaimed, std::memory_order_acq_rel);
  }
  bool claimed() const { return state_.load(std::memory_order_acquire) == kClaimed; }

 private:
  enum : int { kIdle, kWorking, kClaimed };
  std::atomic<int> state_{kIdle};
};

// The threads that serve the accepted connections of one server.
//
// Ownership: the server owns this list and the list owns every connection thread; a thread
// owns its handler. A connection outlives the server's Close (it goes on until it ends); its
// finished thread is joined by the next Reap (the accept thread reaps before every accept) or
// by the destructor. The destructor shuts down the sockets of connections still being served,
// so that handlers waiting for data end, and joins every thread.
//
// A server may be full: MakeRoom shuts down the oldest connection whose handler says it is idle
// (ConnectionUse), so that connections that hold a place without using it cannot keep new ones
// out.
//
// Threading: Start, Reap, WaitEnded, Serving and MakeRoom are called by the accept thread;
// connection threads mark themselves ended, and their handlers set `working`; the destructor
// runs when no accept thread is left.
class ConnectionThreads {
 public:
  ConnectionThreads() = default;
  ~ConnectionThreads();
  ConnectionThreads(const ConnectionThreads&) = delete;
  ConnectionThreads& operator=(const ConnectionThreads&) = delete;

  // Starts `serve` on a thread of its own and tells the connection's number. `socket` is kept
  // only to shut it down (at destruction or by MakeRoom); `peer` names the connection in log
  // lines; `use` is shared with the connection's handler.
  uint64_t Start(const std::string& name, std::shared_ptr<platform::Socket> socket,
                 std::string peer, std::shared_ptr<ConnectionUse> use,
                 std::function<void()> serve);
  // Returns when connection `id` has ended or `stop` is requested.
  void WaitEnded(uint64_t id, std::stop_token stop);
  // Joins the threads of connections that have ended.
  void Reap();
  // Connections started and not yet reaped.
  size_t size();
  // Connections still being served, less those that MakeRoom has already shut down.
  size_t Serving();
  // Shuts down the oldest of the connections that are idle now, so that its handler ends; the
  // peer it came from, or nullopt when every connection is working.
  std::optional<std::string> MakeRoom();

 private:
  struct Connection {
    uint64_t id = 0;
    std::shared_ptr<platform::Socket> socket;
    std::string peer;
    std::shared_ptr<ConnectionUse> use;
    bool ended = false;  // GUARDED_BY(mutex_)
    platform::Thread thread;
  };

  std::mutex mutex_;
  std::condition_variable_any ended_;
  std::list<std::unique_ptr<Connection>> connections_;  // GUARDED_BY(mutex_)
  uint64_t next_id_ = 1;                                // GUARDED_BY(mutex_)
};

}  // namespace vellora::net
