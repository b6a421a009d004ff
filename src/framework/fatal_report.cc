#include "framework/fatal_report.h"

#include <atomic>
#include <backward.hpp>
#include <string>

#include "framework/log.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/thread.h"

namespace vellora {
namespace {

constexpr int kFatalExitCode = 3;
constexpr size_t kMaxFrames = 64;

std::atomic<void (*)()> pre_report_hook{nullptr};
// Set once at start; read only by the fault handler.
std::function<void()>* fatal_screen = nullptr;

// Written only by the one thread that handles a fault; reserved at install so that the handler
// does not allocate for it.
std::vector<const char*>* report = nullptr;

// Which thread reports: the first fault wins. A fault on another thread meanwhile waits until
// the first report is in the file, logs its own fault line and ends the process: the screen
// may need the thread that faulted second (the window thread), and a frozen screen would
// leave the operator without a way out. A fault inside the handler (the walker or the log
// broke) ends at once.
std::atomic<bool> reporting{false};
std::atomic<bool> report_written{false};
constexpr int kReportWaitMs = 5000;
thread_local int handler_depth = 0;

void AddToReport(const char* text) {
  if (text != nullptr && report->size() < report->capacity()) report->push_back(text);
}

// Logs the named frames of the faulting thread's stack, innermost first.
void WalkStack(const platform::FaultRecord& fault) {
  backward::StackTrace trace;
  if (fault.instruction != nullptr) {
    trace.load_from(fault.instruction, kMaxFrames, fault.machine_context, fault.fault_address);
  } else {
    trace.load_here(kMaxFrames, fault.machine_context, fault.fault_address);
  }
  backward::TraceResolver resolver;
  resolver.load_stacktrace(trace);
  void* previous = nullptr;
  for (size_t i = 0; i < trace.size(); ++i) {
    const backward::ResolvedTrace frame = resolver.resolve(trace[i]);
    // A frame that repeats the one before it would repeat for ever (endless call stack).
    if (i > 0 && frame.addr == previous) break;
    previous = frame.addr;
    const std::string& name =
        frame.source.function.empty() ? frame.object_function : frame.source.function;
    if (name.empty()) continue;
    if (frame.source.line > 0) {
      AddToReport(
          Log(kLogChannelTQF, "    %s:%d", name.c_str(), static_cast<int>(frame.source.line)));
    } else {
      AddToReport(Log(kLogChannelTQF, "    %s", name.c_str()));
    }
  }
}

void HandleFault(const platform::FaultRecord& fault) {
  if (++handler_depth > 1) {
    // The report itself faulted. Get what is queued to the file once, then end.
    if (handler_depth == 2) TheLog().FlushLog(true);
    platform::ExitNow(kFatalExitCode);
  }
  if (reporting.exchange(true)) {
    for (int waited = 0; !report_written.load() && waited < kReportWaitMs; waited += 10) {
      platform::SleepMs(10);
    }
    Log(kLogChannelTQF, "FATAL ERROR: %s", FaultText(fault.kind));
    TheLog().FlushLog(true);
    platform::ExitNow(kFatalExitCode);
  }
  if (auto hook = pre_report_hook.load()) hook();
  AddToReport(Log(kLogChannelTQF, "FATAL ERROR: %s", FaultText(fault.kind)));
  WalkStack(fault);
  TheLog().FlushLog(true);
  report_written.store(true);
  if (fatal_screen != nullptr && *fatal_screen) {
    (*fatal_screen)();
    platform::DieOfFault(fault);
  }
  platform::ExitNow(kFatalExitCode);
}

}  // namespace

const char* FaultText(platform::FaultKind kind) {
  using platform::FaultKind;
  switch (kind) {
    case FaultKind::kAccessViolationRead:
      return "EXCEPTION_ACCESS_VIOLATION (READ)";
    case FaultKind::kAccessViolationWrite:
      return "EXCEPTION_ACCESS_VIOLATION (WRITE)";
    case FaultKind::kStackOverflow:
      return "EXCEPTION_STACK_OVERFLOW";
    case FaultKind::kIntDivideByZero:
      return "EXCEPTION_INT_DIVIDE_BY_ZERO";
    case FaultKind::kFloatDivideByZero:
      return "EXCEPTION_FLT_DIVIDE_BY_ZERO";
    case FaultKind::kFloatStackCheck:
      return "EXCEPTION_FLT_STACK_CHECK";
    case FaultKind::kIllegalInstruction:
      return "EXCEPTION_ILLEGAL_INSTRUCTION";
    case FaultKind::kUnknown:
      break;
  }
  return "EXCEPTION_UNKNOWN";
}

void InstallFatalHandler(bool enable, void (*hook)()) {
  if (!enable) {
    platform::SetFaultHandler(nullptr);
    pre_report_hook.store(nullptr);
    return;
  }
  if (report == nullptr) {
    report = new std::vector<const char*>();
    report->reserve(kMaxFrames + 1);
  }
  pre_report_hook.store(hook);
  TheLog();  // the log must exist before a fault: it cannot be built inside the handler
  platform::InstallAlternateSignalStack();
  platform::SetFaultHandler(HandleFault);
}

void SetFatalScreen(std::function<void()> screen) {
  if (fatal_screen == nullptr) fatal_screen = new std::function<void()>();
  *fatal_screen = std::move(screen);
}

std::vector<const char*> FatalReport() {
  if (report == nullptr) return {};
  return *report;
}

}  // namespace vellora
