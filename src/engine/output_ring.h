#pragma once

// The ring of output rows between the composing threads and the sender. Each row holds the 8
// channel buffers of one output line and two semaphores of maximum 1: `filled` (taken by the
// sender, given by the composer that filled the row) and `free` (the other way round). A row
// belongs to one side at a time, between taking one semaphore and giving the other, so its
// bytes need no lock; the semaphores' own lock orders the writes before the reads.

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/wake_semaphore.h"
#include "storage/stored_job.h"

namespace vellora::engine {

constexpr int kRingRows = storage::kPoolRows;
constexpr int kOutputChannels = storage::kMaxChannels;
static_assert(kRingRows == 32, "the composers' line spacing assumes 32 rows");

class OutputRing {
 public:
  explicit OutputRing(int32_t line_bytes);
  OutputRing(const OutputRing&) = delete;
  OutputRing& operator=(const OutputRing&) = delete;

  int32_t line_bytes() const { return line_bytes_; }
  // Flag byte, then line_bytes() bytes. The buffer continues for a few zero bytes after them,
  // which nothing reads.
  uint8_t* channel(int row, int c) {
    return buffers_.data() + (static_cast<size_t>(row) * kOutputChannels + c) * stride_;
  }

  // Sets every row free and none filled, and opens the semaphores for a new run.
  void ResetSemaphores();
  // Wakes every waiter at once; waits return kClosed until the next reset.
  void CloseSemaphores();
  WakeSemaphore& filled(int row) { return rows_[row]->filled; }
  WakeSemaphore& free(int row) { return rows_[row]->free; }

  uint64_t memory_bytes() const { return buffers_.size(); }

 private:
  struct RowSemaphores {
    WakeSemaphore filled{1};
    WakeSemaphore free{1};
  };

  int32_t line_bytes_;
  size_t
      stride_;  // a multiple of 64, so that rows composed by different threads share no cache line
  std::vector<uint8_t> buffers_;
  std::vector<std::unique_ptr<RowSemaphores>> rows_;
};

}  // namespace vellora::engine
