// Feeds arbitrary bytes as a RIP's data port stream to the command parser three ways (whole,
// in pieces whose sizes the input's first byte chooses, and through exact reads) and checks
// that all three see the same events and leave the same header, and that no event breaks a
// bound (channel, count, line length, preview size).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "ripports/job_commands.h"

namespace {

using vellora::JobCommandParser;
using vellora::JobEvent;
using vellora::JobEventKind;
using vellora::storage::JobHeader;

// A longer stream adds nothing the parser has not seen in a shorter one.
constexpr size_t kMaxInput = 256 * 1024;

struct Trace {
  std::vector<std::string> events;
  JobHeader header;
  size_t preview_size = 0;
};

void Check(const JobEvent& event, const JobCommandParser& parser, Trace* trace) {
  if (event.kind == JobEventKind::kNone) return;
  if (event.kind == JobEventKind::kChannelData &&
      (event.channel < 0 || event.channel >= JobCommandParser::kChannels ||
       event.count > JobCommandParser::kMaxLineBytes)) {
    std::abort();
  }
  if (parser.line_length() < 0 ||
      parser.line_length() > static_cast<int>(JobCommandParser::kMaxLineBytes)) {
    std::abort();
  }
  if (parser.preview().size() > JobCommandParser::kMaxPreviewBytes) std::abort();
  std::string text = std::to_string(static_cast<int>(event.kind)) + event.command.letter +
                     event.note + "|" + event.failure_log + "|" + std::to_string(event.channel) +
                     "|" + std::to_string(event.count) + "|" + std::to_string(event.lines);
  if (event.kind == JobEventKind::kLineEnd) {
    for (int c = 0; c < JobCommandParser::kChannels; ++c) {
      const uint8_t* buffer = parser.channel(c);
      if (buffer[0] == 1) {
        text.append(reinterpret_cast<const char*>(buffer), parser.line_length() + 1);
      }
    }
  }
  trace->events.push_back(std::move(text));
}

Trace FeedInPieces(const uint8_t* data, size_t size, size_t piece) {
  Trace trace;
  std::memset(&trace.header, 0, sizeof(trace.header));
  JobCommandParser parser(&trace.header);
  size_t at = 0;
  while (at < size && !parser.ended()) {
    JobEvent event;
    at += parser.Feed(data + at, std::min(piece, size - at), &event);
    Check(event, parser, &trace);
  }
  if (!parser.ended()) Check(parser.Received(-1), parser, &trace);
  trace.preview_size = parser.preview().size();
  return trace;
}

Trace ReadExactly(const uint8_t* data, size_t size) {
  Trace trace;
  std::memset(&trace.header, 0, sizeof(trace.header));
  JobCommandParser parser(&trace.header);
  size_t at = 0;
  while (!parser.ended()) {
    std::span<uint8_t> target = parser.NextRead();
    if (target.empty()) std::abort();  // a parser that runs wants bytes
    int result = -1;
    if (size - at >= target.size()) {
      std::memcpy(target.data(), data + at, target.size());
      at += target.size();
      result = static_cast<int>(target.size());
    }
    Check(parser.Received(result), parser, &trace);
  }
  trace.preview_size = parser.preview().size();
  return trace;
}

bool Same(const Trace& a, const Trace& b) {
  return a.events == b.events && std::memcmp(&a.header, &b.header, sizeof(JobHeader)) == 0 &&
         a.preview_size == b.preview_size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t piece = data[0] % 17 + 1;
  ++data;
  --size;
  size = std::min(size, kMaxInput);
  Trace whole = FeedInPieces(data, size, size == 0 ? 1 : size);
  if (!Same(whole, FeedInPieces(data, size, piece))) std::abort();
  if (!Same(whole, ReadExactly(data, size))) std::abort();
  return 0;
}
