#include "core/vl_app.h"

#include "framework/fatal_report.h"
#include "framework/log.h"
#include "framework/parameter.h"
#include "framework/parameter_registry.h"
#include "framework/write_filter.h"
#include "ui/panel.h"

namespace vellora {

VLapp::VLapp(CommandLine command_line, PanelFactory panel_factory)
    : TQFapp(std::move(command_line)), panel_factory_(std::move(panel_factory)) {}

int VLapp::ExitCodeFor(int end_code) {
  switch (end_code) {
    case 0:
      return 2;
    case 3:
    case kEndCodeRestore:
      return 3;
    case kEndCodeUpdate:
      return 1;
    default:
      return 0;
  }
}

int VLapp::Run() {
  InstallFatalHandler(true, nullptr);
  vellora_channel_ = RegisterChannel("Vellora");
  network_channel_ = RegisterChannel("Network");
  RegisterApplicationAlarms(TheAlarms());
  std::unique_ptr<TQFpanel> panel = panel_factory_(options());
  int end_code = RunPanel(*panel);
  panel.reset();
  return ExitCodeFor(end_code);
}

void VLapp::RegisterSettings() { RegisterApplicationSettings(&settings_); }

bool VLapp::AlarmFilter(FormattedAlarm& alarm) {
  if (alarm.flags == 0) alarm.flags = kAlarmContinue;
  return true;
}

void VLapp::Boot(std::stop_token /*stop*/) {
  Log(vellora_channel_, "Booting Version %s", kVersion);
  CommitFolder("\\Firmware");
  TheParameters().Load();
  // FIXME: the disk array, the queues and the printer link cycle join the boot sequence with
  // their subsystems.
}

}  // namespace vellora
