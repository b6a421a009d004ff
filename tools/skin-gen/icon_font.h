#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::skin {

// The icon font's glyphs by their style-sheet names ("trash-o", "step-forward"), so that the
// drawing code names icons the way the font's own documentation does.
class IconFont {
 public:
  // The family fontconfig knows the icon font by.
  static constexpr const char* kFamily = "FontAwesome";

  // Reads every ".fa-NAME:before { content: "\fXXX"; }" rule of the font's style sheet; a rule
  // may list several names for one glyph. Nothing when the file cannot be read or holds no rule.
  static std::optional<IconFont> FromStyleSheet(const std::string& path, std::string* error);
  // The same from the style sheet's text.
  static IconFont FromText(std::string_view css);

  // The glyph as UTF-8 text; empty for an unknown name, which is also remembered in missing().
  std::string Glyph(std::string_view name) const;
  // Unknown names asked for so far, so that a typo fails the build instead of drawing nothing.
  const std::vector<std::string>& missing() const { return missing_; }
  size_t size() const { return code_points_.size(); }

 private:
  std::map<std::string, char32_t, std::less<>> code_points_;
  mutable std::vector<std::string> missing_;
};

// The UTF-8 bytes of one code point.
std::string Utf8(char32_t code_point);

}  // namespace vellora::skin
