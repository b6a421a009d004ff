#pragma once

// For fuzzers that serve each input on a connection thread: that thread finishes while the next
// input runs, so libFuzzer's per-input leak check would take its memory for a leak. Every access
// is still checked, and leaks of the handlers are found by the unit tests under AddressSanitizer.
// Include from exactly one source of a fuzzer: it defines the fuzzer's initialisation.

#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static char no_leak_check[] = "-detect_leaks=0";
  static std::vector<char*> args;
  args.assign(*argv, *argv + *argc);
  // Before the other arguments, so that a leak check asked for on the command line still wins.
  args.insert(args.begin() + 1, no_leak_check);
  args.push_back(nullptr);
  *argc += 1;
  *argv = args.data();
  return 0;
}
