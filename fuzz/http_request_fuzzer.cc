// Feeds arbitrary bytes to the web server's request reader as one connection's stream: the
// requests are read one after the other as the server reads them (header, body, arguments,
// multipart upload), their credentials decoded and their paths normalised as static names.
// In memory, without sockets. Links vellora_web.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "web/http_format.h"
#include "web/http_request.h"
#include "web/http_text.h"
#include "web/request_reader.h"
#include "web/static_files.h"

namespace {

// The input as a connection that ends where the input ends.
class InputSource : public vellora::ByteSource {
 public:
  InputSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int Read(void* buffer, int count) override {
    if (count < 0 || static_cast<size_t>(count) > size_ - position_) return -1;
    std::memcpy(buffer, data_ + position_, static_cast<size_t>(count));
    position_ += static_cast<size_t>(count);
    return count;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

bool Ok(const vellora::ReadOutcome& outcome) { return outcome.kind == vellora::ReadOutcome::kOk; }

// A normalised static name never climbs: no ".." segment, no backslash, not absolute.
bool StaysInside(std::string_view name) {
  if (name.starts_with('/') || name.find('\\') != std::string_view::npos) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputSource source(data, size);
  vellora::HttpRequest request;
  // The first byte decides whether raw headers are kept, as on a forwarding server.
  const bool keep_raw = size > 0 && (data[0] & 1) != 0;
  while (Ok(vellora::HttpRequestReader::ReadHead(source, keep_raw, &request)) &&
         Ok(vellora::HttpRequestReader::ReadBody(source, &request)) &&
         Ok(vellora::HttpRequestReader::ParseContent(&request))) {
    if (request.path.size() > vellora::http::kMaxPath) __builtin_trap();
    if (request.arguments.size() > vellora::http::kMaxArguments) __builtin_trap();
    if (request.upload_offset + request.upload_length > request.body.size()) __builtin_trap();
    if (keep_raw && request.raw_header.size() > vellora::http::kMaxRawHeader) __builtin_trap();
    vellora::http::DecodeBasicCredentials(request.credentials);
    if (auto name = vellora::NormaliseWebPath(request.path)) {
      if (!StaysInside(*name)) __builtin_trap();
    }
    vellora::ContentTypeOf(request.path);
    vellora::http::UrlEncode(request.body.substr(0, 256));
  }
  return 0;
}
