// Architectures without vector variants of the line codec: the baseline is all there is.
#include "storage/arch/line_codec_kernels.h"

namespace vellora::storage {

const CodecKernels* VectorKernels(CodecVariant) { return nullptr; }

}  // namespace vellora::storage
