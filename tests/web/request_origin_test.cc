// Requests that change state are refused when another site's page sent them; the server's own
// pages and clients that name no origin (scripts) keep working.
#include "web/request_origin.h"

#include <gtest/gtest.h>

#include "web/http_format.h"
#include "web_fixture.h"

namespace vellora {
namespace {

using testing::Fetch;
using testing::ScriptedResource;

// OtherSiteOf compares Host with the authority in Origin and Referer, and reads Sec-Fetch-Site.
// With none of the three it answers no, as for scripts. Host names match without regard to case,
// and port 80 matches no port, while any other differing port is another site. Only a Referer's
// authority counts, never its path or query, and userinfo before "@" is passed over. The "null"
// origin, "cross-site" and "same-site" all count as other, and "none" does not. An origin with an
// empty Host is other. One foreign header outweighs a matching one.
TEST(RequestOrigin, TheSendingSiteIsJudgedFromWhatBrowsersAdd) {
  struct Case {
    const char* what;
    const char* host;
    std::optional<std::string> origin, referer, fetch_site;
    bool other_site;
  };
  // Converts to an empty optional for each header field, keeping the rows short.
  const std::nullopt_t none = std::nullopt;
  const Case cases[] = {
      {"a script names nothing", "10.0.0.5", none, none, none, false},
      {"own page, origin", "10.0.0.5:8081", "http://10.0.0.5:8081", none, none, false},
      {"own page, referer", "10.0.0.5", none, "http://10.0.0.5/vellora/parameters", none, false},
      {"own page, all three", "vellora.local", "http://VELLORA.local",
       "http://vellora.local/vellora/", "same-origin", false},
      {"default port on one side", "10.0.0.5:80", "http://10.0.0.5", none, none, false},
      {"typed address", "10.0.0.5", none, none, "none", false},
      {"other site, origin", "10.0.0.5", "http://evil.example", none, none, true},
      {"other site, referer", "10.0.0.5", none, "http://evil.example/10.0.0.5/", none, true},
      {"other port is another site", "10.0.0.5", "http://10.0.0.5:8080", none, none, true},
      {"host only inside the path", "10.0.0.5", none, "http://evil.example/?h=10.0.0.5", none,
       true},
      {"credentials do not make the site", "10.0.0.5", "http://10.0.0.5@evil.example", none, none,
       true},
      {"sandboxed page", "10.0.0.5", "null", none, none, true},
      {"fetch metadata alone", "10.0.0.5", none, none, "cross-site", true},
      {"same-site is not same-origin", "10.0.0.5", none, none, "same-site", true},
      {"origin without a Host line", "", "http://10.0.0.5", none, none, true},
      {"our origin, their referer", "10.0.0.5", "http://10.0.0.5", "https://evil.example/", none,
       true},
  };
  for (const Case& c : cases) {
    HttpRequest request;
    request.host = c.host;
    request.origin = c.origin;
    request.referer = c.referer;
    request.fetch_site = c.fetch_site;
    EXPECT_EQ(OtherSiteOf(request).has_value(), c.other_site) << c.what;
  }
}

// The "/change" resource counts its calls, so a refused request can be shown never to reach it.
class CrossSiteTest : public testing::WebServerTest {
 protected:
  std::string Post(const std::string& headers) {
    return "POST /vellora/change HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) + "\r\n" +
           headers + "Content-Length: 0\r\n\r\n";
  }
  int changes_ = 0;
  ScriptedResource change_{"/change", 0, false, [this](ScriptedResource& self, HttpRequest&) {
                             ++changes_;
                             self.SetRaw("changed", 7);
                             return TQFhttpresource::kReplied;
                           }};
};

// The refusal is compared byte for byte, and changes_ staying 0 shows the handler never ran. The
// log line names both the foreign origin and the path.
TEST_F(CrossSiteTest, ChangesFromAnotherSiteAreRefusedWith403AndALogLine) {
  StartServer();
  const std::string own = "http://127.0.0.1:" + std::to_string(port());
  auto reply = Fetch(port(), Post("Origin: http://evil.example\r\n"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->raw(), http::kReplyForbidden);
  EXPECT_EQ(changes_, 0);
  EXPECT_TRUE(
      WaitForLine("Request refused (403): sent by another site 'http://evil.example' for "
                  "'/vellora/change'"));

  // Three senders that are accepted: no origin headers at all, a matching Origin with same-origin
  // fetch metadata, and a Referer from the server's own page. Each runs the handler once, so the
  // count ends at 3.
  for (const std::string& headers :
       {std::string(), "Origin: " + own + "\r\nSec-Fetch-Site: same-origin\r\n",
        "Referer: " + own + "/vellora/parameters\r\n"}) {
    reply = Fetch(port(), Post(headers));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "changed") << headers;
  }
  EXPECT_EQ(changes_, 3);
  // A GET only shows, from wherever it comes (a link to the machine's pages stays a link).
  reply = Fetch(port(),
                "GET /vellora/change HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                "Referer: http://evil.example/\r\n\r\n");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
}

}  // namespace
}  // namespace vellora
