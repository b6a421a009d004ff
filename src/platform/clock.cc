/*
 * Wraps POSIX clocks: wall time as seconds plus milliseconds, calendar conversion through the
 * reentrant localtime_r and gmtime_r, a monotonic millisecond count, and a sleep.
 */
#include "platform/clock.h"

#include <time.h>

namespace vellora::platform {

WallTime NowWall() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return WallTime{static_cast<int64_t>(ts.tv_sec), static_cast<int>(ts.tv_nsec / 1000000)};
}

std::tm LocalTime(int64_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  std::tm out{};
  localtime_r(&t, &out);
  return out;
}

std::tm UtcTime(int64_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  std::tm out{};
  gmtime_r(&t, &out);
  return out;
}

int64_t MakeLocalTime(std::tm fields) {
  // A value of -1 lets mktime decide whether daylight saving applies.
  fields.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&fields));
}

int64_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void SleepMs(int64_t ms) {
  if (ms <= 0) return;
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
  // After a signal, nanosleep leaves the remaining time in ts, so the loop sleeps only the rest.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

}  // namespace vellora::platform
