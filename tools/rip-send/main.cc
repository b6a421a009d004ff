// rip-send: plays the RIP towards the data, status and discovery ports (see README.md).
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "image.h"
#include "job.h"
#include "net.h"

namespace rip_send {
namespace {

// Printed after every parse error, following the error message.
constexpr char kUsage[] =
    "usage: rip-send [options] ADDR [IMAGE | pattern:NAME]\n"
    "  IMAGE: a PNG, JPEG or TIFF file; NAME: gradient (default), bars, checker, blank,\n"
    "  flowers, tone\n"
    "  -title:TEXT -profile:TEXT -printer_text:TEXT  texts of XJ, XC, XU\n"
    "  -mode:B0,DIR,B3      print mode selectors of XP (default 0,0,0)\n"
    "  -res:X[,Y]           resolution in dots per inch (default 600)\n"
    "  -copies:N -channels:N (1..8, default 4) -drops:D (default 3) -levels:A,B,C...\n"
    "  -pos:X,Y             placement (XO) -repeat:W,H[,E1,E2] (XT)\n"
    "  -size:W,H            size of a pattern (default 1000,200) -no_preview\n"
    "  -screen:ordered|diffused  drop levels by a 4 x 4 ordered dither (default) or by\n"
    "                       Floyd-Steinberg error diffusion\n"
    "  -stop:N              close after N lines without XE\n"
    "  -end_after:N         send XE (cut short) after N lines\n"
    "  -fault:NAME          after the header, send one faulty command and close: not_x, xa_len,\n"
    "                       xg_level, xd_compression, xd_channel, xd_count, xi_negative,\n"
    "                       xi_twice, cut_params, cut_line\n"
    "  -port:N              data port (default 9100) -timeout:S (default 30)\n"
    "  -key:TEXT            printer key of the XA digest\n"
    "  -out:FILE            write the stream to FILE (after a zero challenge) instead\n"
    "  -png:FILE            write the image (or pattern) as a PNG file instead\n"
    "  -stream:FILE         send a stream written with -out: as it is, and tell how long the\n"
    "                       hand-over and the receiver's close took\n"
    "  -status:C[,C...]     ask the status port (-status_port:N, default 9101) and print replies\n"
    "  -discover            send the discovery datagram (-discovery_port:N, default 9101)\n";

// Used for the XA digest unless -key: replaces it.
constexpr char kDefaultKey[] = "{6F1C2A4E-93B7-4D0A-B8E2-5C7D1F3A9E64}";

struct Options {
  std::string address;
  std::string source = "pattern:gradient";
  JobOptions job;
  int pattern_width = 1000;
  int pattern_height = 200;
  // -1 means the option was not given; SendJob tests these two for >= 0.
  int stop = -1;
  int end_after = -1;
  std::string fault;
  int port = 9100;
  int status_port = 9101;
  int discovery_port = 9101;
  int timeout_s = 30;
  std::string key = kDefaultKey;
  std::string out;
  std::string png;
  std::string stream;  // a stream written before with -out:, sent as it is
  std::vector<int> status_codes;
  bool discover = false;
};

// Splits comma-separated decimal integers; any empty or non-numeric part makes the whole result
// empty. Examples: "600,300" gives {600, 300}; "1,,2", "1," and "12x" give {}; an empty text also
// gives {}.
std::vector<long> Numbers(const std::string& text) {
  std::vector<long> values;
  size_t at = 0;
  // The <= lets a trailing comma yield an empty last part, which then rejects the text.
  while (at <= text.size()) {
    size_t comma = text.find(',', at);
    std::string part = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    char* end = nullptr;
    long value = std::strtol(part.c_str(), &end, 10);
    if (part.empty() || *end != 0) return {};
    values.push_back(value);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return values;
}

// Options are -NAME or -NAME:VALUE; other arguments are positional (address, then image). On
// failure `error` is set and nullopt returned; a later option overrides an earlier one of the same
// name.
std::optional<Options> Parse(int argc, char** argv, std::string* error) {
  Options o;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.empty() || arg[0] != '-') {
      positional.push_back(arg);
      continue;
    }
    size_t colon = arg.find(':');
    std::string name = arg.substr(1, colon == std::string::npos ? std::string::npos : colon - 1);
    std::string value = colon == std::string::npos ? "" : arg.substr(colon + 1);
    // Every value is tried as numbers, so `n` is empty for text values; only numeric options look
    // at it, through `count`.
    std::vector<long> n = Numbers(value);
    auto count = [&](size_t low, size_t high) {
      if (n.size() < low || n.size() > high) {
        *error = "bad value in " + arg;
        return false;
      }
      return true;
    };
    if (name == "title") {
      o.job.title = value;
    } else if (name == "profile") {
      o.job.profile = value;
    } else if (name == "printer_text") {
      o.job.printer_text = value;
    } else if (name == "mode") {
      if (!count(3, 3)) return std::nullopt;
      for (int k = 0; k < 3; ++k) o.job.mode[k] = static_cast<uint8_t>(n[k]);
    } else if (name == "res") {
      if (!count(1, 2)) return std::nullopt;
      o.job.resolution_x = static_cast<int>(n[0]);
      // With one number, back() is n[0], so -res:720 sets both axes to 720.
      o.job.resolution_y = static_cast<int>(n.back());
    } else if (name == "copies") {
      if (!count(1, 1)) return std::nullopt;
      o.job.copies = static_cast<int>(n[0]);
    } else if (name == "channels") {
      // The comma operator stores the message and then yields nullopt.
      if (!count(1, 1) || n[0] < 1 || n[0] > 8) return *error = "channels: 1 to 8", std::nullopt;
      o.job.channels = static_cast<int>(n[0]);
    } else if (name == "drops") {
      if (!count(1, 1) || n[0] < 1 || n[0] > 15) return *error = "drops: 1 to 15", std::nullopt;
      o.job.drops = static_cast<int>(n[0]);
    } else if (name == "levels") {
      if (!count(1, 254)) return std::nullopt;
      o.job.levels.assign(n.begin(), n.end());
    } else if (name == "pos") {
      if (!count(2, 2)) return std::nullopt;
      o.job.placement = true;
      o.job.position_x = static_cast<int32_t>(n[0]);
      o.job.position_y = static_cast<int32_t>(n[1]);
    } else if (name == "repeat") {
      if (!count(2, 4)) return std::nullopt;
      o.job.repeat = true;
      // Only the given values are written: -repeat:10,20 leaves the last two at 0.
      for (size_t k = 0; k < n.size(); ++k) o.job.repeat_values[k] = static_cast<int32_t>(n[k]);
    } else if (name == "size") {
      if (!count(2, 2) || n[0] < 1 || n[1] < 1) return *error = "bad size", std::nullopt;
      o.pattern_width = static_cast<int>(n[0]);
      o.pattern_height = static_cast<int>(n[1]);
    } else if (name == "no_preview") {
      o.job.preview = false;
    } else if (name == "screen") {
      if (value != "ordered" && value != "diffused") {
        return *error = "screen: ordered or diffused", std::nullopt;
      }
      o.job.screen = value == "diffused" ? Screen::kDiffused : Screen::kOrdered;
    } else if (name == "stop" || name == "end_after" || name == "port" || name == "timeout" ||
               name == "status_port" || name == "discovery_port") {
      // Negative values are rejected, so -1 can only mean "not given".
      if (!count(1, 1) || n[0] < 0) return std::nullopt;
      int v = static_cast<int>(n[0]);
      (name == "stop"          ? o.stop
       : name == "end_after"   ? o.end_after
       : name == "port"        ? o.port
       : name == "timeout"     ? o.timeout_s
       : name == "status_port" ? o.status_port
                               : o.discovery_port) = v;
    } else if (name == "fault") {
      o.fault = value;
    } else if (name == "key") {
      o.key = value;
    } else if (name == "out") {
      o.out = value;
    } else if (name == "png") {
      o.png = value;
    } else if (name == "stream") {
      o.stream = value;
    } else if (name == "status") {
      if (!count(1, 64)) return std::nullopt;
      // Only the low byte is kept, since one byte is sent per request: 257 becomes 1.
      for (long code : n) o.status_codes.push_back(static_cast<int>(code & 0xFF));
    } else if (name == "discover") {
      o.discover = true;
    } else {
      *error = "unknown option " + arg;
      return std::nullopt;
    }
  }
  // Writing to a file needs no address: the only argument is the image.
  const bool to_file = !o.out.empty() || !o.png.empty();
  if (positional.empty() && !to_file) {
    *error = "no address";
    return std::nullopt;
  }
  // An empty address is put in front, so the single argument lands in `source`. An address given
  // as well makes three positionals, which the next check refuses.
  if (to_file) positional.insert(positional.begin(), "");
  if (positional.size() > 2) {
    *error = "too many arguments";
    return std::nullopt;
  }
  o.address = positional[0];
  if (positional.size() == 2) o.source = positional[1];
  return o;
}

// The faulty command of -fault, or nullopt for an unknown name.
std::optional<std::vector<uint8_t>> FaultBytes(const std::string& name) {
  std::vector<uint8_t> p;
  // Most faults are real frames made by Command; this one and cut_params are built by hand so that
  // their framing itself is off.
  if (name == "not_x") return std::vector<uint8_t>{'Y', 'S', 0, 0};
  if (name == "xa_len") return Command('A', std::vector<uint8_t>(15, 1));
  if (name == "xg_level") return Command('G', {3, 1, 0, 3});
  if (name == "xd_compression") return Command('D', {0, 1, 1, 0, 0});
  if (name == "xd_channel") return Command('D', {8, 0, 1, 0, 0});
  if (name == "xd_count") return Command('D', {0, 0, 0, 0, 4});  // 262144
  if (name == "xi_negative") return Command('I', {0xFF, 0xFF, 1, 0});
  // An XI frame followed by three bytes, and that whole sequence repeated.
  if (name == "xi_twice") {
    std::vector<uint8_t> out = Command('I', {1, 0, 1, 0});
    out.insert(out.end(), {1, 2, 3});
    std::vector<uint8_t> again = out;
    out.insert(out.end(), again.begin(), again.end());
    return out;
  }
  // The length byte announces 8 parameters but only three follow.
  if (name == "cut_params") return std::vector<uint8_t>{'X', 'S', 8, 1, 2, 3};
  if (name == "cut_line") {
    std::vector<uint8_t> out = Command('D', {0, 0, 100, 0, 0});
    out.insert(out.end(), 50, 0x55);
    return out;
  }
  return std::nullopt;
}

// Where the stream goes: the data port or a file.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual bool Send(const std::vector<uint8_t>& bytes) = 0;
};

// What a RIP's operator needs to hear when the program stops taking a job part way.
constexpr char kRefused[] =
    "rip-send: the receiver closed the connection before the end of the job: the job was "
    "refused (for example a print mode the printer does not have); its log says why\n";

class SocketSink : public Sink {
 public:
  explicit SocketSink(int fd) : fd_(fd) {}
  bool Send(const std::vector<uint8_t>& bytes) override {
    if (SendAll(fd_, bytes.data(), bytes.size(), &error_)) return true;
    // errno is read here, straight after the failed send, before fprintf can change it. ECONNRESET
    // and EPIPE mean the receiver closed.
    const bool cut = errno == ECONNRESET || errno == EPIPE;
    std::fprintf(stderr, "rip-send: %s\n", error_.c_str());
    if (cut) std::fputs(kRefused, stderr);
    return false;
  }

 private:
  int fd_;
  std::string error_;
};

class FileSink : public Sink {
 public:
  explicit FileSink(const std::string& path) : file_(path, std::ios::binary) {}
  // False when the file could not be opened for writing.
  bool ok() const { return file_.good(); }
  bool Send(const std::vector<uint8_t>& bytes) override {
    file_.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return file_.good();
  }

 private:
  std::ofstream file_;
};

// Sends everything after the challenge. Returns the exit code.
int SendJob(Sink* sink, const uint8_t challenge[32], const Image& image, const Options& o) {
  // An unknown fault name is refused before any byte goes to the sink.
  std::optional<std::vector<uint8_t>> fault;
  if (!o.fault.empty() && !(fault = FaultBytes(o.fault))) {
    std::fprintf(stderr, "rip-send: unknown fault %s\n", o.fault.c_str());
    return 2;
  }
  // Order on the wire: XA first, then the header, then the lines, then XE. All of it is gathered
  // in `out` and sent in chunks.
  std::vector<uint8_t> out = Authentication(challenge, o.key);
  std::vector<uint8_t> header = HeaderCommands(image, o.job);
  out.insert(out.end(), header.begin(), header.end());
  // With a fault, no lines and no XE follow: the stream ends with the faulty command.
  if (fault) {
    out.insert(out.end(), fault->begin(), fault->end());
    bool sent = sink->Send(out);
    std::printf("rip-send: header and fault %s sent\n", o.fault.c_str());
    return sent ? 0 : 1;
  }
  int lines = image.height;
  // Example: height 200 with -stop:50 sends 50 lines; with -stop:50 -end_after:30 it sends 30.
  if (o.stop >= 0) lines = std::min(lines, o.stop);
  if (o.end_after >= 0) lines = std::min(lines, o.end_after);
  uint64_t total = 0;
  Diffusion diffusion;
  for (int y = 0; y < lines; ++y) {
    // One Diffusion across all lines, in order, so the diffused screen carries its error from each
    // line to the next.
    std::vector<uint8_t> line = LineCommands(image, o.job, y, &diffusion);
    out.insert(out.end(), line.begin(), line.end());
    // Sending once 256 KiB have piled up keeps memory bounded for large images.
    if (out.size() >= 256 * 1024) {
      if (!sink->Send(out)) return 1;
      total += out.size();
      out.clear();
    }
  }
  bool complete = lines == image.height;
  // -stop ends the connection without XE; -end_after sends XE for a job cut short.
  bool stopped = !complete && o.stop >= 0 && lines == o.stop;
  // Only a run cut by -stop itself skips XE. In the example above, 50 lines with -stop:50 give no
  // XE; 30 lines with -end_after:30 give XE with 1; all 200 lines give XE with 0.
  if (!stopped) {
    std::vector<uint8_t> end = Command('E', {static_cast<uint8_t>(complete ? 0 : 1)});
    out.insert(out.end(), end.begin(), end.end());
  }
  if (!sink->Send(out)) return 1;
  // `total` counts every byte handed to the sink, XA and header included.
  total += out.size();
  std::printf("rip-send: %d of %d lines sent, %llu bytes%s\n", lines, image.height,
              static_cast<unsigned long long>(total), stopped ? ", stopped without XE" : "");
  return 0;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sends a stream made before, so that making it costs the measured run nothing.
int RunStream(const Options& o) {
  // A file that cannot be opened leaves `bytes` empty, which the next check rejects.
  std::ifstream file(o.stream, std::ios::binary);
  std::vector<uint8_t> bytes;
  if (file) bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  // A stream from -out: starts with its XA, after the challenge that the receiver sends.
  if (bytes.size() < 4 || bytes[0] != 'X') {
    std::fprintf(stderr, "rip-send: %s is no stream written with -out:\n", o.stream.c_str());
    return 2;
  }
  std::string error;
  int fd = ConnectTcp(o.address, o.port, o.timeout_s * 1000, &error);
  // The challenge is read to follow the exchange but not used: the stored XA was computed when the
  // stream was written with a zero challenge. CloseSocket ignores fd < 0.
  uint8_t challenge[32];
  if (fd < 0 || !ReadAll(fd, challenge, sizeof(challenge), &error)) {
    std::fprintf(stderr, "rip-send: %s\n", error.c_str());
    CloseSocket(fd);
    return 1;
  }
  // The clock starts after the challenge, so only the hand-over and the receiver's close are
  // timed.
  const auto start = std::chrono::steady_clock::now();
  SocketSink sink(fd);
  if (!sink.Send(bytes)) {
    CloseSocket(fd);
    return 1;
  }
  // Send returns once the bytes are in the socket buffer, so `closed` rather than this shows when
  // the receiver finished.
  const double handed_over = SecondsSince(start);
  const PeerEnd end = WaitForClose(fd);
  const double closed = SecondsSince(start);
  CloseSocket(fd);
  std::printf("rip-send: %zu bytes handed over in %.4f s, closed after %.4f s\n", bytes.size(),
              handed_over, closed);
  if (end != PeerEnd::kClosed) {
    std::fputs(end == PeerEnd::kReset ? kRefused : "rip-send: no close from the receiver\n",
               stderr);
    return 1;
  }
  return 0;
}

int RunSend(const Options& o) {
  if (!o.stream.empty()) return RunStream(o);
  std::string error;
  std::optional<Image> image;
  if (o.source.rfind("pattern:", 0) == 0) {
    // substr(8) drops the "pattern:" prefix, leaving e.g. "bars".
    image = MakePattern(o.source.substr(8), o.pattern_width, o.pattern_height, &error);
  } else {
    image = LoadImage(o.source, &error);
  }
  if (!image) {
    std::fprintf(stderr, "rip-send: %s\n", error.c_str());
    return 2;
  }
  // Bytes a packed channel line takes, rounded up; e.g. 1000 pixels at 4 pixels a byte take 250.
  // The limit is one below the 262144 that the xd_count fault announces.
  int64_t line_bytes = (image->width + PixelsPerByte(o.job.drops) - 1) / PixelsPerByte(o.job.drops);
  if (line_bytes > 262143) {
    std::fprintf(stderr, "rip-send: image too wide (%d pixels)\n", image->width);
    return 2;
  }
  // -png: takes precedence over -out:, and neither connects.
  if (!o.png.empty()) {
    if (!WritePng(*image, o.png, &error)) {
      std::fprintf(stderr, "rip-send: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  if (!o.out.empty()) {
    FileSink file(o.out);
    if (!file.ok()) {
      std::fprintf(stderr, "rip-send: cannot write %s\n", o.out.c_str());
      return 1;
    }
    // The stream file starts with an XA computed for an all-zero challenge.
    uint8_t zero[32] = {};
    return SendJob(&file, zero, *image, o);
  }
  int fd = ConnectTcp(o.address, o.port, o.timeout_s * 1000, &error);
  if (fd < 0) {
    std::fprintf(stderr, "rip-send: %s\n", error.c_str());
    return 1;
  }
  uint8_t challenge[32];
  if (!ReadAll(fd, challenge, sizeof(challenge), &error)) {
    std::fprintf(stderr, "rip-send: challenge: %s\n", error.c_str());
    CloseSocket(fd);
    return 1;
  }
  SocketSink sink(fd);
  int code = SendJob(&sink, challenge, *image, o);
  // The receiver ends the connection when it has taken the job (or given up on it), so that
  // a test that runs this tool finds the job handled once it returns. A receiver that gave up
  // left bytes unread, and its close comes as a reset.
  if (code == 0 && !o.fault.empty()) {
    // The way the receiver ends the connection is not checked, since the fault is expected to be
    // refused.
    WaitForClose(fd);  // a fault is meant to be refused
  } else if (code == 0) {
    // Only reached when SendJob succeeded; a failed send already printed its own message.
    switch (WaitForClose(fd)) {
      case PeerEnd::kClosed:
        break;
      case PeerEnd::kReset:
        std::fputs(kRefused, stderr);
        code = 1;
        break;
      case PeerEnd::kTimedOut:
        std::fprintf(stderr, "rip-send: no close from the receiver within %d s\n", o.timeout_s);
        code = 1;
        break;
    }
  }
  CloseSocket(fd);
  return code;
}

void PrintReply(int code, const std::vector<uint8_t>& reply) {
  std::printf("status %d: %zu bytes\n", code, reply.size());
  // At most 512 bytes are dumped, 16 a row: offset, hex bytes, then printable characters with '.'
  // for the rest.
  for (size_t i = 0; i < reply.size() && i < 512; i += 16) {
    std::printf("  %04zx ", i);
    std::string text;
    for (size_t k = i; k < i + 16 && k < reply.size(); ++k) {
      std::printf(" %02x", reply[k]);
      text += (reply[k] >= 32 && reply[k] < 127) ? static_cast<char>(reply[k]) : '.';
    }
    // Pads a short last row by 3 columns for each missing byte so the text column lines up; 5
    // bytes give 33 spaces.
    std::printf("%*s  %s\n", static_cast<int>(3 * (16 - text.size())), "", text.c_str());
  }
}

int RunStatus(const Options& o) {
  std::string error;
  int fd = ConnectTcp(o.address, o.status_port, o.timeout_s * 1000, &error);
  if (fd < 0) {
    std::fprintf(stderr, "rip-send: %s\n", error.c_str());
    return 1;
  }
  int code_result = 0;
  for (int code : o.status_codes) {
    uint8_t request = static_cast<uint8_t>(code);
    // Code 3 is answered with a 32-bit length, every other code with a 16-bit one.
    uint8_t length_bytes[4] = {};
    // Unused length bytes stay zero, so a 2-byte length reads as little-endian bytes 0 and 1 only.
    size_t width = code == 3 ? 4 : 2;
    // All codes share one connection; the first failed send or read stops the loop and later codes
    // are not asked.
    if (!SendAll(fd, &request, 1, &error) || !ReadAll(fd, length_bytes, width, &error)) {
      code_result = 1;
      break;
    }
    uint32_t length = length_bytes[0] | length_bytes[1] << 8 | length_bytes[2] << 16 |
                      static_cast<uint32_t>(length_bytes[3]) << 24;
    // A zero length gives an empty reply, which is still printed.
    std::vector<uint8_t> reply(length);
    if (length > 0 && !ReadAll(fd, reply.data(), length, &error)) {
      code_result = 1;
      break;
    }
    PrintReply(code, reply);
  }
  if (code_result != 0) std::fprintf(stderr, "rip-send: status: %s\n", error.c_str());
  CloseSocket(fd);
  return code_result;
}

int RunDiscover(const Options& o) {
  std::string error;
  // Replies are collected for 2000 ms after the last one; any error, even with replies, ends with
  // exit code 1.
  std::vector<DiscoveryReply> replies = Discover(o.address, o.discovery_port, 2000, &error);
  if (!error.empty()) {
    std::fprintf(stderr, "rip-send: discovery: %s\n", error.c_str());
    return 1;
  }
  for (const DiscoveryReply& reply : replies) {
    std::vector<uint8_t> bytes = reply.bytes;
    // Padding or cutting to 64 bytes and zeroing the last gives the %s field at offset 16 a
    // terminator; the %.8s fields read at most 8 bytes each.
    bytes.resize(64, 0);
    bytes[63] = 0;
    std::printf("discovery reply from %s: %.8s %.8s data port %s\n", reply.sender.c_str(),
                reinterpret_cast<const char*>(bytes.data()),
                reinterpret_cast<const char*>(bytes.data() + 8),
                reinterpret_cast<const char*>(bytes.data() + 16));
  }
  if (replies.empty()) std::printf("discovery: no reply\n");
  return replies.empty() ? 1 : 0;
}

}  // namespace
}  // namespace rip_send

int main(int argc, char** argv) {
  std::string error;
  std::optional<rip_send::Options> options = rip_send::Parse(argc, argv, &error);
  if (!options) {
    std::fprintf(stderr, "rip-send: %s\n%s", error.c_str(), rip_send::kUsage);
    return 2;
  }
  // Discovery wins over status, and status over sending, when several are asked for.
  if (options->discover) return rip_send::RunDiscover(*options);
  if (!options->status_codes.empty()) return rip_send::RunStatus(*options);
  return rip_send::RunSend(*options);
}
