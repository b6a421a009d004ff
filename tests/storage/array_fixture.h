#pragma once

// A disk array in a temporary drives root, for the storage tests: drive X is <root>/X, and a
// disk of the array is a drive with a "Vellora" folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "framework/drive_map.h"
#include "storage/disk_array.h"
#include "storage/stored_job.h"
#include "support/temp_dir.h"

namespace vellora::storage {

// Receives a job whose lines are a simple function of line and channel; returns its name.
inline std::string ReceiveTestJob(int32_t width, int32_t height) {
  StoredJob job;
  OpenJob(job);
  job.header = JobHeader::Blank();
  job.header.width = width;
  job.header.height = height;
  job.header.resolution_x = 600;
  job.header.resolution_y = 600;
  job.header.drops_per_dot = 4;
  job.header.print_mode_byte0 = 7;
  job.header.print_mode_byte3 = 9;
  if (!CreateFiles(job)) return "";
  std::vector<uint8_t> buffer(static_cast<size_t>(job.line_bytes) + 1);
  for (int32_t line = 0; line < height; ++line) {
    const uint8_t* channels[kMaxChannels] = {};
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(i * line % 7);
    buffer[0] = 1;
    if (line % 5 != 4) channels[line % kMaxChannels] = buffer.data();
    if (!StoreLine(job, channels)) return "";
  }
  return FinishJob(job) ? std::string(job.name) : "";
}

class ArrayFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDrivesRoot(root_.path());
    ArrayHooks hooks;
    hooks.raise_alarm = [this](int number, int sub_code) {
      std::lock_guard lock(alarms_mutex_);
      alarms_.emplace_back(number, sub_code);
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

  // The alarms raised, with their first sub-code; receptions raise them on their own threads.
  std::vector<std::pair<int, int>> Alarms() {
    std::lock_guard lock(alarms_mutex_);
    return alarms_;
  }

  testing::TempDir root_;
  std::mutex alarms_mutex_;
  std::vector<std::pair<int, int>> alarms_;  // GUARDED_BY(alarms_mutex_)
};

}  // namespace vellora::storage
