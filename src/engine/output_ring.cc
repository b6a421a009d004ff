#include "engine/output_ring.h"

namespace vellora::engine {

namespace {

constexpr size_t kCacheLine = 64;

}  // namespace

size_t OutputRing::RowStride(int32_t line_bytes) {
  const size_t row = kOutputChannels * (static_cast<size_t>(line_bytes) + 1);
  return (row + kCacheLine - 1) / kCacheLine * kCacheLine;
}

uint64_t OutputRing::MemoryFor(int32_t line_bytes) {
  return uint64_t{kRingRows} * RowStride(line_bytes);
}

OutputRing::OutputRing(int32_t line_bytes)
    : line_bytes_(line_bytes),
      row_stride_(RowStride(line_bytes)),
      buffers_(static_cast<size_t>(MemoryFor(line_bytes)), 0) {
  ResetSemaphores();
}

void OutputRing::ResetSemaphores() {
  rows_.clear();
  for (int r = 0; r < kRingRows; ++r) {
    rows_.push_back(std::make_unique<RowSemaphores>());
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
