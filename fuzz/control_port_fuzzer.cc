// Feeds arbitrary bytes as a RIP's command stream to the control port over loopback, with a
// trivial printer that answers every command and takes whatever it is sent. An update package
// in the input is stored under a scratch drives root. Links vellora_ripports.
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/drive_map.h"
#include "net/socket.h"
#include "ripports/control_channel.h"

#include "no_leak_check.h"

namespace {

// Longer inputs add nothing: a relayed body is passed on in pieces whatever its size.
constexpr size_t kMaxInput = 64 * 1024;
// More reply bytes than any input can ask for (at most two per 16-byte command).
constexpr int kReplyBytes = 16 * 1024;

// Counts the printer connections that ended, so that each input is served whole before the
// next one starts.
struct EndCount {
  std::mutex mutex;
  std::condition_variable changed;
  uint64_t ended = 0;  // GUARDED_BY(mutex)
};

class TrivialPrinter : public vellora::TQFsocket {
 public:
  explicit TrivialPrinter(EndCount* count) : count_(count) {}
  std::unique_ptr<vellora::TQFclonable> Clone() const override {
    return std::make_unique<TrivialPrinter>(count_);
  }
  void Run() override {
    std::vector<uint8_t> replies(kReplyBytes, 1);
    Write(replies.data(), static_cast<int>(replies.size()));
    uint8_t sink[4096];
    while (Read(sink, sizeof(sink), false) > 0) {
    }
    std::lock_guard lock(count_->mutex);
    ++count_->ended;
    count_->changed.notify_all();
  }

 private:
  EndCount* count_;
};

struct ControlPort {
  std::filesystem::path drives;
  EndCount ends;
  TrivialPrinter printer{&ends};
  vellora::ControlChannel port;
  uint64_t connections = 0;

  ControlPort() {
    drives = std::filesystem::temp_directory_path() /
             ("vellora-control-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(drives);
    vellora::SetDrivesRoot(drives.string());
    vellora::TQFsocket::SetListenAddress("127.0.0.1");
    if (!printer.Listen("Printer", 0, true, false)) std::abort();
    port.set_printer_address("127.0.0.1");
    port.set_printer_port(printer.local_port());
    if (!port.Listen("VL-ControlPort", 0, false, false)) std::abort();
  }
};

ControlPort& ThePort() {
  static ControlPort* port = [] {
    auto* made = new ControlPort;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(ThePort().drives, ignored);
    });
    return made;
  }();
  return *port;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ControlPort& port = ThePort();
  size = std::min(size, kMaxInput);
  {
    vellora::TQFsocket rip;
    if (!rip.Connect("RIP", "127.0.0.1", port.port.local_port(), 5, false)) std::abort();
    ++port.connections;
    if (size > 0) rip.Write(data, static_cast<int>(size));
    rip.Close();
  }
  // The connection ends when its input runs out; its printer connection ends with it.
  std::unique_lock lock(port.ends.mutex);
  port.ends.changed.wait(lock, [&] { return port.ends.ended == port.connections; });
  return 0;
}
