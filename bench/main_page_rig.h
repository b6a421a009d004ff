#pragma once

// The program's main page, headless with the default skin of the build's stage folder
// (VELLORA_STAGE overrides it), over a three-disk array in a temporary drives root and a linked
// printer: what the benchmarks of the main page's views draw on.

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "core/array_queues.h"
#include "core/settings.h"
#include "framework/drive_map.h"
#include "panel/vl_panel.h"
#include "ripports/printer_state.h"
#include "support/temp_dir.h"

namespace vellora {

struct MainPageRig {
  // `fill` puts records in the loaded queues before the panel starts.
  explicit MainPageRig(const std::function<void(ArrayQueues&)>& fill = {}) {
    static AppSettings settings;
    RegisterApplicationSettings(&settings);
    SetDrivesRoot(root.path());
    for (const char* disk : {"D", "E", "F"}) {
      std::filesystem::create_directories(root.path() + "/" + disk + "/Vellora");
    }
    queues = std::make_unique<ArrayQueues>([](int) {});
    queues->DetectArray(false);
    queues->LoadQueues();
    if (fill) fill(*queues);
    const char* stage = std::getenv("VELLORA_STAGE");
    panel = std::make_unique<VLpanel>(
        queues.get(), engine::PrintSettings{}, PanelGeometry{},
        PanelOptions{.headless = true, .root = stage ? stage : VELLORA_STAGE_DIR});
    panel->StartHeadless();
    ThePrinter().set_link_state(2);
    panel->ShowMainPage();
  }

  testing::TempDir root;
  std::unique_ptr<ArrayQueues> queues;
  std::unique_ptr<VLpanel> panel;
};

}  // namespace vellora
