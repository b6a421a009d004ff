#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records.h"

namespace printer_sim {

struct Options {
  std::string address = "127.0.0.1";  // the one address every port binds
  uint16_t web_port = 8080;           // 0: no web server
  std::vector<ModeSpec> modes = DefaultModes();
  std::string letters = "UY";
  InfoFields info{"", "", "Default", 2, 1600};
  std::string control_socket;  // empty: commands on standard input only
  // The data port's challenge when fixed by "-challenge:HEX" (a test knows its digest).
  std::optional<std::array<uint8_t, 32>> challenge;
  uint32_t speed = 0;                 // lines printed per second; 0: as they arrive
  std::string out_dir;                // each job's planes and preview; empty: none written
  std::optional<uint32_t> cut_after;  // every job is cut after this many lines
  // Every job's data connection is reset once at most this many bytes of its stream are left.
  std::optional<uint32_t> close_early;
};

// Reads the command line; on a fault returns nullopt with a message in `*error`.
std::optional<Options> ParseOptions(const std::vector<std::string>& arguments, std::string* error);

// One mode of a modes file: "letter,name,resX,resY,drops,selectorA,selectorB,direction,mask".
std::optional<ModeSpec> ParseModeLine(const std::string& line, std::string* error);

// A modes file: one mode per line; blank lines and lines starting with "#" are skipped.
std::optional<std::vector<ModeSpec>> LoadModesFile(const std::string& path, std::string* error);

// An unsigned decimal number no larger than `max`, the whole text.
std::optional<uint32_t> ParseNumber(const std::string& text, uint32_t max);

extern const char kUsage[];

}  // namespace printer_sim
