#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "net/socket.h"

namespace vellora {

// The handler of the system's control port: the RIP's maintenance commands are relayed to the
// printer's own control port, one printer connection per RIP connection, except "vl_update",
// an update package for this system, which is stored here and never reaches the printer.
//
// Every command starts with a 16-byte field holding its text; a command is recognised by its
// beginning. The printer answers each with one reply byte ("copyfile" and "set_date" with two).
//
// A RIP that says nothing for kIdleTimeoutMs is disconnected, and the server is threaded with
// at most kMaxConnections connections at once (an idle one makes room for a new one), so that a
// RIP that connects and goes quiet cannot keep every later one out.
//
// Threading: open the server threaded; each connection runs on a thread of its own. The
// configuration is set on the prototype before the server opens and copied by Clone;
// RequestStop may be called from any thread.
class ControlChannel : public TQFsocket {
 public:
  // The printer's control port, and the system's own.
  static constexpr int kPort = 9102;
  static constexpr size_t kCommandSize = 16;
  // A data length from the RIP above this is refused: no firmware or package is that large.
  static constexpr uint32_t kMaxDataLength = 512u * 1024 * 1024;
  // Where a received update package is stored (through the drive map).
  static constexpr char kUpdatePath[] = "C:/Updates/fw_update.pkg";
  // As the data port's wait for a command: a RIP silent this long is taken for gone.
  static constexpr int kIdleTimeoutMs = 120000;
  // Maintenance connections served at once; a RIP seldom holds more than one.
  static constexpr int kMaxConnections = 8;

  ControlChannel();

  std::unique_ptr<TQFclonable> Clone() const override;
  // Serves one RIP connection: connects the printer (waiting until it accepts or a stop is
  // requested), then relays commands until the RIP closes, a write to it fails, or an
  // "fw_update" or "vl_update" ends the connection.
  void Run() override;

  // The printer's address ("-ip:") and control port. Set on the prototype.
  void set_printer_address(std::string address) { printer_address_ = std::move(address); }
  void set_printer_port(int port) { printer_port_ = port; }
  const std::string& printer_address() const { return printer_address_; }

  // How long a RIP may stay silent, before a command or inside one. Set on the prototype.
  void set_idle_timeout_ms(int ms) { idle_timeout_ms_ = ms; }

  // Called (on the serving thread) after an update package was stored and committed. Set on
  // the prototype.
  void set_update_received(std::function<void()> callback) {
    update_received_ = std::move(callback);
  }

  // Ends the printer connect of every connection, present and to come, that is still waiting
  // for the printer: called at shutdown so a printer that never answers cannot hold the
  // server's thread. It stays requested.
  void RequestStop() { stop_.request_stop(); }

 private:
  std::string printer_address_;
  int printer_port_ = kPort;
  int idle_timeout_ms_ = kIdleTimeoutMs;
  std::function<void()> update_received_;
  // Shared by the prototype and its clones.
  std::stop_source stop_;
};

}  // namespace vellora
