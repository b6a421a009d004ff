// Feeds arbitrary bytes to the update package reader as a package file and installs it into a
// scratch folder. Links vellora_framework.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "framework/package_reader.h"

namespace {

const std::filesystem::path& Scratch() {
  static const std::filesystem::path folder = [] {
    auto path = std::filesystem::temp_directory_path() /
                ("vellora-package-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path / "target");
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(Scratch(), ignored);
    });
    return path;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto package = Scratch() / "fw_update.pkg";
  const auto target = Scratch() / "target";
  {
    std::ofstream out(package, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  vellora::PackageReader reader;
  if (reader.Open(package.string())) {
    reader.SetTargetFolder(target.string());
    reader.AnyPresent();
    reader.InstallAll(false);
    for (int i = 0; i < reader.entry_count() && i < 4; ++i) {
      reader.Extract(i, (target / "extracted").string());
    }
    reader.Close();
  }
  // Nothing may appear outside the target folder; clear it for the next input.
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(Scratch(), ignored)) {
    if (entry.path() != package && entry.path() != target) __builtin_trap();
  }
  std::filesystem::remove_all(target, ignored);
  std::filesystem::create_directory(target, ignored);
  return 0;
}
