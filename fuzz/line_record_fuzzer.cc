// Stored line records come from files that may be damaged: decoding arbitrary bytes must stay
// within the room given, and any input must encode within the worst case, to exactly the bytes of
// the straightforward encoder, and decode back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "storage/line_codec.h"
#include "storage/line_codec_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t capacity = data[0] | static_cast<size_t>(data[1]) << 8;
  const uint8_t* record = data + 2;
  const size_t length = size - 2;
  // Exactly the room announced, so that the sanitizer sees any write beyond it.
  std::vector<uint8_t> out(capacity);
  vellora::storage::DecodeRecord(record, length, out.data(), capacity);

  std::vector<uint8_t> encoded(vellora::storage::MaxEncodedSize(length));
  const size_t written = vellora::storage::EncodeRun(record, length, encoded.data());
  if (written > encoded.size()) std::abort();
  encoded.resize(written);
  if (encoded != vellora::testing::ReferenceEncode(record, length)) std::abort();
  std::vector<uint8_t> decoded(length);
  auto produced = vellora::storage::DecodeRecord(encoded.data(), written, decoded.data(), length);
  if (!produced || *produced != length || std::memcmp(decoded.data(), record, length) != 0) {
    std::abort();
  }
  return 0;
}
