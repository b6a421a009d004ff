#pragma once

// What the receiving list shows of a job while the data port receives it: progress, state and
// failure message. The record in the receiving list holds an opaque link id; the panel looks the
// status up by that id. The status outlives the connection, so that a failed reception keeps
// showing its message until the operator removes the entry.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "storage/job_format.h"

namespace vellora::queues {

// Written by the reception's connection thread, read by the panel without a lock: the counters
// are atomics, and the message is written before the failed state is published (release) and
// read only after seeing it (acquire).
class ReceptionStatus {
 public:
  void SetProgress(int32_t lines_stored, int32_t height) {
    height_.store(height, std::memory_order_relaxed);
    lines_stored_.store(lines_stored, std::memory_order_relaxed);
  }
  void SetComplete() { state_.store(storage::JobState::kComplete, std::memory_order_release); }
  void SetFailed(const char* message);

  int32_t lines_stored() const { return lines_stored_.load(std::memory_order_relaxed); }
  int32_t height() const { return height_.load(std::memory_order_relaxed); }
  storage::JobState state() const { return state_.load(std::memory_order_acquire); }
  // Empty unless state() is failed.
  std::string message() const;

 private:
  std::atomic<int32_t> lines_stored_{0};
  std::atomic<int32_t> height_{0};
  std::atomic<storage::JobState> state_{storage::JobState::kReceiving};
  char message_[storage::kJobMessageSize] = {};
};

// The registry of link ids. Thread-safe.
class ReceptionLinks {
 public:
  // Registers a new status and returns its link id (never 0: 0 means "no link" in a record).
  uint64_t Add(std::shared_ptr<ReceptionStatus> status);
  std::shared_ptr<ReceptionStatus> Find(uint64_t link) const;
  // Called when the record holding `link` leaves the receiving list.
  void Forget(uint64_t link);
  size_t size() const;

 private:
  mutable std::mutex mutex_;
  uint64_t next_ = 1;
  std::map<uint64_t, std::shared_ptr<ReceptionStatus>> links_;
};

}  // namespace vellora::queues
