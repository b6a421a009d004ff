#include "ripports/network_responder.h"

#include <algorithm>
#include <cstring>

#include "framework/log.h"
#include "ripports/printer_state.h"
#include "ripports/printer_status_channel.h"

namespace vellora {

namespace {

// The texts with their terminators: a longer text with the same beginning must not match.
constexpr char kGreeting[] = "ZOVuded";
constexpr char kQuestion[] = "WhoRU";
constexpr char kAnswer[] = "HereIM";
static_assert(sizeof(kGreeting) <= kDiscoveryQuestionOffset);
static_assert(kDiscoveryQuestionOffset + sizeof(kAnswer) <= kDiscoveryAddressOffset);

}  // namespace

std::optional<DiscoveryDatagram> BuildDiscoveryReply(const uint8_t* request, size_t length,
                                                     const std::string& address) {
  // Both text fields must have arrived whole.
  if (length < kDiscoveryAddressOffset) return std::nullopt;
  if (std::memcmp(request, kGreeting, sizeof(kGreeting)) != 0) return std::nullopt;
  if (std::memcmp(request + kDiscoveryQuestionOffset, kQuestion, sizeof(kQuestion)) != 0) {
    return std::nullopt;
  }
  DiscoveryDatagram reply{};
  std::memcpy(reply.data(), request, std::min(length, reply.size()));
  std::memcpy(reply.data() + kDiscoveryQuestionOffset, kAnswer, sizeof(kAnswer));
  size_t address_length = std::min(address.size(), kDiscoverySize - kDiscoveryAddressOffset - 1);
  std::memcpy(reply.data() + kDiscoveryAddressOffset, address.data(), address_length);
  reply[kDiscoveryAddressOffset + address_length] = 0;
  return reply;
}

NetworkResponder::NetworkResponder() { NetworkLogChannel(); }

std::unique_ptr<TQFclonable> NetworkResponder::Clone() const {
  auto clone = std::make_unique<NetworkResponder>();
  clone->CopySocketFields(*this);
  return clone;
}

void NetworkResponder::Run() {
  const int channel = NetworkLogChannel();
  Log(channel, "Responder running...");
  for (;;) {
    DatagramPeer peer;
    uint8_t request[kDiscoverySize];
    int received = ReceiveFrom(&peer, request, sizeof(request));
    if (received < 0) break;
    // An empty datagram is no request; it must not end the responder.
    if (received == 0) continue;
    auto reply = BuildDiscoveryReply(request, static_cast<size_t>(received),
                                     ThePrinter().data_port_address());
    if (reply) SendTo(peer, reply->data(), static_cast<int>(reply->size()));
  }
  // Closing the endpoint also ends the receive with an error.
  Log(channel, "Responder error %d", last_error());
  Log(channel, "Responder terminated.");
  Close();
}

}  // namespace vellora
