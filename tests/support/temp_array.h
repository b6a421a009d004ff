#pragma once

// A disk array on a temporary folder, for benchmarks and tests that need a real one: drive X is
// <root>/X, and a disk of the array is a drive with a "Vellora" folder.

#include <filesystem>
#include <string>
#include <utility>

#include "framework/drive_map.h"
#include "storage/disk_array.h"

namespace vellora::testing {

// Points the drives root at `root`, makes a disk of every letter in `letters`, installs `hooks`
// and detects the array as at start, without starting a rebuild. Like the drives root, the
// array is process-wide: call it before other threads use either.
inline void StartTempArray(const std::string& root, const std::string& letters,
                           storage::ArrayHooks hooks) {
  SetDrivesRoot(root);
  for (char letter : letters) std::filesystem::create_directories(storage::VelloraPath(letter));
  storage::SetArrayHooks(std::move(hooks));
  storage::DiscoverOptions options;
  options.start_rebuild = false;
  storage::DiscoverArray(options);
}

}  // namespace vellora::testing
