// The web server answering over loopback: the bytes of its replies, the order in which
// resources are searched, access levels, failures inside a resource, and parallel clients.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "web/http_format.h"
#include "web_fixture.h"

namespace vellora {
namespace {

using testing::Base64;
using testing::Fetch;
using testing::Get;
using testing::ScriptedResource;
using testing::TextResource;
using testing::WebClient;
using testing::WebReply;

using HttpServerTest = testing::WebServerTest;

// The expected replies are built by hand, so every byte counts: Content-Length comes before
// Content-Type, and a download adds Content-Disposition after both.
TEST_F(HttpServerTest, ReplyBytesOfPagesAndDownloads) {
  // The expected body below shows what these calls produce: BeginBody writes the default head, the
  // title and an opening div with this id and class "container", and EndBody closes the div and
  // the body. That is why "</html>" is appended only after EndBody.
  ScriptedResource page("/page.html", 0, false, [](ScriptedResource& self, HttpRequest&) {
    self.BeginBody("main");
    self.Append("%d items", 3);
    self.EndBody();
    self.Append("</html>\r\n");
    return TQFhttpresource::kReplied;
  });
  ScriptedResource download("/get.bin", 0, false, [](ScriptedResource& self, HttpRequest&) {
    self.SetContentType("application/octet-stream", "attachment; filename=\"a.bin\"");
    // The explicit length of 5 keeps the leading NUL byte in the body, which a C-string length
    // would cut to nothing.
    self.SetRaw("\0\1abc", 5);
    return TQFhttpresource::kReplied;
  });
  StartServer();

  // Its size is used as the Content-Length of page_reply, so any change to the page's markup must
  // be made in this string too.
  const std::string page_body = std::string(TQFhttpresource::kDefaultHead) +
                                "\r\n<title>RE Rozidudo Vazurodev</title>\r\n</head>\r\n"
                                "<body>\r\n<div id=\"main\" class=\"container\">\r\n3 items"
                                "</div>\r\n</body>\r\n</html>\r\n";
  const std::string page_reply =
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(page_body.size()) +
      "\r\nContent-Type: text/html\r\n\r\n" + page_body;
  WebClient client;
  ASSERT_TRUE(client.Connect(port()));
  // The second reply on the same connection is whole too: the body and head were cleared.
  for (int i = 0; i < 2; ++i) {
    auto reply = client.Exchange(Get("/vellora/page.html"));
    ASSERT_TRUE(reply) << i;
    EXPECT_EQ(reply->raw(), page_reply) << i;
  }
  auto reply = client.Exchange(Get("/vellora/get.bin"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->raw(),
            "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n"
            "Content-Type: application/octet-stream\r\n"
            "Content-Disposition: attachment; filename=\"a.bin\"\r\n\r\n" +
                std::string("\0\1abc", 5));
}

// First-pass resources are searched before second-pass ones. A wildcard first-pass pattern
// therefore beats an exact second-pass one: "/info.html" is answered by "/info*".
TEST_F(HttpServerTest, FirstPassResourcesWinAndUnhandledOnesPassTheRequestOn) {
  auto info_page = TextResource("/info.html", 0, "info page", /*second_pass=*/true);
  ScriptedResource info("/info*", 0, false, [](ScriptedResource& self, HttpRequest& request) {
    self.SetContentType("text/plain");
    self.Append("info: %s", request.resource_path.c_str());
    return TQFhttpresource::kReplied;
  });
  auto log = TextResource("/log.html", 0, "log");
  // Declines unless asked with x=1; what it appended before declining is not sent.
  ScriptedResource maybe("/maybe", 0, false, [](ScriptedResource& self, HttpRequest& request) {
    self.SetContentType("text/plain");
    self.Append("half-built");
    // Returning kNotHandled passes the request on to the second pass, here the "fallback" text.
    // The "half-built" text appended above never reaches the client.
    if (request.IntArgument("x", 0) != 1) return TQFhttpresource::kNotHandled;
    self.SetRaw("maybe", 5);
    return TQFhttpresource::kReplied;
  });
  auto fallback = TextResource("/maybe", 0, "fallback", /*second_pass=*/true);
  StartServer();

  // Worked cases: resource_path drops the "/vellora" prefix but keeps the query ("/info?disk=2").
  // A query does not stop an exact match ("/log.html?x=1&y=2"), but extra path characters do
  // ("/log.htmlx" gives 404). "/vellora" without its trailing slash is outside the prefix.
  struct Case {
    const char* path;
    int status;
    const char* body;
  } cases[] = {
      {"/vellora/info.html", 200, "info: /info.html"},
      {"/vellora/info?disk=2", 200, "info: /info?disk=2"},
      {"/vellora/log.html", 200, "log"},
      {"/vellora/log.html?x=1&y=2", 200, "log"},
      {"/vellora/log.htmlx", 404, ""},
      {"/vellora/maybe?x=1", 200, "maybe"},
      {"/vellora/maybe", 200, "fallback"},
      {"/vellora/maybe?x=2", 200, "fallback"},
      {"/log.html", 404, ""},  // outside the prefix, and no forwarding
      {"/vellora", 404, ""},
  };
  // Each case uses a fresh connection through Fetch, so one case's reply cannot leak into the
  // next.
  for (const Case& c : cases) {
    auto reply = Fetch(port(), Get(c.path));
    ASSERT_TRUE(reply) << c.path;
    EXPECT_EQ(reply->status, c.status) << c.path;
    EXPECT_EQ(reply->body, c.body) << c.path;
  }
  // The log names the whole requested path, prefix included.
  EXPECT_TRUE(LoggedLine("Missing resource '/vellora/log.htmlx'"));
  EXPECT_TRUE(LoggedLine("Missing resource '/log.html'"));
}

// The second constructor argument is the level a resource needs: 4 for set_parm, 1 for access, 0
// for open. The cases show that "op-pass" gives level 1 and "boss-pass" gives level 4 under any
// name.
TEST_F(HttpServerTest, AccessLevelsFromBasicCredentials) {
  auto who = [](ScriptedResource& self, HttpRequest& request) {
    self.SetContentType("text/plain");
    self.Append("%s %d", request.user.c_str(), request.level);
    return TQFhttpresource::kReplied;
  };
  ScriptedResource set_parm("/set_parm?*", 4, true, who);
  ScriptedResource access("/access*", 1, true, who);
  ScriptedResource open("/open", 0, true, who);
  // A handler that returns 3 gets the challenge reply, and one that returns 4 gets the
  // unauthorized reply, whatever credentials came with the request.
  ScriptedResource challenge("/refuse3", 0, false,
                             [](ScriptedResource&, HttpRequest&) { return 3; });
  ScriptedResource refuse("/refuse4", 0, false, [](ScriptedResource&, HttpRequest&) { return 4; });
  StartServer();

  const std::string op = Base64("op:op-pass");
  const std::string boss = Base64("anyone:boss-pass");  // the name plays no part
  const std::string ok_reply_start = "HTTP/1.1 200 OK\r\n";
  // Example: "/vellora/access" without credentials is challenged, but with authentication disabled
  // it answers " 1", an empty user at level 1. That level is not enough for set_parm, which stays
  // challenged. With an empty name, "boss-pass" reports the user as "boss".
  struct Case {
    const char* path;
    std::string credentials;
    bool authentication_disabled;
    std::string expected;  // the whole reply, or the body of a 200
  } cases[] = {
      {"/vellora/set_parm?name=x", "", false, http::kReplyChallenge},
      {"/vellora/set_parm?name=x", op, false, http::kReplyChallenge},
      {"/vellora/set_parm?name=x", Base64("op:wrong"), false, http::kReplyChallenge},
      {"/vellora/set_parm?name=x", "!!not-base64!!", false, http::kReplyChallenge},
      {"/vellora/set_parm?name=x", Base64("no-colon"), false, http::kReplyChallenge},
      {"/vellora/set_parm?name=x", boss, false, "anyone 4"},
      {"/vellora/set_parm?name=x", Base64(":boss-pass"), false, "boss 4"},
      {"/vellora/set_parm?name=x", "", true, http::kReplyChallenge},
      {"/vellora/access", "", false, http::kReplyChallenge},
      {"/vellora/access", "", true, " 1"},
      {"/vellora/access", op, false, "op 1"},
      {"/vellora/access", boss, true, "anyone 4"},
      {"/vellora/open", "", false, " 0"},
      {"/vellora/refuse3", boss, false, http::kReplyChallenge},
      {"/vellora/refuse4", boss, false, http::kReplyUnauthorized},
  };
  for (const Case& c : cases) {
    // The flag is set again before each case, so no case depends on the state the previous case
    // left behind.
    SetAuthenticationDisabled(c.authentication_disabled);
    auto reply = Fetch(port(), Get(c.path, c.credentials));
    ASSERT_TRUE(reply) << c.path << " " << c.credentials;
    // Expected values that start with "HTTP/" are whole replies, such as the challenge, and are
    // compared byte for byte. Any other value is the body of a 200 reply.
    if (c.expected.starts_with("HTTP/")) {
      EXPECT_EQ(reply->raw(), c.expected) << c.path << " " << c.credentials;
    } else {
      EXPECT_EQ(reply->status, 200) << c.path << " " << c.credentials;
      EXPECT_EQ(reply->body, c.expected) << c.path << " " << c.credentials;
    }
  }
}

TEST_F(HttpServerTest, ExceptionInAResourceAnswers500AndTheResourceServesAgain) {
  ScriptedResource boom("/boom", 0, false, [](ScriptedResource& self, HttpRequest& request) {
    self.SetContentType("text/plain");
    self.Append("partial ");
    // The throw comes after "partial " was appended. A second request then shows whether that text
    // was dropped.
    if (request.IntArgument("fail", 0) == 1) throw std::runtime_error("parameter misuse");
    self.Append("ok");
    return TQFhttpresource::kReplied;
  });
  StartServer();

  WebClient failing;
  ASSERT_TRUE(failing.Connect(port()));
  ASSERT_TRUE(failing.Send(Get("/vellora/boom?fail=1")));
  // The reply, then the connection ends.
  EXPECT_EQ(failing.ReadUntilClosed(), std::string(http::kReplyServerError));
  // The logged line carries the request path with its query.
  EXPECT_TRUE(LoggedLine("HTTP thread failure! '/vellora/boom?fail=1'"));

  // Its lock was released and its half-built body dropped.
  auto reply = Fetch(port(), Get("/vellora/boom"));
  ASSERT_TRUE(reply);
  // A body of "partial partial ok" here would mean the failed request's text was kept.
  EXPECT_EQ(reply->body, "partial ok");
}

TEST_F(HttpServerTest, ParallelClientsGetTheirOwnWholePages) {
  // Each page is built in several appends with a pause, so that two requests would mix their
  // bytes if the resource's lock did not keep them apart.
  ScriptedResource echo("/echo", 0, false, [](ScriptedResource& self, HttpRequest& request) {
    self.SetContentType("text/plain");
    std::string id = request.TextArgument("id", "?");
    // Fifty appends with a yield every tenth one. The expected body is the id and ';' fifty times,
    // for example "2-7;2-7;…".
    for (int i = 0; i < 50; ++i) {
      self.Append("%s;", id.c_str());
      if (i % 10 == 0) std::this_thread::yield();
    }
    return TQFhttpresource::kReplied;
  });
  StartServer();

  constexpr int kClients = 6;
  constexpr int kRequests = 20;
  // Counts both failed connects and wrong bodies. It is atomic because all six client threads add
  // to it.
  std::atomic<int> wrong{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    // Each client keeps one connection for its 20 requests, so 120 requests overlap across six
    // connections.
    clients.emplace_back([&, c] {
      WebClient client;
      if (!client.Connect(port())) {
        ++wrong;
        return;
      }
      for (int r = 0; r < kRequests; ++r) {
        std::string id = std::to_string(c) + "-" + std::to_string(r);
        std::string expected;
        for (int i = 0; i < 50; ++i) expected += id + ";";
        auto reply = client.Exchange(Get("/vellora/echo?id=" + id));
        if (!reply || reply->body != expected) ++wrong;
      }
    });
  }
  for (auto& thread : clients) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Form fields become arguments after the query's own arguments, with "%26" decoded to "&" and "+"
// to a space. A multipart file part becomes the upload and adds no arguments.
TEST_F(HttpServerTest, FormAndMultipartBodiesBecomeArgumentsAndUpload) {
  ScriptedResource show("/show", 0, false, [](ScriptedResource& self, HttpRequest& request) {
    self.SetContentType("text/plain");
    for (const HttpArgument& argument : request.arguments) {
      self.Append("[%s=%s]", argument.name.c_str(), argument.value.c_str());
    }
    std::string_view upload = request.upload();
    self.Append("<%zu>", upload.size());
    // body() holds the text appended so far. SetRaw with an explicit size then adds the upload, so
    // an embedded NUL is kept, which a "%s" append would drop.
    std::string copy = self.body() + std::string(upload);
    self.SetRaw(copy.data(), copy.size());
    return TQFhttpresource::kReplied;
  });
  StartServer();

  const std::string form = "name=Settings.Layout.Grid&value=a%26b+c";
  auto reply = Fetch(port(),
                     "POST /vellora/show?from=query HTTP/1.1\r\n"
                     "Content-Type: application/x-www-form-urlencoded\r\n"
                     "Content-Length: " +
                         std::to_string(form.size()) + "\r\n\r\n" + form);
  ASSERT_TRUE(reply);
  // A form body leaves the upload empty, hence "<0>".
  EXPECT_EQ(reply->body, "[from=query][name=Settings.Layout.Grid][value=a&b c]<0>");

  static const char kData[] = "\0\r\n--not-the-boundary\r\nbytes";  // a NUL, a look-alike
  // Subtracting 1 drops only the literal's terminating NUL, keeping the leading NUL inside the
  // data.
  const std::string data(kData, sizeof kData - 1);
  const std::string multipart =
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"file\"; filename=\"b.bk\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n" +
      data + "\r\n--XyZ--\r\n";
  reply = Fetch(port(),
                "POST /vellora/show HTTP/1.1\r\n"
                "Content-Type: multipart/form-data; boundary=XyZ\r\n"
                "Content-Length: " +
                    std::to_string(multipart.size()) + "\r\n\r\n" + multipart);
  ASSERT_TRUE(reply);
  // The look-alike line inside the data differs from "--XyZ", so the part ends only at the real
  // boundary, and the CRLF before that boundary is not part of the upload.
  EXPECT_EQ(reply->body, "<" + std::to_string(data.size()) + ">" + data);
}

// The server is process-wide: a later Start still returns true but keeps the first server with its
// port, prefix and name.
TEST(ProcessWideServer, StartsOnceAndLaterStartsDoNothing) {
  // This is set before Start so that the server listens on loopback, where Fetch connects.
  TQFsocket::SetListenAddress("127.0.0.1");
  ASSERT_TRUE(TQFhttp::Start("/vellora/", 0));
  TQFhttp* server = TQFhttp::Server();
  ASSERT_NE(server, nullptr);
  // The port is read back from the running server rather than fixed in advance.
  const int port = server->local_port();
  ASSERT_TRUE(TQFhttp::Start("/other/", 0));
  EXPECT_EQ(TQFhttp::Server(), server);
  EXPECT_EQ(server->local_port(), port);
  EXPECT_EQ(server->prefix(), "/vellora/");
  EXPECT_EQ(server->name(), "HTTP");
  auto reply = Fetch(port, Get("/vellora/no-such-page"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->raw(), http::kReplyNotFound);
}

}  // namespace
}  // namespace vellora
