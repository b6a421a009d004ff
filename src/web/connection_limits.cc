/*
 * Bounds connections by a fixed table of slots, and request bodies by one shared byte count, all
 * under one mutex. The accept thread takes a slot with Acquire. The handler then marks it Waiting
 * while idle for its client, Busy while answering, and gives it back with Release. Only a Waiting
 * slot holds a socket pointer, and that pointer is what EvictOldest shuts down when Acquire finds
 * the table full. Both Release and Waiting wake a blocked Acquire.
 */
#include "web/connection_limits.h"

#include <algorithm>
#include <chrono>

#include "net/socket.h"

namespace vellora {

ConnectionLimits::ConnectionLimits(int max_connections, int64_t max_body_bytes)
    : max_body_bytes_(max_body_bytes), slots_(static_cast<size_t>(std::max(max_connections, 1))) {}

std::optional<int> ConnectionLimits::Acquire(int wait_ms) {
  std::unique_lock lock(mutex_);
  auto free_slot = [this]() -> std::optional<int> {
    for (size_t i = 0; i < slots_.size(); ++i) {
      if (!slots_[i].in_use) return static_cast<int>(i);
    }
    return std::nullopt;
  };
  std::optional<int> slot = free_slot();
  if (!slot) {
    // A connection that has just sent its reply is marked waiting a moment later: a client
    // reconnecting at once would otherwise find nobody to make room and be refused.
    bool evicted = EvictOldest();
    // The predicate runs at once and on each wakeup. It takes the first free slot, or, if no
    // eviction has happened yet, retries it, so that a connection that started waiting meanwhile
    // is shut down. At most one eviction happens per Acquire.
    released_.wait_for(lock, std::chrono::milliseconds(wait_ms), [&] {
      if ((slot = free_slot()).has_value()) return true;
      if (!evicted) evicted = EvictOldest();
      return false;
    });
  }
  if (!slot) return std::nullopt;
  // A fresh slot has no connection, so it cannot be evicted until its handler calls Waiting.
  slots_[*slot] = Slot{true, nullptr, 0};
  ++in_use_;
  return slot;
}

void ConnectionLimits::Release(int slot) {
  {
    std::lock_guard lock(mutex_);
    slots_[slot] = Slot{};
    --in_use_;
  }
  released_.notify_all();
}

void ConnectionLimits::Waiting(int slot, TQFsocket* connection, int64_t since_ms) {
  {
    std::lock_guard lock(mutex_);
    slots_[slot].connection = connection;
    slots_[slot].since_ms = since_ms;
  }
  // This wakes an Acquire whose first eviction found nobody waiting, so that its predicate can
  // evict this connection.
  released_.notify_all();
}

void ConnectionLimits::Busy(int slot) {
  std::lock_guard lock(mutex_);
  slots_[slot].connection = nullptr;
}

void ConnectionLimits::Detach(int slot) { Busy(slot); }

bool ConnectionLimits::EvictOldest() {
  Slot* oldest = nullptr;
  for (Slot& slot : slots_) {
    if (slot.connection == nullptr) continue;
    // With strict less-than, equal since_ms values pick the earliest slot in the table.
    if (oldest == nullptr || slot.since_ms < oldest->since_ms) oldest = &slot;
  }
  if (oldest == nullptr) return false;
  // Its handler sees the connection fail and ends; it is not picked twice.
  oldest->connection->Shutdown();
  // The slot stays in use; it is only freed when its handler calls Release.
  oldest->connection = nullptr;
  return true;
}

bool ConnectionLimits::ReserveBody(int64_t bytes) {
  std::lock_guard lock(mutex_);
  // For example, with a bound of 100 and 60 held, 50 more bytes are refused and 40 are accepted.
  if (body_bytes_ + bytes > max_body_bytes_) return false;
  body_bytes_ += bytes;
  return true;
}

void ConnectionLimits::ReleaseBody(int64_t bytes) {
  std::lock_guard lock(mutex_);
  body_bytes_ -= bytes;
}

int ConnectionLimits::in_use() const {
  std::lock_guard lock(mutex_);
  return in_use_;
}

int ConnectionLimits::waiting() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(
      std::count_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.connection; }));
}

}  // namespace vellora
