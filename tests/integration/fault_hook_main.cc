// The program with a fault hook, for the error screen tests only: built beside the tests and
// never staged, so the shipped program has no way to fault on purpose. A line on its standard
// input writes through an invalid pointer: "fault worker" on a thread of its own, "fault window"
// on the panel's window thread.
#include <atomic>
#include <iostream>
#include <string>
#include <thread>

#include "panel/program.h"
#include "platform/thread.h"
#include "ui/panel.h"

namespace {

std::atomic<vellora::TQFpanel*> the_panel{nullptr};

// Kept out of line so that it shows in the call stack by name, and away from the sanitizers,
// which would report the fault before it happens.
[[gnu::noinline]] __attribute__((no_sanitize("undefined", "address"))) void
WriteThroughBadPointer() {
  volatile int* volatile pointer = reinterpret_cast<volatile int*>(16);
  *pointer = 42;
}

void ReadFaultRequests() {
  vellora::platform::InstallAlternateSignalStack();
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "fault worker") {
      WriteThroughBadPointer();
    } else if (line == "fault window") {
      if (vellora::TQFpanel* panel = the_panel.load()) panel->PostTask(WriteThroughBadPointer);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Detached: it waits on standard input for the whole run and touches nothing that goes away.
  std::thread(ReadFaultRequests).detach();
  return vellora::RunProgram(argc, argv, [](vellora::TQFpanel& panel) { the_panel.store(&panel); });
}
