/*
 * Runs a listener whose accept thread starts one thread per connection; each thread runs the
 * handler and then closes its descriptor. Connection records sit in a mutex-guarded std::list
 * whose nodes never move. A serving thread can therefore keep a pointer to its own record while
 * finished records are spliced out and joined.
 */
#include "tcp_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "events.h"
#include "sock_io.h"

namespace printer_sim {

TcpServer::TcpServer(std::string name, std::string address, uint16_t port, Handler handler)
    : name_(std::move(name)),
      address_(std::move(address)),
      port_(port),
      handler_(std::move(handler)) {}

TcpServer::~TcpServer() {
  // The order matters. Once accepting stops, no record can be added. Shutting down the sockets
  // makes every handler return. The joins happen outside the lock because each Serve takes the
  // mutex as its last step.
  StopListening();
  CloseConnections();
  std::list<Connection> all;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    all.splice(all.end(), connections_);
  }
  for (Connection& c : all) c.thread.join();
}

bool TcpServer::Listen(std::string* error) {
  if (listen_fd_ >= 0) return true;
  int fd = ListenTcp(address_, port_, error);
  if (fd < 0) return false;
  listen_fd_ = fd;
  // The descriptor is captured by value, so the accept thread never reads listen_fd_.
  accept_thread_ = std::thread([this, fd] { AcceptLoop(fd); });
  return true;
}

void TcpServer::StopListening() {
  if (listen_fd_ < 0) return;
  // Shutting a listening socket down wakes the blocked accept().
  ::shutdown(listen_fd_, SHUT_RDWR);
  accept_thread_.join();
  ::close(listen_fd_);
  listen_fd_ = -1;
}

void TcpServer::CloseConnections() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Connection& c : connections_) {
    if (c.fd >= 0) ::shutdown(c.fd, SHUT_RDWR);
  }
}

void TcpServer::AcceptLoop(int listen_fd) {
  for (;;) {
    int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // Running out of descriptors or memory backs off for 50 ms instead of spinning; any other
      // error, such as the one after StopListening's shutdown, ends the loop.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      return;  // shut down
    }
    // Finished connections are reaped on each accept, so the list holds the live ones plus those
    // that ended since the last accept.
    JoinFinished();
    std::lock_guard<std::mutex> lock(mutex_);
    Connection& c = connections_.emplace_back();
    c.fd = fd;
    // The lock is held while the thread starts, so Serve reads the fd only after the record is
    // complete.
    c.thread = std::thread([this, &c] { Serve(&c); });
  }
}

void TcpServer::Serve(Connection* connection) {
  int fd;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fd = connection->fd;
  }
  handler_(fd);
  std::lock_guard<std::mutex> lock(mutex_);
  // Closed under the lock, so that CloseConnections never shuts down a reused descriptor.
  ::close(connection->fd);
  connection->fd = -1;
  connection->done = true;
}

void TcpServer::JoinFinished() {
  std::list<Connection> finished;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      auto next = std::next(it);
      if (it->done) finished.splice(finished.end(), connections_, it);
      it = next;
    }
  }
  for (Connection& c : finished) c.thread.join();
}

}  // namespace printer_sim
