#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The machine's network interfaces. Thread-safe: every call reads the system's current list.
namespace vellora::platform {

struct NetAdapter {
  std::string name;       // interface name ("eth0", "enp3s0")
  bool has_ipv4 = false;  // at least one IPv4 address is assigned
  bool has_hardware_address = false;
  std::array<uint8_t, 6> hardware_address{};  // MAC, first byte first; zero when unknown
};

// Every interface in the system's order, each listed once. Empty when the list cannot be read.
std::vector<NetAdapter> ListNetAdapters();

}  // namespace vellora::platform
