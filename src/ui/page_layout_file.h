#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vellora {

// One widget override of a page layout file ("<skin>/Layout/<page>.pld").
struct OverrideEntry {
  int id = 0;  // resolved from the name when first matched; 0 until then
  std::string name;
  int16_t x = 0;  // descriptor values: 4096 + pixels, grid cells, or -1
  int16_t y = 0;
  int16_t width = 0;
  int16_t height = 0;
  uint32_t flags = 0;
  bool operator==(const OverrideEntry&) const = default;
};

// Longest widget name in a layout file; longer names are skipped.
inline constexpr size_t kMaxOverrideName = 39;
// At most this many entries are read: a page has far fewer widgets.
inline constexpr int kMaxOverrideEntries = 2048;

// Parses a layout file's text. A first line with the entry count, then one line per entry:
// "name x y width height FLAG|FLAG". The file is outside input: a malformed line, a name of
// more than 39 characters or a number outside 16 bits is skipped and described in `problems`
// (one line each); the count only bounds how many lines are read.
std::vector<OverrideEntry> ParsePageLayout(const std::string& text,
                                           std::vector<std::string>* problems);
std::string FormatPageLayout(const std::vector<OverrideEntry>& entries);

// Reads the file at `path`; no file means no overrides.
std::vector<OverrideEntry> ReadPageLayout(const std::string& path,
                                          std::vector<std::string>* problems);
bool WritePageLayout(const std::string& path, const std::vector<OverrideEntry>& entries);

}  // namespace vellora
