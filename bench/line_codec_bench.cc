// Throughput of the line encoding, its decoding and the parity XOR, each against memcpy of the
// same bytes (the copy no storage can avoid). Compare bytes_per_second of a case with
// BM_MemcpyReference at the same size: the ratio is the figure to watch. Links vellora_storage.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "storage/line_codec.h"

namespace {

using vellora::storage::DecodeRecord;
using vellora::storage::EncodeRun;
using vellora::storage::MaxEncodedSize;
using vellora::storage::XorInto;

// A channel line as a RIP sends it: runs of equal pixels broken by noisy stretches; kind 0 is
// flat (best case), 1 typical, 2 noise (worst case for the encoder).
std::vector<uint8_t> Line(size_t bytes, int kind) {
  std::vector<uint8_t> line(bytes);
  std::mt19937 random(42);
  for (size_t i = 0; i < bytes; ++i) {
    if (kind == 0) {
      line[i] = 0x55;
    } else if (kind == 1) {
      line[i] = (i / 64) % 3 == 0 ? static_cast<uint8_t>(random()) : 0x11;
    } else {
      line[i] = static_cast<uint8_t>(random());
    }
  }
  line[0] = 1;
  return line;
}

constexpr int64_t kBytes = 16 * 1024;  // one channel of a wide line (64k pixels at 4 bits)

void BM_Encode(benchmark::State& state) {
  auto line = Line(kBytes, static_cast<int>(state.range(0)));
  std::vector<uint8_t> out(MaxEncodedSize(line.size()));
  for (auto _ : state) {
    benchmark::DoNotOptimize(EncodeRun(line.data(), line.size(), out.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_Encode)->Arg(0)->Arg(1)->Arg(2);

void BM_Decode(benchmark::State& state) {
  auto line = Line(kBytes, static_cast<int>(state.range(0)));
  std::vector<uint8_t> encoded(MaxEncodedSize(line.size()));
  encoded.resize(EncodeRun(line.data(), line.size(), encoded.data()));
  std::vector<uint8_t> out(line.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(DecodeRecord(encoded.data(), encoded.size(), out.data(), out.size()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_Decode)->Arg(0)->Arg(1)->Arg(2);

void BM_ParityXor(benchmark::State& state) {
  std::vector<uint8_t> a = Line(kBytes, 2);
  std::vector<uint8_t> b = Line(kBytes, 1);
  for (auto _ : state) {
    XorInto(a.data(), b.data(), a.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_ParityXor);

void BM_MemcpyReference(benchmark::State& state) {
  std::vector<uint8_t> a = Line(kBytes, 2);
  std::vector<uint8_t> b(a.size());
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_MemcpyReference);

}  // namespace
