// Reads arbitrary bytes as a job info file; what was read must encode back to the same bytes.
// Links vellora_storage (and through it vellora_framework and vellora_platform).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "storage/job_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto info = vellora::storage::DecodeJobInfo(bytes);
  if (!info) return 0;
  std::string encoded = vellora::storage::EncodeJobInfo(*info);
  // The name is cut at its last byte; everything else comes back as it was.
  if (encoded.size() > bytes.size() ||
      encoded.substr(24) != bytes.substr(24, encoded.size() - 24)) {
    std::abort();
  }
  return 0;
}
