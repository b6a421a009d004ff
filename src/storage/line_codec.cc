#include "storage/line_codec.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <vector>

#include "storage/arch/line_codec_kernels.h"
#include "storage/line_codec_variants.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vellora::storage {

namespace baseline {

// The instruction set every build of its architecture has.
struct Ops {
  static constexpr size_t kScan = 16;
  static constexpr size_t kChunk = 16;

  static uint64_t EqualBits(const uint8_t* p) {
#if defined(__SSE2__)
    // Every x86-64 has SSE2: sixteen neighbours compared at once.
    __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, next)));
#else
    constexpr size_t kWord = 8;
    constexpr uint64_t kHighBits = 0x8080808080808080;
    uint32_t differ_bits = 0;
    for (size_t w = 0; w < 2; ++w) {
      uint64_t differ = LoadWord(p + w * kWord) ^ LoadWord(p + w * kWord + 1);
      uint64_t nonzero = (((differ & ~kHighBits) + ~kHighBits) | differ) & kHighBits;
      // The multiplication gathers the eight high bits into the top byte, first byte lowest.
      differ_bits |= static_cast<uint32_t>(nonzero * 0x0002040810204081 >> 56) << (w * 8);
    }
    return ~differ_bits & 0xFFFF;
#endif
  }

 private:
  // Eight bytes as a word whose least significant byte is the first one.
  static uint64_t LoadWord(const uint8_t* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
  }
};

#define VELLORA_CODEC_TARGET
namespace {
#include "storage/line_codec_runs.inc"
}  // namespace
#undef VELLORA_CODEC_TARGET

}  // namespace baseline

namespace {

constexpr CodecKernels kBaselineKernels = {baseline::EncodeRunImpl, baseline::DecodeRecordImpl};

const CodecKernels& KernelsFor(CodecVariant variant) {
  const CodecKernels* vector = VectorKernels(variant);
  return vector != nullptr ? *vector : kBaselineKernels;
}

// Chosen once, on first use: the last runnable variant is the widest.
const CodecKernels& BestKernels() {
  static const CodecKernels& best = KernelsFor(RunnableCodecVariants().back());
  return best;
}

}  // namespace

const char* CodecVariantName(CodecVariant variant) {
  switch (variant) {
    case CodecVariant::kBaseline:
      return "baseline";
    case CodecVariant::kAvx2:
      return "avx2";
    case CodecVariant::kAvx512:
      return "avx512";
    case CodecVariant::kAvx512Vbmi:
      return "avx512vbmi";
  }
  return "unknown";
}

std::span<const CodecVariant> RunnableCodecVariants() {
  static const std::vector<CodecVariant> runnable = [] {
    std::vector<CodecVariant> variants = {CodecVariant::kBaseline};
    for (CodecVariant variant :
         {CodecVariant::kAvx2, CodecVariant::kAvx512, CodecVariant::kAvx512Vbmi}) {
      if (VectorKernels(variant) != nullptr) variants.push_back(variant);
    }
    return variants;
  }();
  return runnable;
}

size_t EncodeRunWith(CodecVariant variant, const uint8_t* in, size_t n, uint8_t* out) {
  return KernelsFor(variant).encode(in, n, out);
}

std::optional<size_t> DecodeRecordWith(CodecVariant variant, const uint8_t* in, size_t length,
                                       uint8_t* out, size_t capacity) {
  return KernelsFor(variant).decode(in, length, out, capacity);
}

size_t EncodeRun(const uint8_t* in, size_t n, uint8_t* out) {
  return BestKernels().encode(in, n, out);
}

std::optional<size_t> DecodeRecord(const uint8_t* in, size_t length, uint8_t* out,
                                   size_t capacity) {
  return BestKernels().decode(in, length, out, capacity);
}

bool ChannelIsEmpty(const uint8_t* channel, size_t n) {
  // Reception asks this of every channel it receives: OR whole 32-byte blocks, which the
  // compiler turns into vector instructions, then the rest byte by byte.
  size_t i = 1;
  for (; i + 32 <= n; i += 32) {
    uint64_t words[4];
    std::memcpy(words, channel + i, sizeof words);
    if ((words[0] | words[1] | words[2] | words[3]) != 0) return false;
  }
  for (; i < n; ++i) {
    if (channel[i] != 0) return false;
  }
  return true;
}

void XorInto(uint8_t* __restrict dst, const uint8_t* __restrict src, size_t length) {
  // Fixed 32-byte blocks, which the compiler turns into vector instructions; the rest by words.
  size_t i = 0;
  for (; i + 32 <= length; i += 32) {
    for (size_t k = i; k < i + 32; ++k) dst[k] ^= src[k];
  }
  for (; i + 8 <= length; i += 8) {
    uint64_t a;
    uint64_t b;
    std::memcpy(&a, dst + i, 8);
    std::memcpy(&b, src + i, 8);
    a ^= b;
    std::memcpy(dst + i, &a, 8);
  }
}

}  // namespace vellora::storage
