/*
 * Keeps the alarm table and raises alarms through it. Registration appends under the writer lock,
 * while formatting and copies read under the shared lock. RaiseAlarm formats first, then takes the
 * filter and sink under their own mutex and calls them outside both locks. DumpAlarms sorts the
 * entries in place and writes each one formatted in template mode; the two Register functions fill
 * in the framework's and the application's codes.
 */
#include "core/alarms.h"

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <utility>

#include "core/alarm_format.h"
#include "framework/log.h"
#include "framework/translations.h"
#include "framework/write_filter.h"
#include "platform/file.h"

namespace vellora {

// The overloads differ only in how many sub-codes they fix; the rest stay 0.
void AlarmTable::RegisterAlarm(int32_t code, std::string text, uint32_t flags) {
  Append(code, {0, 0, 0}, std::move(text), flags);
}

void AlarmTable::RegisterAlarm(int32_t code, int32_t sub1, std::string text, uint32_t flags) {
  Append(code, {sub1, 0, 0}, std::move(text), flags);
}

void AlarmTable::RegisterAlarm(int32_t code, int32_t sub1, int32_t sub2, std::string text,
                               uint32_t flags) {
  Append(code, {sub1, sub2, 0}, std::move(text), flags);
}

void AlarmTable::RegisterAlarm(int32_t code, int32_t sub1, int32_t sub2, int32_t sub3,
                               std::string text, uint32_t flags) {
  Append(code, {sub1, sub2, sub3}, std::move(text), flags);
}

void AlarmTable::Append(int32_t code, std::array<int32_t, 3> sub_code, std::string text,
                        uint32_t flags) {
  // Unit 0 and axis -1 make the entry exact on both; FindAlarmEntry drops it for any raised alarm
  // with another unit or an axis.
  AlarmEntry entry;
  entry.unit = 0;
  entry.axis = -1;
  entry.code = code;
  entry.sub_code = sub_code;
  entry.text = std::move(text);
  entry.flags = flags;
  // The entry is built before locking, so the writer lock covers only the push_back.
  std::unique_lock lock(entries_mutex_);
  entries_.push_back(std::move(entry));
}

FormattedAlarm AlarmTable::FormatAlarm(const AlarmEntry& raised, bool template_mode) const {
  // Shared, so alarms can be formatted on several threads at once while DumpAlarms' sort waits.
  std::shared_lock lock(entries_mutex_);
  return FormatAlarmWith(entries_, raised, template_mode);
}

void AlarmTable::RaiseAlarm(int32_t code, int32_t sub1, int32_t sub2, int32_t sub3,
                            std::string_view message) {
  // Alarms raised here never carry a unit or axis, so only the code and sub-codes choose the
  // entry.
  AlarmEntry raised;
  raised.unit = 0;
  raised.axis = -1;
  raised.code = code;
  raised.sub_code = {sub1, sub2, sub3};
  raised.text = std::string(message);
  // Formatting finishes before callbacks_mutex_ is taken, so this thread never holds both locks
  // together.
  auto formatted = std::make_unique<FormattedAlarm>(FormatAlarm(raised, false));

  Filter filter;
  Sink sink;
  {
    // Copies taken so the callbacks run unlocked: a sink or filter that calls SetAlarmSink or
    // RaiseAlarm does not block on the non-recursive mutex, and a replacement does not affect this
    // call.
    std::lock_guard lock(callbacks_mutex_);
    filter = filter_;
    sink = sink_;
  }
  // The filter gets the alarm by reference and may change it before the sink sees it; false drops
  // it without a log line.
  if (filter && !filter(*formatted)) return;
  if (sink) {
    sink(std::move(formatted));
  } else {
    Log(kLogChannelTQF, "Alarm %s: %s", formatted->identification.c_str(),
        formatted->message.c_str());
  }
}

void AlarmTable::SetAlarmFilter(Filter filter) {
  std::lock_guard lock(callbacks_mutex_);
  filter_ = std::move(filter);
}

void AlarmTable::SetAlarmSink(Sink sink) {
  std::lock_guard lock(callbacks_mutex_);
  sink_ = std::move(sink);
}

bool AlarmTable::DumpAlarms(const std::string& path) {
  std::string contents;
  {
    // Exclusive because the sort rewrites the vector. FormatAlarmWith is called rather than
    // FormatAlarm, which would take the shared lock on the mutex this thread already holds.
    std::unique_lock lock(entries_mutex_);
    Log(kLogChannelTQF, "dump_errors(%d entries)", static_cast<int>(entries_.size()));
    std::stable_sort(
        entries_.begin(), entries_.end(), [](const AlarmEntry& a, const AlarmEntry& b) {
          // The sub-code arrays compare element by element; the axis is not a key. Being stable
          // keeps the order of equal entries, which decides the first of equal matches.
          return std::tie(a.code, a.unit, a.sub_code) < std::tie(b.code, b.unit, b.sub_code);
        });
    for (const AlarmEntry& entry : entries_) {
      // The entry posing as the raised alarm matches itself, or an equal entry before it, with the
      // full sub-code score.
      AlarmEntry raised = entry;
      // The dump shows where a message parameter goes rather than the template twice over.
      raised.text = "$m";
      const FormattedAlarm formatted = FormatAlarmWith(entries_, raised, true);
      // Room for the longest identification plus slack, so the 24-column left-aligned padding
      // never truncates it.
      char id[kAlarmTextMax + 32];
      std::snprintf(id, sizeof(id), "%-24s", formatted.identification.c_str());
      contents += id;
      contents += Translate(formatted.message);
      contents += "\r\n";
    }
  }
  // Written after the lock is released, so raising alarms is not held up by disk input/output.
  const Status status = platform::WriteFileAtomic(path, contents);
  if (!status.ok()) {
    Log(kLogChannelTQF, "dump_errors: cannot write %s: %s", path.c_str(), status.message().c_str());
    return false;
  }
  CommitFile(path);
  return true;
}

size_t AlarmTable::size() const {
  std::shared_lock lock(entries_mutex_);
  return entries_.size();
}

std::vector<AlarmEntry> AlarmTable::Entries() const {
  std::shared_lock lock(entries_mutex_);
  return entries_;
}

AlarmTable& TheAlarms() {
  // Never deleted, so the table outlives static destruction and stays usable while the process
  // exits.
  static AlarmTable* const table = new AlarmTable();
  return *table;
}

void RegisterFrameworkAlarms(AlarmTable& table) {
  // "$m" alone shows just the parameter; 904 and 905 put it before their fixed text.
  table.RegisterAlarm(900, "$m", kAlarmContinue);
  table.RegisterAlarm(901, "Shared Object Not Found!|$m", kAlarmContinue);
  table.RegisterAlarm(902, "Shared Object Type Mismatch!|$m", kAlarmContinue);
  table.RegisterAlarm(903, "Shared Object Bad Access!|$m", kAlarmContinue);
  table.RegisterAlarm(904, "$m|Queue Overrun!", kAlarmContinue);
  table.RegisterAlarm(905, "$m|Connection Lost!", kAlarmContinue);
}

void RegisterApplicationAlarms(AlarmTable& table) {
  table.RegisterAlarm(243, 0, "<Can't open data port>", kAlarmContinue);
  table.RegisterAlarm(244, 0, "<Can't open status port>", kAlarmContinue);
  // With two entries for 244, sub-code 2 picks the UDP text (score 14), 0 picks the first, and any
  // other sub-code reaches the first through the fallback.
  table.RegisterAlarm(244, 2, "<Can't open status port> (UDP)", kAlarmContinue);
  table.RegisterAlarm(245, 0, "<Can't open control port>", kAlarmContinue);
  table.RegisterAlarm(246, 0, "<Can't open HTTP port>", kAlarmContinue);
  table.RegisterAlarm(301, 0, "<RAID0 critical failure>", kAlarmCritical | kAlarmContinue);
  table.RegisterAlarm(310, 0, "<RAID4 critical failure>", kAlarmCritical | kAlarmContinue);
  // "$1" shows the first sub-code as the disk number.
  table.RegisterAlarm(311, 0, "<Disk #$1 failure>\n<Replace disk as soon as possible>",
                      kAlarmContinue);
}

}  // namespace vellora
