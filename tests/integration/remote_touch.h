#pragma once

// Touches on the running program's panel through its remote view, as a service technician's
// browser sends them: one request per touch-down, move or release.

#include <string>
#include <utility>

#include "integration/net_client.h"

namespace vellora::testing {

// The TQ-Admin account the tests make for the remote view, and its Basic authorization.
inline constexpr char kRemoteUser[] = "boss";
inline constexpr char kRemotePassword[] = "boss-pass";
inline constexpr char kRemoteCredentials[] = "Ym9zczpib3NzLXBhc3M=";  // "boss:boss-pass"

class RemoteTouch {
 public:
  // The web server at `host`:`port`; `credentials` is the Basic authorization of an account
  // allowed to use the remote view.
  RemoteTouch(std::string host, int port, std::string credentials)
      : host_(std::move(host)), port_(port), credentials_(std::move(credentials)) {}

  // One touch event ("down", "move" or "up"); true when the program answered 200.
  bool Send(const char* mouse, int x, int y) const {
    TcpClient client;
    if (!client.Connect(host_.c_str(), port_)) return false;
    client.Send("GET /vellora/remote?mouse=" + std::string(mouse) + "&x=" + std::to_string(x) +
                "&y=" + std::to_string(y) + " HTTP/1.1\r\nHost: " + host_ +
                "\r\nAuthorization: Basic " + credentials_ + "\r\nConnection: close\r\n\r\n");
    std::string reply;
    while (auto byte = client.Receive(1, 5000)) reply.push_back(static_cast<char>((*byte)[0]));
    return reply.rfind("HTTP/1.1 200", 0) == 0;
  }
  bool Tap(int x, int y) const { return Send("down", x, y) && Send("up", x, y); }
  // Down at (x0, y0), `steps` moves on the straight way to (x1, y1), up there.
  bool Drag(int x0, int y0, int x1, int y1, int steps = 8) const {
    if (!Send("down", x0, y0)) return false;
    for (int i = 1; i <= steps; ++i) {
      if (!Send("move", x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps)) return false;
    }
    return Send("up", x1, y1);
  }

 private:
  std::string host_;
  int port_;
  std::string credentials_;
};

}  // namespace vellora::testing
