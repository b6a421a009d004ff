// The AVX2 and AVX-512 variants of the line codec. The program is built for the baseline x86-64,
// so these functions carry their instruction sets as target attributes and run only once the CPU
// (and the kernel, which must save the wider registers) is known to support them.
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#include "storage/arch/line_codec_kernels.h"
#include "storage/line_codec.h"

namespace vellora::storage {

namespace avx2 {

#define VELLORA_CODEC_TARGET __attribute__((target("avx2,bmi,bmi2")))

struct Ops {
  static constexpr size_t kScan = 32;
  static constexpr size_t kChunk = 32;

  VELLORA_CODEC_TARGET static uint64_t EqualBits(const uint8_t* p) {
    __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(here, next)));
  }
};

namespace {
#include "storage/line_codec_runs.inc"
}  // namespace
#undef VELLORA_CODEC_TARGET

}  // namespace avx2

namespace avx512 {

#define VELLORA_CODEC_TARGET __attribute__((target("avx512f,avx512bw,avx2,bmi,bmi2")))

// All 64 neighbours of a block in one compare; runs are still moved 32 bytes at a time, as a
// 64-byte store for a run of a few bytes would cross a cache line more often than not.
struct Ops : avx2::Ops {
  static constexpr size_t kScan = 64;

  VELLORA_CODEC_TARGET static uint64_t EqualBits(const uint8_t* p) {
    __m512i here = _mm512_loadu_si512(p);
    __m512i next = _mm512_loadu_si512(p + 1);
    return _mm512_cmpeq_epi8_mask(here, next);
  }
};

namespace {
#include "storage/line_codec_runs.inc"
}  // namespace
#undef VELLORA_CODEC_TARGET

}  // namespace avx512

namespace {

constexpr CodecKernels kAvx2Kernels = {avx2::EncodeRunImpl, avx2::DecodeRecordImpl};
constexpr CodecKernels kAvx512Kernels = {avx512::EncodeRunImpl, avx512::DecodeRecordImpl};

bool CpuHasAvx2() {
  __builtin_cpu_init();  // may run before the static constructors that would have done it
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2");
}

bool CpuHasAvx512() {
  return CpuHasAvx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}

// Its code also counts bits and leading zeros with POPCNT and LZCNT, which every CPU with AVX-512
// has (and which not every compiler lets the program ask about).
bool CpuHasAvx512Vbmi() {
  return CpuHasAvx512() && __builtin_cpu_supports("avx512vl") &&
         __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2");
}

}  // namespace

const CodecKernels* VectorKernels(CodecVariant variant) {
  switch (variant) {
    case CodecVariant::kAvx2:
      return CpuHasAvx2() ? &kAvx2Kernels : nullptr;
    case CodecVariant::kAvx512:
      return CpuHasAvx512() ? &kAvx512Kernels : nullptr;
    case CodecVariant::kAvx512Vbmi:
      return CpuHasAvx512Vbmi() ? &Avx512VbmiKernels() : nullptr;
    case CodecVariant::kBaseline:
      break;
  }
  return nullptr;
}

}  // namespace vellora::storage
