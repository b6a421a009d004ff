/*
 * Formats epoch seconds or durations into texts built from flag-selected parts. FormatTimeString
 * builds the text. FormatTime calls it and only adds the copy into one of ten rotating static
 * buffers.
 */
#include "core/time_text.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/edition.h"
#include "platform/clock.h"

namespace vellora {
namespace {

// Ten buffers of 40 bytes each: 39 characters plus the terminating zero.
constexpr int kResultBuffers = 10;
constexpr size_t kResultSize = 40;

char result_buffers[kResultBuffers][kResultSize];
std::atomic<uint32_t> next_buffer{0};

void AppendCalendar(std::string* out, const char* format, const std::tm& fields) {
  char part[kResultSize];
  // strftime returns 0 when a part does not fit in 40 bytes, so an over-long part appends nothing
  // rather than a cut text.
  size_t length = std::strftime(part, sizeof(part), format, &fields);
  out->append(part, length);
}

std::string FormatDuration(int64_t seconds) {
  // A negative duration has no meaning here; show it as zero rather than as garbled fields.
  if (seconds < 0) seconds = 0;
  // Example: 90061 seconds is 1 day, 1 hour, 1 minute and 1 second and prints "1:01:01:01"; 3661
  // seconds prints "1:01:01".
  long long days = seconds / 86400;
  int hours = static_cast<int>(seconds % 86400 / 3600);
  int minutes = static_cast<int>(seconds % 3600 / 60);
  int secs = static_cast<int>(seconds % 60);
  char text[kResultSize];
  if (days > 0) {
    std::snprintf(text, sizeof(text), "%lld:%02d:%02d:%02d", days, hours, minutes, secs);
  } else {
    std::snprintf(text, sizeof(text), "%d:%02d:%02d", hours, minutes, secs);
  }
  return text;
}

}  // namespace

std::string FormatTimeString(int flags, int64_t seconds, int millis, bool utc) {
  if (flags & kTimeDuration) return FormatDuration(seconds);

  // The embedded edition takes UTC whatever `utc` says.
  const std::tm fields =
      (utc || IsEmbeddedEdition()) ? platform::UtcTime(seconds) : platform::LocalTime(seconds);
  std::string out;
  if (flags & kTimeDate) {
    // Time 0 gives a zero date with no trailing space, unlike the strftime format, so a following
    // clock part runs straight on.
    if (seconds == 0) {
      out += "00/00/00";
    } else {
      AppendCalendar(&out, "%d/%m/%y ", fields);
    }
  }
  if (flags & kTimeLongDate) {
    if (seconds == 0) {
      out += "00/00/0000";
    } else {
      AppendCalendar(&out, "%d/%m/%Y ", fields);
    }
  }
  if (flags & kTimeClock) AppendCalendar(&out, "%H:%M:%S", fields);
  if (flags & kTimeMillis) {
    char part[16];
    std::snprintf(part, sizeof(part), ".%03d", millis);
    out += part;
  }
  if (flags & kTimeCompactDate) AppendCalendar(&out, "%y%m%d", fields);
  if (flags & kTimeHourMinute) AppendCalendar(&out, "%H:%M", fields);
  return out;
}

const char* FormatTime(int flags, int64_t seconds, int millis, bool utc) {
  const std::string text = FormatTimeString(flags, seconds, millis, utc);
  // fetch_add gives every call its own index, so concurrent callers write different buffers.
  char* buffer =
      result_buffers[next_buffer.fetch_add(1, std::memory_order_relaxed) % kResultBuffers];
  // A longer text is cut to 39 characters so that the terminating zero still fits.
  const size_t length = text.size() < kResultSize ? text.size() : kResultSize - 1;
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  return buffer;
}

}  // namespace vellora
