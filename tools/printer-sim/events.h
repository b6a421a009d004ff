#pragma once

#include <string>

namespace printer_sim {

// Writes one event line to standard output at once; tests read these lines. Thread-safe.
void Emit(const std::string& line);

}  // namespace printer_sim
