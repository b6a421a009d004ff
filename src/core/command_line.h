#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vellora {

// The process's command line. The system's own options are found by a plain substring search
// anywhere in the line (the arguments after the program name joined by blanks), and an option
// with a value takes the characters after it up to the next blank. Our options that carry a
// folder ("-drives:", "-workdir:") are taken from the argument that starts with them, so that a
// folder may contain blanks.
class CommandLine {
 public:
  CommandLine() = default;
  CommandLine(int argc, const char* const* argv);
  explicit CommandLine(std::string line) : line_(std::move(line)) {}

  // The arguments after the program name, joined by blanks.
  const std::string& line() const { return line_; }
  const std::vector<std::string>& arguments() const { return arguments_; }

  // True when `option` occurs anywhere in the line.
  bool Has(const std::string& option) const;
  // The characters after the first occurrence of `option`, up to a blank or the end, cut to
  // `max_chars`; nullopt when the option is absent.
  std::optional<std::string> Value(const std::string& option, size_t max_chars = 4096) const;
  // The rest of the first argument that begins with `option`; nullopt when none does.
  std::optional<std::string> ArgumentValue(const std::string& option) const;
  // A decimal value (Value); `fallback` when absent or not a number.
  long Number(const std::string& option, long fallback) const;

 private:
  std::string line_;
  std::vector<std::string> arguments_;
};

// The options every part of the system reads, decoded once at start.
struct Options {
  std::string printer_address = "4.1.1.1";  // "-ip:", at most 15 characters
  bool no_printer = false;                  // "-no_printer"
  bool simulator = false;                   // "simulator"
  bool run_once = false;                    // "-run_once"
  bool no_auto = false;                     // "-no_auto"
  bool debug_auto = false;                  // "-debug_auto"
  bool check_localization = false;          // "-check_localization"
  bool no_logs = false;                     // "-no_logs"
  bool show_cursor = false;                 // "-showcursor"
  int x_position = 0;                       // "-xpos="
  int y_position = 0;                       // "-ypos="
  std::string drives_root = "drives";       // "-drives:"
  std::string listen_address;               // "-listen:"; empty: all addresses
  int http_port = 80;                       // "-http_port:"
  std::string web_forward = "4.1.1.1";      // "-web_forward:"
  bool headless = false;                    // "-headless"
  bool embedded = false;                    // "-embedded"
  std::optional<std::string> workdir;       // "-workdir:"

  static Options Parse(const CommandLine& command_line);
};

}  // namespace vellora
