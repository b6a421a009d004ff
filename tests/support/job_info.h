#pragma once

// Stored images for tests and benchmarks that need only what the layout editor reads: the job
// info file (header and preview) on each disk of the array, as a finished reception leaves it.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ripports/printer_state.h"
#include "storage/disk_array.h"
#include "storage/job_format.h"
#include "support/files.h"

namespace vellora::testing {

struct TestJob {
  int32_t width_px = 1000;  // 100 mm
  int32_t height_px = 500;
  int32_t position_x = -1;  // -1: placed by nesting
  int32_t position_y = -1;
  int16_t copies = 1;
  int32_t repeat_width_mm = 0;
  storage::JobState state = storage::JobState::kComplete;
  uint8_t selector_a = 7;           // 7: family A, 8: family b
  uint8_t rgb[3] = {200, 100, 50};  // the one colour of its 2 x 1 preview's left pixel
  uint8_t rgb2[3] = {10, 20, 30};   // ... and of its right pixel
  int16_t resolution = 254;         // dpi across and down
};

// Stores the job info file of job `name` on each disk of `disks`, as a finished reception
// leaves it.
inline void StoreTestJobInfo(const std::string& name, const TestJob& spec,
                             const std::string& disks) {
  storage::JobInfo info;
  std::snprintf(info.name, sizeof info.name, "%s", name.c_str());
  info.state = spec.state;
  storage::JobHeader& h = info.header;
  std::snprintf(h.title, sizeof h.title, "%s", name.c_str());
  std::snprintf(h.profile, sizeof h.profile, "Silk %s", name.c_str());
  h.width = spec.width_px;
  h.height = spec.height_px;
  h.resolution_x = spec.resolution;
  h.resolution_y = spec.resolution;
  h.drops_per_dot = 4;
  h.print_mode_byte0 = spec.selector_a;
  h.print_mode_byte3 = 9;
  h.levels[0] = 1;
  h.copies = spec.copies;
  h.position_x = spec.position_x;
  h.position_y = spec.position_y;
  h.repeat_width_mm = spec.repeat_width_mm;
  h.preview_width = 2;
  h.preview_height = 1;
  info.preview.assign(spec.rgb, spec.rgb + 3);
  info.preview.insert(info.preview.end(), spec.rgb2, spec.rgb2 + 3);
  const std::string bytes = storage::EncodeJobInfo(info);
  for (char letter : disks) {
    testing::Spit(storage::VelloraPath(letter, "source/" + name + ".image"), bytes);
  }
}

// One print mode of family 'A' that the storage tests' jobs match.
inline void SetTestPrintModes(uint8_t direction = 0) {
  std::vector<uint8_t> modes(2 * 52, 0);
  modes[0] = 'A';
  std::memcpy(&modes[1], "A 600", 5);
  modes[40] = 0x58;  // 600 dpi
  modes[41] = 0x02;
  modes[42] = 0x58;
  modes[43] = 0x02;
  modes[44] = 4;
  modes[45] = 7;
  modes[46] = 9;
  modes[47] = direction;
  ThePrinter().SetPrintModes(modes.data(), modes.size());
}

}  // namespace vellora::testing
