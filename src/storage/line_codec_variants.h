#pragma once

// The instruction-set variants of the line codec. EncodeRun and DecodeRecord run the widest one
// this CPU supports, chosen once on first use; every variant produces exactly the same bytes.
// The functions here let tests, benchmarks and the fuzzer run each variant in turn to check
// and measure that. All are thread-safe.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vellora::storage {

enum class CodecVariant : uint8_t {
  kBaseline,  // what every build of its architecture runs: SSE2 on x86-64, plain code elsewhere
  kAvx2,
  kAvx512,      // AVX-512 BW
  kAvx512Vbmi,  // AVX-512 BW, VL, VBMI and VBMI2: a block's runs encoded at once
};

const char* CodecVariantName(CodecVariant variant);

// The variants this CPU and this build can run, baseline first, the one EncodeRun uses last.
std::span<const CodecVariant> RunnableCodecVariants();

// EncodeRun and DecodeRecord in the given variant. A variant this CPU cannot run falls back to
// the baseline rather than stop the program on an unknown instruction.
size_t EncodeRunWith(CodecVariant variant, const uint8_t* in, size_t n, uint8_t* out);
std::optional<size_t> DecodeRecordWith(CodecVariant variant, const uint8_t* in, size_t length,
                                       uint8_t* out, size_t capacity);

}  // namespace vellora::storage
