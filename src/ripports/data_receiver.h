#pragma once

#include <memory>

#include "net/socket.h"

namespace vellora {
namespace queues {
class SourceQueue;
}

// The data port's handler: receives one job per connection from a RIP, stores it on the disk
// array line by line and shows it in the source queue's receiving list while it arrives.
//
// The prototype given to Listen carries the source queue; every connection's clone shares it.
// Threading: each clone runs on its own connection thread; the queue's lists take their locks.
class DataReceiver : public TQFsocket {
 public:
  DataReceiver() = default;
  explicit DataReceiver(queues::SourceQueue* source_queue) : source_queue_(source_queue) {}

  std::unique_ptr<TQFclonable> Clone() const override;
  void Run() override;

  void set_source_queue(queues::SourceQueue* source_queue) { source_queue_ = source_queue; }

 private:
  queues::SourceQueue* source_queue_ = nullptr;  // not owned; outlives every connection
};

}  // namespace vellora
