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
#include "support/job_info.h"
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

using testing::StoreTestJobInfo;
using testing::TestJob;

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

  // Stores the job info file of job `name` on both disks.
  void MakeJob(const std::string& name, const TestJob& spec = {}) {
    StoreTestJobInfo(name, spec, "DE");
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
