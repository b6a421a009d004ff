#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/log.h"

namespace vellora::testing {

// The texts the process-wide log took since entry number `start` (TheLog().write_count()).
inline std::vector<std::string> LoggedSince(uint64_t start) {
  std::vector<std::string> texts;
  LogEntry entry;
  for (uint64_t n = start; n < TheLog().write_count(); ++n) {
    if (TheLog().ReadEntry(n, &entry)) texts.push_back(entry.text);
  }
  return texts;
}

}  // namespace vellora::testing
