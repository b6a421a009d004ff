#pragma once

// Between the line codec and its instruction-set files: one of these files is built per
// architecture (CMake chooses), and it alone knows which vector variants the CPU can run.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "storage/line_codec_variants.h"

namespace vellora::storage {

// One variant's encoder and decoder, with the contracts of EncodeRun and DecodeRecord.
struct CodecKernels {
  size_t (*encode)(const uint8_t* in, size_t n, uint8_t* out);
  std::optional<size_t> (*decode)(const uint8_t* in, size_t length, uint8_t* out,
                                  size_t capacity);
};

// The kernels of a vector variant, or nullptr when this build or this CPU cannot run it (and
// for the baseline, which the codec holds itself). Static storage; safe from any thread.
const CodecKernels* VectorKernels(CodecVariant variant);

// x86-64: the AVX-512 VBMI variant, in a file of its own. Only for a CPU that can run it.
const CodecKernels& Avx512VbmiKernels();

}  // namespace vellora::storage
