#include "framework/write_filter.h"

#include "framework/log.h"

namespace vellora {

namespace {

// The filter is looked for once, while the process starts, as on the systems that have it.
// There is no filter library on Linux, so the search ends at once.
struct WriteFilter {
  WriteFilter() {
    channel = RegisterChannel("Fbwf");
    Log(channel, "Loading library...");
    Log(channel, "Write Filter not available!");
  }
  int channel = 0;
};

WriteFilter& TheWriteFilter() {
  static WriteFilter* filter = new WriteFilter();
  return *filter;
}

[[maybe_unused]] WriteFilter& early_filter = TheWriteFilter();

// Drops everything up to and including the first ":", which names the drive.
std::string WithoutDrive(const std::string& path) {
  auto colon = path.find(':');
  return colon == std::string::npos ? path : path.substr(colon + 1);
}

}  // namespace

// Without a filter every file is written straight to the disk: nothing is left to commit or
// restore, and the commit counts as done.
int CommitFile(const std::string& /*path*/, bool /*also_restore*/) {
  TheWriteFilter();
  return 0;
}

void CommitFolder(const std::string& /*folder*/) { TheWriteFilter(); }

std::string WriteFilterPath(const std::string& path, const std::string& current_folder) {
  std::string result;
  if (path.find_first_of("/\\") == std::string::npos) {
    result = WithoutDrive(current_folder);
    // The root folder already ends with a separator; do not double it.
    if (result.empty() || (result.back() != '/' && result.back() != '\\')) result += '\\';
    result += WithoutDrive(path);
  } else {
    result = WithoutDrive(path);
  }
  for (char& c : result) {
    if (c == '/') c = '\\';
  }
  return result;
}

}  // namespace vellora
