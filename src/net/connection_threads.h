#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

#include "platform/socket.h"
#include "platform/thread.h"

namespace vellora::net {

// The threads that serve the accepted connections of one server.
//
// Ownership: the server owns this list and the list owns every connection thread; a thread
// owns its handler. A connection outlives the server's Close (it goes on until it ends); its
// finished thread is joined by the next Reap (the accept thread reaps before every accept) or
// by the destructor. The destructor shuts down the sockets of connections still being served,
// so that handlers waiting for data end, and joins every thread.
//
// Threading: Start, Reap and WaitEnded are called by the accept thread; connection threads mark
// themselves ended; the destructor runs when no accept thread is left.
class ConnectionThreads {
 public:
  ConnectionThreads() = default;
  ~ConnectionThreads();
  ConnectionThreads(const ConnectionThreads&) = delete;
  ConnectionThreads& operator=(const ConnectionThreads&) = delete;

  // Starts `serve` on a thread of its own and tells the connection's number. `socket` is kept
  // only to shut it down at destruction.
  uint64_t Start(const std::string& name, std::shared_ptr<platform::Socket> socket,
                 std::function<void()> serve);
  // Returns when connection `id` has ended or `stop` is requested.
  void WaitEnded(uint64_t id, std::stop_token stop);
  // Joins the threads of connections that have ended.
  void Reap();
  // Connections started and not yet reaped.
  size_t size();

 private:
  struct Connection {
    uint64_t id = 0;
    std::shared_ptr<platform::Socket> socket;
    bool ended = false;  // GUARDED_BY(mutex_)
    platform::Thread thread;
  };

  std::mutex mutex_;
  std::condition_variable_any ended_;
  std::list<std::unique_ptr<Connection>> connections_;  // GUARDED_BY(mutex_)
  uint64_t next_id_ = 1;                                // GUARDED_BY(mutex_)
};

}  // namespace vellora::net
