#pragma once

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/send_buffers.h"
#include "platform/clock.h"
#include "platform/socket.h"

namespace vellora::testing {

// One HTTP reply as it came over the wire.
struct WebReply {
  std::string head;  // status line and header lines, up to and including the empty line
  std::string body;
  int status = 0;
  std::string raw() const { return head + body; }
};

// A plain HTTP client on loopback, so that tests see every byte the server sends. Every wait
// is bounded: a server that misbehaves fails a test instead of hanging it.
class WebClient {
 public:
  bool Connect(int port, int timeout_ms = 2000) {
    int error = 0;
    socket_ = platform::Socket::Create(platform::Socket::Type::kStream, &error);
    if (!socket_) return false;
    platform::SocketAddress peer;
    peer.address = {127, 0, 0, 1};
    peer.port = static_cast<uint16_t>(port);
    error = socket_->StartConnect(peer);
    if (error == EINPROGRESS) error = socket_->WaitConnect(timeout_ms);
    return error == 0;
  }

  bool Send(std::string_view bytes) {
    return net::SendAll(socket_.get(), reinterpret_cast<const uint8_t*>(bytes.data()),
                        bytes.size()) == 0;
  }

  // One reply: the header up to its empty line, then Content-Length bytes of body. nullopt
  // when the connection ends first or `timeout_ms` passes.
  std::optional<WebReply> ReadReply(int timeout_ms = 5000) {
    const int64_t deadline = platform::MonotonicMs() + timeout_ms;
    size_t end;
    while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
      if (!Fill(deadline)) return std::nullopt;
    }
    WebReply reply;
    reply.head = pending_.substr(0, end + 4);
    pending_.erase(0, end + 4);
    reply.status = std::atoi(reply.head.c_str() + reply.head.find(' ') + 1);
    size_t length = 0;
    if (size_t at = reply.head.find("\r\nContent-Length: "); at != std::string::npos) {
      length = std::strtoul(reply.head.c_str() + at + 18, nullptr, 10);
    }
    while (pending_.size() < length) {
      if (!Fill(deadline)) return std::nullopt;
    }
    reply.body = pending_.substr(0, length);
    pending_.erase(0, length);
    return reply;
  }

  // Every byte until the server closes; nullopt when it does not close within `timeout_ms`.
  std::optional<std::string> ReadUntilClosed(int timeout_ms = 5000) {
    const int64_t deadline = platform::MonotonicMs() + timeout_ms;
    while (Fill(deadline)) {
    }
    if (!closed_) return std::nullopt;
    std::string all;
    all.swap(pending_);
    return all;
  }

  // Every byte that arrives within `ms`, whether the server closes or not.
  std::string ReadFor(int ms) {
    const int64_t deadline = platform::MonotonicMs() + ms;
    while (Fill(deadline)) {
    }
    std::string all;
    all.swap(pending_);
    return all;
  }

  // Sends `request` and reads one reply.
  std::optional<WebReply> Exchange(std::string_view request, int timeout_ms = 5000) {
    if (!Send(request)) return std::nullopt;
    return ReadReply(timeout_ms);
  }

  void Close() {
    if (socket_) socket_->Close();
  }

 private:
  // Receives once more; false at the deadline or when the connection ended.
  bool Fill(int64_t deadline) {
    int64_t left = deadline - platform::MonotonicMs();
    if (left <= 0 || closed_) return false;
    socket_->SetReceiveTimeout(static_cast<int>(left));
    char chunk[16384];
    platform::IoResult result = socket_->Receive(chunk, sizeof chunk);
    if (result.bytes > 0) {
      pending_.append(chunk, static_cast<size_t>(result.bytes));
      return true;
    }
    if (result.error != platform::SocketError::kTimeOut) closed_ = true;
    return false;
  }

  std::unique_ptr<platform::Socket> socket_;
  std::string pending_;
  bool closed_ = false;
};

// One request on a connection of its own.
inline std::optional<WebReply> Fetch(int port, std::string_view request) {
  WebClient client;
  if (!client.Connect(port)) return std::nullopt;
  return client.Exchange(request);
}

// "GET <path> HTTP/1.1" with a Host line and, when given, Basic credentials (Base64 token).
inline std::string Get(std::string_view path, std::string_view credentials = {}) {
  std::string request = "GET " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  if (!credentials.empty()) request += "Authorization: Basic " + std::string(credentials) + "\r\n";
  return request + "\r\n";
}

}  // namespace vellora::testing
