#pragma once

// The console report of a benchmark run, keeping each benchmark's time per iteration in
// seconds for the ratios to a reference measured in the same run: the median of the
// repetitions when repeated, else the one run. CPU time, not wall time: drawing is one thread
// that never waits, so its CPU time is the wall time it takes on the panel's own machine, while
// the wall time here counts whatever else the shared machine runs.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace vellora::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string name = run.run_name.function_name;
      const double seconds =
          run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") median_[name] = seconds;
      } else {
        single_[name] = seconds;
      }
    }
  }

  // Seconds per iteration of `name`; 0 when it did not run.
  double Seconds(const std::string& name) const {
    if (auto it = median_.find(name); it != median_.end()) return it->second;
    if (auto it = single_.find(name); it != single_.end()) return it->second;
    return 0;
  }

 private:
  std::map<std::string, double> median_;
  std::map<std::string, double> single_;
};

}  // namespace vellora::bench
