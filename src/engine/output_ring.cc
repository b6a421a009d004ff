/*
 * Sizes the ring's row buffers and recreates the semaphore pair of each row.
 */
#include "engine/output_ring.h"

namespace vellora::engine {

namespace {

constexpr size_t kCacheLine = 64;

// Example: 100 bytes round up to 128, and 64 stays 64.
size_t RoundToCacheLine(size_t bytes) { return (bytes + kCacheLine - 1) / kCacheLine * kCacheLine; }

}  // namespace

uint64_t OutputRing::MemoryFor(int32_t line_bytes) {
  // The cache-aligned layout needs exactly this much; a packed row, rounded only once, never needs
  // more. Example: line_bytes 99 gives 32 * 8 * 128 = 32768 bytes.
  return uint64_t{kRingRows} * kOutputChannels *
         RoundToCacheLine(static_cast<size_t>(line_bytes) + 1);
}

OutputRing::OutputRing(int32_t line_bytes, bool packed)
    : line_bytes_(line_bytes),
      channel_stride_(packed ? static_cast<size_t>(line_bytes) + 1
                             : RoundToCacheLine(static_cast<size_t>(line_bytes) + 1)),
      row_stride_(RoundToCacheLine(kOutputChannels * channel_stride_)),
      buffers_(static_cast<size_t>(MemoryFor(line_bytes)), 0) {
  ResetSemaphores();
}

void OutputRing::ResetSemaphores() {
  rows_.clear();
  for (int r = 0; r < kRingRows; ++r) {
    rows_.push_back(std::make_unique<RowSemaphores>());
    // One signal per row makes every row free and none filled, so the sender waits until a
    // composer fills a row.
    rows_.back()->free.Signal();
  }
}

void OutputRing::CloseSemaphores() {
  for (auto& row : rows_) {
    row->filled.Close();
    row->free.Close();
  }
}

}  // namespace vellora::engine
