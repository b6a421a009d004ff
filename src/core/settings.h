#pragma once

#include <atomic>
#include <cstdint>

namespace vellora {

// Program variables that the application's settings mirror. Written by the parameters (panel,
// web, saver) and read by the panel.
struct AppSettings {
  std::atomic<uint8_t> layout_grid{0};  // "Settings.Layout.Grid"
  std::atomic<uint8_t> layout_unit{1};  // "Settings.Layout.Unit": 0 inch, 1 cm (mm offered)
  std::atomic<uint8_t> repeat_unit{0};  // "Settings.Layout.RepeatUnit": 0 millimetres, 1 metres
};

// IDs under which the panel finds its parameters.
enum SettingId : int32_t {
  kIdOutQView = 2,
  kIdOutQViewMode = 3,
  kIdLayoutName = 13,
  kIdLayoutGrid = 14,
  kIdSourceQView = 15,
  kIdSourceQViewMode = 16,
  kIdSkinChoice = 26,
  kIdLanguageChoice = 27,
  kIdCopies = 28,
  kIdPrintMode = 39,
  kIdImageDistance = 52,
  kIdImageLength = 53,
  kIdRepeatsX = 54,
  kIdRepeatsY = 55,
  kIdImageStepPercent = 56,
  kIdImageStep = 57,
  kIdStepXChoice = 58,
  kIdStepYChoice = 59,
  kIdMediaWidth = 66,
  kIdLayoutUnit = 67,
  kIdGridXspacing = 68,
  kIdGridYspacing = 69,
  kIdNestingXspacing = 70,
  kIdNestingYspacing = 71,
  kIdRepeatUnit = 72,
  kIdImageName = 89,
};

// Registers the framework's three "TQF." parameters, bound to the given variables. The
// parameters live for the rest of the run.
void RegisterFrameworkSettings(std::atomic<uint8_t>* disable_http_authentication,
                               std::atomic<uint8_t>* disable_xml_authentication,
                               std::atomic<int16_t>* admins_logout_timer);

// Registers the application's parameters: the "Settings." ones and the panel's unnamed ones.
void RegisterApplicationSettings(AppSettings* settings);

}  // namespace vellora
