/*
 * Builds the interface list in two passes. getifaddrs yields one entry per address, and these are
 * merged by name into one adapter each while noting any IPv4 address. Then a single throwaway
 * datagram socket reads each adapter's hardware address by ioctl.
 */
#include "platform/net_adapters.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace vellora::platform {

namespace {

// Asks the kernel for the interface's hardware address. The socket is only a handle for the
// request; it is never bound or connected.
bool ReadHardwareAddress(int sock, const std::string& name, std::array<uint8_t, 6>* out) {
  // The name plus its terminator must fit in ifr_name. A socket that could not be made (-1) means
  // no hardware address.
  if (sock < 0 || name.size() >= IFNAMSIZ) return false;
  ifreq request{};
  std::memcpy(request.ifr_name, name.c_str(), name.size() + 1);
  if (::ioctl(sock, SIOCGIFHWADDR, &request) != 0) return false;
  std::memcpy(out->data(), request.ifr_hwaddr.sa_data, out->size());
  return true;
}

}  // namespace

std::vector<NetAdapter> ListNetAdapters() {
  std::vector<NetAdapter> adapters;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return adapters;
  for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    if (it->ifa_name == nullptr) continue;
    NetAdapter* adapter = nullptr;
    // An interface with several addresses appears several times in the list. A linear search by
    // name keeps one entry each, in first-seen order.
    for (auto& known : adapters) {
      if (known.name == it->ifa_name) adapter = &known;
    }
    if (adapter == nullptr) {
      adapters.push_back(NetAdapter{.name = it->ifa_name});
      adapter = &adapters.back();
    }
    if (it->ifa_addr != nullptr && it->ifa_addr->sa_family == AF_INET) adapter->has_ipv4 = true;
  }
  ::freeifaddrs(list);

  // When this fails, sock stays -1 and every adapter reports has_hardware_address false.
  int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  for (auto& adapter : adapters) {
    adapter.has_hardware_address =
        ReadHardwareAddress(sock, adapter.name, &adapter.hardware_address);
  }
  if (sock >= 0) ::close(sock);
  return adapters;
}

}  // namespace vellora::platform
