/*
 * One function-local mutex keeps lines from different threads whole, and each line is flushed at
 * once.
 */
#include "events.h"

#include <cstdio>
#include <mutex>

namespace printer_sim {

void Emit(const std::string& line) {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace printer_sim
