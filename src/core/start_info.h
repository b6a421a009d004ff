#pragma once

#include <string>

namespace vellora {

// Where a started program can be reached and where it writes: what the person who started it
// needs first, told on standard error (the log file only comes later).
struct StartInfo {
  std::string version;          // "2.30 (framework 1.49-29)"
  std::string workdir;          // absolute
  std::string log_file;         // relative to workdir; empty: none ("-no_logs" or not writable)
  std::string drives_root;      // as given ("drives" is under workdir)
  std::string printer_address;
  bool no_printer = false;
  std::string listen_address;   // empty: every address
  int http_port = 80;
};

// The block, one item per line, each line ending in "\n".
std::string StartInfoBlock(const StartInfo& info);

// Writes one line ("Vellora: " + text + "\n") to standard error at once. Any thread.
void TellOperator(const std::string& text);

}  // namespace vellora
