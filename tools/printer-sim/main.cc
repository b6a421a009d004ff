// printer-sim: a stand-in for the printer on its status, control, data and web ports, driven by
// commands on standard input or a unix socket, reporting every notable event on standard output.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "command_loop.h"
#include "events.h"
#include "options.h"
#include "simulator.h"
#include "sock_io.h"

int main(int argc, char** argv) {
  using namespace printer_sim;
  std::vector<std::string> arguments(argv + 1, argv + argc);
  for (const std::string& a : arguments) {
    if (a == "-h" || a == "-help" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  std::string error;
  auto options = ParseOptions(arguments, &error);
  if (!options) {
    std::fprintf(stderr, "printer-sim: %s\n%s", error.c_str(), kUsage);
    return 2;
  }

  // Before any thread exists, so that every thread inherits the mask.
  CommandLoop::BlockStopSignals();

  int socket_fd = -1;
  {
    Simulator simulator(*options);
    if (!simulator.Start(&error)) {
      std::fprintf(stderr, "printer-sim: %s\n", error.c_str());
      return 1;
    }
    if (!options->control_socket.empty()) {
      socket_fd = ListenUnix(options->control_socket, &error);
      if (socket_fd < 0) {
        std::fprintf(stderr, "printer-sim: %s\n", error.c_str());
        return 1;
      }
    }
    Emit("ready");
    CommandLoop loop(socket_fd,
                     [&simulator](const std::string& line) { return simulator.Execute(line); });
    Emit("stopping (" + loop.Run() + ")");
  }
  if (socket_fd >= 0) {
    ::close(socket_fd);
    ::unlink(options->control_socket.c_str());
  }
  Emit("stopped");
  return 0;
}
