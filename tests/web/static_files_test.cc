// Static files of the web folders: the bytes of their replies, the fallback folder, and names
// that try to leave the folder.
#include "web/static_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/files.h"
#include "web/http_format.h"
#include "web_fixture.h"

namespace vellora {
namespace {

using testing::Fetch;
using testing::Get;
using testing::Spit;

// The web folder and a fallback folder are built inside the test directory, with secret.txt beside
// them, outside both. The server starts only once they exist.
class StaticFilesTest : public testing::WebServerTest {
 protected:
  // Larger than what goes out in one write with its header.
  static std::string Big() {
    // The numbers 0 to 29999 take 10 + 180 + 2700 + 36000 + 100000 = 138890 digits, and with 30000
    // semicolons the body is 168890 bytes.
    std::string big;
    for (int i = 0; i < 30000; ++i) big += std::to_string(i) + ";";
    return big;
  }

  void SetUp() override {
    WebServerTest::SetUp();
    const std::string http = WebFolder();
    // "sub" stays empty for the folder cases. fallback/css holds a second site.css that must lose
    // to the primary folder's copy.
    ASSERT_TRUE(platform::MakeDirectory(http + "/css"));
    ASSERT_TRUE(platform::MakeDirectory(http + "/sub"));
    ASSERT_TRUE(platform::MakeDirectory(dir_.File("fallback/css")));
    Spit(http + "/css/site.css", "body { color: red }\n");
    Spit(http + "/page.html", "<html>page</html>");
    Spit(http + "/a b+c.html", "spaced");
    Spit(http + "/font.woff2", std::string("wOF2\0\1", 6));
    Spit(http + "/data.bin", "raw");
    Spit(http + "/big.js", Big());
    Spit(dir_.File("fallback/css/site.css"), "the fallback's copy");
    Spit(dir_.File("fallback/only.js"), "var x = 1;");
    Spit(dir_.File("secret.txt"), "SECRET");
    // Links: one that stays inside the folder, two that lead out of it.
    std::filesystem::create_symlink("css/site.css", http + "/alias.css");
    std::filesystem::create_symlink(dir_.path(), http + "/out");
    std::filesystem::create_symlink("../secret.txt", http + "/secret-link.txt");
    StartServer();
  }
};

// The exact bytes of a static reply, in the order the server writes them: status, Content-Length,
// a one-hour Cache-Control, and Content-Type only for a known type. Comparisons are byte-exact, so
// the order matters.
std::string StaticReply(const std::string& content_type, const std::string& body) {
  std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\nCache-Control: max-age=3600\r\n";
  if (!content_type.empty()) reply += "Content-Type: " + content_type + "\r\n";
  return reply + "\r\n" + body;
}

// Before lookup, a path is decoded once, its query is dropped, and "." and empty segments are
// passed over. A link inside the folder is followed. The same site.css is reached through six
// spellings, and the fallback folder answers only for only.js.
TEST_F(StaticFilesTest, FilesAreServedWithTheirContentType) {
  struct Case {
    const char* path;
    std::string reply;
  } cases[] = {
      {"/vellora/css/site.css", StaticReply("text/css", "body { color: red }\n")},
      {"/vellora/css/site.css?v=3", StaticReply("text/css", "body { color: red }\n")},
      {"/vellora/css/./site.css", StaticReply("text/css", "body { color: red }\n")},
      {"/vellora/css//site.css", StaticReply("text/css", "body { color: red }\n")},
      {"/vellora/%63ss/site.css", StaticReply("text/css", "body { color: red }\n")},
      {"/vellora/alias.css", StaticReply("text/css", "body { color: red }\n")},
      {"/vellora/page.html", StaticReply("text/html", "<html>page</html>")},
      // Decoded once, and "+" is a plus in a path.
      {"/vellora/a%20b+c.html", StaticReply("text/html", "spaced")},
      {"/vellora/font.woff2", StaticReply("font/woff2", std::string("wOF2\0\1", 6))},
      {"/vellora/data.bin", StaticReply("", "raw")},
      {"/vellora/big.js", StaticReply("text/javascript", Big())},
      // Only what the primary folder lacks comes from the fallback.
      {"/vellora/only.js", StaticReply("text/javascript", "var x = 1;")},
  };
  for (const Case& c : cases) {
    auto reply = Fetch(port(), Get(c.path));
    ASSERT_TRUE(reply) << c.path;
    EXPECT_EQ(reply->raw(), c.reply) << c.path;
  }
}

// The HEAD reply must be the header of the big.js reply, its body's length subtracted, with no
// body bytes after it. The GET on the same connection must come directly after. ReadFor collects
// whatever arrives in 500 ms.
TEST_F(StaticFilesTest, AHeadRequestGetsTheHeaderAlone) {
  testing::WebClient client;
  ASSERT_TRUE(client.Connect(port()));
  ASSERT_TRUE(client.Send("HEAD /vellora/big.js HTTP/1.1\r\n\r\n" + Get("/vellora/page.html")));
  const std::string big_reply = StaticReply("text/javascript", Big());
  EXPECT_EQ(client.ReadFor(500), big_reply.substr(0, big_reply.size() - Big().size()) +
                                     StaticReply("text/html", "<html>page</html>"));
}

// Folders, the bare prefix and absent files all get the fixed 404 reply and a "Missing resource"
// log line. "%252e%252e" decodes once to the literal name "%2e%2e", which does not exist, so it
// counts as missing, not refused.
TEST_F(StaticFilesTest, FoldersAndMissingNamesAre404AndLogged) {
  for (const char* path : {"/vellora/sub", "/vellora/sub/", "/vellora/", "/vellora/nothing.css",
                           "/vellora/%252e%252e/secret.txt"}) {
    auto reply = Fetch(port(), Get(path));
    ASSERT_TRUE(reply) << path;
    EXPECT_EQ(reply->raw(), http::kReplyNotFound) << path;
    EXPECT_TRUE(LoggedLine(std::string("Missing resource '") + path + "'")) << path;
  }
}

// Parent steps, plain or encoded, backslashes, a rooted path after the prefix, links pointing
// outside and an encoded NUL all get the same 404 bytes as an absent file. Only the log line tells
// a refusal from a missing name.
TEST_F(StaticFilesTest, NamesLeadingOutOfTheWebFolderAreRefused) {
  const char* paths[] = {
      "/vellora/../secret.txt",
      "/vellora/%2e%2e/secret.txt",
      "/vellora/.%2e/secret.txt",
      "/vellora/%2E%2E/secret.txt",
      "/vellora/css/..%2f..%2fsecret.txt",
      "/vellora/css/%2e%2e/%2e%2e/secret.txt",
      "/vellora/..%5csecret.txt",
      "/vellora/..\\secret.txt",
      "/vellora/css\\site.css",  // a backslash anywhere, even when it would stay inside
      "/vellora/.../secret.txt",
      "/vellora//etc/passwd",
      "/vellora/%2fetc/passwd",
      "/vellora/out/secret.txt",
      "/vellora/secret-link.txt",
      "/vellora/page.html%00.css",
  };
  for (const char* path : paths) {
    auto reply = Fetch(port(), Get(path));
    ASSERT_TRUE(reply) << path;
    EXPECT_EQ(reply->raw(), http::kReplyNotFound) << path;
    EXPECT_TRUE(
        LoggedLine(std::string("Refused path '") + path + "': it leads out of the web folder"))
        << path;
  }
}

// Only the exact lower-case extension after the last dot of the final name matches, so "a.CSS",
// "a.htm", "a.css.bak" and "dir.css/file" get nullptr, and a reply then has no Content-Type line.
// ".ico" maps to image/png.
TEST(ContentTypes, ByTheLastExtensionOfTheName) {
  struct Case {
    const char* name;
    const char* type;  // nullptr: no Content-Type line
  } cases[] = {
      {"a.css", "text/css"},           {"a.html", "text/html"},   {"favicon.ico", "image/png"},
      {"x.min.js", "text/javascript"}, {"f.ttf", "font/ttf"},     {"f.woff", "font/woff"},
      {"f.woff2", "font/woff2"},       {"a.CSS", nullptr},        {"a.htm", nullptr},
      {"noextension", nullptr},        {"dir.css/file", nullptr}, {"a.css.bak", nullptr},
  };
  for (const Case& c : cases) {
    const char* type = ContentTypeOf(c.name);
    EXPECT_STREQ(type, c.type) << c.name;
  }
}

}  // namespace
}  // namespace vellora
