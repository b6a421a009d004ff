// Feeds arbitrary bytes as a received discovery datagram to the responder's answer builder and
// checks the answer's layout. Links vellora_ripports.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "ripports/network_responder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string address = "192.168.100.10";
  auto reply = vellora::BuildDiscoveryReply(data, size, address);
  const bool is_request =
      size >= 16 && std::memcmp(data, "ZOVuded", 8) == 0 && std::memcmp(data + 8, "WhoRU", 6) == 0;
  if (reply.has_value() != is_request) __builtin_trap();
  if (!reply) return 0;
  const uint8_t* out = reply->data();
  if (std::memcmp(out, "ZOVuded", 8) != 0 || std::memcmp(out + 8, "HereIM", 7) != 0) {
    __builtin_trap();
  }
  if (std::memcmp(out + 16, address.c_str(), address.size() + 1) != 0) __builtin_trap();
  // Every other byte is the request's, or zero beyond it.
  for (size_t i = 0; i < reply->size(); ++i) {
    bool written = (i >= 8 && i < 15) || (i >= 16 && i <= 16 + address.size());
    if (written || i < 8) continue;
    if (out[i] != (i < size ? data[i] : 0)) __builtin_trap();
  }
  return 0;
}
