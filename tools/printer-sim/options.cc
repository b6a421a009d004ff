/*
 * Turns "-key:value" arguments into an Options record. ParseOptions splits each argument at its
 * first colon and checks the value with TakeText, TakeNumber, HexChallenge or LoadModesFile; each
 * of these writes a message to *error and reports failure. The first bad argument stops parsing
 * with nullopt. A key given twice keeps its later value.
 */
#include "options.h"

#include <arpa/inet.h>

#include <charconv>
#include <fstream>
#include <sstream>

namespace printer_sim {

// Shown for -h and after a bad argument; its defaults are plain text, not taken from Options.
const char kUsage[] =
    "usage: printer-sim [-addr:ADDR] [-web_port:N] [-modes:FILE] [-letters:TEXT]\n"
    "                   [-dataport:ADDR] [-netmask:MASK] [-skin:NAME] [-linkstate:N]\n"
    "                   [-media:MM] [-control:SOCKETPATH] [-challenge:HEX64]\n"
    "                   [-speed:LINES_PER_S] [-out:DIR] [-cut:LINES] [-close_early:BYTES]\n"
    "Ports on ADDR (default 127.0.0.1): data 9100, status 9101, control 9102, web N (8080).\n"
    "Commands on standard input and on the control socket, one per line:\n"
    "  drop | drop on|off | refuse on|off | offline | online | linkstate N | skin NAME | update\n"
    "  busy on|off|auto | progress P|auto | length MM|auto | reply N | speed N\n"
    "  cut | cut N | cut off | close_early BYTES|off | status | quit\n";

namespace {

// Accepts any text up to max characters, empty text included, and copies it only on success.
bool TakeText(const std::string& value, size_t max, std::string* out, std::string* error,
              const std::string& what) {
  if (value.size() > max) {
    *error = what + " longer than " + std::to_string(max) + " characters";
    return false;
  }
  *out = value;
  return true;
}

// On failure *out keeps its old value; ParseOptions still stores it, but then returns nullopt.
bool TakeNumber(const std::string& value, uint32_t max, uint32_t* out, std::string* error,
                const std::string& what) {
  auto n = ParseNumber(value, max);
  if (!n) {
    *error = what + " must be a number from 0 to " + std::to_string(max);
    return false;
  }
  *out = *n;
  return true;
}

// 64 hex digits as 32 bytes.
std::optional<std::array<uint8_t, 32>> HexChallenge(const std::string& text) {
  std::array<uint8_t, 32> bytes{};
  if (text.size() != 64) return std::nullopt;
  // Each pair must be exactly two hex digits of either case: "ff" is 255, while "0x" parses only
  // the 0 and fails the end check.
  for (size_t i = 0; i < 32; ++i) {
    auto [end, ec] = std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, bytes[i], 16);
    if (ec != std::errc() || end != text.data() + 2 * i + 2) return std::nullopt;
  }
  return bytes;
}

}  // namespace

std::optional<uint32_t> ParseNumber(const std::string& text, uint32_t max) {
  uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits: "", "12a", " 1", "+1" and "-1" all fail. Values above max also
  // fail, as do values beyond uint32_t, which from_chars reports as out of range.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > max) {
    return std::nullopt;
  }
  return value;
}

std::optional<ModeSpec> ParseModeLine(const std::string& line, std::string* error) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, ',')) fields.push_back(field);
  // getline yields no empty last field, so eight fields and a trailing comma still count as 8.
  if (fields.size() != 9) {
    *error = "expected 9 comma-separated fields";
    return std::nullopt;
  }
  ModeSpec mode;
  // A NUL character does not count as a letter.
  if (fields[0].size() != 1 || fields[0][0] == '\0') {
    *error = "the letter must be one character";
    return std::nullopt;
  }
  mode.letter = fields[0][0];
  if (fields[1].empty() || fields[1].size() >= kModeNameSize) {
    *error = "the name must have 1 to 38 characters";
    return std::nullopt;
  }
  mode.name = fields[1];
  uint32_t v[7];
  // Limits for fields 3 to 9 in order: two resolutions up to 65535, then five byte-sized values.
  // Error messages number the fields from 1.
  const uint32_t max[7] = {65535, 65535, 255, 255, 255, 255, 255};
  for (int i = 0; i < 7; ++i) {
    auto n = ParseNumber(fields[i + 2], max[i]);
    if (!n) {
      *error =
          "field " + std::to_string(i + 3) + " is not a number up to " + std::to_string(max[i]);
      return std::nullopt;
    }
    v[i] = *n;
  }
  // These casts cannot truncate, since each value was checked against its limit.
  mode.resolution_x = static_cast<uint16_t>(v[0]);
  mode.resolution_y = static_cast<uint16_t>(v[1]);
  mode.drops_per_dot = static_cast<uint8_t>(v[2]);
  mode.selector_a = static_cast<uint8_t>(v[3]);
  mode.selector_b = static_cast<uint8_t>(v[4]);
  mode.direction = static_cast<uint8_t>(v[5]);
  mode.drop_size_mask = static_cast<uint8_t>(v[6]);
  return mode;
}

std::optional<std::vector<ModeSpec>> LoadModesFile(const std::string& path, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read " + path;
    return std::nullopt;
  }
  std::vector<ModeSpec> modes;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    // Strips the carriage return of CRLF files before the blank and comment tests.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::string why;
    auto mode = ParseModeLine(line, &why);
    if (!mode) {
      *error = path + " line " + std::to_string(number) + ": " + why;
      return std::nullopt;
    }
    modes.push_back(*mode);
  }
  // A file with no mode lines gives an empty list, not an error.
  return modes;
}

std::optional<Options> ParseOptions(const std::vector<std::string>& arguments, std::string* error) {
  Options options;
  for (const std::string& argument : arguments) {
    auto colon = argument.find(':');
    std::string key = argument.substr(0, colon);
    // An argument without a colon gets an empty value; of the keys, only the four text options
    // accept it.
    std::string value = colon == std::string::npos ? std::string() : argument.substr(colon + 1);
    uint32_t n = 0;
    bool ok = true;
    if (key == "-addr") {
      in_addr parsed{};
      ok = inet_pton(AF_INET, value.c_str(), &parsed) == 1;
      if (!ok) *error = "-addr: not a dotted IPv4 address: " + value;
      // Stored even when invalid; the nullopt return below discards it.
      options.address = value;
    } else if (key == "-web_port") {
      ok = TakeNumber(value, 65535, &n, error, "-web_port:");
      options.web_port = static_cast<uint16_t>(n);
    } else if (key == "-modes") {
      auto modes = LoadModesFile(value, error);
      ok = modes.has_value();
      if (ok) options.modes = *modes;
    } else if (key == "-letters") {
      ok = TakeText(value, 10, &options.letters, error, "-letters:");
    } else if (key == "-dataport") {
      ok = TakeText(value, kInfoTextSize - 1, &options.info.data_port_address, error, "-dataport:");
    } else if (key == "-netmask") {
      ok = TakeText(value, kInfoTextSize - 1, &options.info.netmask, error, "-netmask:");
    } else if (key == "-skin") {
      ok = TakeText(value, kInfoTextSize - 1, &options.info.skin, error, "-skin:");
    } else if (key == "-linkstate") {
      ok = TakeNumber(value, 255, &n, error, "-linkstate:");
      options.info.link_state = static_cast<uint8_t>(n);
    } else if (key == "-media") {
      ok = TakeNumber(value, 65535, &n, error, "-media:");
      options.info.media_width = static_cast<uint16_t>(n);
    } else if (key == "-challenge") {
      options.challenge = HexChallenge(value);
      ok = options.challenge.has_value();
      if (!ok) *error = "-challenge: needs 64 hex digits";
    } else if (key == "-speed") {
      ok = TakeNumber(value, 1000000, &options.speed, error, "-speed:");
    } else if (key == "-out") {
      ok = !value.empty();
      if (!ok) *error = "-out: needs a folder";
      options.out_dir = value;
    } else if (key == "-cut") {
      options.cut_after = ParseNumber(value, 0xffffffffu);
      // value_or(0) makes an unparsable value and 0 fail alike, so a cut needs at least one line.
      ok = options.cut_after.value_or(0) > 0;
      if (!ok) *error = "-cut: needs a number of lines from 1";
    } else if (key == "-close_early") {
      options.close_early = ParseNumber(value, 0xffffffffu);
      // Unlike -cut, 0 is accepted here.
      ok = options.close_early.has_value();
      if (!ok) *error = "-close_early: needs a number of bytes";
    } else if (key == "-control") {
      ok = !value.empty();
      if (!ok) *error = "-control: needs a socket path";
      options.control_socket = value;
    } else {
      *error = "unknown option " + argument;
      ok = false;
    }
    // The first bad argument ends parsing, and *error holds its message.
    if (!ok) return std::nullopt;
  }
  return options;
}

}  // namespace printer_sim
