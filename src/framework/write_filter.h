#pragma once

#include <string>

namespace vellora {

// Makes a written file permanent on a write-protected system disk. Linux has no such filter:
// while static objects are built, the channel "Fbwf" is registered and "Loading library..."
// and "Write Filter not available!" are logged on it once; every commit then succeeds without
// effect. Thread-safe.

// Returns the platform's result code: 0 for success (always 0 when no filter is present).
int CommitFile(const std::string& path, bool also_restore = false);

// Commits every pending file under `folder` ("\\Firmware" at boot).
void CommitFolder(const std::string& folder);

// The path as the filter names it: on volume "C:" without a drive letter, with "\\" as the
// separator; a bare file name is taken relative to `current_folder`.
std::string WriteFilterPath(const std::string& path, const std::string& current_folder);

}  // namespace vellora
