#include "web/http_server.h"

#include <atomic>
#include <cstdio>
#include <exception>

#include "framework/accounts.h"
#include "framework/log.h"
#include "framework/parameter_registry.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "web/connection_limits.h"
#include "web/http_format.h"
#include "web/http_resource.h"
#include "web/http_text.h"
#include "web/request_origin.h"
#include "web/request_reader.h"

namespace vellora {
namespace {

// Header lines are read a byte at a time; the buffer spares a system call per byte.
constexpr int kReadBufferSize = 4096;
// A client that stops reading its reply must not hold a connection thread for ever.
constexpr int kSendTimeoutMs = 60000;
// How long the accept thread waits for a slot after shutting down a waiting connection.
constexpr int kSlotWaitMs = 1000;
// A reply up to this size goes out in one write with its header: two small writes in a row
// would wait for the client's delayed acknowledgement.
constexpr size_t kJoinedReplyLimit = 65536;
constexpr size_t kMaxStaticFile = 64u * 1024 * 1024;
// A flood of refused connections gets one log line in this time, not one each.
constexpr int64_t kRefusalLogIntervalMs = 10000;

// The connection as the request reader sees it.
// Reads a connection. A request must arrive whole within the idle time-out of its first
// byte: each read also waits at most that long, but a client trickling a byte now and then
// would otherwise hold its connection thread for ever.
class ConnectionSource : public ByteSource {
 public:
  ConnectionSource(TQFsocket& socket, int request_ms) : socket_(socket), request_ms_(request_ms) {}
  // The next read starts a new request: its clock starts with the first byte.
  void NextRequest() { deadline_ms_ = 0; }
  int Read(void* buffer, int count) override {
    const int got = socket_.Read(buffer, count, true);
    if (got <= 0) return got;
    const int64_t now = platform::MonotonicMs();
    if (deadline_ms_ == 0) {
      deadline_ms_ = now + request_ms_;
    } else if (now > deadline_ms_) {
      return 0;  // taken as the time-out it is
    }
    return got;
  }

 private:
  TQFsocket& socket_;
  const int request_ms_;
  int64_t deadline_ms_ = 0;  // 0: no byte of the current request yet
};

// Body memory reserved for one request, given back when it goes.
class BodyReservation {
 public:
  BodyReservation(ConnectionLimits& limits, int64_t bytes)
      : limits_(limits), bytes_(bytes), granted_(limits.ReserveBody(bytes)) {}
  ~BodyReservation() {
    if (granted_) limits_.ReleaseBody(bytes_);
  }
  BodyReservation(const BodyReservation&) = delete;
  BodyReservation& operator=(const BodyReservation&) = delete;
  bool granted() const { return granted_; }

 private:
  ConnectionLimits& limits_;
  const int64_t bytes_;
  const bool granted_;
};

std::atomic<TQFhttp*> the_server{nullptr};
std::atomic<int64_t> last_refusal_log_ms{-kRefusalLogIntervalMs};

}  // namespace

TQFhttp::TQFhttp(std::string prefix, HttpServerOptions options)
    : prefix_(prefix.substr(0, http::kMaxPrefix)),
      options_(std::move(options)),
      folders_(options_.web_folder, options_.fallback_folder),
      limits_(
          std::make_shared<ConnectionLimits>(options_.max_connections, options_.max_body_bytes)) {
  // A browser opens several connections at once, and several browsers may load together: with a
  // queue of 5 the rest of such a burst waits for the client's 1 s retry of its connection.
  set_listen_backlog(kListenBacklog);
}

TQFhttp::TQFhttp(const TQFhttp& prototype, int slot)
    : prefix_(prototype.prefix_),
      options_(prototype.options_),
      folders_(prototype.folders_),
      limits_(prototype.limits_),
      slot_(slot) {
  CopySocketFields(prototype);
  std::lock_guard lock(prototype.forward_mutex_);
  forward_ = prototype.forward_;
}

TQFhttp::~TQFhttp() {
  if (slot_) {
    limits_->Release(*slot_);
  } else {
    // The accept thread clones this object: it must end before this part goes.
    Close();
  }
}

std::unique_ptr<TQFclonable> TQFhttp::Clone() const {
  std::optional<int> slot = limits_->Acquire(kSlotWaitMs);
  if (!slot) {
    int64_t now = platform::MonotonicMs();
    int64_t last = last_refusal_log_ms.load(std::memory_order_relaxed);
    if (now - last >= kRefusalLogIntervalMs &&
        last_refusal_log_ms.compare_exchange_strong(last, now, std::memory_order_relaxed)) {
      Log(log_channel(), "Too many connections: new ones are closed until one ends");
    }
    return nullptr;
  }
  return std::unique_ptr<TQFclonable>(new TQFhttp(*this, *slot));
}

int TQFhttp::waiting_connections() const { return limits_->waiting(); }

bool TQFhttp::SetForwarding(const std::string& pattern, const std::string& host, int port) {
  if (pattern.size() > http::kMaxForwardPattern || host.size() > http::kMaxForwardHost) {
    return false;
  }
  std::lock_guard lock(forward_mutex_);
  forward_ = ForwardRule{pattern, host, port};
  return true;
}

void TQFhttp::Run() {
  SetReadBuffer(kReadBufferSize);
  SetReceiveTimeout(options_.idle_timeout_ms);
  SetSendTimeout(kSendTimeoutMs);
  ForwardRule rule;
  {
    std::lock_guard lock(forward_mutex_);
    rule = forward_;
  }
  HttpForwarder forwarder(std::move(rule), prefix_, options_.forward_answer_ms, log_channel());
  ConnectionSource source(*this, options_.idle_timeout_ms);
  HttpRequest request;
  do {
    source.NextRequest();
  } while (ServeOne(source, &request, &forwarder));
  limits_->Detach(*slot_);
}

bool TQFhttp::ServeOne(ByteSource& source, HttpRequest* request, HttpForwarder* forwarder) {
  limits_->Waiting(*slot_, this, platform::MonotonicMs());
  try {
    return ServeRead(source, request, forwarder);
  } catch (const std::exception& e) {
    Log(log_channel(), "HTTP thread failure! '%s'", http::Printable(request->path).c_str());
    Log(log_channel(), "HTTP: %s", e.what());
  } catch (...) {
    Log(log_channel(), "HTTP thread failure! '%s'", http::Printable(request->path).c_str());
  }
  Write(http::kReplyServerError, 0);
  return false;
}

bool TQFhttp::ServeRead(ByteSource& source, HttpRequest* request, HttpForwarder* forwarder) {
  const bool forwarding = !forwarder->rule().pattern.empty();
  ReadOutcome outcome = HttpRequestReader::ReadHead(source, forwarding, request);
  if (outcome.kind == ReadOutcome::kEnded) return false;
  if (outcome.kind == ReadOutcome::kRefused) {
    return Refuse(outcome.status, outcome.reason, *request);
  }

  BodyReservation reservation(*limits_, request->content_length);
  if (!reservation.granted()) return Refuse(503, "too many request bodies at once", *request);
  outcome = HttpRequestReader::ReadBody(source, request);
  if (outcome.kind == ReadOutcome::kEnded) return false;
  if (outcome.kind == ReadOutcome::kRefused) {
    return Refuse(outcome.status, outcome.reason, *request);
  }

  limits_->Busy(*slot_);
  if (forwarder->rule().Applies(request->path, prefix_)) {
    return forwarder->Forward(*request, *this) && !request->close_requested;
  }
  outcome = HttpRequestReader::ParseContent(request);
  if (outcome.kind == ReadOutcome::kRefused) {
    return Refuse(outcome.status, outcome.reason, *request);
  }
  return Answer(*request) && !request->close_requested;
}

bool TQFhttp::Refuse(int status, const char* reason, const HttpRequest& request) {
  Log(log_channel(), "Request refused (%d): %s '%s'", status, reason,
      http::Printable(request.path, 60).c_str());
  std::string reply = http::RefusalReply(status);
  Write(reply.data(), static_cast<int>(reply.size()));
  return false;
}

void TQFhttp::Authenticate(HttpRequest* request) const {
  if (!request->credentials.empty()) {
    if (std::optional<http::Credentials> credentials =
            http::DecodeBasicCredentials(request->credentials)) {
      const AccountStore& accounts = options_.accounts ? *options_.accounts : TheAccounts();
      std::string user = credentials->user;
      int level = accounts.Authenticate(&user, credentials->password);
      if (level > 0) {
        request->level = level;
        request->user = std::move(user);
      }
    }
  }
  // Read for every request: the operator may change it at any time.
  ParameterRegistry& parameters = options_.parameters ? *options_.parameters : TheParameters();
  bool disabled = parameters.ParameterByName("TQF.DisableHTTPAuthentication").value() != 0;
  if (disabled && request->level < kLevelUser) request->level = kLevelUser;
}

bool TQFhttp::Answer(HttpRequest& request) {
  Authenticate(&request);
  if (!request.path.starts_with(prefix_)) {
    // The machine's bare address leads to its pages when nothing forwards it to the printer.
    if (AsksForHome(request)) {
      const std::string reply = http::RedirectReply(prefix_);
      return Write(reply.data(), static_cast<int>(reply.size())) >= 0;
    }
    Log(log_channel(), "Missing resource '%s'", http::Printable(request.path).c_str());
    return Write(http::kReplyNotFound, 0) >= 0;
  }
  // The prefix's final "/" stays: "/vellora/info.html" gives "/info.html".
  size_t cut = prefix_.ends_with('/') ? prefix_.size() - 1 : prefix_.size();
  request.resource_path = request.path.substr(cut);

  ResourceReply reply;
  switch (DispatchRequest(request, &reply)) {
    case Dispatch::kReplied: {
      std::string extra = "Content-Type: " + reply.content_type + "\r\n";
      if (reply.disposition) extra += "Content-Disposition: " + *reply.disposition + "\r\n";
      return WriteOk(request, extra, reply.body);
    }
    case Dispatch::kChallenge:
      return Write(http::kReplyChallenge, 0) >= 0;
    case Dispatch::kRefused:
      return Write(http::kReplyUnauthorized, 0) >= 0;
    case Dispatch::kForbidden: {
      Log(log_channel(), "Request refused (403): sent by another site '%s' for '%s'",
          http::Printable(OtherSiteOf(request).value_or(""), 40).c_str(),
          http::Printable(request.path, 60).c_str());
      return Write(http::kReplyForbidden, 0) >= 0;
    }
    case Dispatch::kNone:
      break;
  }
  return AnswerStatic(request);
}

bool TQFhttp::AnswerStatic(const HttpRequest& request) {
  WebFolders::Lookup found = folders_.Find(request.resource_path);
  std::optional<std::string> contents;
  if (found.kind == WebFolders::Lookup::kFound) {
    contents = platform::ReadWholeFile(found.file, kMaxStaticFile);
  }
  if (!contents) {
    if (found.kind == WebFolders::Lookup::kRefused) {
      Log(log_channel(), "Refused path '%s': it leads out of the web folder",
          http::Printable(request.path).c_str());
    } else {
      Log(log_channel(), "Missing resource '%s'", http::Printable(request.path).c_str());
    }
    return Write(http::kReplyNotFound, 0) >= 0;
  }
  std::string extra = http::kCacheControlLine;
  if (const char* type = ContentTypeOf(found.name)) {
    extra += "Content-Type: ";
    extra += type;
    extra += "\r\n";
  }
  return WriteOk(request, extra, *contents);
}

bool TQFhttp::WriteOk(const HttpRequest& request, const std::string& extra_lines,
                      const std::string& body) {
  char status[64];
  std::snprintf(status, sizeof status, http::kReplyOkFormat, static_cast<int>(body.size()));
  std::string head = status + extra_lines + "\r\n";
  const bool head_only = request.method == "HEAD";
  if (head_only || body.size() <= kJoinedReplyLimit) {
    if (!head_only) head += body;
    if (Write(head.data(), static_cast<int>(head.size())) < 0) {
      Log(kLogChannelTQF, "HTTP: write error (1)");
      return false;
    }
    return true;
  }
  if (Write(head.data(), static_cast<int>(head.size())) < 0) {
    Log(kLogChannelTQF, "HTTP: write error (1)");
    return false;
  }
  if (Write(body.data(), static_cast<int>(body.size())) < 0) {
    Log(kLogChannelTQF, "HTTP: write error (2)");
    return false;
  }
  return true;
}

bool TQFhttp::Start(const std::string& prefix, int port) {
  static std::mutex start_mutex;
  static bool listening = false;  // GUARDED_BY(start_mutex)
  std::lock_guard lock(start_mutex);
  if (prefix.size() > http::kMaxPrefix) return false;
  TQFhttp* server = the_server.load(std::memory_order_acquire);
  if (server == nullptr) {
    // Lives for the whole run: its accept thread and connections use it until the process ends.
    server = new TQFhttp(prefix);
    the_server.store(server, std::memory_order_release);
  }
  if (!listening) listening = server->Listen("HTTP", port, /*threaded=*/true, /*log=*/true);
  return listening;
}

TQFhttp* TQFhttp::Server() { return the_server.load(std::memory_order_acquire); }

}  // namespace vellora
