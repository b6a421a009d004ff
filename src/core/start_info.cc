/*
 * Builds the start-up block that tells the operator where the program works, logs, finds its
 * drives, reaches the printer and listens. It also writes single operator lines to standard error.
 */
#include "core/start_info.h"

#include <cstdio>

namespace vellora {

std::string StartInfoBlock(const StartInfo& info) {
  const std::string host = info.listen_address.empty() ? "every address" : info.listen_address;
  // With no listen address the ports accept on every address, but a web link needs a concrete
  // host, so it names the loopback address.
  const std::string web_host = info.listen_address.empty() ? "127.0.0.1" : info.listen_address;
  std::string block = "Vellora " + info.version + "\n";
  block += "  working folder  " + info.workdir + "\n";
  block += "  log file        " +
           (info.log_file.empty() ? std::string("none (the log is kept in memory only)")
                                  : info.workdir + "/" + info.log_file) +
           "\n";
  // An empty root, or one that does not start with '/', counts as relative and is shown under
  // workdir: "drives" becomes workdir + "/drives".
  const bool relative = info.drives_root.empty() || info.drives_root[0] != '/';
  block += "  drives          " + (relative ? info.workdir + "/" : std::string()) +
           info.drives_root + " (one folder per drive letter)\n";
  if (info.no_printer) {
    block += "  printer         none (-no_printer): status replies come from the XR_* files\n";
  } else {
    block += "  printer         " + info.printer_address +
             ": not linked yet; the RIP ports open once it answers\n";
  }
  block += "  RIP ports       " + host +
           ": data 9100, status 9101 (discovery UDP 9101), control 9102\n";
  block += "  web             http://" + web_host + ":" + std::to_string(info.http_port) +
           "/vellora/\n";
  return block;
}

void TellOperator(const std::string& text) {
  std::fprintf(stderr, "Vellora: %s\n", text.c_str());
  std::fflush(stderr);
}

}  // namespace vellora
