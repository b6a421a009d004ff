#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace printer_sim {

// A TCP server on one address and port: an accept thread, and one thread per connection that
// runs the handler. The server owns every descriptor and every thread it starts: it closes a
// connection when its handler returns and joins all threads when it goes.
//
// Threading: Listen, StopListening and the destructor are called from one controlling thread;
// CloseConnections may be called from any thread.
class TcpServer {
 public:
  // Serves one connection; returns when it is done with it. Must return once the socket is
  // shut down (CloseConnections).
  using Handler = std::function<void(int fd)>;

  TcpServer(std::string name, std::string address, uint16_t port, Handler handler);
  ~TcpServer();
  TcpServer(const TcpServer&) = delete;
  TcpServer& operator=(const TcpServer&) = delete;

  // Binds and starts accepting; true when listening (also when it already was).
  bool Listen(std::string* error);
  // New connections are refused from now on; open ones go on.
  void StopListening();
  bool listening() const { return listen_fd_ >= 0; }
  // Shuts down every open connection, so that their handlers see the end of the stream.
  void CloseConnections();

  const std::string& name() const { return name_; }

 private:
  struct Connection {
    int fd = -1;  // -1 once closed
    bool done = false;
    std::thread thread;
  };

  void AcceptLoop(int listen_fd);
  void Serve(Connection* connection);
  void JoinFinished();

  const std::string name_;
  const std::string address_;
  const uint16_t port_;
  const Handler handler_;

  int listen_fd_ = -1;  // owned by the controlling thread
  std::thread accept_thread_;

  std::mutex mutex_;
  std::list<Connection> connections_;  // GUARDED_BY(mutex_); the list never moves its nodes
};

}  // namespace printer_sim
