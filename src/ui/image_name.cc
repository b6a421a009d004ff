/*
 * Parses one part of a skin image name into its base and optional colour, size and offset
 * suffixes, and splits composed names at each "+". Suffixes are read left to right; a malformed
 * one is skipped and parsing continues, except where a bracket has no closer, which ends it.
 */
#include "ui/image_name.h"

#include <charconv>

namespace vellora {
namespace {

// Two comma-separated integers from "a,b"; false unless both parse and fill the text.
bool ParsePair(std::string_view text, int* a, int* b) {
  // Only the first comma splits, so "1,2,3" fails because "2,3" is not one number.
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) return false;
  auto number = [](std::string_view t, int* out) {
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), *out);
    // Spaces around a number are allowed; an empty side fails.
    return ec == std::errc() && end == t.data() + t.size() && !t.empty();
  };
  return number(text.substr(0, comma), a) && number(text.substr(comma + 1), b);
}

}  // namespace

ImageName ParseImageName(std::string_view part) {
  ImageName name;
  const size_t end = part.find_first_of("#([");
  name.base = std::string(part.substr(0, end));
  if (end == std::string_view::npos) return name;
  std::string_view rest = part.substr(end);
  while (!rest.empty()) {
    if (rest.front() == '#') {
      uint32_t colour = 0;
      // The colour needs eight hex digits right after "#"; otherwise it stays unset, but up to
      // nine characters are consumed either way.
      if (rest.size() >= 9) {
        auto [p, ec] = std::from_chars(rest.data() + 1, rest.data() + 9, colour, 16);
        if (ec == std::errc() && p == rest.data() + 9) name.colour = colour;
      }
      rest.remove_prefix(std::min<size_t>(rest.size(), 9));
      continue;
    }
    // A character other than "[" or "(", or a bracket without its closer, stops parsing and the
    // rest is ignored.
    const char close = rest.front() == '[' ? ']' : rest.front() == '(' ? ')' : 0;
    const size_t stop = close ? rest.find(close) : std::string_view::npos;
    if (stop == std::string_view::npos) break;
    int a = 0, b = 0;
    if (ParsePair(rest.substr(1, stop - 1), &a, &b)) {
      if (close == ']') {
        if (a > 0 && b > 0 && a <= kMaxSuffixSide && b <= kMaxSuffixSide) {
          name.size = gfx::Size{a, b};
        }
      } else {
        // Offsets may be zero or negative.
        name.offset_x = a;
        name.offset_y = b;
      }
    }
    // A later suffix of the same kind overwrites an earlier one; "[40,50](3,4)" sets size 40x50
    // and offset (3,4).
    rest.remove_prefix(stop + 1);
  }
  return name;
}

std::vector<std::string_view> SplitComposition(std::string_view name) {
  std::vector<std::string_view> parts;
  while (true) {
    const size_t plus = name.find('+');
    // "a++b" gives an empty middle part, and an empty name gives one empty part.
    parts.push_back(name.substr(0, plus));
    if (plus == std::string_view::npos) break;
    name.remove_prefix(plus + 1);
  }
  return parts;
}

}  // namespace vellora
