#pragma once

// The program's panel on a headless display with the staged default skin, showing the main page
// over a three-disk array in a temporary drives root. The test thread stands in for the panel's
// window thread.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/array_queues.h"
#include "core/settings.h"
#include "framework/drive_map.h"
#include "panel/vl_panel.h"
#include "queues/queue_record.h"
#include "ripports/printer_state.h"
#include "storage/disk_array.h"
#include "support/job_info.h"
#include "support/temp_dir.h"
#include "ui/widget.h"

namespace vellora::testing {

// The application's parameters, registered once per process (they live for the whole run).
inline void RegisterSettingsOnce() {
  static AppSettings settings;
  static const bool registered = (RegisterApplicationSettings(&settings), true);
  (void)registered;
}

class MainPageFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* stage = std::getenv("VELLORA_STAGE");
    ASSERT_NE(stage, nullptr) << "VELLORA_STAGE is not set (ctest sets it)";
    RegisterSettingsOnce();
    SetDrivesRoot(root_.path());
    for (const char* disk : {"D", "E", "F"}) {
      std::filesystem::create_directories(root_.path() + "/" + disk + "/Vellora");
    }
    SetTestPrintModes();
    queues_ = std::make_unique<ArrayQueues>([](int) {});
    queues_->DetectArray(false);
    queues_->LoadQueues();
    panel_ = std::make_unique<VLpanel>(queues_.get(), engine::PrintSettings{}, PanelGeometry{},
                                       PanelOptions{.headless = true, .root = stage});
    page().set_dialogs(
        [this](const std::string& q) {
          asked_.push_back(q);
          return answer_;
        },
        [this](const std::string& t) { informed_.push_back(t); });
    panel_->StartHeadless();
    ThePrinter().set_link_state(2);
    panel_->ShowMainPage();
    ASSERT_EQ(panel_->current_page(), &page());
  }

  void TearDown() override {
    panel_.reset();
    if (queues_ != nullptr) queues_->Stop();
    queues_.reset();
    ThePrinter().set_link_state(0);
    storage::SetArrayHooks({});
    SetDrivesRoot("");
  }

  MainPage& page() { return panel_->main_page(); }
  // A press of the widget `id`, as the panel hands it to the page.
  void Issue(int id) { ASSERT_TRUE(page().Command(*panel_, id, 0, false)) << id; }
  TQFwidget& W(int id) {
    TQFwidget* w = panel_->widget(id);
    EXPECT_NE(w, nullptr) << id;
    return *w;
  }
  // Appends `count` records with keys "<prefix>-<n>" (not saved).
  static void AddRecords(queues::QueueDatabase& list, int count, const char* prefix = "r") {
    for (int i = 0; i < count; ++i) {
      queues::QueueRecord record{};
      std::snprintf(reinterpret_cast<char*>(record.bytes), 24, "%s-%d", prefix, i);
      list.AppendCopy(record, false);
    }
  }

  TempDir root_;
  std::unique_ptr<ArrayQueues> queues_;
  std::unique_ptr<VLpanel> panel_;
  bool answer_ = true;
  std::vector<std::string> asked_;
  std::vector<std::string> informed_;
};

}  // namespace vellora::testing
