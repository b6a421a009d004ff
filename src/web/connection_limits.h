#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace vellora {

class TQFsocket;

// The bounds a web server keeps over all its connections together: a number of connection
// slots (so the number of connection threads) and the bytes of request bodies held at once.
//
// A slow client that keeps a connection open without finishing a request cannot starve the
// server: when every slot is taken, the connection that has waited longest for its client
// (between requests or inside one) is shut down to make room. Connections busy answering are
// never picked. Clients that only open connections thus replace each other, while a request
// that arrives whole is served.
//
// Threading: every method may be called from any thread; the state is guarded by mutex_.
class ConnectionLimits {
 public:
  ConnectionLimits(int max_connections, int64_t max_body_bytes);

  // A slot for a new connection (accept thread). When none is free, the longest-waiting
  // connection is shut down and its slot awaited for up to `wait_ms`; when none waits yet, the
  // first that starts waiting meanwhile is shut down. nullopt when no slot became free.
  std::optional<int> Acquire(int wait_ms);
  // Gives the slot back (when its connection's handler is destroyed).
  void Release(int slot);

  // The connection of `slot` waits for its client since `since_ms`; `connection` may be shut
  // down from another thread until Busy or Detach.
  void Waiting(int slot, TQFsocket* connection, int64_t since_ms);
  // The connection of `slot` is answering: it is not picked.
  void Busy(int slot);
  // The connection's handler ends; it is no longer reachable.
  void Detach(int slot);

  // Reserves `bytes` of body memory; false when that would pass the bound.
  bool ReserveBody(int64_t bytes);
  void ReleaseBody(int64_t bytes);

  int in_use() const;
  int waiting() const;

 private:
  struct Slot {
    bool in_use = false;
    TQFsocket* connection = nullptr;  // set while it waits for its client
    int64_t since_ms = 0;
  };

  // Shuts down the connection that has waited longest; false when none waits. REQUIRES: mutex_
  // held.
  bool EvictOldest();

  const int64_t max_body_bytes_;
  mutable std::mutex mutex_;
  std::condition_variable released_;  // a slot was released or a connection waits
  std::vector<Slot> slots_;  // GUARDED_BY(mutex_)
  int in_use_ = 0;           // GUARDED_BY(mutex_)
  int64_t body_bytes_ = 0;   // GUARDED_BY(mutex_)
};

}  // namespace vellora
