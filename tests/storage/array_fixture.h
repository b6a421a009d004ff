#pragma once

// A disk array in a temporary drives root, for the storage tests: drive X is <root>/X, and a
// disk of the array is a drive with a "Vellora" folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "framework/drive_map.h"
#include "storage/disk_array.h"
#include "support/temp_dir.h"

namespace vellora::storage {

class ArrayFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDrivesRoot(root_.path());
    ArrayHooks hooks;
    hooks.raise_alarm = [this](int number, const std::string& arg) {
      alarms_.emplace_back(number, arg);
    };
    hooks.print_modes = [] {
      PrintModeBytes mode{};
      mode[0] = 'A';
      mode[40] = 0x58;  // 600 dpi
      mode[41] = 0x02;
      mode[42] = 0x58;
      mode[43] = 0x02;
      mode[44] = 4;  // drops per dot
      mode[45] = 7;  // selector bytes
      mode[46] = 9;
      mode[48] = 15;  // any levels
      return std::vector<PrintModeBytes>{mode, PrintModeBytes{}};
    };
    SetArrayHooks(std::move(hooks));
  }

  void TearDown() override {
    StopArrayRebuild();
    SetArrayHooks({});
  }

  // Creates <root>/X/Vellora for every letter.
  void MakeDrives(const std::string& letters) {
    for (char letter : letters) std::filesystem::create_directories(VelloraPath(letter));
  }
  // Takes a disk away (kept aside so that tests can compare with it).
  void RemoveDrive(char letter) {
    std::filesystem::rename(DriveFolder(letter), root_.path() + "/lost-" + letter);
  }
  std::string LostPath(char letter, const std::string& rest) {
    return root_.path() + "/lost-" + letter + "/Vellora/" + rest;
  }
  void Discover() {
    alarms_.clear();
    DiscoverOptions options;
    options.start_rebuild = false;
    DiscoverArray(options);
  }

  testing::TempDir root_;
  std::vector<std::pair<int, std::string>> alarms_;
};

}  // namespace vellora::storage
