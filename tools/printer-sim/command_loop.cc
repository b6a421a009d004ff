/*
 * Runs the operator command loop. Each pass polls the stop-signal descriptor, standard input, the
 * listening socket and every client, then reads whatever is ready. Bytes gather per source in a
 * pending buffer, and RunLines cuts whole lines off it and passes them to execute_, writing
 * answers back only to socket clients. The signalfd only receives SIGTERM and SIGINT if
 * BlockStopSignals ran in every thread before any thread started.
 */
#include "command_loop.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sock_io.h"

namespace printer_sim {
namespace {

constexpr size_t kMaxLine = 1024;

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

void CommandLoop::BlockStopSignals() {
  sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // A peer that goes away must not end the process; writes report it instead.
  signal(SIGPIPE, SIG_IGN);
}

CommandLoop::CommandLoop(int socket_fd, Execute execute)
    : socket_fd_(socket_fd), execute_(std::move(execute)) {
  sigset_t set = StopSignals();
  // If signalfd fails, signal_fd_ stays -1; poll then skips that slot, and the loop can only end
  // through "quit".
  signal_fd_ = signalfd(-1, &set, SFD_CLOEXEC);
}

CommandLoop::~CommandLoop() {
  for (Client& c : clients_) ::close(c.fd);
  if (signal_fd_ >= 0) ::close(signal_fd_);
}

bool CommandLoop::RunLines(std::string* pending, int reply_fd) {
  size_t end;
  while ((end = pending->find('\n')) != std::string::npos) {
    std::string line = pending->substr(0, end);
    pending->erase(0, end + 1);
    size_t begin = line.find_first_not_of(" \t");
    size_t last = line.find_last_not_of(" \t\r");
    // Only text that is exactly "quit" after trimming ends the loop: "  quit\r" trims to "quit"
    // and stops, while "quit now" or an empty line goes to execute_.
    bool quit = begin != std::string::npos && line.substr(begin, last - begin + 1) == "quit";
    std::string answer = quit ? "ok" : execute_(line);
    if (reply_fd >= 0) {
      answer += '\n';
      WriteAll(reply_fd, answer.data(), answer.size());
    }
    if (quit) return false;
  }
  // A line that never ends is dropped rather than kept growing.
  if (pending->size() > kMaxLine) pending->clear();
  return true;
}

std::string CommandLoop::Run() {
  char buffer[4096];
  for (;;) {
    std::vector<pollfd> fds;
    fds.push_back({signal_fd_, POLLIN, 0});
    // A -1 descriptor keeps stdin's slot, so indices 0, 1, 2 and 3 onward keep their meaning; poll
    // skips negative descriptors.
    fds.push_back({stdin_open_ ? 0 : -1, POLLIN, 0});
    fds.push_back({socket_fd_, POLLIN, 0});
    for (const Client& c : clients_) fds.push_back({c.fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return std::string("poll: ") + std::strerror(errno);
    }
    if (fds[0].revents != 0) {
      signalfd_siginfo info{};
      if (::read(signal_fd_, &info, sizeof info) == sizeof info) {
        return info.ssi_signo == SIGINT ? "SIGINT" : "SIGTERM";
      }
    }
    if (fds[1].revents != 0) {
      ssize_t got = ::read(0, buffer, sizeof buffer);
      if (got <= 0) {
        stdin_open_ = false;  // standard input ended: commands come from the socket only
      } else {
        stdin_pending_.append(buffer, static_cast<size_t>(got));
        if (!RunLines(&stdin_pending_, -1)) return "quit";
      }
    }
    if (fds[2].revents != 0) {
      int fd = ::accept4(socket_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) clients_.push_back({fd, ""});
    }
    for (size_t i = 3; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      Client& c = clients_[i - 3];
      long got = ReadSome(c.fd, buffer, sizeof buffer);
      if (got <= 0) {
        ::close(c.fd);
        // The client is marked rather than erased, so clients_ still lines up with fds until the
        // erase_if after this loop.
        c.fd = -1;
        continue;
      }
      c.pending.append(buffer, static_cast<size_t>(got));
      if (!RunLines(&c.pending, c.fd)) return "quit";
    }
    std::erase_if(clients_, [](const Client& c) { return c.fd < 0; });
  }
}

}  // namespace printer_sim
