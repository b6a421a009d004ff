/*
 * Runs the application on top of TQFapp. Run installs the fatal handler, registers the two log
 * channels and the alarms, builds the panel through the injected factory and maps the panel's end
 * code to the exit code. Boot reports the start block on standard error, loads parameters and
 * queues, then builds a PrinterLink and runs it until the stop token fires. The members
 * array_queues_ and settings_ are shared by the panel, the link and the parameters.
 */
#include "core/vl_app.h"

#include <cstdio>

#include "framework/fatal_report.h"
#include "framework/log.h"
#include "framework/parameter.h"
#include "framework/parameter_registry.h"
#include "core/edition.h"
#include "core/start_info.h"
#include "framework/write_filter.h"
#include "platform/file.h"
#include "ripports/printer_state.h"
#include "ui/panel.h"

namespace vellora {

VLapp::VLapp(CommandLine command_line, PanelFactory panel_factory)
    : TQFapp(std::move(command_line)), panel_factory_(std::move(panel_factory)) {}

// For example, end code 0 gives exit code 2, and an unlisted code gives 0.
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
  std::unique_ptr<TQFpanel> panel = panel_factory_(options(), array_queues_);
  int end_code = RunPanel(*panel);
  // The queues stop first; the panel, which the factory was given a reference to them, is released
  // only afterwards.
  array_queues_.Stop();
  panel.reset();
  return ExitCodeFor(end_code);
}

void VLapp::RegisterSettings() { RegisterApplicationSettings(&settings_); }

bool VLapp::AlarmFilter(FormattedAlarm& alarm) {
  // An alarm with no flags gets kAlarmContinue. No alarm is dropped, because the filter always
  // returns true.
  if (alarm.flags == 0) alarm.flags = kAlarmContinue;
  return true;
}

void VLapp::Boot(std::stop_token stop) {
  Log(vellora_channel_, "Booting Version %s", kVersion);
  StartInfo info;
  info.version = std::string(kVersion) + " (" + VersionLine(0) + ")";
  info.workdir = platform::CurrentDirectory();
  info.log_file = TheLog().CurrentFile();
  info.drives_root = options().drives_root;
  info.printer_address = options().printer_address;
  info.no_printer = options().no_printer;
  info.listen_address = options().listen_address;
  info.http_port = options().http_port;
  // The block is written and flushed before anything is loaded.
  std::fputs(StartInfoBlock(info).c_str(), stderr);
  std::fflush(stderr);
  CommitFolder("\\Firmware");
  // Boot keeps this order: parameters, array detection, the printer's info block, a panel redraw,
  // the queues, and then the link, whose config points at those queues.
  TheParameters().Load();
  array_queues_.DetectArray(IsEmbeddedEdition());
  ThePrinter().ClearInfoBlock();
  RedrawPanel();
  array_queues_.LoadQueues();
  PrinterLink::Config config;
  config.printer_address = options().printer_address;
  config.no_printer = options().no_printer;
  config.http_port = options().http_port;
  config.web_forward = options().web_forward;
  config.vellora_channel = vellora_channel_;
  config.network_channel = network_channel_;
  config.source_queue = &array_queues_.source_queue();
  config.job_queue = &array_queues_.job_queue();
  // Both callbacks capture this. The link posts panel commands with argument 0 and ends the run
  // through RequestExit with its own end code.
  config.post_command = [this](int id) { PostPanelCommand(id, 0); };
  config.end_run = [this](int end_code) { RequestExit(end_code); };
  link_ = std::make_unique<PrinterLink>(std::move(config));
  // At exit the link's blocking connects and reads are ended from the main thread.
  std::stop_callback stop_link(stop, [this] { link_->Stop(); });
  link_->Run(stop);
}

}  // namespace vellora
