/*
 * Answers one HTTP/1.0 request per connection. It reads the request head and splits the request
 * line into method and path. It sends a fixed page for GET /, 404 for anything else, and 400 when
 * the line has fewer than two spaces.
 */
#include <sys/socket.h>
#include <sys/time.h>

#include <string>

#include "events.h"
#include "ports.h"
#include "sock_io.h"

namespace printer_sim {
namespace {

constexpr size_t kMaxRequest = 8192;
constexpr char kPage[] =
    "<html><head><title>printer-sim</title></head>"
    "<body><h1>printer-sim</h1><p>Simulated printer.</p></body></html>\n";

void Answer(int fd, const std::string& status, const std::string& body) {
  std::string reply = "HTTP/1.0 " + status +
                      "\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n" + body;
  WriteAll(fd, reply.data(), reply.size());
}

}  // namespace

void ServeWeb(int fd) {
  // A client that never finishes its request must not hold a thread for ever.
  timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string request;
  char buffer[2048];
  // Stops at the blank line that ends the head, at end of stream, error or the 5 s timeout, or
  // once 8192 bytes have come; the last read may carry up to 2047 bytes past that.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < kMaxRequest) {
    long got = ReadSome(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    request.append(buffer, static_cast<size_t>(got));
  }
  std::string line = request.substr(0, request.find("\r\n"));
  size_t first = line.find(' ');
  // "GET / HTTP/1.0" gives method "GET" and path "/"; "GET /" alone has no second space and gets
  // 400.
  size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
  if (second == std::string::npos) {
    Emit("web: bad request");
    Answer(fd, "400 Bad Request", "");
    return;
  }
  std::string method = line.substr(0, first);
  std::string path = line.substr(first + 1, second - first - 1);
  // Unprintable bytes become "?", so a request cannot break the log line.
  auto shown = [](const std::string& text) {
    return FieldText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  };
  bool found = method == "GET" && path == "/";
  Emit("web: " + shown(method) + " " + shown(path) + (found ? " 200" : " 404"));
  if (found) {
    Answer(fd, "200 OK", kPage);
  } else {
    Answer(fd, "404 Not Found", "<html><body>404 Not Found</body></html>\n");
  }
}

}  // namespace printer_sim
