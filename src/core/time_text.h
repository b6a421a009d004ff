#pragma once

#include <cstdint>
#include <string>

namespace vellora {

// Parts of a time text. The parts of the set bits are written in this order: kTimeDate,
// kTimeLongDate, kTimeClock, kTimeMillis, kTimeCompactDate, kTimeHourMinute.
enum TimeTextFlags : int {
  kTimeDate = 1,      // "%d/%m/%y " ("00/00/00" for time 0)
  kTimeClock = 2,     // "%H:%M:%S"
  kTimeMillis = 4,    // ".%03d" with the milliseconds
  kTimeDuration = 8,  // the seconds are a duration: "d:hh:mm:ss" or "h:mm:ss"; other bits ignored
  kTimeCompactDate = 16,  // "%y%m%d"
  kTimeLongDate = 32,     // "%d/%m/%Y " ("00/00/0000" for time 0)
  kTimeHourMinute = 64,   // "%H:%M"
};

// Formats `seconds` (since 1970, or a duration with kTimeDuration) and `millis` into a time
// text. The calendar fields are taken in UTC when `utc` is set or the system runs as the
// embedded edition, otherwise in local time. A text longer than 39 characters (every part at
// once) is cut.
//
// The result lives in the next of 10 buffers of 40 characters, handed out in turn through an
// atomic counter: two threads formatting at once never share a buffer, and a result stays valid
// until 10 further calls (from any thread) have been made. Keep it no longer than a statement or
// two; new code should prefer FormatTimeString().
const char* FormatTime(int flags, int64_t seconds, int millis, bool utc);

// The same text, returned by value.
std::string FormatTimeString(int flags, int64_t seconds, int millis, bool utc);

}  // namespace vellora
