#pragma once

#include <functional>
#include <vector>

#include "platform/fault_signals.h"

namespace vellora {

// The report of a fault that no code handled: the line "FATAL ERROR: <fault>" and the call stack
// of the faulting thread, written to the process-wide log and flushed to its file before the
// process ends with exit code 3.

// With `enable`, makes the fatal handler the process-wide handler of unhandled faults and stores
// `pre_report_hook` (called first when a fault is handled; may be nullptr); without, removes it.
// Also gives the calling thread an alternate signal stack, so call it on the main thread at the
// very start of the run. Threads started through platform::Thread have their own.
void InstallFatalHandler(bool enable, void (*pre_report_hook)() = nullptr);

// The error screen, called on the faulting thread once the report is in the log file. It is
// expected to end the process (exit code 3); when it returns, the process dies of the fault.
// Without a screen the process ends with exit code 3 right after the report.
// Set once while the process starts.
void SetFatalScreen(std::function<void()> screen);

// The texts of the report as the log stored them: the fault line first, then the stack lines.
// Empty until a fault was handled; meant for the error screen.
std::vector<const char*> FatalReport();

// "EXCEPTION_ACCESS_VIOLATION (WRITE)", "EXCEPTION_STACK_OVERFLOW", ...
const char* FaultText(platform::FaultKind kind);

}  // namespace vellora
