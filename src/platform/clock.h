#pragma once

#include <cstdint>
#include <ctime>

namespace vellora::platform {

// Wall-clock time with millisecond resolution.
struct WallTime {
  int64_t seconds = 0;  // since 1970-01-01 00:00 UTC
  int millis = 0;       // 0..999
};

WallTime NowWall();

// Calendar fields of a time in seconds since 1970, in local time or UTC. Thread-safe.
std::tm LocalTime(int64_t seconds);
std::tm UtcTime(int64_t seconds);

// Seconds since 1970 of a local calendar time (fields as std::tm, tm_isdst ignored).
int64_t MakeLocalTime(std::tm fields);

// A monotonic clock in milliseconds, for time-outs and intervals.
int64_t MonotonicMs();

void SleepMs(int64_t ms);

}  // namespace vellora::platform
