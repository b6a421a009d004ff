#pragma once

#include <cstddef>
#include <cstdint>

// What the web server accepts from a client and the fixed replies it sends. Every reply line
// ends with CR LF; a reply without a body says "Content-Length: 0".
namespace vellora::http {

// --- Bounds of a request. Anything beyond them is refused with a 400-class answer and the
// connection ends, since the rest of its bytes cannot be framed any more. ---
constexpr size_t kMaxMethod = 19;        // "GET", "POST", ...
constexpr size_t kMaxPath = 2031;        // with the query string
constexpr size_t kMaxHeaderLine = 2047;  // characters, without the line end
constexpr size_t kMaxRawHeader = 8192;   // bytes of the whole header with its line ends
constexpr size_t kMaxArguments = 512;    // query string and form body together
// The largest body: a parameter backup is far smaller, and a client must not make the server
// hold more than this for one request.
constexpr int64_t kMaxContentLength = 64 * 1024 * 1024;

// --- Configuration texts of the server. ---
constexpr size_t kMaxPrefix = 63;          // "/vellora/"
constexpr size_t kMaxForwardPattern = 63;  // "*" or a path prefix
constexpr size_t kMaxForwardHost = 63;     // dotted address

// --- Fixed replies. ---
constexpr char kReplyNotFound[] = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
constexpr char kReplyChallenge[] =
    "HTTP/1.1 401 Unauthorized\r\n"
    "WWW-Authenticate: Basic realm=\"Authentication required\"\r\n"
    "Content-Length: 0\r\n\r\n";
constexpr char kReplyForbidden[] = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
constexpr char kReplyUnauthorized[] = "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n";
constexpr char kReplyServerError[] =
    "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n";
// The start of every 200 reply; the extra header lines, an empty line and the body follow.
constexpr char kReplyOkFormat[] = "HTTP/1.1 200 OK\r\nContent-Length: %d\r\n";
constexpr char kCacheControlLine[] = "Cache-Control: max-age=3600\r\n";
// A refused request (RefusalReply in http_text.h): status, reason phrase. The connection ends
// after it, which the reply says.
constexpr char kReplyRefusalFormat[] =
    "HTTP/1.1 %d %s\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

}  // namespace vellora::http
