#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "net/socket.h"
#include "web/http_forwarder.h"
#include "web/http_request.h"
#include "web/static_files.h"

namespace vellora {

class AccountStore;
class ByteSource;
class ConnectionLimits;
class ParameterRegistry;
struct ResourceReply;

// How a web server is set up; the defaults are the system's.
struct HttpServerOptions {
  std::string web_folder = "http";                    // static files, in the working directory
  std::string fallback_folder = "ZE-Vureraduz/http";  // consulted for names "http" lacks
  int idle_timeout_ms = 60000;  // a connection waiting longer for its client's bytes ends
  int max_connections = 256;    // connection threads at once (see ConnectionLimits)
  // A forwarding target must connect and begin its reply within this time (connecting is
  // counted in whole seconds), otherwise the client gets "502 Bad Gateway" at once.
  int forward_answer_ms = 1000;
  int64_t max_body_bytes = int64_t{256} * 1024 * 1024;  // request bodies held at once
  const AccountStore* accounts = nullptr;               // checks credentials; null: TheAccounts()
  // Holds "TQF.DisableHTTPAuthentication" (set: requests without credentials get level 1);
  // null: TheParameters().
  ParameterRegistry* parameters = nullptr;
};

// The web server: HTTP/1.1 on the socket layer, one thread per connection, requests of a
// connection served one after the other (keep-alive). A request is answered, in this order,
// by forwarding it to another web server (when the forwarding rule applies), by a registered
// TQFhttpresource, or from a static file of the web folders.
//
// The prototype is configured (prefix, options, forwarding) and then listens; each accepted
// connection gets a clone. A clone holds one connection slot of the shared ConnectionLimits;
// when none can be had, the connection is closed at once without a reply.
//
// Threading: SetForwarding may be called from any thread while the server runs; it applies
// to connections accepted afterwards. The rest of the configuration is set before Listen.
class TQFhttp : public TQFsocket {
 public:
  static constexpr int kDefaultPort = 80;
  // Connections queued before the accept thread takes them.
  static constexpr int kListenBacklog = 128;

  // `prefix` is the path under which the server's own pages live ("/vellora/"); it is cut at
  // 63 characters.
  explicit TQFhttp(std::string prefix, HttpServerOptions options = {});
  ~TQFhttp() override;

  // A connection handler with this server's prefix, options and forwarding rule, holding a
  // connection slot; nullptr when no slot could be had.
  std::unique_ptr<TQFclonable> Clone() const override;
  // Serves the requests of one connection until it ends.
  void Run() override;

  // Forwards `pattern` ("*": every path outside the prefix; otherwise the paths beginning with
  // it) to `host`:`port`. False (nothing changes) when the pattern or host is longer than 63
  // characters.
  bool SetForwarding(const std::string& pattern, const std::string& host, int port);
  const std::string& prefix() const { return prefix_; }
  // Connections waiting for their client's next request (the ones a newcomer may replace).
  int waiting_connections() const;

  // The process-wide server: created by the first Start with `prefix` and no forwarding, and
  // listening on `port` under the name "HTTP". A Start while it listens does nothing; one
  // after a failed Listen (port taken) tries again. It is never destroyed and has no stop.
  static bool Start(const std::string& prefix, int port);
  // The process-wide server; nullptr before the first Start.
  static TQFhttp* Server();

 private:
  // A handler for one connection, made by Clone.
  TQFhttp(const TQFhttp& prototype, int slot);

  // Reads and answers one request; false when the connection must end.
  bool ServeOne(ByteSource& source, HttpRequest* request, HttpForwarder* forwarder);
  bool ServeRead(ByteSource& source, HttpRequest* request, HttpForwarder* forwarder);
  bool Answer(HttpRequest& request);
  void Authenticate(HttpRequest* request) const;
  bool AnswerStatic(const HttpRequest& request);
  // Writes a 200 reply: status line, Content-Length, `extra_lines`, an empty line and `body`
  // (not for a HEAD request, whose reply has no body).
  bool WriteOk(const HttpRequest& request, const std::string& extra_lines, const std::string& body);
  bool Refuse(int status, const char* reason, const HttpRequest& request);

  const std::string prefix_;
  const HttpServerOptions options_;
  const WebFolders folders_;
  // Shared by the prototype and its handlers.
  const std::shared_ptr<ConnectionLimits> limits_;

  // The prototype's rule is written by SetForwarding and read by Clone on the accept thread;
  // a handler's own copy is only read by its thread.
  mutable std::mutex forward_mutex_;
  ForwardRule forward_;  // GUARDED_BY(forward_mutex_)

  const std::optional<int> slot_;  // a handler's connection slot; none in the prototype
};

}  // namespace vellora
