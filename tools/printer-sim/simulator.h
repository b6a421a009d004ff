#pragma once

#include <memory>
#include <string>
#include <vector>

#include "boot_link.h"
#include "options.h"
#include "sim_state.h"
#include "tcp_server.h"

namespace printer_sim {

// The simulated printer: its state and its four ports. Start, Execute and the destructor are
// called from the one command thread; the ports run on threads of their own.
class Simulator {
 public:
  explicit Simulator(const Options& options);
  ~Simulator();  // closes every port and connection and joins their threads

  // Opens every port; false with the reason when one cannot be opened.
  bool Start(std::string* error);

  // Runs one operator command; the answer is "ok", a status line or "error: ...".
  std::string Execute(const std::string& line);

 private:
  std::string SendUpdate();
  std::string Refuse(bool refuse);
  std::string Drop(const std::string& value);
  std::string Offline();
  std::string SetLinkState(const std::string& value);
  std::string SetSkin(const std::string& value);
  std::string Status();
  std::string Cut(const std::string& value);
  std::string SetValue(const std::string& word, const std::string& value);

  SimState state_;
  BootLink boot_link_;
  // Declared last: their threads use the state and the boot link, so they go first.
  std::unique_ptr<TcpServer> data_;
  std::unique_ptr<TcpServer> status_;
  std::unique_ptr<TcpServer> control_;
  std::unique_ptr<TcpServer> web_;
};

}  // namespace printer_sim
