#pragma once

#include <functional>
#include <memory>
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
  void FollowControlLink(std::stop_token stop);
  void CloseServers();

  Config config_;
  PrinterStatusChannel status_link_;
  StatusReporter status_server_;
  ControlChannel control_server_;
  NetworkResponder responder_;
  DataReceiver data_server_;
  TQFsocket control_link_;
};

}  // namespace vellora
