/*
 * Reads and writes a page's layout overrides as plain text. ParsePageLayout turns a count line and
 * one line per widget into OverrideEntry values, skipping bad lines and reporting each one.
 * FormatPageLayout writes the same shape back. ReadPageLayout and WritePageLayout wrap these
 * around the platform file calls; the write replaces the file atomically.
 */
#include "ui/page_layout_file.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <sstream>

#include "platform/file.h"
#include "ui/widget_flags.h"

namespace vellora {
namespace {

// Longest line looked at; a layout line is far shorter.
constexpr size_t kMaxLineLength = 1024;

// Skips leading spaces and tabs, returns the run up to the next space or tab, and leaves `rest`
// starting at that separator. With nothing left it returns an empty token, which callers treat as
// missing.
std::string_view NextToken(std::string_view* rest) {
  while (!rest->empty() && (rest->front() == ' ' || rest->front() == '\t')) rest->remove_prefix(1);
  const size_t end = rest->find_first_of(" \t");
  std::string_view token = rest->substr(0, end);
  rest->remove_prefix(end == std::string_view::npos ? rest->size() : end);
  return token;
}

// Accepts only a whole decimal token within 16 bits. "12px" fails because parsing stops before the
// end, "40000" fails because it exceeds 32767, and an empty token fails.
bool ParseInt16(std::string_view text, int16_t* out) {
  long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return false;
  if (value < std::numeric_limits<int16_t>::min() || value > std::numeric_limits<int16_t>::max()) {
    return false;
  }
  *out = static_cast<int16_t>(value);
  return true;
}

}  // namespace

std::vector<OverrideEntry> ParsePageLayout(const std::string& text,
                                           std::vector<std::string>* problems) {
  std::vector<OverrideEntry> entries;
  auto problem = [problems](int line, const std::string& what) {
    if (problems != nullptr) problems->push_back("line " + std::to_string(line) + ": " + what);
  };
  std::istringstream in(text);
  std::string line;
  int count = 0;
  // An empty text gives no entries and reports no problem.
  if (!std::getline(in, line)) return entries;
  {
    long declared = 0;
    // Only the leading number of the first line counts, so "3 entries" declares 3.
    auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), declared);
    (void)end;
    if (ec != std::errc() || declared < 0) {
      problem(1, "no entry count");
      return entries;
    }
    // A count that is too large is reported, but entries are still read up to the cap.
    if (declared > kMaxOverrideEntries) {
      problem(1, "entry count " + std::to_string(declared) + " too large");
    }
    count = static_cast<int>(std::min<long>(declared, kMaxOverrideEntries));
  }
  // Skipped lines do not use up the count. With a count of 2 and the lines "a 1 2 3 4", "bad", "b
  // 5 6 7 8", both a and b are kept. Reading also stops at the end of the text.
  for (int number = 2; static_cast<int>(entries.size()) < count && std::getline(in, line);
       ++number) {
    if (line.size() > kMaxLineLength) {
      problem(number, "line too long");
      continue;
    }
    // Removing a trailing carriage return lets files with Windows line ends parse the same way.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string_view rest(line);
    OverrideEntry entry;
    const std::string_view name = NextToken(&rest);
    if (name.empty()) {
      problem(number, "no widget name");
      continue;
    }
    if (name.size() > kMaxOverrideName) {
      problem(number, "widget name longer than 39 characters");
      continue;
    }
    entry.name = std::string(name);
    int16_t* fields[] = {&entry.x, &entry.y, &entry.width, &entry.height};
    bool ok = true;
    // Once one field fails, the && skips parsing the rest, so a line needs all four numbers.
    for (int16_t* field : fields) ok = ok && ParseInt16(NextToken(&rest), field);
    if (!ok) {
      problem(number, "position or size missing or out of range");
      continue;
    }
    // Whatever follows the fourth number is taken as the flag text.
    entry.flags = ParseFlagText(rest);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string FormatPageLayout(const std::vector<OverrideEntry>& entries) {
  // The count line is the number of entries, so ParsePageLayout reads the written lines back up to
  // its cap.
  std::string text = std::to_string(entries.size()) + "\n";
  for (const OverrideEntry& entry : entries) {
    char numbers[64];
    // Each 16-bit value takes at most six characters plus a space, well inside the 64-byte buffer.
    std::snprintf(numbers, sizeof numbers, " %d %d %d %d", entry.x, entry.y, entry.width,
                  entry.height);
    text += entry.name + numbers;
    const std::string flags = FlagText(entry.flags);
    if (!flags.empty()) text += " " + flags;
    text += "\n";
  }
  return text;
}

std::vector<OverrideEntry> ReadPageLayout(const std::string& path,
                                          std::vector<std::string>* problems) {
  // A layout file is a few kB; a larger one is not read whole.
  auto data = platform::ReadWholeFile(path, 1u << 20);
  // A file that cannot be read gives an empty list, and nothing is added to `problems`.
  if (!data) return {};
  return ParsePageLayout(*data, problems);
}

bool WritePageLayout(const std::string& path, const std::vector<OverrideEntry>& entries) {
  const std::string text = FormatPageLayout(entries);
  // Only success or failure of the atomic write reaches the caller.
  return platform::WriteFileAtomic(path, text).ok();
}

}  // namespace vellora
