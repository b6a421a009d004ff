#pragma once

#include <signal.h>

namespace vellora::platform {

// What went wrong, as far as the processor and the kernel tell.
enum class FaultKind {
  kAccessViolationRead,
  kAccessViolationWrite,
  kStackOverflow,
  kIntDivideByZero,
  kFloatDivideByZero,
  kFloatStackCheck,
  kIllegalInstruction,
  kUnknown,
};

// A fault as the handler receives it.
struct FaultRecord {
  FaultKind kind = FaultKind::kUnknown;
  int signal_number = 0;
  void* fault_address = nullptr;    // the address the faulting access used, when the kernel says
  void* instruction = nullptr;      // the faulting instruction, nullptr when unknown
  void* machine_context = nullptr;  // the faulting thread's ucontext_t
};

using FaultHandler = void (*)(const FaultRecord& fault);

// Makes `handler` the process-wide handler of SIGSEGV, SIGBUS, SIGFPE and SIGILL (nullptr
// restores their default actions). The handler runs on the faulting thread, on the thread's
// alternate signal stack when it has one (InstallAlternateSignalStack; without one a stack
// overflow cannot be reported), with no signal blocked, so a fault inside the handler enters it
// again. When the handler returns, the process dies of the fault as it would without a handler.
// Returns false when the kernel refused one of the signals.
bool SetFaultHandler(FaultHandler handler);

// Ends the process the way the fault would have without a handler (default action of its
// signal). For a handler that does not end the process itself.
[[noreturn]] void DieOfFault(const FaultRecord& fault);

// Translates a delivered signal into a fault kind. `context` is the handler's ucontext_t;
// `on_alternate_stack` tells whether the handler runs on the alternate signal stack, which is
// where a stack overflow has to be reported from.
FaultKind ClassifyFault(int signal_number, const siginfo_t& info, const void* context,
                        bool on_alternate_stack);

}  // namespace vellora::platform
