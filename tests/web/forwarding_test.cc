// Forwarding to another web server (the printer's own site): requests go out and replies
// come back byte for byte, over one kept connection per client connection.
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "web/http_format.h"
#include "web_fixture.h"

namespace vellora {
namespace {

using testing::Fetch;
using testing::Get;
using testing::TextResource;
using testing::WebClient;

constexpr char kRedirectHome[] =
    "HTTP/1.1 302 Found\r\nLocation: /vellora/\r\nContent-Length: 0\r\n\r\n";

// What the fake site answers and what it saw; shared by its connections.
struct SiteScript {
  std::mutex mutex;
  std::map<std::string, std::string> replies;  // by path without query: the whole reply; an
                                               // empty one closes the connection at once
  std::vector<std::string> requests;           // GUARDED_BY(mutex): every request as received
  int connections = 0;                         // GUARDED_BY(mutex)
  bool close_after_reply = false;              // ends each connection after one reply
  size_t cut_reply_at = 0;  // sends only this many bytes of a reply, then closes (0: all)
};

// A tiny web site on loopback: reads a request (header, then Content-Length bytes), records
// it, and sends the scripted reply for its path.
class FakeSite : public TQFsocket {
 public:
  explicit FakeSite(SiteScript* script) : script_(script) {}
  std::unique_ptr<TQFclonable> Clone() const override {
    return std::make_unique<FakeSite>(script_);
  }
  void Run() override {
    SetReceiveTimeout(5000);
    {
      std::lock_guard lock(script_->mutex);
      ++script_->connections;
    }
    for (;;) {
      std::string request;
      while (!request.ends_with("\r\n\r\n")) {
        char c;
        if (Read(&c, 1, true) != 1) return;
        request.push_back(c);
      }
      size_t at = request.find("Content-Length: ");
      if (at != std::string::npos) {
        std::string body(std::stoul(request.substr(at + 16)), '\0');
        if (!body.empty() && Read(body.data(), static_cast<int>(body.size()), true) <= 0) return;
        request += body;
      }
      std::string path = request.substr(request.find(' ') + 1);
      path = path.substr(0, path.find_first_of(" ?"));
      std::string reply;
      bool close;
      {
        std::lock_guard lock(script_->mutex);
        script_->requests.push_back(request);
        reply = script_->replies[path];
        if (script_->cut_reply_at > 0) reply.resize(script_->cut_reply_at);
        close = script_->close_after_reply || script_->cut_reply_at > 0 || reply.empty();
      }
      if (Write(reply.data(), static_cast<int>(reply.size())) < 0 || close) return;
    }
  }

 private:
  SiteScript* script_;
};

class ForwardingTest : public testing::WebServerTest {
 protected:
  void SetUp() override {
    WebServerTest::SetUp();
    ASSERT_TRUE(site_.Listen("Site", 0, true, false));
  }
  void TearDown() override {
    WebServerTest::TearDown();
    site_.Close();
  }
  void StartForwarding(const std::string& pattern) {
    StartServer();
    ASSERT_TRUE(server_->SetForwarding(pattern, "127.0.0.1", site_.local_port()));
  }
  std::vector<std::string> Requests() {
    std::lock_guard lock(script_.mutex);
    return script_.requests;
  }
  int SiteConnections() {
    std::lock_guard lock(script_.mutex);
    return script_.connections;
  }

  SiteScript script_;
  FakeSite site_{&script_};
  std::unique_ptr<TQFhttpresource> log_page_ = TextResource("/log.html", 0, "local log");
};

TEST_F(ForwardingTest, RequestsAndRepliesPassUnchanged) {
  const std::string big(40000, 'b');
  script_.replies["/index.html"] =
      "HTTP/1.1 200 OK\r\nServer: printer\r\nX-Odd:  two  blanks \r\nContent-Length: "
      "5\r\n\r\nhello";
  script_.replies["/cgi/set"] =
      "HTTP/1.0 201 Created\r\nContent-Length: " + std::to_string(big.size()) + "\r\n\r\n" + big;
  StartForwarding("*");

  const std::string get =
      "GET /index.html HTTP/1.1\r\nHost: printer\r\nAccept: */*\r\n"
      "Authorization: Basic abc\r\n\r\n";
  const std::string post =
      "POST /cgi/set?x=1 HTTP/1.1\r\nContent-Type: text/plain\r\n"
      "Content-Length: 11\r\n\r\nhello" +
      std::string(1, '\0') + "world";
  WebClient client;
  ASSERT_TRUE(client.Connect(port()));
  auto reply = client.Exchange(get);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->raw(), script_.replies["/index.html"]);
  reply = client.Exchange(post);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->raw(), script_.replies["/cgi/set"]);
  // A path under the prefix is the server's own, also on a forwarding connection.
  reply = client.Exchange(Get("/vellora/log.html"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "local log");

  EXPECT_EQ(Requests(), (std::vector<std::string>{get, post}));
  EXPECT_EQ(SiteConnections(), 1);
}

TEST_F(ForwardingTest, OnlyPathsOfThePatternAreForwarded) {
  script_.replies["/printer/status"] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  StartForwarding("/printer/");

  auto reply = Fetch(port(), Get("/printer/status"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "ok");
  reply = Fetch(port(), Get("/elsewhere"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->raw(), http::kReplyNotFound);
  EXPECT_EQ(Requests().size(), 1u);
}

TEST_F(ForwardingTest, ASiteThatClosedItsKeptConnectionIsConnectedAgain) {
  script_.replies["/a"] = "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nA";
  script_.close_after_reply = true;
  StartForwarding("*");

  WebClient client;
  ASSERT_TRUE(client.Connect(port()));
  for (int i = 0; i < 3; ++i) {
    auto reply = client.Exchange(Get("/a"));
    ASSERT_TRUE(reply) << i;
    EXPECT_EQ(reply->body, "A") << i;
  }
  EXPECT_EQ(SiteConnections(), 3);
}

TEST_F(ForwardingTest, RepliesThatBreakOffOrNeverComeAreHandled) {
  script_.replies["/cut"] =
      "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(100, 'c');
  script_.replies["/head"] = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
  script_.replies["/after"] = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nafter";
  StartForwarding("*");

  // A HEAD reply has no body, whatever its length says; the connection goes on.
  WebClient client;
  ASSERT_TRUE(client.Connect(port()));
  ASSERT_TRUE(client.Send("HEAD /head HTTP/1.1\r\n\r\n" + Get("/after")));
  EXPECT_EQ(client.ReadFor(500), script_.replies["/head"] + script_.replies["/after"]);

  // Cut within the first block of the body: nothing has reached the client yet, so it gets a
  // 502 and its connection goes on.
  {
    std::lock_guard lock(script_.mutex);
    script_.cut_reply_at = script_.replies["/cut"].size() - 40;
  }
  WebClient cut;
  ASSERT_TRUE(cut.Connect(port()));
  auto reply = cut.Exchange(Get("/cut"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 502);
  EXPECT_TRUE(WaitForLine("Forwarding: unreadable reply from 127.0.0.1:" +
                          std::to_string(site_.local_port())));

  // Cut after part of the body went to the client: its connection ends, since it could not
  // tell where the broken reply stops.
  {
    std::lock_guard lock(script_.mutex);
    script_.replies["/cut"] =
        "HTTP/1.1 200 OK\r\nContent-Length: 40000\r\n\r\n" + std::string(40000, 'c');
    script_.cut_reply_at = 30000;
  }
  ASSERT_TRUE(cut.Send(Get("/cut")));
  auto partial = cut.ReadUntilClosed();
  ASSERT_TRUE(partial);
  EXPECT_EQ(*partial, script_.replies["/cut"].substr(0, partial->size()));
  EXPECT_GE(partial->size(), 16384u);
  EXPECT_TRUE(WaitForLine(
      "Forwarding: the reply of 127.0.0.1:" + std::to_string(site_.local_port()) + " broke off"));
}

// A printer that is off, hung or closes at once: within the answer time the client gets a 502
// page that leads to the machine's own pages, and the machine's bare address leads there
// directly. Only loopback targets: an address where nobody listens on the port, and a socket
// that listens but never takes its connections (the kernel completes them, so they connect
// and stay silent).
TEST_F(ForwardingTest, APrinterThatDoesNotAnswerGives502OrLeadsHome) {
  script_.replies["/"] = "";  // the site closes without a word
  int error = 0;
  std::unique_ptr<platform::Socket> silent =
      platform::Socket::Create(platform::Socket::Type::kStream, &error);
  ASSERT_TRUE(silent);
  platform::SocketAddress local;
  local.address = {127, 0, 0, 1};
  ASSERT_EQ(silent->Bind(local), 0);
  ASSERT_EQ(silent->Listen(8), 0);
  StartServer();

  struct Target {
    const char* what;
    const char* host;
    int port;
  };
  const Target targets[] = {
      {"nobody listens", "127.0.0.2", site_.local_port()},  // the site is on 127.0.0.1 only
      {"closes at once", "127.0.0.1", site_.local_port()},
      {"never answers", "127.0.0.1", silent->LocalAddress()->port},
  };
  for (const Target& t : targets) {
    SCOPED_TRACE(t.what);
    ASSERT_TRUE(server_->SetForwarding("*", t.host, t.port));
    const int64_t start = platform::MonotonicMs();
    auto reply = Fetch(port(), Get("/index.html"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 502);
    EXPECT_NE(reply->head.find("\r\nContent-Type: text/html\r\n"), std::string::npos);
    EXPECT_NE(reply->body.find("<a href=\"/vellora/\">"), std::string::npos);
    // Not a timing test: the bound only shows that nobody waited for the 30 s reply limit.
    EXPECT_LT(platform::MonotonicMs() - start, 10000);

    reply = Fetch(port(), Get("/"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->raw(), kRedirectHome);
    // Only a GET of the bare address is sent home; anything else learns what happened.
    reply = Fetch(port(), "POST / HTTP/1.1\r\nContent-Length: 1\r\n\r\nx");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 502);
  }
}

TEST_F(ForwardingTest, WithoutForwardingTheBareAddressLeadsHome) {
  StartServer();
  auto reply = Fetch(port(), Get("/"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->raw(), kRedirectHome);
  reply = Fetch(port(), Get("/index.html"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->raw(), http::kReplyNotFound);
}

}  // namespace
}  // namespace vellora
