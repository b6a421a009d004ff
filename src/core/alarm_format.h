#pragma once

#include <vector>

#include "core/alarms.h"

namespace vellora {

// The formatting behind AlarmTable::FormatAlarm, over a plain list of entries so that it can be
// used under the table's lock. `entries` must not change during the call.
FormattedAlarm FormatAlarmWith(const std::vector<AlarmEntry>& entries, const AlarmEntry& raised,
                               bool template_mode);

// The entry that fits `raised` best, or nullptr when none does: the highest score wins (the
// first of equals); when every score is 0, the entry whose unset sub-codes make the best
// fallback.
const AlarmEntry* FindAlarmEntry(const std::vector<AlarmEntry>& entries, const AlarmEntry& raised);

}  // namespace vellora
