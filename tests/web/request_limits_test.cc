// Requests that pass the server's bounds are refused with a 400-class answer and end their
// connection; requests just inside the bounds are served. A connection serves its requests in
// order, however they arrive.
#include <gtest/gtest.h>

#include "web/http_format.h"
#include "web/http_text.h"
#include "web_fixture.h"

namespace vellora {
namespace {

using testing::Fetch;
using testing::Get;
using testing::ScriptedResource;
using testing::WebClient;

// Answers with its request's method, argument count and body size.
class RequestLimitsTest : public testing::WebServerTest {
 protected:
  void SetUp() override {
    WebServerTest::SetUp();
    StartServer();
  }

  ScriptedResource echo_{"/echo*", 0, false, [](ScriptedResource& self, HttpRequest& request) {
                           self.SetContentType("text/plain");
                           self.Append("%s args=%zu body=%zu", request.method.c_str(),
                                       request.arguments.size(), request.body.size());
                           return TQFhttpresource::kReplied;
                         }};
};

// `count` arguments in as few bytes as there can be: "a=&a=&...".
std::string Arguments(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += i ? "&a=" : "a=";
  return text;
}

std::string WithHeader(const std::string& line) {
  return "GET /vellora/echo HTTP/1.1\r\n" + line + "\r\n\r\n";
}

std::string Post(const std::string& length_line, const std::string& body = "") {
  return "POST /vellora/echo HTTP/1.1\r\n" + length_line + "\r\n\r\n" + body;
}

TEST_F(RequestLimitsTest, RequestsBeyondTheBoundsAreRefused) {
  const std::string path_2031 = "/vellora/echo?p=" + std::string(2031 - 16, 'x');
  const std::string long_line = "X-Long: " + std::string(2047 - 8, 'y');
  struct Case {
    const char* what;
    std::string request;
    int status;  // 200, or the refusal
  } cases[] = {
      {"header line of 2047", WithHeader(long_line), 200},
      {"header line of 2048", WithHeader(long_line + "y"), 431},
      {"header of 8192 bytes and more",
       WithHeader(long_line + "\r\n" + long_line + "\r\n" + long_line + "\r\n" + long_line), 431},
      {"path of 2031", "GET " + path_2031 + " HTTP/1.1\r\n\r\n", 200},
      {"path of 2032", "GET " + path_2031 + "x HTTP/1.1\r\n\r\n", 414},
      {"request line of 2048", "GET " + path_2031 + std::string(2048 - 2035, ' ') + "\r\n\r\n",
       414},
      {"512 arguments", "GET /vellora/echo?" + Arguments(512) + " HTTP/1.1\r\n\r\n", 200},
      {"513 arguments", "GET /vellora/echo?" + Arguments(513) + " HTTP/1.1\r\n\r\n", 400},
      {"513 arguments with the form body",
       "POST /vellora/echo?" + Arguments(500) +
           " HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(Arguments(13).size()) + "\r\n\r\n" + Arguments(13),
       400},
      {"no path", "GET\r\n\r\n", 400},
      {"method of 20", std::string(20, 'G') + " /vellora/echo HTTP/1.1\r\n\r\n", 400},
      {"negative length", Post("Content-Length: -1"), 400},
      {"length with a sign", Post("Content-Length: +5", "12345"), 400},
      {"length with letters", Post("Content-Length: 12x", "12"), 400},
      {"hex length", Post("Content-Length: 0x10"), 400},
      {"empty length", Post("Content-Length:"), 400},
      {"length above 64 MiB", Post("Content-Length: 67108865"), 413},
      {"length beyond 64 bits", Post("Content-Length: 99999999999999999999999"), 413},
      {"two lengths", Post("Content-Length: 3\r\nContent-Length: 4", "1234"), 400},
      {"the same length twice", Post("Content-Length: 4\r\ncontent-length:  4 ", "1234"), 200},
      {"chunked body", Post("Transfer-Encoding: chunked", "4\r\nabcd\r\n0\r\n\r\n"), 501},
  };
  for (const Case& c : cases) {
    testing::WebClient client;
    ASSERT_TRUE(client.Connect(port())) << c.what;
    ASSERT_TRUE(client.Send(c.request)) << c.what;
    if (c.status == 200) {
      auto reply = client.ReadReply();
      ASSERT_TRUE(reply) << c.what;
      EXPECT_EQ(reply->status, 200) << c.what;
    } else {
      // The refusal, then the end of the connection: its remaining bytes cannot be framed.
      EXPECT_EQ(client.ReadUntilClosed(), http::RefusalReply(c.status)) << c.what;
    }
  }
  EXPECT_EQ(http::RefusalReply(431),
            "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\n"
            "Connection: close\r\n\r\n");
  EXPECT_TRUE(LoggedLine("Request refused (413): Content-Length above 64 MiB '/vellora/echo'"));
  // The server goes on serving.
  auto reply = Fetch(port(), Get("/vellora/echo"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "GET args=0 body=0");
}

TEST_F(RequestLimitsTest, RequestsOfAConnectionAreAnsweredInOrder) {
  WebClient client;
  ASSERT_TRUE(client.Connect(port()));
  // All at once: blank lines before a request, a GET with a body (which must not be read as
  // the next request), a form POST and a plain GET.
  ASSERT_TRUE(
      client.Send("\r\n\r\nGET /vellora/echo?a=1 HTTP/1.1\r\nContent-Length: 14\r\n\r\n"
                  "GET /evil HTTP"
                  "POST /vellora/echo HTTP/1.1\r\n"
                  "Content-Type: application/x-www-form-urlencoded\r\n"
                  "Content-Length: 7\r\n\r\nx=1&y=2"
                  "GET /vellora/echo HTTP/1.1\r\n\r\n"));
  for (const char* expected : {"GET args=1 body=14", "POST args=2 body=7", "GET args=0 body=0"}) {
    auto reply = client.ReadReply();
    ASSERT_TRUE(reply) << expected;
    EXPECT_EQ(reply->body, expected);
  }
  // "Connection: close" ends the connection after its reply.
  ASSERT_TRUE(client.Send("GET /vellora/echo HTTP/1.1\r\nConnection: close\r\n\r\n"));
  auto rest = client.ReadUntilClosed();
  ASSERT_TRUE(rest);
  EXPECT_TRUE(rest->ends_with("GET args=0 body=0")) << *rest;
}

}  // namespace
}  // namespace vellora
