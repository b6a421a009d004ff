#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vellora {

// The static files of the web folders: a primary folder ("http" in the working directory) and
// a fallback folder ("ZE-Vureraduz/http") consulted when the primary has no such file.
//
// A name is URL-decoded once and normalised; a name that could leave its folder is refused
// whatever it resolves to: ".." as a segment (also "%2e%2e", ".%2e" and other runs of dots),
// a backslash, a NUL, a second "/" at its start (an absolute path), or a link inside the folder
// that leads out of it. Refusing outright keeps the rule simple to check: no page links to such
// names. Thread-safe: holds only the two folder names.
class WebFolders {
 public:
  WebFolders(std::string primary, std::string fallback)
      : primary_(std::move(primary)), fallback_(std::move(fallback)) {}

  struct Lookup {
    enum Kind { kFound, kMissing, kRefused };
    Kind kind = kMissing;
    std::string file;  // kFound: the resolved file to read
    std::string name;  // kFound: the name as requested, normalised ("css/site.css")
  };
  // The file for `resource_path` ("/css/site.css?v=2": the text from the last "?" on is cut).
  Lookup Find(std::string_view resource_path) const;

 private:
  std::string primary_;
  std::string fallback_;
};

// The decoded, normalised name relative to a web folder ("css/site.css"; "" for the folder
// itself); nullopt when it is refused (see WebFolders).
std::optional<std::string> NormaliseWebPath(std::string_view resource_path);

// The content type for the file's extension (text after the last "." of its name, compared
// exactly); nullptr when it has none of the known ones.
const char* ContentTypeOf(std::string_view file_name);

}  // namespace vellora
