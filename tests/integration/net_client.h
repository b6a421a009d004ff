#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vellora::testing {

// A plain TCP client for black-box tests of the program's ports. Every wait is bounded.
class TcpClient {
 public:
  TcpClient() = default;
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  // One attempt; false when refused or not answered within `timeout_ms`.
  bool Connect(const std::string& address, int port, int timeout_ms = 2000);
  bool Send(const std::vector<uint8_t>& bytes);
  bool Send(const std::string& bytes);
  // Exactly `count` bytes, or nullopt on close, error or after `timeout_ms`.
  std::optional<std::vector<uint8_t>> Receive(size_t count, int timeout_ms = 5000);
  // True when the peer closed the connection (a read returns 0) within `timeout_ms`.
  bool WaitClosed(int timeout_ms = 5000);
  void Close();

 private:
  int fd_ = -1;
};

// Tries to connect until it works or `timeout_ms` passes.
bool WaitForPort(const std::string& address, int port, int timeout_ms);
// True when a connect to the port is refused (nothing listens).
bool PortRefuses(const std::string& address, int port);

// Sends one datagram to address:port from a fresh socket and waits for one reply.
std::optional<std::vector<uint8_t>> DatagramExchange(const std::string& address, int port,
                                                     const std::vector<uint8_t>& request,
                                                     int timeout_ms = 1000);

// A 16-byte command field: the text, NUL-padded.
std::vector<uint8_t> Field(const std::string& text, size_t size = 16);

}  // namespace vellora::testing
