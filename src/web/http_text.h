#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Text codings of the web server: URL coding, Base64 of Basic credentials, log-safe texts.
namespace vellora::http {

// "+" becomes a space (unless `plus_is_space` is false, as in a path) and "%" with two hex
// digits the byte they give; any other "%" stays as it is.
std::string UrlDecode(std::string_view text, bool plus_is_space = true);
// Every byte outside A-Z a-z 0-9 "-_.~" becomes "%" and two upper-case hex digits.
std::string UrlEncode(std::string_view text);

// RFC 4648 Base64 (padding optional); nullopt for any byte outside the alphabet or a length
// that no encoding gives.
std::optional<std::string> Base64Decode(std::string_view text);

struct Credentials {
  std::string user;
  std::string password;
};
// The token of "Authorization: Basic <token>": Base64 of "user:password", split at the first
// ":". nullopt when it does not decode or has no ":".
std::optional<Credentials> DecodeBasicCredentials(std::string_view token);

// Header names and keywords are compared without regard to ASCII case.
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view start);
size_t FindNoCase(std::string_view text, std::string_view what);
// `text` without leading and trailing blanks (spaces and tabs).
std::string_view TrimBlanks(std::string_view text);

// A length field: decimal digits only, blanks around them allowed. nullopt when it is empty or
// holds anything else (a sign, a letter); a value above `limit` gives limit + 1, so that no
// number of digits can overflow.
std::optional<int64_t> ParseLength(std::string_view text, int64_t limit);

// `text` cut to `max` bytes with every byte outside printable ASCII shown as "?", so that a
// log line quoting a client's bytes stays one readable line.
std::string Printable(std::string_view text, size_t max = 80);

// `text` safe inside HTML text and quoted attribute values: & < > " ' become entities.
std::string HtmlEscape(std::string_view text);
// `text` safe inside a single- or double-quoted JavaScript string that itself stands in an
// HTML attribute or script element: quotes, backslashes, "<", ">", "&" and control bytes become
// "\xNN" escapes, which no HTML parser decodes and JavaScript reads back as the same text.
std::string ScriptTextEscape(std::string_view text);

// The reason phrase of a status the server sends on its own ("Bad Request" for 400).
const char* ReasonPhrase(int status);
// The whole reply refusing a request with `status` (kReplyRefusalFormat).
std::string RefusalReply(int status);
// A "302 Found" to `location` (a path of this server), without a body.
std::string RedirectReply(std::string_view location);
// The "502 Bad Gateway" of a request the printer's web server did not answer: a short page
// that says so and links to this server's own pages at `home`.
std::string BadGatewayReply(std::string_view home);

}  // namespace vellora::http
