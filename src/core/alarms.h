#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vellora {

// Button bits and options of an alarm. The panel's alarm box shows the buttons of the set bits
// in ascending bit order.
enum AlarmFlags : uint32_t {
  kAlarmRetry = 1,
  kAlarmRestart = 2,
  kAlarmPowerOff = 4,
  kAlarmIgnore = 8,
  kAlarmMaintenance = 16,
  kAlarmContinue = 32,
  kAlarmRestartAlt = 128,  // a second "<Restart>" button
  kAlarmReset = 256,
  kAlarmReinit = 512,
  kAlarmCritical = 1024,      // carried by the disk array failures; no button
  kAlarmHexSubCodes = 65536,  // sub-codes appear as ",0x%X" in the identification
};

// Longest message and identification text of a formatted alarm, in bytes.
constexpr size_t kAlarmTextMax = 511;

// One registered alarm text, and also the record of a raised alarm.
struct AlarmEntry {
  int32_t unit = 0;       // 0 in every entry registered here; in an entry, -1 matches any unit
  std::string unit_name;  // empty when there is none (only machine units have names)
  int32_t axis = -1;      // -1 = none; in an entry, -2 matches any axis
  std::string axis_name;  // empty when there is none
  int32_t code = 0;
  // Select among the texts of one code; 0 in an entry means "any".
  std::array<int32_t, 3> sub_code = {0, 0, 0};
  std::string text;            // entry: the template; raised alarm: the message parameter
  std::string identification;  // formatted alarms only
  uint32_t flags = 0;          // AlarmFlags
};

// What the panel shows: the raised alarm's fields, with `identification` ("#244,7") and `flags`
// (those of the matched entry, 0 when none matched) filled in, and the message text.
// Both texts hold at most kAlarmTextMax bytes.
struct FormattedAlarm : AlarmEntry {
  std::string message;
};

// The table of alarm texts, and the means to raise an alarm.
//
// Threading: registration is meant to happen while the process starts, before other threads
// run, but every member is safe from any thread: the entries are guarded by a reader-writer
// lock, because DumpAlarms() (a diagnostic button, at any time) sorts them in place while other
// threads may be raising alarms. The filter and the sink are called on the raising thread,
// outside every lock of the table.
class AlarmTable {
 public:
  using Filter = std::function<bool(FormattedAlarm&)>;
  using Sink = std::function<void(std::unique_ptr<FormattedAlarm>)>;

  // Append an entry (unit 0, axis -1, the given sub-codes, 0 for the others). Nothing is
  // searched: registering a code twice gives two entries, and the first of equal matches wins.
  void RegisterAlarm(int32_t code, std::string text, uint32_t flags);
  void RegisterAlarm(int32_t code, int32_t sub1, std::string text, uint32_t flags);
  void RegisterAlarm(int32_t code, int32_t sub1, int32_t sub2, std::string text, uint32_t flags);
  void RegisterAlarm(int32_t code, int32_t sub1, int32_t sub2, int32_t sub3, std::string text,
                     uint32_t flags);

  // Finds the entry that fits `raised` best and fills in its message, identification and
  // flags. With `template_mode` the placeholders of missing names read as markers ("[Unit]")
  // and the message parameter is not appended. The message parameter is inserted as it stands:
  // a "$" inside it is not read as a placeholder.
  FormattedAlarm FormatAlarm(const AlarmEntry& raised, bool template_mode) const;

  // Formats the alarm (unit 0, axis -1) and, when the filter agrees, hands it to the sink. With
  // no sink set, the alarm is logged as "Alarm <identification>: <message>" on channel 0.
  void RaiseAlarm(int32_t code, int32_t sub1 = 0, int32_t sub2 = 0, int32_t sub3 = 0,
                  std::string_view message = {});

  // `filter` may change the alarm (its flags, say); returning false drops it. Default: show all.
  void SetAlarmFilter(Filter filter);
  // Takes every alarm that passed the filter; the panel posts it to its window thread.
  void SetAlarmSink(Sink sink);

  // Sorts the table (code, unit, sub-codes 1, 2, 3; the order of equal entries is kept) and
  // writes every entry, formatted in template mode and translated, to `path`, replacing it
  // atomically. The table stays sorted. False when the file could not be written.
  bool DumpAlarms(const std::string& path = "errors.txt");

  size_t size() const;
  // A copy of the entries, in table order.
  std::vector<AlarmEntry> Entries() const;

 private:
  void Append(int32_t code, std::array<int32_t, 3> sub_code, std::string text, uint32_t flags);

  mutable std::shared_mutex entries_mutex_;
  std::vector<AlarmEntry> entries_;  // GUARDED_BY(entries_mutex_)

  mutable std::mutex callbacks_mutex_;
  Filter filter_;  // GUARDED_BY(callbacks_mutex_)
  Sink sink_;      // GUARDED_BY(callbacks_mutex_)
};

// The process-wide table, created on first use and never destroyed.
AlarmTable& TheAlarms();

// Raises an alarm through the process-wide table.
inline void RaiseAlarm(int32_t code, int32_t sub1 = 0, int32_t sub2 = 0, int32_t sub3 = 0,
                       std::string_view message = {}) {
  TheAlarms().RaiseAlarm(code, sub1, sub2, sub3, message);
}

// The framework's shared-object alarms, 900 to 905.
void RegisterFrameworkAlarms(AlarmTable& table);
// The application's alarms: the RIP-facing ports (243 to 246) and the disk array (301, 310, 311).
void RegisterApplicationAlarms(AlarmTable& table);

}  // namespace vellora
