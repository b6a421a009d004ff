#include "web/static_files.h"

#include <algorithm>
#include <utility>

#include "platform/file.h"
#include "web/http_text.h"

namespace vellora {
namespace {

// ".." and any longer run of dots (with trailing blanks, as other systems read such names)
// names a parent folder somewhere: refused as a whole.
bool IsDotSegment(std::string_view segment) {
  return std::count(segment.begin(), segment.end(), '.') >= 2 &&
         segment.find_first_not_of(". ") == std::string_view::npos;
}

constexpr std::pair<std::string_view, const char*> kContentTypes[] = {
    {"css", "text/css"}, {"html", "text/html"}, {"ico", "image/png"},    {"js", "text/javascript"},
    {"ttf", "font/ttf"}, {"woff", "font/woff"}, {"woff2", "font/woff2"},
};

}  // namespace

std::optional<std::string> NormaliseWebPath(std::string_view resource_path) {
  size_t question = resource_path.rfind('?');
  if (question != std::string_view::npos) resource_path = resource_path.substr(0, question);
  const std::string decoded = http::UrlDecode(resource_path, /*plus_is_space=*/false);
  if (decoded.find_first_of(std::string_view("\\\0", 2)) != std::string::npos) return std::nullopt;
  if (decoded.empty() || decoded[0] != '/' || decoded.starts_with("//")) return std::nullopt;

  std::string normal;
  size_t position = 1;
  while (position <= decoded.size()) {
    size_t end = decoded.find('/', position);
    if (end == std::string::npos) end = decoded.size();
    std::string_view segment = std::string_view(decoded).substr(position, end - position);
    position = end + 1;
    if (segment.empty() || segment == ".") continue;
    if (IsDotSegment(segment)) return std::nullopt;
    if (!normal.empty()) normal += '/';
    normal += segment;
  }
  return normal;
}

WebFolders::Lookup WebFolders::Find(std::string_view resource_path) const {
  std::optional<std::string> name = NormaliseWebPath(resource_path);
  if (!name) return {Lookup::kRefused, {}, {}};
  if (name->empty()) return {Lookup::kMissing, {}, {}};
  for (const std::string* folder : {&primary_, &fallback_}) {
    std::optional<std::string> file = platform::RealPath(*folder + "/" + *name);
    if (!file) continue;  // not in this folder
    std::optional<std::string> root = platform::RealPath(*folder);
    if (!root) continue;
    // Only a link can take a normalised name out of its folder.
    if (!file->starts_with(*root + "/")) return {Lookup::kRefused, {}, {}};
    // A folder (or anything else but a file) is missing as a page; the fallback folder is
    // only for names the primary folder does not have at all.
    if (!platform::FileExists(*file)) return {Lookup::kMissing, {}, {}};
    return {Lookup::kFound, std::move(*file), std::move(*name)};
  }
  return {Lookup::kMissing, {}, {}};
}

const char* ContentTypeOf(std::string_view file_name) {
  size_t slash = file_name.rfind('/');
  if (slash != std::string_view::npos) file_name = file_name.substr(slash + 1);
  size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return nullptr;
  std::string_view extension = file_name.substr(dot + 1);
  for (const auto& [known, type] : kContentTypes) {
    if (extension == known) return type;
  }
  return nullptr;
}

}  // namespace vellora
