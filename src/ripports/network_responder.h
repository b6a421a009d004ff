#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "net/socket.h"

namespace vellora {

// A discovery datagram, both ways: "ZOVuded" at offset 0 and "WhoRU" at offset 8 ask; the answer
// keeps the first text, carries "HereIM" at offset 8 and the data port address at offset 16.
constexpr size_t kDiscoverySize = 64;
constexpr size_t kDiscoveryQuestionOffset = 8;
constexpr size_t kDiscoveryAddressOffset = 16;
using DiscoveryDatagram = std::array<uint8_t, kDiscoverySize>;

// The answer to the `length` bytes received, or nullopt when they are not a discovery request.
// Only the bytes received count: both text fields must have arrived (16 bytes), each text ending
// (NUL) within its field. The answer's other
// bytes are those of the request, and zero where the request was shorter. An address longer
// than its field is cut so that it stays NUL-terminated.
std::optional<DiscoveryDatagram> BuildDiscoveryReply(const uint8_t* request, size_t length,
                                                     const std::string& address);

// The handler of the discovery port (UDP): answers a RIP's search with the address of the
// system's data port interface, taken from the printer's configuration block.
//
// Threading: the endpoint runs one clone on one thread until the endpoint is closed.
class NetworkResponder : public TQFsocket {
 public:
  static constexpr int kPort = 9101;

  NetworkResponder();

  std::unique_ptr<TQFclonable> Clone() const override;
  // Answers datagrams until receiving fails (the endpoint was closed).
  void Run() override;
};

}  // namespace vellora
