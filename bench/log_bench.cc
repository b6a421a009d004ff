// The cost of queuing one log entry, with one and two threads logging at once, against the
// cost of formatting the same text into a local buffer (the part of the work no log can avoid).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "framework/log.h"
#include "support/temp_dir.h"

namespace {

vellora::testing::TempDir& Folder() {
  static vellora::testing::TempDir dir;
  return dir;
}

// One log for the whole run, writing to a file in a temporary folder, as in operation.
vellora::TQFlog& BenchLog() {
  static vellora::TQFlog* log = [] {
    auto* created = new vellora::TQFlog(Folder().path());
    created->OpenLog(false);
    return created;
  }();
  return *log;
}

void BM_Log(benchmark::State& state) {
  auto& log = BenchLog();
  int channel = log.RegisterChannel("Bench");
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(log.Log(channel, "Received line %d of job %s", i++, "J-0042"));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Log)->Threads(1)->Threads(2)->UseRealTime();

void BM_FormatReference(benchmark::State& state) {
  char text[120];
  int i = 0;
  for (auto _ : state) {
    std::snprintf(text, sizeof text, "Received line %d of job %s", i++, "J-0042");
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatReference)->Threads(1)->Threads(2)->UseRealTime();

}  // namespace
