/*
 * Splits request text into lines, form arguments and the first multipart data, and clears an
 * HttpRequest between the requests of one connection. ParseArguments fills the argument list from
 * a query string or form body. The accessors search that list linearly, and the first match wins.
 * FindUpload skips delimiter lines and part headers with NextLine, then DelimiterBefore finds
 * where the data ends. The result is a pair of offsets into the body, not a copy.
 */
#include "web/http_request.h"

#include <climits>
#include <cstdlib>

#include "web/http_format.h"
#include "web/http_text.h"

namespace vellora {
namespace {

// The line starting at `*position` (without its "\r\n" or "\n"); `*position` moves past it.
std::string_view NextLine(std::string_view text, size_t* position) {
  size_t start = *position;
  size_t end = text.find('\n', start);
  // Without a '\n', the rest of the text is the line and position ends at text.size(), which stops
  // a caller's loop.
  size_t next = end == std::string_view::npos ? text.size() : end + 1;
  if (end == std::string_view::npos) end = text.size();
  *position = next;
  std::string_view line = text.substr(start, end - start);
  // Both CR LF and bare LF line ends are accepted.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Where the line break before the next delimiter line begins at or after `from` (the body's
// end when there is none). A delimiter is followed by "--", blanks or its line's end; a line
// that merely begins with it is data.
size_t DelimiterBefore(std::string_view body, std::string_view delimiter, size_t from) {
  for (size_t at = body.find(delimiter, from); at != std::string_view::npos;
       at = body.find(delimiter, at + 1)) {
    // A match counts only at the start of a line, right after a '\n'.
    if (at == 0 || body[at - 1] != '\n') continue;
    size_t line_break = at - 1;
    // The CR of a CR LF belongs to the break, not to the data: for "data\r\n--b" the data ends
    // before the '\r'.
    if (line_break > 0 && body[line_break - 1] == '\r') --line_break;
    // A break lying before `from` belongs to text that was already consumed, so that match is
    // passed over.
    if (line_break < from) continue;
    std::string_view after = body.substr(at + delimiter.size());
    // With delimiter "--b", the lines "--b--" and "--b " qualify, while "--bx" is data.
    if (after.empty() || after.starts_with("--") || after.front() == '\r' ||
        after.front() == '\n' || after.front() == ' ' || after.front() == '\t') {
      return line_break;
    }
  }
  return body.size();
}

}  // namespace

void HttpRequest::Reset() {
  method.clear();
  path.clear();
  resource_path.clear();
  user.clear();
  level = 0;
  content_length = 0;
  form = false;
  boundary.clear();
  credentials.clear();
  close_requested = false;
  host.clear();
  origin.reset();
  referer.reset();
  fetch_site.reset();
  // A large upload's memory goes back now rather than with the connection.
  std::string().swap(body);
  arguments.clear();
  upload_offset = upload_length = 0;
  raw_header.clear();
}

const std::string* HttpRequest::Argument(std::string_view name) const {
  for (const HttpArgument& argument : arguments) {
    if (argument.name == name) return &argument.value;
  }
  return nullptr;
}

int HttpRequest::IntArgument(std::string_view name, int fallback) const {
  const std::string* value = Argument(name);
  if (value == nullptr) return fallback;
  // strtoll gives 0 for text without digits and saturates at the long long limits; the clamp then
  // maps, for example, "99999999999" to INT_MAX.
  long long number = std::strtoll(value->c_str(), nullptr, 10);
  if (number > INT_MAX) return INT_MAX;
  if (number < INT_MIN) return INT_MIN;
  return static_cast<int>(number);
}

double HttpRequest::RealArgument(std::string_view name, double fallback) const {
  const std::string* value = Argument(name);
  // The text is not checked: "abc" gives 0.0, not the fallback.
  return value == nullptr ? fallback : std::strtod(value->c_str(), nullptr);
}

std::string HttpRequest::TextArgument(std::string_view name, std::string_view fallback,
                                      bool strip_quotes) const {
  const std::string* value = Argument(name);
  if (value == nullptr) return std::string(fallback);
  // A lone '"' of size 1 is returned unchanged.
  if (strip_quotes && value->size() >= 2 && value->front() == '"' && value->back() == '"') {
    return value->substr(1, value->size() - 2);
  }
  return *value;
}

bool ParseArguments(std::string_view text, std::vector<HttpArgument>* arguments) {
  size_t position = 0;
  while (position < text.size()) {
    while (position < text.size() && text[position] == ' ') ++position;
    size_t end = text.find('&', position);
    if (end == std::string_view::npos) end = text.size();
    std::string_view pair = text.substr(position, end - position);
    // After the last pair this becomes text.size() + 1, which ends the loop.
    position = end + 1;
    size_t equals = pair.find('=');
    // A pair such as "flag" is dropped and does not count toward the limit.
    if (equals == std::string_view::npos) continue;
    // The check comes before the push, so exactly kMaxArguments fit and the next pair returns
    // false.
    if (arguments->size() >= http::kMaxArguments) return false;
    arguments->push_back(
        {std::string(pair.substr(0, equals)), http::UrlDecode(pair.substr(equals + 1))});
  }
  return true;
}

std::optional<UploadRange> FindUpload(std::string_view body, std::string_view boundary) {
  if (boundary.empty()) return std::nullopt;
  const std::string delimiter = "--" + std::string(boundary);
  size_t position = 0;
  bool opened = false;
  for (;;) {
    size_t line_start = position;
    // A delimiter line straight after a part's headers means that part had no data, so the loop
    // reads the next part's headers. The range found is that of the first part with data.
    if (NextLine(body, &position) != delimiter) {
      // Rewinds so that the data begins at the line that was not a delimiter.
      position = line_start;
      break;
    }
    opened = true;
    // The part's header lines, up to and including the empty line.
    for (;;) {
      // The body ended before the empty line that closes the headers.
      if (position >= body.size()) return std::nullopt;
      if (NextLine(body, &position).empty()) break;
    }
  }
  if (!opened) return std::nullopt;
  // For "--b\r\nH: v\r\n\r\nxyz\r\n--b--", the data starts at 13 and DelimiterBefore returns 16
  // (the '\r' before "--b--"), so the length is 3.
  return UploadRange{position, DelimiterBefore(body, delimiter, position) - position};
}

}  // namespace vellora
