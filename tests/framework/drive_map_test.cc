/*
 * Checks that MapDrivePath puts a drive-letter path into a folder under the drives root, with the
 * letter upper-cased, backslashes and empty or dot parts folded, and refuses any path that lacks a
 * letter or climbs out of its drive's folder.
 */
#include "framework/drive_map.h"

#include <gtest/gtest.h>

namespace vellora {
namespace {

TEST(DriveMap, LettersBecomeFoldersUnderTheRoot) {
  SetDrivesRoot("/tmp/array");
  struct Case {
    std::string path;
    std::optional<std::string> mapped;
  } cases[] = {
      {"C:/Updates/fw_update.pkg", "/tmp/array/C/Updates/fw_update.pkg"},
      {"e:\\Vellora\\data\\job.data", "/tmp/array/E/Vellora/data/job.data"},
      {"D:", "/tmp/array/D"},
      {"D:\\", "/tmp/array/D"},
      {"D:/a//./b", "/tmp/array/D/a/b"},
      {"D:/../etc/passwd", std::nullopt},  // would leave the drive's folder
      {"D:/a/../../x", std::nullopt},
      {"Updates/fw_update.pkg", std::nullopt},  // no drive letter
      {"1:/x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(MapDrivePath(c.path), c.mapped) << c.path;
  SetDrivesRoot("");
  // With the root set empty, the drive folder is relative, so lowercase 'c' gives "drives/C".
  EXPECT_EQ(DriveFolder('c'), "drives/C");
}

}  // namespace
}  // namespace vellora
