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
  // With `packed` a row's channels lie back to back in channel order, as a stored line record
  // decodes, so that a line can be decoded straight into its row; otherwise each channel starts
  // on a cache line, which suits copying repeats into it.
  OutputRing(int32_t line_bytes, bool packed);
  // The bytes of the channel buffers of a ring for lines of `line_bytes` (either layout).
  static uint64_t MemoryFor(int32_t line_bytes);
  OutputRing(const OutputRing&) = delete;
  OutputRing& operator=(const OutputRing&) = delete;

  int32_t line_bytes() const { return line_bytes_; }
  // Flag byte, then line_bytes() bytes.
  uint8_t* channel(int row, int c) {
    return buffers_.data() + static_cast<size_t>(row) * row_stride_ +
           static_cast<size_t>(c) * channel_stride_;
  }

  // Sets every row free and none filled, and opens the semaphores for a new run.
  void ResetSemaphores();
  // Wakes every waiter at once; waits return kClosed until the next reset.
  void CloseSemaphores();
  WakeSemaphore& filled(int row) { return rows_[row]->filled; }
  WakeSemaphore& free(int row) { return rows_[row]->free; }

 private:
  struct RowSemaphores {
    WakeSemaphore filled{1};
    WakeSemaphore free{1};
  };

  int32_t line_bytes_;
  size_t channel_stride_;
  // Rows start on cache lines: rows composed by different threads share none.
  size_t row_stride_;
  std::vector<uint8_t> buffers_;
  std::vector<std::unique_ptr<RowSemaphores>> rows_;
};

}  // namespace vellora::engine
