#include "engine/output_ring.h"

namespace vellora::engine {

namespace {

constexpr size_t kCacheLine = 64;

}  // namespace

size_t OutputRing::Stride(int32_t line_bytes) {
  return (static_cast<size_t>(line_bytes) + 1 + kCacheLine - 1) / kCacheLine * kCacheLine;
}

uint64_t OutputRing::MemoryFor(int32_t line_bytes) {
  return uint64_t{kRingRows} * kOutputChannels * Stride(line_bytes);
}

OutputRing::OutputRing(int32_t line_bytes)
    : line_bytes_(line_bytes),
      stride_(Stride(line_bytes)),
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
