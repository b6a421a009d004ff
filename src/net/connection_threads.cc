#include "net/connection_threads.h"

#include <utility>

namespace vellora::net {

ConnectionThreads::~ConnectionThreads() {
  std::list<std::unique_ptr<Connection>> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(connections_);
  }
  for (auto& connection : all) connection->socket->Shutdown();
  for (auto& connection : all) connection->thread.Join();
}

uint64_t ConnectionThreads::Start(const std::string& name, std::shared_ptr<platform::Socket> socket,
                                  std::string peer, std::shared_ptr<ConnectionUse> use,
                                  std::function<void()> serve) {
  auto connection = std::make_unique<Connection>();
  Connection* record = connection.get();
  record->socket = std::move(socket);
  record->peer = std::move(peer);
  record->use = use ? std::move(use) : std::make_shared<ConnectionUse>();
  uint64_t id;
  {
    std::lock_guard lock(mutex_);
    id = record->id = next_id_++;
    connections_.push_back(std::move(connection));
  }
  // The record stays in the list until its thread has been joined, so the pointer is valid for
  // the thread's whole life.
  record->thread.Start(name, [this, record, serve = std::move(serve)](std::stop_token) {
    serve();
    {
      std::lock_guard lock(mutex_);
      record->ended = true;
    }
    ended_.notify_all();
  });
  return id;
}

void ConnectionThreads::WaitEnded(uint64_t id, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  ended_.wait(lock, stop, [&] {
    for (const auto& connection : connections_) {
      if (connection->id == id) return connection->ended;
    }
    return true;
  });
}

void ConnectionThreads::Reap() {
  std::list<std::unique_ptr<Connection>> ended;
  {
    std::lock_guard lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      auto next = std::next(it);
      if ((*it)->ended) ended.splice(ended.end(), connections_, it);
      it = next;
    }
  }
  // Each of these threads has finished its work; joining only waits for it to return.
  for (auto& connection : ended) connection->thread.Join();
}

size_t ConnectionThreads::size() {
  std::lock_guard lock(mutex_);
  return connections_.size();
}

size_t ConnectionThreads::Serving() {
  std::lock_guard lock(mutex_);
  size_t serving = 0;
  for (const auto& connection : connections_) {
    if (!connection->ended && !connection->use->claimed()) ++serving;
  }
  return serving;
}

std::optional<std::string> ConnectionThreads::MakeRoom() {
  std::lock_guard lock(mutex_);
  // The list is in the order the connections came, so the first idle one waited longest.
  for (auto& connection : connections_) {
    if (connection->ended || !connection->use->Claim()) continue;
    connection->socket->Shutdown();
    return connection->peer;
  }
  return std::nullopt;
}

}  // namespace vellora::net
