#pragma once

#include <memory>

#include "net/socket.h"

namespace vellora {

// The data port's handler. Until job reception is built it takes what a RIP sends and
// discards it, so that a RIP connecting to the data port is not left hanging.
class DataReceiver : public TQFsocket {
 public:
  std::unique_ptr<TQFclonable> Clone() const override;
  void Run() override;
};

}  // namespace vellora
