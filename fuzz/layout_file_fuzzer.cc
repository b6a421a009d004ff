// Reads arbitrary bytes as a layout file; a layout that is accepted must write back to bytes
// that read as the same layout.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "layout/layout_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto layout = vellora::layout::DecodeLayoutFile(bytes);
  if (!layout) return 0;
  const std::string encoded = vellora::layout::EncodeLayoutFile(*layout);
  auto again = vellora::layout::DecodeLayoutFile(encoded);
  if (!again || vellora::layout::EncodeLayoutFile(*again) != encoded) std::abort();
  return 0;
}
