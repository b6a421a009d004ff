#include "ripports/data_receiver.h"

#include <vector>

#include "framework/log.h"

namespace vellora {

std::unique_ptr<TQFclonable> DataReceiver::Clone() const {
  auto clone = std::make_unique<DataReceiver>();
  return clone;
}

void DataReceiver::Run() {
  std::vector<char> buffer(65536);
  long long total = 0;
  while (true) {
    int n = Read(buffer.data(), static_cast<int>(buffer.size()), false);
    if (n <= 0) break;
    total += n;
  }
  Log(RegisterChannel("VL-DataPort"), "DataPort: %lld bytes discarded", total);
}

}  // namespace vellora
