// The text codings and the request's arguments, against hand-made bytes.
#include "web/http_text.h"

#include <gtest/gtest.h>

#include "web/http_format.h"
#include "web/http_request.h"

namespace vellora {
namespace {

using http::Base64Decode;
using http::UrlDecode;
using http::UrlEncode;

// Each valid %XX escape, in either hex case, becomes one byte, and "+" becomes a space by default.
// A "%" without two hex digits after it is copied through, so "%4g" stays four bytes. "%252e"
// shows a single pass: "%25" becomes "%" and the "2e" after it is not decoded again. Decoded bytes
// may be NUL or above 0x7F.
TEST(UrlCoding, DecodesOnceAndLeavesBrokenEscapesAlone) {
  struct Case {
    const char* text;
    std::string decoded;
  } cases[] = {
      {"a+b%20c", "a b c"},
      {"%41%4a%4A", "AJJ"},
      {"%252e", "%2e"},  // once only
      {"%", "%"},
      {"%4", "%4"},
      {"%zz%4g", "%zz%4g"},
      {"100%", "100%"},
      {"%00x", std::string("\0x", 2)},
      {"%FF", "\xFF"},
  };
  for (const Case& c : cases) EXPECT_EQ(UrlDecode(c.text), c.decoded) << c.text;
  // With the second argument false, "+" stays a literal plus, as a path needs it.
  EXPECT_EQ(UrlDecode("a+b", /*plus_is_space=*/false), "a+b");
}

// Only letters, digits and "-_.~" pass through; every other byte, "+" and "%" included, becomes an
// uppercase %XX escape, so "/" turns into "%2F".
TEST(UrlCoding, EncodesEverythingButTheUnreservedBytes) {
  EXPECT_EQ(UrlEncode("Az09-_.~"), "Az09-_.~");
  EXPECT_EQ(UrlEncode("a b/c?d=e&f+g%"), "a%20b%2Fc%3Fd%3De%26f%2Bg%25");
  EXPECT_EQ(UrlEncode(std::string("\0\xff", 2)), "%00%FF");
  // What the server writes, it reads back.
  std::string all;
  // All 256 byte values, NUL and high bytes included, must decode back byte for byte from what
  // UrlEncode writes.
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  EXPECT_EQ(UrlDecode(UrlEncode(all)), all);
}

// A refused input gives nullopt, never a partial result. One leftover character ("Z") cannot carry
// a byte, and padding is refused when it does not bring the length to a multiple of four or
// follows a full quartet. Space, a non-ASCII byte and the URL alphabet's "-" are outside the
// alphabet. Leaving the padding out entirely is accepted.
TEST(Base64, DecodesTheAlphabetAndRefusesTheRest) {
  struct Case {
    const char* text;
    std::optional<std::string> decoded;
  } cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zg", "f"},  // padding may be left out
      {"+/+/", "\xFB\xFF\xBF"},
      {"dXNlcjpwYXNz", "user:pass"},
      {"Z", std::nullopt},
      {"Zg=", std::nullopt},
      {"Zm9v=", std::nullopt},
      {"Zm9v===", std::nullopt},
      {"Zm 9v", std::nullopt},
      {"Zm9v\xC3", std::nullopt},
      {"Zm-v", std::nullopt},  // the URL alphabet is not Basic's
  };
  for (const Case& c : cases) EXPECT_EQ(Base64Decode(c.text), c.decoded) << c.text;
}

// Only the first colon splits, so the password may itself hold colons. A decoded text with no
// colon gives an empty result rather than a user with no password.
TEST(Base64, CredentialsSplitAtTheFirstColon) {
  auto credentials = http::DecodeBasicCredentials("dTpwOnE=");  // "u:p:q"
  ASSERT_TRUE(credentials);
  EXPECT_EQ(credentials->user, "u");
  EXPECT_EQ(credentials->password, "p:q");
  EXPECT_FALSE(http::DecodeBasicCredentials("dXNlcg=="));  // "user", no colon
}

TEST(Arguments, PairsWithEqualsSignsAreTaken) {
  std::vector<HttpArgument> arguments;
  // Only parts holding "=" become arguments: "flag" and the empty parts of "&&" are dropped, while
  // an empty name or an empty value is kept. Spaces before a name are skipped ("  b" gives "b").
  // Only the first "=" splits, so "d=e=f" has the value "e=f". Values are decoded with "+" as a
  // space.
  ASSERT_TRUE(ParseArguments("a=1&  b=x%20y+z&flag&=empty&c=&d=e=f&&", &arguments));
  std::vector<std::pair<std::string, std::string>> seen;
  for (const auto& argument : arguments) seen.emplace_back(argument.name, argument.value);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                      {"a", "1"}, {"b", "x y z"}, {"", "empty"}, {"c", ""}, {"d", "e=f"}}));
}

// The number readers take a leading prefix: "-7x" gives -7, and "2.5" gives 2 for the int reader.
// 99999999999 is past the int32 range and is clamped to INT32_MAX. An absent name gives the
// default. The third TextArgument argument strips one pair of double quotes only when both ends
// have one, so "\"x" comes back unchanged.
TEST(Arguments, ReadAsNumbersAndTexts) {
  HttpRequest request;
  ASSERT_TRUE(ParseArguments("n=42&neg=-7x&big=99999999999&r=2.5&q=%22quoted%22&bare=\"x",
                             &request.arguments));
  EXPECT_EQ(request.IntArgument("n", -1), 42);
  EXPECT_EQ(request.IntArgument("neg", 0), -7);
  EXPECT_EQ(request.IntArgument("big", 0), INT32_MAX);
  EXPECT_EQ(request.IntArgument("r", 0), 2);
  EXPECT_EQ(request.IntArgument("N", -1), -1);  // names are compared exactly
  EXPECT_DOUBLE_EQ(request.RealArgument("r", 0), 2.5);
  EXPECT_DOUBLE_EQ(request.RealArgument("none", 1.5), 1.5);
  EXPECT_EQ(request.TextArgument("q", ""), "\"quoted\"");
  EXPECT_EQ(request.TextArgument("q", "", true), "quoted");
  EXPECT_EQ(request.TextArgument("bare", "", true), "\"x");
  EXPECT_EQ(request.TextArgument("none", "fallback"), "fallback");
}

// ParseArguments appends and counts what the vector already holds against kMaxArguments, so a form
// body parsed after the query shares the one limit. Here kMaxArguments - 1 pairs, then "last=1"
// makes exactly the limit, and "not-counted" has no "=" so it is no argument; "one=too-many" then
// fails and is not added.
TEST(Arguments, TheLimitCountsAcrossQueryAndBody) {
  std::vector<HttpArgument> arguments;
  std::string text;
  for (size_t i = 0; i < http::kMaxArguments - 1; ++i) text += "a=&";
  ASSERT_TRUE(ParseArguments(text, &arguments));
  EXPECT_TRUE(ParseArguments("last=1&not-counted", &arguments));
  EXPECT_FALSE(ParseArguments("one=too-many", &arguments));
  EXPECT_EQ(arguments.size(), http::kMaxArguments);
}

// FindUpload gives an offset and length into the body. The body must begin with "--" and the
// boundary. The first part's header lines end at an empty line, with CRLF or a bare LF. The data
// runs up to the line end before the next delimiter, or to the body's end when none follows.
// "--Bee" is no delimiter, so it stays in the data. A body that does not start with the delimiter,
// or whose headers never end, gives nullopt.
TEST(Multipart, TheFirstPartsDataIsFound) {
  struct Case {
    const char* what;
    std::string body;
    std::optional<std::string> upload;
  } cases[] = {
      {"one part", "--B\r\nContent-Disposition: form-data\r\n\r\nDATA\r\n--B--\r\n", "DATA"},
      {"bare line ends", "--B\nX: y\n\nDATA\n--B--\n", "DATA"},
      {"two parts", "--B\r\n\r\nfirst\r\n--B\r\n\r\nsecond\r\n--B--\r\n", "first"},
      {"empty data", "--B\r\nA: b\r\n\r\n\r\n--B--", ""},
      {"no closing delimiter", "--B\r\n\r\nto the end", "to the end"},
      {"delimiter look-alike inside", "--B\r\n\r\nx\r\n--Bee\r\n--B--", "x\r\n--Bee"},
      {"no opening delimiter", "junk\r\n--B\r\n\r\nDATA\r\n--B--", std::nullopt},
      {"headers never end", "--B\r\nA: b\r\n", std::nullopt},
      {"empty body", "", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<UploadRange> range = FindUpload(c.body, "B");
    ASSERT_EQ(range.has_value(), c.upload.has_value()) << c.what;
    if (range) {
      EXPECT_EQ(c.body.substr(range->offset, range->length), *c.upload) << c.what;
    }
  }
}

}  // namespace
}  // namespace vellora
