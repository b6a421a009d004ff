// Feeds arbitrary bytes as a RIP's request stream to the status port over loopback, answered
// from reply files (no printer), and checks every reply against the files. Links
// vellora_ripports.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "net/socket.h"
#include "ripports/printer_status_channel.h"
#include "ripports/status_reporter.h"

#include "no_leak_check.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Only the first requests of an input are sent: the replies must fit the socket buffers while
// the whole input is written first.
constexpr size_t kMaxRequests = 4096;

struct StatusPort {
  std::filesystem::path folder;
  std::map<int, Bytes> files;  // code -> reply file contents
  vellora::PrinterStatusChannel link;
  vellora::StatusReporter port{&link};

  StatusPort() {
    folder = std::filesystem::temp_directory_path() /
             ("vellora-status-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    Bytes status(60, 0x11);
    status[0] = 9;
    files[1] = status;
    files[2] = {};  // an empty reply
    files[5] = Bytes(3 * 52, 0x41);
    files[7] = Bytes(256, 0x07);
    for (const auto& [code, bytes] : files) {
      std::ofstream out(folder / vellora::PrinterStatusChannel::Keyword(code), std::ios::binary);
      out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    link.set_file_mode(true);
    link.set_file_folder(folder.string());
    vellora::TQFsocket::SetListenAddress("127.0.0.1");
    if (!port.Listen("VL-StatusPort", 0, true, false)) std::abort();
  }

  Bytes Expected(uint8_t code) const {
    if (code == 6) return {5, 0, 'N', 'U', 'O', 'C', 'I'};
    if (code == 3) return {0, 0, 0, 0};
    auto file = files.find(code);
    Bytes body = file == files.end() ? Bytes() : file->second;
    if (code == 1) body[0] = 8;
    Bytes out = {uint8_t(body.size()), uint8_t(body.size() >> 8)};
    out.insert(out.end(), body.begin(), body.end());
    return out;
  }
};

StatusPort& ThePort() {
  static StatusPort* port = [] {
    auto* made = new StatusPort;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(ThePort().folder, ignored);
    });
    return made;
  }();
  return *port;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StatusPort& port = ThePort();
  size = std::min(size, kMaxRequests);
  vellora::TQFsocket rip;
  if (!rip.Connect("RIP", "127.0.0.1", port.port.local_port(), 5, false)) std::abort();
  rip.SetReceiveTimeout(10000);
  if (size > 0 && rip.Write(data, static_cast<int>(size)) != static_cast<int>(size)) {
    __builtin_trap();
  }
  // Every request is answered, in order, with exactly the reply its file gives.
  for (size_t i = 0; i < size; ++i) {
    Bytes expected = port.Expected(data[i]);
    Bytes got(expected.size());
    if (rip.Read(got.data(), static_cast<int>(got.size()), true) != int(got.size())) {
      __builtin_trap();
    }
    if (got != expected) __builtin_trap();
  }
  rip.Close();
  return 0;
}
