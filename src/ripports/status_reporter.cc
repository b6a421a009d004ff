#include "ripports/status_reporter.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "framework/log.h"

namespace vellora {

namespace {

// Code 1's first byte as the RIP sees it: "ready to start a job".
constexpr uint8_t kStateReady = 8;

// `bytes` led by their count in `width` little-endian bytes.
std::vector<uint8_t> WithLength(const std::vector<uint8_t>& bytes, int width) {
  std::vector<uint8_t> out(width + bytes.size());
  for (int i = 0; i < width; ++i) out[i] = static_cast<uint8_t>(bytes.size() >> (8 * i));
  std::copy(bytes.begin(), bytes.end(), out.begin() + width);
  return out;
}

}  // namespace

StatusReporter::StatusReporter(PrinterStatusChannel* link) : link_(link) {
  NetworkLogChannel();
  set_max_connections(kMaxConnections);
}

std::unique_ptr<TQFclonable> StatusReporter::Clone() const {
  auto clone = std::make_unique<StatusReporter>(link_);
  clone->CopySocketFields(*this);
  clone->idle_timeout_ms_ = idle_timeout_ms_;
  return clone;
}

void StatusReporter::Run() {
  SetReceiveTimeout(idle_timeout_ms_);
  for (;;) {
    // Between requests the connection may make room for another RIP's.
    SetWorking(false);
    uint8_t code = 0;
    const int got = Read(&code, 1, true);
    if (got < 0) break;
    if (got == 0) {
      Log(NetworkLogChannel(), "StatusPort: nothing from the RIP for %d ms, connection closed",
          idle_timeout_ms_);
      break;
    }
    SetWorking(true);
    if (!Answer(code)) break;
  }
  Log(NetworkLogChannel(), "StatusPort connection closed");
}

bool StatusReporter::Answer(uint8_t code) {
  // Each answer goes out in one write: a length sent apart from its bytes would wait for the
  // RIP's delayed acknowledgement before the bytes could follow.
  std::vector<uint8_t> answer;
  if (code == 6) {
    answer = {sizeof(kExtendedCommands) - 1, 0};
    answer.insert(answer.end(), kExtendedCommands, kExtendedCommands + answer[0]);
  } else if (code == 3) {
    // A block that could not be read is answered as an empty one, so the RIP's stream stays in
    // step with its requests.
    std::optional<std::vector<uint8_t>> block;
    if (link_ != nullptr) block = link_->QueryLong(code);
    answer = WithLength(block ? *block : std::vector<uint8_t>(), 4);
  } else {
    std::optional<std::vector<uint8_t>> reply;
    if (link_ != nullptr) reply = link_->Query(code);
    if (code == 1 && reply && !reply->empty()) (*reply)[0] = kStateReady;
    // The link's replies carry a 16-bit length, and reply files are bounded to match.
    answer = WithLength(reply ? *reply : std::vector<uint8_t>(), 2);
    Log(NetworkLogChannel(), "StatusPort: xrq=%d, reply_len=%d", code,
        static_cast<int>(answer.size() - 2));
  }
  return Write(answer.data(), static_cast<int>(answer.size())) >= 0;
}

}  // namespace vellora
