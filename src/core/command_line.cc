/*
 * Keeps the arguments after the program name both as a list and as one line joined by single
 * blanks. Has, Value and Number search that line for a substring. ArgumentValue instead matches
 * the start of a single argument. Options::Parse reads every option once into plain fields.
 */
#include "core/command_line.h"

#include <cstdlib>

namespace vellora {

// argv[0] is skipped, and blanks go only between arguments: {"prog", "-xpos=5", "-headless"} gives
// the line "-xpos=5 -headless".
CommandLine::CommandLine(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    arguments_.emplace_back(argv[i]);
    if (i > 1) line_ += ' ';
    line_ += argv[i];
  }
}

bool CommandLine::Has(const std::string& option) const {
  return line_.find(option) != std::string::npos;
}

// Takes the text from the end of the first match up to the next blank or tab. For example, in
// "-xpos=12 -ypos=3", Value("-xpos=") gives "12". An option followed directly by a blank gives an
// empty string, not nullopt.
std::optional<std::string> CommandLine::Value(const std::string& option, size_t max_chars) const {
  auto at = line_.find(option);
  if (at == std::string::npos) return std::nullopt;
  size_t begin = at + option.size();
  size_t end = line_.find_first_of(" \t", begin);
  if (end == std::string::npos) end = line_.size();
  return line_.substr(begin, std::min(end - begin, max_chars));
}

std::optional<std::string> CommandLine::ArgumentValue(const std::string& option) const {
  for (const auto& argument : arguments_) {
    if (argument.compare(0, option.size(), option) == 0) return argument.substr(option.size());
  }
  return std::nullopt;
}

// At most 32 characters are read, and strtol stops at the first non-digit, so "12px" gives 12.
// "px" or an empty value gives the fallback.
long CommandLine::Number(const std::string& option, long fallback) const {
  auto text = Value(option, 32);
  if (!text || text->empty()) return fallback;
  char* end = nullptr;
  long value = std::strtol(text->c_str(), &end, 10);
  return end == text->c_str() ? fallback : value;
}

Options Options::Parse(const CommandLine& cl) {
  Options o;
  if (auto ip = cl.Value("-ip:", 15)) o.printer_address = *ip;
  o.no_printer = cl.Has("-no_printer");
  o.simulator = cl.Has("simulator");
  o.run_once = cl.Has("-run_once");
  o.no_auto = cl.Has("-no_auto");
  o.debug_auto = cl.Has("-debug_auto");
  o.check_localization = cl.Has("-check_localization");
  o.no_logs = cl.Has("-no_logs");
  o.show_cursor = cl.Has("-showcursor");
  o.x_position = static_cast<int>(cl.Number("-xpos=", 0));
  o.y_position = static_cast<int>(cl.Number("-ypos=", 0));
  // A folder may hold blanks: take the whole argument; fall back to the substring rule for a
  // launcher that passes the whole line as one argument.
  if (auto d = cl.ArgumentValue("-drives:")) o.drives_root = *d;
  else if (auto v = cl.Value("-drives:")) o.drives_root = *v;
  if (auto w = cl.ArgumentValue("-workdir:")) o.workdir = *w;
  else if (auto v = cl.Value("-workdir:")) o.workdir = *v;
  if (auto l = cl.Value("-listen:", 15)) o.listen_address = *l;
  long port = cl.Number("-http_port:", 80);
  // Values outside 1..65535 fall back to 80; for example, 70000 gives 80.
  o.http_port = (port > 0 && port < 65536) ? static_cast<int>(port) : 80;
  if (auto f = cl.Value("-web_forward:", 15)) o.web_forward = *f;
  o.headless = cl.Has("-headless");
  o.embedded = cl.Has("-embedded");
  return o;
}

}  // namespace vellora
