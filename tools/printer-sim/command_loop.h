#pragma once

#include <functional>
#include <string>
#include <vector>

namespace printer_sim {

// Reads operator commands, one per line, from standard input and from the clients of an
// optional unix socket, and hands each to `execute` on the calling thread. A socket client
// gets the answer of each of its commands as one line. Ends on "quit", SIGTERM or SIGINT.
//
// SIGTERM and SIGINT must be blocked in every thread before any thread starts (BlockStopSignals),
// so that only this loop takes them.
class CommandLoop {
 public:
  using Execute = std::function<std::string(const std::string& line)>;

  static void BlockStopSignals();

  // `socket_fd` is a listening unix socket or -1; the loop does not close it.
  CommandLoop(int socket_fd, Execute execute);
  ~CommandLoop();

  // Returns the reason the loop ended: "quit" or the signal's name.
  std::string Run();

 private:
  struct Client {
    int fd;
    std::string pending;
  };

  // Splits complete lines off `pending` and runs them; false when one was "quit".
  bool RunLines(std::string* pending, int reply_fd);

  const int socket_fd_;
  const Execute execute_;
  int signal_fd_ = -1;
  bool stdin_open_ = true;
  std::string stdin_pending_;
  std::vector<Client> clients_;
};

}  // namespace printer_sim
