/*
 * Maps drive-letter paths onto folders under one root, kept in a function-local static that
 * SetDrivesRoot replaces. MapDrivePath starts from DriveFolder and appends the path's components
 * one by one.
 */
#include "framework/drive_map.h"

#include <cctype>

namespace vellora {
namespace {

std::string& Root() {
  static std::string root = "drives";
  return root;
}

}  // namespace

// An empty root falls back to "drives".
void SetDrivesRoot(const std::string& root) { Root() = root.empty() ? "drives" : root; }

const std::string& DrivesRoot() { return Root(); }

std::string DriveFolder(char letter) {
  return Root() + "/" + static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
}

std::optional<std::string> MapDrivePath(const std::string& path) {
  if (path.size() < 2 || path[1] != ':' || !std::isalpha(static_cast<unsigned char>(path[0]))) {
    return std::nullopt;
  }
  std::string out = DriveFolder(path[0]);
  std::string component;
  // A ".." component rejects the whole path; empty and "." components are dropped, so
  // "e:\\a\\.\\b" becomes "drives/E/a/b".
  auto flush = [&]() -> bool {
    if (component == "..") return false;
    if (!component.empty() && component != ".") out += "/" + component;
    component.clear();
    return true;
  };
  for (size_t i = 2; i < path.size(); ++i) {
    char c = path[i];
    if (c == '/' || c == '\\') {
      if (!flush()) return std::nullopt;
    } else {
      component += c;
    }
  }
  // Adds the last component, which no separator follows.
  if (!flush()) return std::nullopt;
  return out;
}

}  // namespace vellora
