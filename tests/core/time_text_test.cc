#include "core/time_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "core/edition.h"

namespace vellora {
namespace {

// 2021-03-04 05:06:07 UTC.
constexpr int64_t kInstant = 1614834367;

// Pins the local time zone to a fixed offset without daylight saving for one test.
class TimeTextTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    had_tz_ = old != nullptr;
    if (had_tz_) old_tz_ = old;
    setenv("TZ", "XYZ-5", 1);  // POSIX sign: five hours east of UTC
    tzset();
  }
  void TearDown() override {
    SetEmbeddedEdition(false);
    if (had_tz_) {
      setenv("TZ", old_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

  bool had_tz_ = false;
  std::string old_tz_;
};

TEST_F(TimeTextTest, DurationsIgnoreTheOtherParts) {
  struct Case {
    int flags;
    int64_t seconds;
    const char* text;
  };
  const Case cases[] = {
      {kTimeDuration, 90061, "1:01:01:01"},
      {kTimeDuration, 3725, "1:02:05"},
      {kTimeDuration, 0, "0:00:00"},
      {kTimeDuration, 86399, "23:59:59"},
      {kTimeDuration, 86400, "1:00:00:00"},
      {kTimeDuration | kTimeDate | kTimeClock | kTimeMillis, 3725, "1:02:05"},
      {kTimeDuration, 1000 * 86400 + 1, "1000:00:00:01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.seconds);
    EXPECT_STREQ(FormatTime(c.flags, c.seconds, 999, false), c.text);
  }
}

TEST_F(TimeTextTest, PartsFollowTheirFixedOrder) {
  struct Case {
    int flags;
    int64_t seconds;
    bool utc;
    const char* text;
  };
  const Case cases[] = {
      {kTimeDate, kInstant, true, "04/03/21 "},
      {kTimeLongDate, kInstant, true, "04/03/2021 "},
      {kTimeClock, kInstant, true, "05:06:07"},
      {kTimeMillis, kInstant, true, ".042"},
      {kTimeCompactDate, kInstant, true, "210304"},
      {kTimeHourMinute, kInstant, true, "05:06"},
      // Flag values in any order give date, long date, clock, milliseconds, compact, short.
      {kTimeHourMinute | kTimeMillis | kTimeClock | kTimeDate, kInstant, true,
       "04/03/21 05:06:07.04205:06"},
      {kTimeCompactDate | kTimeLongDate, kInstant, true, "04/03/2021 210304"},
      {kTimeDate | kTimeClock, kInstant, false, "04/03/21 10:06:07"},  // local: UTC+5
      // Time 0 has no date; the clock part is still that of time 0.
      {kTimeDate | kTimeClock, 0, true, "00/00/0000:00:00"},
      {kTimeDate | kTimeClock, 0, false, "00/00/0005:00:00"},
      {kTimeLongDate, 0, true, "00/00/0000"},
      // Every part at once does not fit the 39 characters of a result: it is cut.
      {0x7F & ~kTimeDuration, kInstant, true, "04/03/21 04/03/2021 05:06:07.0422103040"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags << " utc " << c.utc);
    EXPECT_STREQ(FormatTime(c.flags, c.seconds, 42, c.utc), c.text);
    if (c.flags != (0x7F & ~kTimeDuration)) {
      EXPECT_EQ(FormatTimeString(c.flags, c.seconds, 42, c.utc), c.text);
    }
  }
}

TEST_F(TimeTextTest, EmbeddedEditionShowsUtc) {
  EXPECT_STREQ(FormatTime(kTimeClock, kInstant, 0, false), "10:06:07");
  SetEmbeddedEdition(true);
  EXPECT_STREQ(FormatTime(kTimeClock, kInstant, 0, false), "05:06:07");
}

// Ten results can be held at once; the eleventh call takes the first buffer again.
TEST_F(TimeTextTest, TenResultsStayValid) {
  std::vector<const char*> results;
  for (int i = 0; i < 10; ++i) results.push_back(FormatTime(kTimeDuration, i, 0, false));
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(results[i], "0:00:0" + std::to_string(i)) << i;
  }
  EXPECT_EQ(FormatTime(kTimeDuration, 59, 0, false), results[0]);
}

// Two threads format at the same moment, round after round; each must find its own text in the
// buffer it was given. The barrier keeps each reader within one call of the other thread, far
// from the ten calls after which a buffer is legitimately reused.
TEST_F(TimeTextTest, ConcurrentCallsGetSeparateBuffers) {
  constexpr int kRounds = 20000;
  std::barrier round(2);
  std::atomic<int> damaged{0};
  auto worker = [&](int64_t base) {
    for (int i = 0; i < kRounds; ++i) {
      const int64_t seconds = base + i % 86400;
      const std::string expected = FormatTimeString(kTimeDuration, seconds, 0, false);
      round.arrive_and_wait();
      const char* text = FormatTime(kTimeDuration, seconds, 0, false);
      if (expected != text) ++damaged;
      round.arrive_and_wait();
    }
  };
  std::thread first(worker, 86400 * 3);
  std::thread second(worker, 0);
  first.join();
  second.join();
  EXPECT_EQ(damaged.load(), 0);
}

}  // namespace
}  // namespace vellora
