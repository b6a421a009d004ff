#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "net/socket.h"
#include "web/http_request.h"

namespace vellora {

// Where requests outside the server's own pages go: `pattern` "*" means every path that does
// not begin with the server's prefix, any other pattern every path that begins with it.
struct ForwardRule {
  std::string pattern;
  std::string host;
  int port = 0;

  bool Applies(std::string_view path, std::string_view prefix) const {
    if (pattern.empty()) return false;
    if (pattern == "*") return !path.starts_with(prefix);
    return path.starts_with(pattern);
  }
};

// A GET or HEAD of the machine's bare address ("/"): sent to the server's own pages when the
// printer cannot answer it.
inline bool AsksForHome(const HttpRequest& request) {
  return request.path == "/" && (request.method == "GET" || request.method == "HEAD");
}

// Forwards the requests of one client connection to the rule's web server, over one
// connection of its own that stays open for the client connection's later requests.
//
// The request goes out exactly as received; the reply comes back with its header lines as
// sent (each line end written as CR LF) and exactly Content-Length bytes of body.
//
// A target that cannot be reached, or does not begin its reply within `answer_ms`, or whose
// reply is unreadable, gets the client a "502 Bad Gateway" page; a GET of "/" is sent to the
// server's own pages at `home` instead, so that the machine's address alone leads somewhere
// when the printer is off.
//
// Threading: used by its client connection's thread only.
class HttpForwarder {
 public:
  HttpForwarder(ForwardRule rule, std::string home, int answer_ms, int log_channel)
      : rule_(std::move(rule)),
        home_(std::move(home)),
        answer_ms_(answer_ms),
        channel_(log_channel) {}

  // Sends `request` on and copies the reply to `client`. False when the client connection
  // must end: a write to the client failed, or the reply broke off after part of it had been
  // passed on, so the client could not tell where it ends.
  bool Forward(const HttpRequest& request, TQFsocket& client);
  const ForwardRule& rule() const { return rule_; }

 private:
  enum class Copy {
    kDone,        // the whole reply reached the client
    kNoReply,     // not a byte came back
    kBadReply,    // what came back was cut short or unreadable; nothing reached the client
    kBrokeOff,    // part of the reply was sent to the client
    kClientGone,  // writing to the client failed
  };

  bool Connect();
  bool SendRequest(const HttpRequest& request);
  bool TargetConnected() const { return target_ && target_->IsConnected(); }
  Copy CopyReply(bool head_request, TQFsocket& client);
  // Reads one reply header line into `*line` (without its end); false when the line could not
  // be read or is too long.
  bool ReadLine(std::string* line, size_t* header_bytes);
  // The answer when the target gave none: false when the client could not be written to.
  bool AnswerUnanswered(const HttpRequest& request, TQFsocket& client);

  const ForwardRule rule_;
  const std::string home_;
  const int answer_ms_;
  const int channel_;
  // The connection to the target, made by the first request that is forwarded.
  std::unique_ptr<TQFsocket> target_;
};

}  // namespace vellora
