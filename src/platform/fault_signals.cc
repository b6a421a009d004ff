#include "platform/fault_signals.h"

#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace vellora::platform {
namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// A fault this close to the stack pointer hit the guard below the stack: the thread ran out of
// stack. Below the pointer only the red zone and pushes reach; above it, a frame that was
// allocated across the guard.
constexpr uintptr_t kStackReachBelow = 64 * 1024;
constexpr uintptr_t kStackReachAbove = 256 * 1024;

std::atomic<FaultHandler> installed_handler{nullptr};

// The registers the classification needs, from the saved machine context.
struct Registers {
  uintptr_t pc = 0;
  uintptr_t sp = 0;
  bool write_known = false;
  bool write = false;
  bool x87_stack_fault = false;
};

Registers ReadRegisters(const void* context) {
  Registers regs;
  if (context == nullptr) return regs;
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  regs.pc = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
  regs.sp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
  // Trap 14 is a page fault; bit 1 of its error code is set for a write access.
  constexpr long long kPageFault = 14;
  if (uc->uc_mcontext.gregs[REG_TRAPNO] == kPageFault) {
    regs.write_known = true;
    regs.write = (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0;
  }
  // Bit 6 of the x87 status word flags a register stack overflow or underflow.
  if (uc->uc_mcontext.fpregs != nullptr) {
    regs.x87_stack_fault = (uc->uc_mcontext.fpregs->swd & 0x40) != 0;
  }
#elif defined(__aarch64__)
  regs.pc = static_cast<uintptr_t>(uc->uc_mcontext.pc);
  regs.sp = static_cast<uintptr_t>(uc->uc_mcontext.sp);
#endif
  return regs;
}

bool NearStackPointer(uintptr_t address, uintptr_t sp) {
  if (sp == 0) return false;
  const uintptr_t low = sp > kStackReachBelow ? sp - kStackReachBelow : 0;
  return address >= low && address - low <= kStackReachBelow + kStackReachAbove;
}

bool OnAlternateStack() {
  stack_t current{};
  if (sigaltstack(nullptr, &current) != 0) return false;
  return (current.ss_flags & SS_ONSTACK) != 0;
}

void OnFaultSignal(int signal_number, siginfo_t* info, void* context) {
  FaultRecord fault;
  fault.signal_number = signal_number;
  fault.kind = ClassifyFault(signal_number, *info, context, OnAlternateStack());
  fault.fault_address = info->si_addr;
  fault.instruction = reinterpret_cast<void*>(ReadRegisters(context).pc);
  fault.machine_context = context;
  FaultHandler handler = installed_handler.load(std::memory_order_acquire);
  if (handler != nullptr) handler(fault);
  DieOfFault(fault);
}

}  // namespace

FaultKind ClassifyFault(int signal_number, const siginfo_t& info, const void* context,
                        bool on_alternate_stack) {
  // A signal sent by a process (kill, raise) is no fault of this thread's code.
  if (info.si_code <= 0) return FaultKind::kUnknown;
  const Registers regs = ReadRegisters(context);
  switch (signal_number) {
    case SIGSEGV:
    case SIGBUS: {
      const auto address = reinterpret_cast<uintptr_t>(info.si_addr);
      if (signal_number == SIGSEGV && on_alternate_stack && NearStackPointer(address, regs.sp)) {
        return FaultKind::kStackOverflow;
      }
      return regs.write_known && regs.write ? FaultKind::kAccessViolationWrite
                                            : FaultKind::kAccessViolationRead;
    }
    case SIGFPE:
      switch (info.si_code) {
        case FPE_INTDIV:
          return FaultKind::kIntDivideByZero;
        case FPE_FLTDIV:
          return FaultKind::kFloatDivideByZero;
        case FPE_FLTINV:
          // An invalid operation is a stack check only when the x87 register stack caused it.
          return regs.x87_stack_fault ? FaultKind::kFloatStackCheck : FaultKind::kUnknown;
        default:
          return FaultKind::kUnknown;
      }
    case SIGILL:
      return FaultKind::kIllegalInstruction;
    default:
      return FaultKind::kUnknown;
  }
}

bool SetFaultHandler(FaultHandler handler) {
  installed_handler.store(handler, std::memory_order_release);
  bool ok = true;
  for (int signal_number : kFaultSignals) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    if (handler != nullptr) {
      action.sa_sigaction = OnFaultSignal;
      action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    } else {
      action.sa_handler = SIG_DFL;
    }
    if (sigaction(signal_number, &action, nullptr) != 0) ok = false;
  }
  return ok;
}

void DieOfFault(const FaultRecord& fault) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = SIG_DFL;
  sigaction(fault.signal_number, &action, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, fault.signal_number);
  pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(fault.signal_number);
  // Not reached for the fault signals, whose default action ends the process.
  _exit(128 + fault.signal_number);
}

}  // namespace vellora::platform
