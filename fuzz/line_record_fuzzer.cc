// Stored line records come from files that may be damaged: decoding arbitrary bytes must stay
// within the room given, and any input must encode within the worst case, to exactly the bytes of
// the straightforward encoder, and decode back. Every instruction-set variant this machine can
// run must do the same: the same encoding, the same lines, the same records refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "storage/line_codec.h"
#include "storage/line_codec_reference.h"
#include "storage/line_codec_variants.h"

namespace {

using vellora::storage::CodecVariant;

// The decoding of `record` into exactly `capacity` bytes of room, so that the sanitizer sees any
// write beyond it; nullopt when refused.
std::optional<std::vector<uint8_t>> Decode(CodecVariant variant, const uint8_t* record,
                                           size_t length, size_t capacity) {
  std::vector<uint8_t> out(capacity);
  auto produced =
      vellora::storage::DecodeRecordWith(variant, record, length, out.data(), capacity);
  if (!produced) return std::nullopt;
  out.resize(*produced);
  return out;
}

void CheckVariant(CodecVariant variant, const uint8_t* record, size_t length, size_t capacity,
                  const std::optional<std::vector<uint8_t>>& decoded_by_baseline) {
  if (Decode(variant, record, length, capacity) != decoded_by_baseline) std::abort();

  std::vector<uint8_t> encoded(vellora::storage::MaxEncodedSize(length));
  const size_t written =
      vellora::storage::EncodeRunWith(variant, record, length, encoded.data());
  if (written > encoded.size()) std::abort();
  encoded.resize(written);
  if (encoded != vellora::testing::ReferenceEncode(record, length)) std::abort();
  auto decoded = Decode(variant, encoded.data(), written, length);
  if (!decoded || decoded->size() != length ||
      std::memcmp(decoded->data(), record, length) != 0) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t capacity = data[0] | static_cast<size_t>(data[1]) << 8;
  const uint8_t* record = data + 2;
  const size_t length = size - 2;
  const auto by_baseline = Decode(CodecVariant::kBaseline, record, length, capacity);
  for (CodecVariant variant : vellora::storage::RunnableCodecVariants()) {
    CheckVariant(variant, record, length, capacity, by_baseline);
  }
  return 0;
}
