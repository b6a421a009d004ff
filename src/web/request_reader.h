#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "web/http_request.h"

namespace vellora {

// Where a request's bytes come from: the connection, or a test's or fuzzer's buffer.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Exactly `count` bytes: returns count, 0 when the idle time-out passed, -1 when the
  // connection failed or the peer closed it.
  virtual int Read(void* buffer, int count) = 0;
};

// How reading one part of a request ended.
struct ReadOutcome {
  enum Kind {
    kOk,       // the part was read
    kEnded,    // the connection ended (or idled out) between requests: close it quietly
    kRefused,  // answer `status` (400-class), log `reason`, then close the connection
  };
  Kind kind = kOk;
  int status = 0;
  const char* reason = "";

  static ReadOutcome Ok() { return {}; }
  static ReadOutcome Ended() { return {kEnded, 0, ""}; }
  static ReadOutcome Refused(int status, const char* reason) { return {kRefused, status, reason}; }
};

// Reads the requests of one connection: the header one byte at a time, the body, and the
// arguments. Every length a client controls is bounded (http_format.h).
//
// Content-Length is taken from every request, not only from a POST: a body that was not read
// would be taken for the next request, and on a forwarded connection it would be sent on as a
// request of its own. A chunked body ("Transfer-Encoding") is refused for the same reason.
class HttpRequestReader {
 public:
  // Resets `request` and reads its header. With `keep_raw`, the header's bytes are kept in
  // request->raw_header (for forwarding).
  static ReadOutcome ReadHead(ByteSource& source, bool keep_raw, HttpRequest* request);
  // Reads the request->content_length bytes of the body.
  static ReadOutcome ReadBody(ByteSource& source, HttpRequest* request);
  // Splits the query string and a form body into arguments and finds a multipart upload.
  static ReadOutcome ParseContent(HttpRequest* request);

 private:
  // One header line into `*line`, without its end ("\r" bytes dropped). The bytes read count
  // towards `*header_bytes` and are appended to `*raw` unless it is null.
  static ReadOutcome ReadLine(ByteSource& source, bool request_line, size_t* header_bytes,
                              std::string* raw, std::string* line);
  static ReadOutcome ParseRequestLine(std::string_view line, HttpRequest* request);
  static ReadOutcome ParseHeaderLine(std::string_view line, bool* length_seen,
                                     HttpRequest* request);
};

}  // namespace vellora
