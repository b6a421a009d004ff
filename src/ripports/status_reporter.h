#pragma once

#include <cstdint>
#include <memory>

#include "net/socket.h"
#include "ripports/printer_status_channel.h"

namespace vellora {

// The handler of the system's status port: a RIP asks the printer's status questions here and
// they are relayed over the status link. Code 6 is answered by this system (the extended data
// port commands it accepts itself), and code 1 always shows the printer as ready to take a job.
//
// A RIP that asks nothing for kIdleTimeoutMs is disconnected, and at most kMaxConnections are
// served at once (one waiting for its next request makes room for a new one), so that RIPs that
// connect and go quiet cannot pile up threads or keep a later RIP out.
//
// Threading: the server clones the prototype for every connection and runs each clone on a
// thread of its own; the clones share the status link, whose queries never interleave. The
// configuration is set on the prototype before the server opens and copied by Clone.
class StatusReporter : public TQFsocket {
 public:
  // The port the RIP asks on, the same as the printer's.
  static constexpr int kPort = 9101;
  // The answer to code 6: the letters of XN, XU, XO, XC and XI.
  static constexpr char kExtendedCommands[] = "NUOCI";
  // As the other ports: a RIP silent this long is taken for gone. RIPs poll every few seconds.
  static constexpr int kIdleTimeoutMs = 120000;
  // Status connections served at once; a RIP holds one.
  static constexpr int kMaxConnections = 8;

  // `link` is the application's status link; it must outlive every connection. Without one
  // every relayed query is answered with the length 0.
  explicit StatusReporter(PrinterStatusChannel* link = nullptr);

  std::unique_ptr<TQFclonable> Clone() const override;
  // Serves one RIP connection until the RIP closes it, stays silent for the idle time-out or
  // a write to it fails.
  void Run() override;

  // How long a RIP may go without a request. Set on the prototype.
  void set_idle_timeout_ms(int ms) { idle_timeout_ms_ = ms; }

 private:
  // Answers one request code; false when a write to the RIP failed.
  bool Answer(uint8_t code);

  PrinterStatusChannel* link_;  // not owned
  int idle_timeout_ms_ = kIdleTimeoutMs;
};

}  // namespace vellora
