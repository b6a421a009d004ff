#pragma once

#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "net/socket.h"
#include "queues/job_queue.h"
#include "ripports/control_channel.h"
#include "ripports/data_receiver.h"
#include "ripports/network_responder.h"
#include "ripports/printer_status_channel.h"
#include "ripports/status_reporter.h"
#include "webpages/framework_pages.h"

namespace vellora {

// The printer link: connects the printer's status port, reads its print modes, command letters
// and configuration block, opens the RIP-facing servers, keeps the printer's control link and
// takes its data updates; when the control link breaks, closes the RIP-facing servers and
// starts again. Runs on the boot thread.
//
// A control link that breaks soon after it was made (a printer that accepts and drops it at
// once) is tried again only after a pause that grows from 1 s to 30 s, with one log line per
// pause, so that such a printer costs neither CPU nor log space; a link that held resets it.
//
// Threading: Run is the boot thread's; Stop may be called from any thread to end it (at exit).
class PrinterLink {
 public:
  struct Config {
    std::string printer_address = "4.1.1.1";
    bool no_printer = false;
    int vellora_channel = 0;
    int network_channel = 0;
    // Posts a panel command (40: the printer configuration changed).
    std::function<void(int id)> post_command;
    // The web server's port and the host its forwarded paths go to.
    int http_port = 80;
    std::string web_forward;
    // Where received jobs are listed, and the job queue the web pages show; not owned.
    queues::SourceQueue* source_queue = nullptr;
    queues::JobQueue* job_queue = nullptr;
    // Ends the panel's run (an update package arrived: end code 5).
    std::function<void(int end_code)> end_run;
  };

  explicit PrinterLink(Config config);
  ~PrinterLink();

  // The link cycle, for ever, until `stop` is requested. In file mode ("-no_printer") it
  // returns once the servers are open.
  void Run(std::stop_token stop);

  // Ends the link's blocked connects and reads, so that Run returns soon after its stop token
  // was requested. Any thread.
  void Stop();

  PrinterStatusChannel& status_link() { return status_link_; }

 private:
  bool ConnectStatusLink(std::stop_token stop);
  void ReadPrinterLists();
  // What the framework web pages call in the application (panel, versions, restart).
  static FrameworkPageHooks FrameworkHooks();
  void TakeInfoBlock(const std::vector<uint8_t>& reply);
  void OpenServers();
  // How long the link held, in ms; nullopt when it was never made (stopped).
  std::optional<int64_t> FollowControlLink(std::stop_token stop);
  void CloseServers();
  // After a link that lasted `lasted_ms`: the pause before the next pass.
  void PauseAfterLink(int64_t lasted_ms, std::stop_token stop);

  Config config_;
  PrinterStatusChannel status_link_;
  StatusReporter status_server_;
  ControlChannel control_server_;
  NetworkResponder responder_;
  DataReceiver data_server_;
  TQFsocket control_link_;
  // The boot thread's: the next pause after a short link, and the short links in a row.
  int64_t retry_pause_ms_;
  int short_links_ = 0;
};

}  // namespace vellora
