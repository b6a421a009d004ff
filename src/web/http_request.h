#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellora {

struct HttpArgument {
  std::string name;   // as sent
  std::string value;  // URL-decoded
};

// One request of a connection; the connection reuses it for each request (Reset).
//
// Filled by HttpRequestReader (method to upload range) and by the server (credentials, level,
// resource path). A resource reads it inside Serve; it belongs to the connection's thread.
struct HttpRequest {
  std::string method;         // "GET", "POST", ... (at most 19 characters)
  std::string path;           // as requested, with the query string (at most 2031 characters)
  std::string resource_path;  // the path without the server's prefix, its final "/" kept
  std::string user;           // from credentials that were accepted
  int level = 0;              // access level; 0 without (or with wrong) credentials
  int64_t content_length = 0;
  bool form = false;             // a POST body of "application/x-www-form-urlencoded"
  std::string boundary;          // multipart boundary of a POST, empty when none
  std::string credentials;       // the Base64 token of "Authorization: Basic", empty when none
  bool close_requested = false;  // "Connection: close": the connection ends after the reply
  // Who sent it, as browsers say on their own (see request_origin.h); trimmed values.
  std::string host;                       // "Host", empty when none
  std::optional<std::string> origin;      // "Origin"
  std::optional<std::string> referer;     // "Referer"
  std::optional<std::string> fetch_site;  // "Sec-Fetch-Site"
  std::string body;
  std::vector<HttpArgument> arguments;
  size_t upload_offset = 0;  // the first multipart part's data within `body`
  size_t upload_length = 0;
  // The header bytes exactly as received, line ends included; kept only while forwarding is
  // set up. The body is not copied: a forwarded request sends `body` after it.
  std::string raw_header;

  void Reset();

  // The first argument named exactly `name`; nullptr when absent.
  const std::string* Argument(std::string_view name) const;
  // Decimal integer (leading blanks, an optional sign, digits; what follows is ignored, out of
  // range values are clamped); `fallback` when the argument is absent.
  int IntArgument(std::string_view name, int fallback) const;
  double RealArgument(std::string_view name, double fallback) const;
  // With `strip_quotes`, one pair of surrounding double quotes is removed.
  std::string TextArgument(std::string_view name, std::string_view fallback,
                           bool strip_quotes = false) const;
  std::string_view upload() const {
    return std::string_view(body).substr(upload_offset, upload_length);
  }
};

// Appends the pairs of `text` ("a=1&b=x%20y"): separated by "&", blanks after a separator
// skipped, only pairs with "=" counted, values URL-decoded. False when the arguments would
// exceed http::kMaxArguments (those before the limit are kept).
bool ParseArguments(std::string_view text, std::vector<HttpArgument>* arguments);

struct UploadRange {
  size_t offset = 0;
  size_t length = 0;
};
// The data of the first part of a multipart body: after the part headers that follow the
// opening delimiter lines, up to the line break before the next delimiter. nullopt when the
// body does not begin with the delimiter or has no end of headers.
std::optional<UploadRange> FindUpload(std::string_view body, std::string_view boundary);

}  // namespace vellora
