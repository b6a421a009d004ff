// Idle and slow clients: the idle time-out, requests that stop half-way, and the bound on
// connections, which gives room to a new client at the cost of the one idle longest.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "web/http_format.h"
#include "web/http_text.h"
#include "web_fixture.h"

namespace vellora {
namespace {

using testing::Fetch;
using testing::Get;
using testing::ScriptedResource;
using testing::TextResource;
using testing::WebClient;

using ConnectionsTest = testing::WebServerTest;

TEST_F(ConnectionsTest, IdleAndStalledConnectionsEnd) {
  auto page = TextResource("/page", 0, "page");
  StartServer([](HttpServerOptions& options) { options.idle_timeout_ms = 200; });

  struct Case {
    const char* what;
    std::string sent;
    std::string answer;  // all the server sends before it closes
  } cases[] = {
      {"nothing sent", "", ""},
      {"blank lines only", "\r\n\r\n", ""},
      {"header stops half-way", "GET /vellora/page HTTP/1.1\r\nHost: 127", http::RefusalReply(408)},
      {"body stops half-way", "POST /vellora/page HTTP/1.1\r\nContent-Length: 10\r\n\r\n12345",
       http::RefusalReply(408)},
  };
  for (const Case& c : cases) {
    WebClient client;
    ASSERT_TRUE(client.Connect(port())) << c.what;
    if (!c.sent.empty()) {
      ASSERT_TRUE(client.Send(c.sent)) << c.what;
    }
    EXPECT_EQ(client.ReadUntilClosed(3000), c.answer) << c.what;
  }

  // A whole request trickled a byte at a time, each well within the time-out, is refused: the
  // request has to arrive within the time-out of its first byte.
  {
    WebClient client;
    ASSERT_TRUE(client.Connect(port()));
    const std::string header = "GET /vellora/page HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    bool refused = false;
    for (size_t i = 0; i < header.size() && !refused; ++i) {
      refused = !client.Send(header.substr(i, 1));
      platform::SleepMs(20);
    }
    EXPECT_EQ(client.ReadUntilClosed(3000), http::RefusalReply(408));
  }

  // A kept connection ends when no next request comes.
  WebClient client;
  ASSERT_TRUE(client.Connect(port()));
  auto reply = client.Exchange(Get("/vellora/page"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "page");
  EXPECT_EQ(client.ReadUntilClosed(3000), "");
}

TEST_F(ConnectionsTest, WhenAllSlotsAreTakenTheLongestIdleConnectionMakesRoom) {
  auto page = TextResource("/page", 0, "page");
  StartServer([](HttpServerOptions& options) { options.max_connections = 2; });

  // Two kept connections, each idle after one request; "first" has waited longer.
  WebClient first, second;
  ASSERT_TRUE(first.Connect(port()));
  ASSERT_TRUE(first.Exchange(Get("/vellora/page")));
  ASSERT_TRUE(second.Connect(port()));
  ASSERT_TRUE(second.Exchange(Get("/vellora/page")));
  // Each handler marks itself waiting a moment after its reply went out.
  for (int i = 0; i < 500 && server_->waiting_connections() < 2; ++i) platform::SleepMs(10);
  ASSERT_EQ(server_->waiting_connections(), 2);

  WebClient third;
  ASSERT_TRUE(third.Connect(port()));
  auto reply = third.Exchange(Get("/vellora/page"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "page");
  EXPECT_EQ(first.ReadUntilClosed(), "");
  // The other one was left alone.
  reply = second.Exchange(Get("/vellora/page"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "page");
}

TEST_F(ConnectionsTest, ConnectionsBusyAnsweringAreNeverCutForANewOne) {
  std::mutex mutex;
  std::condition_variable changed;
  bool serving = false;
  bool release = false;
  ScriptedResource hold("/hold", 0, false, [&](ScriptedResource& self, HttpRequest&) {
    std::unique_lock lock(mutex);
    serving = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
    self.SetContentType("text/plain");
    self.SetRaw("held", 4);
    return TQFhttpresource::kReplied;
  });
  auto page = TextResource("/page", 0, "page");
  StartServer([](HttpServerOptions& options) { options.max_connections = 1; });

  WebClient busy;
  ASSERT_TRUE(busy.Connect(port()));
  ASSERT_TRUE(busy.Send(Get("/vellora/hold")));
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return serving; }));
  }
  // No slot and nobody idle: the newcomer is closed without a reply.
  WebClient refused;
  ASSERT_TRUE(refused.Connect(port()));
  EXPECT_EQ(refused.ReadUntilClosed(), "");
  EXPECT_TRUE(LoggedLine("Too many connections: new ones are closed until one ends"));
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  auto reply = busy.ReadReply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "held");
  // Now idle, the busy client's connection gives way to the next one.
  reply = Fetch(port(), Get("/vellora/page"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "page");
}

TEST_F(ConnectionsTest, BodiesBeyondTheSharedBudgetAreRefused) {
  auto page = TextResource("/page", 0, "page");
  StartServer([](HttpServerOptions& options) { options.max_body_bytes = 10; });

  WebClient client;
  ASSERT_TRUE(client.Connect(port()));
  auto reply =
      client.Exchange("POST /vellora/page HTTP/1.1\r\nContent-Length: 10\r\n\r\n0123456789");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "page");
  // The first request's reservation was given back, so only the size counts.
  ASSERT_TRUE(client.Send("POST /vellora/page HTTP/1.1\r\nContent-Length: 11\r\n\r\n"));
  EXPECT_EQ(client.ReadUntilClosed(), http::RefusalReply(503));
}

}  // namespace
}  // namespace vellora
