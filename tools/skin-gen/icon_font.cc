/*
 * Builds the table from icon names to code points by scanning the icon font's style sheet as plain
 * text, and turns code points into UTF-8 for the text renderer. FromStyleSheet reads the file and
 * rejects one that cannot be read or yields no rule; Glyph looks names up and records each miss in
 * missing_.
 */
#include "icon_font.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <sstream>

namespace vellora::skin {

std::optional<IconFont> IconFont::FromStyleSheet(const std::string& path, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read " + path;
    return std::nullopt;
  }
  std::stringstream text;
  text << in.rdbuf();
  IconFont font = FromText(text.str());
  if (font.size() == 0) {
    *error = "no icon rules in " + path;
    return std::nullopt;
  }
  return font;
}

IconFont IconFont::FromText(std::string_view css) {
  constexpr std::string_view kSelector = ".fa-";
  constexpr std::string_view kBefore = ":before";
  constexpr std::string_view kContent = "content:";
  IconFont font;
  // Names seen since the last rule body; the next "content" belongs to all of them.
  std::vector<std::string> pending;
  size_t i = 0;
  while (i < css.size()) {
    const size_t selector = css.find(kSelector, i);
    const size_t content = css.find(kContent, i);
    // Each pass takes whichever comes first, a selector or a content declaration; npos compares
    // greater than any position, so once one kind runs out only the other is taken.
    if (selector == std::string_view::npos && content == std::string_view::npos) break;
    if (selector < content) {
      size_t end = selector + kSelector.size();
      while (end < css.size() &&
             (std::isalnum(static_cast<unsigned char>(css[end])) || css[end] == '-')) {
        ++end;
      }
      const std::string name(
          css.substr(selector + kSelector.size(), end - selector - kSelector.size()));
      // Only names followed directly by :before are queued; a selector such as .fa-lg with no
      // :before is passed over.
      if (css.substr(end, kBefore.size()) == kBefore) pending.push_back(name);
      i = end;
      continue;
    }
    // content: "\f00d";
    const size_t quote = css.find('"', content);
    // A content value without both quotes ends the scan, keeping what was read so far.
    const size_t close = quote == std::string_view::npos ? quote : css.find('"', quote + 1);
    if (close == std::string_view::npos) break;
    const std::string_view value = css.substr(quote + 1, close - quote - 1);
    uint32_t code = 0;
    // Only a backslash followed by hex digits counts, e.g. "\f00d" gives 0xf00d; any other value
    // drops the queued names, since pending is cleared either way. A name seen again later takes
    // the later code.
    if (value.size() > 1 && value[0] == '\\' &&
        std::from_chars(value.data() + 1, value.data() + value.size(), code, 16).ec ==
            std::errc()) {
      for (const std::string& name : pending) font.code_points_[name] = code;
    }
    pending.clear();
    i = close + 1;
  }
  return font;
}

std::string IconFont::Glyph(std::string_view name) const {
  const auto it = code_points_.find(name);
  if (it == code_points_.end()) {
    // missing_ is mutable so this const lookup can record the name; each repeat is recorded again.
    missing_.emplace_back(name);
    return {};
  }
  return Utf8(it->second);
}

std::string Utf8(char32_t c) {
  std::string out;
  // UTF-8 by range: one byte below 0x80, two below 0x800, three below 0x10000, four otherwise;
  // 0xf00d becomes EF 80 8D.
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xc0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
  return out;
}

}  // namespace vellora::skin
