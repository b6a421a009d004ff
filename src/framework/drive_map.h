#pragma once

#include <optional>
#include <string>

namespace vellora {

// Drive letters stay the system's names for disks: drive X is the folder "<root>/X", where the
// root is "drives" in the working directory or the folder given with "-drives:".
//
// Threading: the root is set once at start, before other threads run.
void SetDrivesRoot(const std::string& root);
const std::string& DrivesRoot();

// The folder of drive `letter` ("<root>/E").
std::string DriveFolder(char letter);

// Turns a path with a drive letter ("C:/Updates/fw_update.pkg", "E:\\Vellora\\data\\x.data")
// into its place under the drives root, with "/" separators. nullopt when the path has no drive
// letter or a component ".." that would leave the drive's folder.
std::optional<std::string> MapDrivePath(const std::string& path);

}  // namespace vellora
