#pragma once

// Stored images for the layout tests: a two-disk array in a temporary drives root (see
// storage/array_fixture.h) whose jobs exist only as job info files, which is all the layout
// editor reads. The test printer's modes are at 254 dpi, so that 10 printer pixels are 1 mm.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "layout/layout_editor.h"
#include "storage/array_fixture.h"
#include "storage/job_format.h"
#include "support/files.h"
#include "support/log_capture.h"

namespace vellora::layout {

inline PrintModeBytes TestMode(char letter, const char* name, int res_x, int res_y,
                               uint8_t selector_a, uint8_t direction) {
  PrintModeBytes mode{};
  mode[0] = static_cast<uint8_t>(letter);
  std::memcpy(&mode[1], name, std::strlen(name));
  mode[40] = static_cast<uint8_t>(res_x & 0xff);
  mode[41] = static_cast<uint8_t>(res_x >> 8);
  mode[42] = static_cast<uint8_t>(res_y & 0xff);
  mode[43] = static_cast<uint8_t>(res_y >> 8);
  mode[44] = 4;  // drops per dot
  mode[45] = selector_a;
  mode[46] = 9;
  mode[47] = direction;
  mode[48] = 15;
  return mode;
}

// Family "A" (two modes), then family "b" (a name whose second character is "s").
inline std::vector<PrintModeBytes> TestPrintModes() {
  return {TestMode('A', "A fast", 254, 254, 7, 2), TestMode('A', "A fine", 254, 508, 7, 1),
          TestMode('B', "Bs silk", 254, 254, 8, 1), PrintModeBytes{}};
}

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
};

class LayoutFixture : public storage::ArrayFixture {
 protected:
  void SetUp() override {
    ArrayFixture::SetUp();
    storage::ArrayHooks hooks = storage::TheArrayHooks();
    hooks.print_modes = [] { return TestPrintModes(); };
    storage::SetArrayHooks(hooks);
    MakeDrives("DE");
    Discover();
  }

  // Stores the job info file of job `name` on both disks, as a finished reception leaves it.
  void MakeJob(const std::string& name, const TestJob& spec = {}) {
    storage::JobInfo info;
    std::snprintf(info.name, sizeof info.name, "%s", name.c_str());
    info.state = spec.state;
    storage::JobHeader& h = info.header;
    std::snprintf(h.title, sizeof h.title, "%s", name.c_str());
    std::snprintf(h.profile, sizeof h.profile, "Silk %s", name.c_str());
    h.width = spec.width_px;
    h.height = spec.height_px;
    h.resolution_x = 254;
    h.resolution_y = 254;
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
    for (char letter : {'D', 'E'}) {
      testing::Spit(storage::VelloraPath(letter, "source/" + name + ".image"), bytes);
    }
  }

  void DeleteJob(const std::string& name) { storage::DeleteJobFiles(name); }

  // An editor whose hooks write into this fixture's fields. 902 mm of media on 902 units make
  // one unit a millimetre, and ten printer pixels.
  LayoutEditor& Editor(LayoutSettings settings = {902, 10, 10}) {
    LayoutHooks hooks;
    hooks.set_name_parameter = [this](const std::string& name) { name_parameter_ = name; };
    hooks.set_copies = [this](int32_t copies) { copies_ = copies; };
    hooks.copies = [this] { return copies_; };
    hooks.print_mode_selection = [this] { return selection_; };
    hooks.print_direction = [this] { return direction_; };
    hooks.family_changed = [this](char family) { families_.push_back(family); };
    hooks.add_job = [this](const LayoutJob& layout, queues::JobState state) {
      handed_.push_back({layout, state});
      return accept_jobs_;
    };
    editor_ = std::make_unique<LayoutEditor>(std::move(hooks), settings);
    return *editor_;
  }

  // Editor() holding one 100 x 50 mm image for each name, added from the source list in turn.
  LayoutEditor& EditorWith(std::initializer_list<const char*> names) {
    LayoutEditor& editor = Editor();
    for (const char* name : names) {
      MakeJob(name);
      EXPECT_TRUE(editor.AddImage(name)) << name;
    }
    return editor;
  }

  // Positions of the entries, in list order.
  std::vector<Point> Positions() const {
    std::vector<Point> positions;
    for (const LayoutEntry& e : editor_->entries()) {
      positions.push_back({e.properties.x, e.properties.y});
    }
    return positions;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const LayoutEntry& e : editor_->entries()) names.push_back(e.name());
    return names;
  }

  struct Handed {
    LayoutJob layout;
    queues::JobState state;
  };

  std::unique_ptr<LayoutEditor> editor_;
  std::string name_parameter_;
  int32_t copies_ = 0;
  int32_t selection_ = 0;
  uint8_t direction_ = 1;
  std::vector<char> families_;
  std::vector<Handed> handed_;
  bool accept_jobs_ = true;
};

}  // namespace vellora::layout
