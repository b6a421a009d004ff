#include "web/http_forwarder.h"

#include <algorithm>

#include "framework/log.h"
#include "web/http_format.h"
#include "web/http_text.h"

namespace vellora {
namespace {

// Once a reply has begun, a target that stops sending must not hold the client's connection
// for ever.
constexpr int kTargetTimeoutMs = 30000;
constexpr int kTargetReadBuffer = 4096;
// The reply's body is passed on in blocks of this size; the first goes out with the header,
// so that a small reply is one write.
constexpr int64_t kCopyBlock = 16384;
// A request body up to this size goes out with its header in one write.
constexpr size_t kJoinedSendLimit = 65536;
// Only to keep the arithmetic in range: the body is streamed, never held whole.
constexpr int64_t kMaxReplyLength = int64_t{1} << 50;

// The status code of a reply's first line ("HTTP/1.1 204 No Content" gives 204); 0 if none.
int StatusOf(std::string_view status_line) {
  size_t blank = status_line.find(' ');
  if (blank == std::string_view::npos || status_line.size() < blank + 4) return 0;
  int status = 0;
  for (char c : status_line.substr(blank + 1, 3)) {
    if (c < '0' || c > '9') return 0;
    status = status * 10 + (c - '0');
  }
  return status;
}

}  // namespace

bool HttpForwarder::Forward(const HttpRequest& request, TQFsocket& client) {
  const bool head_request = request.method == "HEAD";
  // A kept connection may have been closed by the target meanwhile: then the request is sent
  // once more on a new one. Nothing of a reply had arrived, so nothing is repeated twice.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const bool reused = TargetConnected();
    if (!reused && !Connect()) break;
    Copy copy = SendRequest(request) ? CopyReply(head_request, client) : Copy::kNoReply;
    if (copy == Copy::kDone) return true;
    target_->Close();
    if (copy == Copy::kClientGone) return false;
    if (copy == Copy::kBrokeOff) {
      Log(channel_, "Forwarding: the reply of %s:%d broke off", rule_.host.c_str(), rule_.port);
      return false;
    }
    if (copy == Copy::kBadReply) {
      Log(channel_, "Forwarding: unreadable reply from %s:%d", rule_.host.c_str(), rule_.port);
      break;
    }
    if (!reused) {
      Log(channel_, "Forwarding: no answer from %s:%d", rule_.host.c_str(), rule_.port);
      break;
    }
  }
  return AnswerUnanswered(request, client);
}

bool HttpForwarder::AnswerUnanswered(const HttpRequest& request, TQFsocket& client) {
  std::string reply =
      AsksForHome(request) ? http::RedirectReply(home_) : http::BadGatewayReply(home_);
  // A HEAD reply has no body, whatever its Content-Length says.
  if (request.method == "HEAD") reply.resize(reply.find("\r\n\r\n") + 4);
  return client.Write(reply.data(), static_cast<int>(reply.size())) >= 0;
}

bool HttpForwarder::Connect() {
  if (!target_) target_ = std::make_unique<TQFsocket>();
  // Whole seconds, at least one: the socket layer's connect limit.
  const int limit_s = std::max(1, (answer_ms_ + 999) / 1000);
  if (!target_->Connect("HTTP-Fwd", rule_.host, rule_.port, limit_s, true)) return false;
  target_->SetReadBuffer(kTargetReadBuffer);
  target_->SetSendTimeout(kTargetTimeoutMs);
  return true;
}

bool HttpForwarder::SendRequest(const HttpRequest& request) {
  const std::string& header = request.raw_header;
  const std::string& body = request.body;
  if (body.size() <= kJoinedSendLimit) {
    std::string joined = header + body;
    return target_->Write(joined.data(), static_cast<int>(joined.size())) >= 0;
  }
  return target_->Write(header.data(), static_cast<int>(header.size())) >= 0 &&
         target_->Write(body.data(), static_cast<int>(body.size())) >= 0;
}

bool HttpForwarder::ReadLine(std::string* line, size_t* header_bytes) {
  line->clear();
  for (;;) {
    char c;
    if (target_->Read(&c, 1, true) != 1) return false;
    if (++*header_bytes > http::kMaxRawHeader) return false;
    if (*header_bytes == 1) target_->SetReceiveTimeout(kTargetTimeoutMs);
    if (c == '\n') return true;
    if (c == '\r') continue;
    if (line->size() >= http::kMaxHeaderLine) return false;
    line->push_back(c);
  }
}

HttpForwarder::Copy HttpForwarder::CopyReply(bool head_request, TQFsocket& client) {
  // A printer that is off or hung must not keep the browser waiting: its reply has to begin
  // soon, and may then take its time.
  target_->SetReceiveTimeout(answer_ms_);
  std::string out;
  std::string line;
  size_t header_bytes = 0;
  int64_t length = 0;
  int status = 0;
  for (bool first = true;; first = false) {
    if (!ReadLine(&line, &header_bytes)) {
      return header_bytes == 0 ? Copy::kNoReply : Copy::kBadReply;
    }
    out += line;
    out += "\r\n";
    if (first) {
      status = StatusOf(line);
    } else if (line.empty()) {
      break;
    } else if (http::StartsWithNoCase(line, "Content-Length:")) {
      std::optional<int64_t> value = http::ParseLength(line.substr(15), kMaxReplyLength);
      if (!value || *value > kMaxReplyLength) return Copy::kBadReply;
      length = *value;
    }
  }
  // These replies have no body whatever their Content-Length says.
  if (head_request || status / 100 == 1 || status == 204 || status == 304) length = 0;

  bool sent_any = false;
  for (;;) {
    int block = static_cast<int>(std::min(length, kCopyBlock));
    if (block > 0) {
      size_t at = out.size();
      out.resize(at + static_cast<size_t>(block));
      if (target_->Read(out.data() + at, block, true) != block) {
        if (!sent_any) return Copy::kBadReply;
        return Copy::kBrokeOff;
      }
      length -= block;
    }
    if (client.Write(out.data(), static_cast<int>(out.size())) < 0) return Copy::kClientGone;
    sent_any = true;
    out.clear();
    if (length == 0) return Copy::kDone;
  }
}

}  // namespace vellora
