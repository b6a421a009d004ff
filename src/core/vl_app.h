#pragma once

#include <functional>
#include <memory>

#include "core/app.h"
#include "core/array_queues.h"
#include "core/printer_link.h"
#include "core/settings.h"

namespace vellora {

class TQFpanel;

// The application: a print-job buffer between the RIP and the printer. Adds the panel, the
// boot sequence and the application's settings to the framework's application.
class VLapp : public TQFapp {
 public:
  static constexpr char kVersion[] = "2.30";

  // Creates the operator panel; given by the program so that the application does not depend
  // on the panel's pages.
  using PanelFactory =
      std::function<std::unique_ptr<TQFpanel>(const Options&, ArrayQueues& array_queues)>;

  VLapp(CommandLine command_line, PanelFactory panel_factory);

  int Run() override;
  void Boot(std::stop_token stop) override;
  void RegisterSettings() override;
  bool AlarmFilter(FormattedAlarm& alarm) override;

  // The process exit code for a panel end code.
  static int ExitCodeFor(int end_code);

  int vellora_channel() const { return vellora_channel_; }
  int network_channel() const { return network_channel_; }
  const AppSettings& settings() const { return settings_; }
  ArrayQueues& array_queues() { return array_queues_; }

 private:
  PanelFactory panel_factory_;
  std::unique_ptr<PrinterLink> link_;  // created by Boot, on the boot thread
  int vellora_channel_ = 0;
  int network_channel_ = 0;
  AppSettings settings_;
  // Alive for the whole process: receptions on connection threads reach the source queue.
  ArrayQueues array_queues_{[this](int id) { PostPanelCommand(id, 0); }};
};

}  // namespace vellora
