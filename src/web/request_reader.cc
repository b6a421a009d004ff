/*
 * Reads one HTTP request from a ByteSource in three steps that a caller runs in order: ReadHead
 * resets the request and fills method, path and the known fields line by line, ReadBody then reads
 * exactly content_length bytes, and ParseContent turns the query string and a form body into
 * arguments and locates a multipart upload in the body. Every step returns a ReadOutcome, and
 * anything but kOk ends the request there. The byte counter and the seen-length flag exist only
 * for the span of one ReadHead call.
 */
#include "web/request_reader.h"

#include <algorithm>

#include "web/http_format.h"
#include "web/http_text.h"

namespace vellora {
namespace {

// The body arrives in steps of this size, so that memory grows only as fast as the client
// really sends.
constexpr int64_t kBodyStep = 64 * 1024;

// Only space and tab count as blanks; any other byte belongs to a word.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The next blank-separated word of `*text`, which moves past it.
std::string_view NextWord(std::string_view* text) {
  // Leading blanks are skipped and the word runs to the next blank: "GET /x HTTP/1.1" gives "GET",
  // then "/x", leaving " HTTP/1.1". An empty view comes back once only blanks remain.
  std::string_view rest = *text;
  while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
  size_t end = 0;
  while (end < rest.size() && !IsBlank(rest[end])) ++end;
  *text = rest.substr(end);
  return rest.substr(0, end);
}

// The sign is checked first so that "-5" gets its own reason; ParseLength returns limit + 1 for
// any larger number, which is what separates 413 from a malformed 400 ("+5" or "12a").
ReadOutcome ParseContentLength(std::string_view value, int64_t* length) {
  value = http::TrimBlanks(value);
  if (value.starts_with('-')) return ReadOutcome::Refused(400, "negative Content-Length");
  std::optional<int64_t> number = http::ParseLength(value, http::kMaxContentLength);
  if (!number) return ReadOutcome::Refused(400, "malformed Content-Length");
  if (*number > http::kMaxContentLength) {
    return ReadOutcome::Refused(413, "Content-Length above 64 MiB");
  }
  *length = *number;
  return ReadOutcome::Ok();
}

}  // namespace

// Control alternates between ReadLine and one parser: the request line first, then header lines
// until the first empty line, which returns Ok with the body still unread.
ReadOutcome HttpRequestReader::ReadHead(ByteSource& source, bool keep_raw, HttpRequest* request) {
  request->Reset();
  std::string* raw = keep_raw ? &request->raw_header : nullptr;
  std::string line;
  size_t header_bytes = 0;
  bool request_line = true;  // the next line is the request line
  // Kept across all header lines of this request so that a second Content-Length can be compared
  // with the first.
  bool length_seen = false;
  for (;;) {
    ReadOutcome outcome = ReadLine(source, request_line, &header_bytes, raw, &line);
    if (outcome.kind != ReadOutcome::kOk) return outcome;
    if (request_line) {
      // Blank lines before a request (after a previous body) are allowed and not forwarded.
      if (line.empty()) {
        // Dropping the raw bytes of skipped blank lines makes the kept header start at the request
        // line itself.
        request->raw_header.clear();
        continue;
      }
      outcome = ParseRequestLine(line, request);
      request_line = false;
    } else if (line.empty()) {
      return ReadOutcome::Ok();
    } else {
      outcome = ParseHeaderLine(line, &length_seen, request);
    }
    if (outcome.kind != ReadOutcome::kOk) return outcome;
  }
}

// One byte per Read call, so nothing past the line's "\n" is consumed and the body stays in the
// source for ReadBody.
ReadOutcome HttpRequestReader::ReadLine(ByteSource& source, bool request_line, size_t* header_bytes,
                                        std::string* raw, std::string* line) {
  line->clear();
  for (;;) {
    char c;
    int got = source.Read(&c, 1);
    if (got <= 0) {
      // Between requests (nothing but blank lines yet) a time-out or close ends the
      // connection quietly; inside a request it is the client's fault.
      if (request_line && line->empty()) return ReadOutcome::Ended();
      // Inside a request a time-out (0) is answered with 408, while a failed or closed connection
      // (-1) has nobody to answer and just ends.
      return got == 0 ? ReadOutcome::Refused(408, "request header incomplete")
                      : ReadOutcome::Ended();
    }
    // The count spans the whole header, "\r", "\n" and skipped blank lines included, not only the
    // current line.
    if (++*header_bytes > http::kMaxRawHeader) {
      return ReadOutcome::Refused(431, "header longer than 8192 bytes");
    }
    if (raw != nullptr) raw->push_back(c);
    if (c == '\n') return ReadOutcome::Ok();
    // A "\r" anywhere in the line, not only before "\n", is kept in the raw bytes but left out of
    // the line.
    if (c == '\r') continue;
    // The limit is checked before the byte is added, so a line may hold exactly kMaxHeaderLine
    // characters.
    if (line->size() >= http::kMaxHeaderLine) {
      return request_line ? ReadOutcome::Refused(414, "request line longer than 2047 characters")
                          : ReadOutcome::Refused(431, "header line longer than 2047 characters");
    }
    line->push_back(c);
  }
}

// Only the first two words are used; the protocol version and anything after it are not looked at.
ReadOutcome HttpRequestReader::ParseRequestLine(std::string_view line, HttpRequest* request) {
  std::string_view method = NextWord(&line);
  std::string_view path = NextWord(&line);
  if (method.empty() || path.empty()) return ReadOutcome::Refused(400, "malformed request line");
  if (method.size() > http::kMaxMethod) return ReadOutcome::Refused(400, "method too long");
  if (path.size() > http::kMaxPath) {
    return ReadOutcome::Refused(414, "path longer than 2031 characters");
  }
  request->method = method;
  request->path = path;
  return ReadOutcome::Ok();
}

ReadOutcome HttpRequestReader::ParseHeaderLine(std::string_view line, bool* length_seen,
                                               HttpRequest* request) {
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return ReadOutcome::Ok();  // not a field: ignored
  std::string_view name = line.substr(0, colon);
  std::string_view value = line.substr(colon + 1);
  // The request line always comes before any header line, so the method is already known here.
  const bool post = http::EqualsNoCase(request->method, "POST");

  if (http::EqualsNoCase(name, "Content-Length")) {
    int64_t length = 0;
    ReadOutcome outcome = ParseContentLength(value, &length);
    if (outcome.kind != ReadOutcome::kOk) return outcome;
    // Two different lengths make the body's end a guess, and a guess is how requests get
    // smuggled past a forwarding server.
    if (*length_seen && length != request->content_length) {
      // The same length given twice is accepted; only differing values are refused.
      return ReadOutcome::Refused(400, "conflicting Content-Length");
    }
    *length_seen = true;
    request->content_length = length;
  } else if (http::EqualsNoCase(name, "Transfer-Encoding")) {
    // Refused whatever its value, since the body's end could not be found without decoding it.
    return ReadOutcome::Refused(501, "Transfer-Encoding is not supported");
  } else if (http::EqualsNoCase(name, "Content-Type") && post) {
    value = http::TrimBlanks(value);
    if (http::StartsWithNoCase(value, "application/x-www-form-urlencoded")) request->form = true;
    size_t boundary = http::FindNoCase(value, "boundary=");
    if (boundary != std::string_view::npos) {
      // The boundary is the rest of the value after the 9 bytes of "boundary=", with surrounding
      // quotes removed: `multipart/form-data; boundary="xyz"` gives xyz.
      std::string_view text = http::TrimBlanks(value.substr(boundary + 9));
      if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        text = text.substr(1, text.size() - 2);
      }
      request->boundary = text;
    }
  } else if (http::EqualsNoCase(name, "Authorization")) {
    // Only a Basic token is kept, still in its encoded form; any other scheme leaves the
    // credentials as they are.
    std::string_view scheme = NextWord(&value);
    if (http::EqualsNoCase(scheme, "Basic")) request->credentials = NextWord(&value);
  } else if (http::EqualsNoCase(name, "Host")) {
    // A repeated Host, Origin, Referer or Sec-Fetch-Site line overwrites the earlier value.
    request->host = http::TrimBlanks(value);
  } else if (http::EqualsNoCase(name, "Origin")) {
    request->origin = http::TrimBlanks(value);
  } else if (http::EqualsNoCase(name, "Referer")) {
    request->referer = http::TrimBlanks(value);
  } else if (http::EqualsNoCase(name, "Sec-Fetch-Site")) {
    request->fetch_site = http::TrimBlanks(value);
  } else if (http::EqualsNoCase(name, "Connection")) {
    // Matches "close" anywhere in the value, so "keep-alive, close" also asks for the connection
    // to end.
    if (http::FindNoCase(value, "close") != std::string_view::npos) request->close_requested = true;
  }
  return ReadOutcome::Ok();
}

// Memory grows one step at a time before each read: a length of 150000 reads 65536, 65536, then
// 18928 bytes. The loop relies on Read returning exactly the requested count.
ReadOutcome HttpRequestReader::ReadBody(ByteSource& source, HttpRequest* request) {
  int64_t length = request->content_length;
  request->body.clear();
  while (static_cast<int64_t>(request->body.size()) < length) {
    size_t done = request->body.size();
    // The step is never above kBodyStep, so it fits an int.
    int step = static_cast<int>(std::min(kBodyStep, length - static_cast<int64_t>(done)));
    request->body.resize(done + step);
    int got = source.Read(request->body.data() + done, step);
    if (got <= 0) {
      // Only the bytes actually received remain in the body after a failed read.
      request->body.resize(done);
      return got == 0 ? ReadOutcome::Refused(408, "request body incomplete") : ReadOutcome::Ended();
    }
  }
  return ReadOutcome::Ok();
}

// Query arguments come first, taken from after the first "?", and a form body's arguments are
// added to the same list; once the query alone is over the limit, the body is not parsed.
ReadOutcome HttpRequestReader::ParseContent(HttpRequest* request) {
  size_t question = request->path.find('?');
  bool within_limit = true;
  if (question != std::string::npos) {
    within_limit =
        ParseArguments(std::string_view(request->path).substr(question + 1), &request->arguments);
  }
  if (within_limit && request->form) {
    within_limit = ParseArguments(request->body, &request->arguments);
  }
  if (!within_limit) return ReadOutcome::Refused(400, "more than 512 arguments");
  // The boundary is only set from a POST's Content-Type, so no other method looks for an upload;
  // when none is found, the upload fields keep their reset values.
  if (!request->boundary.empty()) {
    if (std::optional<UploadRange> upload = FindUpload(request->body, request->boundary)) {
      request->upload_offset = upload->offset;
      request->upload_length = upload->length;
    }
  }
  return ReadOutcome::Ok();
}

}  // namespace vellora
