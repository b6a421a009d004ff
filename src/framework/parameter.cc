/*
 * Implements TQFparameter, a setting whose value arrives as text (typed or loaded from a file) or
 * as a number. The value is checked against its kind, limits and choices, then mirrored into a
 * bound program variable. Every change is made under mutex_. An applied change then goes to
 * Applied(), which counts a modification of the parameter's file and runs observers and listeners
 * after the lock is released. Keypad editing brackets changes between BeginEdit and CommitEdit or
 * CancelEdit, so refused entries stay visible but are never applied. DisplayText, SaveText and
 * ToJson render the same state for the panel, the parameter file and the web interface.
 */
#include "framework/parameter.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <type_traits>

#include "framework/log.h"
#include "framework/parameter_registry.h"
#include "framework/parameter_text.h"

namespace vellora {
namespace {

using parameter_text::CleanText;
using parameter_text::kMaxText;
using parameter_text::SaturatingInteger;

// The only characters a digits-only parameter keeps, whether it filters them in ParseLocked or
// refuses them key by key in RejectsChar.
constexpr std::string_view kDigits = "0123456789+-.";
// Longest stored real in the fixed-point form.
constexpr size_t kMaxFixedRealText = 40;

// An empty entry ends a list of choices, as it always has.
TQFparameter::Choices CutAtEmpty(TQFparameter::Choices choices) {
  // Example: {"Off", "", "On"} becomes {"Off"}; a list with no empty entry is returned whole.
  for (size_t i = 0; i < choices.size(); ++i) {
    if (choices[i].empty()) {
      choices.resize(i);
      break;
    }
  }
  return choices;
}

// Only these three exact formats select a special kind; any other format, "%s" included, gives
// plain text.
ParameterKind TextKindOf(std::string_view format) {
  if (format == "%N") return ParameterKind::kIpAddress;
  if (format == "%T") return ParameterKind::kTime;
  if (format == "%D") return ParameterKind::kDate;
  return ParameterKind::kText;
}

// Fixed once into input_length_; every numeric kind takes the default branch.
int InputLengthOf(ParameterKind kind) {
  switch (kind) {
    case ParameterKind::kText:
      return 63;
    case ParameterKind::kIpAddress:
      return 15;
    case ParameterKind::kTime:
    case ParameterKind::kDate:
      return 6;
    default:
      return 20;
  }
}

// The value as the bound variable of type T holds it. Integers go through the saturated 64-bit
// value and wrap like the machine's own conversion; reals beyond a float's range are clamped.
template <typename T>
T ToBound(double value) {
  if constexpr (std::is_integral_v<T>) {
    return static_cast<T>(SaturatingInteger(value));
  } else if constexpr (std::is_same_v<T, float>) {
    // Example: 1e40 stored into a float becomes FLT_MAX rather than infinity.
    if (value > FLT_MAX) return FLT_MAX;
    if (value < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(value);
  } else {
    return value;
  }
}

// NaN compares unequal to itself; without the isnan case, a NaN in a bound variable would count as
// a fresh change on every scan.
bool SameNumber(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

std::string Printf(const char* format, auto... args) {
  // The first pass only measures: snprintf with a null buffer returns the length the output would
  // have.
  int size = std::snprintf(nullptr, 0, format, args...);
  // A negative result is an encoding error, and empty output needs no second pass.
  if (size <= 0) return std::string();
  std::string text(static_cast<size_t>(size), '\0');
  // The size + 1 lets snprintf put its terminating null into the string's own trailing null, so
  // the string keeps exactly size characters.
  std::snprintf(text.data(), text.size() + 1, format, args...);
  return text;
}

}  // namespace

// Registers before writing the bound variable, so a named parameter created too late never touches
// the program's variable; otherwise the bound variable holds the default from the start.
TQFparameter::TQFparameter(ParameterKind kind, std::string_view name, double min, double def,
                           double max, BoundNumber bound, int32_t id, std::string_view format,
                           Choices choices, ParameterRegistry* registry)
    : registry_(registry != nullptr ? registry : &TheParameters()),
      name_(CleanText(name)),
      id_(id),
      kind_(kind),
      default_(def),
      bound_(bound),
      digits_only_(true),
      input_length_(InputLengthOf(kind)) {
  // Not yet shared: nothing here needs the lock, and Register() must not run under it (the
  // registry's lock is always taken first).
  value_.store(def, std::memory_order_relaxed);
  edit_start_value_ = def;
  min_.store(min, std::memory_order_relaxed);
  max_.store(max, std::memory_order_relaxed);
  choices_ = CutAtEmpty(std::move(choices));
  // A format that IsRealFormat rejects is logged and dropped, which leaves format_ empty, so the
  // stored form is displayed.
  if (format.empty() || parameter_text::IsRealFormat(format)) {
    format_ = std::string(format);
  } else {
    Log(kLogChannelTQF, "Parameter %s: display format \"%.20s\" not usable", name_.c_str(),
        std::string(format).c_str());
  }
  ChooseRefusedLocked();
  registry_->Register(this);  // throws when named and too late; nothing to undo then
  std::lock_guard lock(mutex_);
  WriteBoundLocked();
}

// default_ stays 0 for every text kind; the default lives in default_text_, which ResetToDefault
// parses again.
TQFparameter::TQFparameter(std::string_view name, std::string_view default_text, SharedText* bound,
                           int32_t id, std::string_view format, std::string_view refused,
                           ParameterRegistry* registry)
    : registry_(registry != nullptr ? registry : &TheParameters()),
      name_(CleanText(name)),
      id_(id),
      kind_(TextKindOf(format)),
      default_(0),
      default_text_(CleanText(default_text)),
      bound_text_(bound),
      digits_only_(kind_ != ParameterKind::kText),
      input_length_(InputLengthOf(kind_)) {
  // Only plain text keeps the caller's refused set and format. The other text kinds get their
  // refused set from ChooseRefusedLocked, and their display comes from TimeText, DateText or the
  // text itself.
  if (kind_ == ParameterKind::kText) {
    refused_ = std::string(refused);
    if (parameter_text::IsTextFormat(format)) format_ = std::string(format);
  }
  ChooseRefusedLocked();
  if (kind_ == ParameterKind::kTime || kind_ == ParameterKind::kDate) {
    // Only the numeric value is kept from this parse; the next line puts back the default text as
    // given.
    ParseLocked(default_text_);
  }
  text_value_ = default_text_;
  edit_start_text_ = default_text_;
  // Taken after the parse, so for time and date a cancelled edit returns to the parsed default
  // rather than to 0.
  edit_start_value_ = value_.load(std::memory_order_relaxed);
  registry_->Register(this);
  std::lock_guard lock(mutex_);
  WriteBoundLocked();
}

// With no registry, the destructor unregisters nothing and Applied() returns at once, so the
// spare's changes reach no file, observer or listener.
TQFparameter::TQFparameter(SpareTag)
    : registry_(nullptr),
      id_(0),
      kind_(ParameterKind::kText),
      default_(0),
      digits_only_(false),
      input_length_(InputLengthOf(ParameterKind::kText)) {}

TQFparameter::~TQFparameter() {
  if (registry_ != nullptr) registry_->Unregister(this);
}

// Runs again whenever the limits change. Example for an integer kind: limits 0..100 are positive,
// so '.', '+' and '-' are refused. Limits 0..0 (no range check) or -5..5 refuse only '.', so a
// sign can be typed.
void TQFparameter::ChooseRefusedLocked() {
  double min = min_.load(std::memory_order_relaxed);
  double max = max_.load(std::memory_order_relaxed);
  bool positive = max > min && min >= 0;
  switch (kind_) {
    case ParameterKind::kText:
      return;  // the set given at creation
    case ParameterKind::kIpAddress:
      refused_ = "+-";
      return;
    case ParameterKind::kTime:
    case ParameterKind::kDate:
      refused_ = "+-.";
      return;
    case ParameterKind::kFloat:
    case ParameterKind::kDouble:
      refused_ = positive ? "+-" : "";
      return;
    default:
      refused_ = positive ? ".+-" : ".";
      return;
  }
}

// Equal limits switch the check off: with min = max = 0, any value is in range, 1e9 included.
bool TQFparameter::InRange(double value) const {
  double min = min_.load(std::memory_order_relaxed);
  double max = max_.load(std::memory_order_relaxed);
  return min == max || (value >= min && value <= max);
}

bool TQFparameter::ParseLocked(std::string_view text) {
  sign_mark_.store(0, std::memory_order_relaxed);
  // An exact match with a choice text wins: with choices {"Off", "On"}, the text "On" gives the
  // value 1. No match sets the value to -1 and clears the text, then the text is parsed by kind,
  // so a numeric enumerated parameter still takes "1" typed as a number.
  if (!choices_.empty()) {
    for (size_t i = 0; i < choices_.size(); ++i) {
      if (choices_[i] != text) continue;
      text_value_ = CleanText(text);
      value_.store(static_cast<double>(i), std::memory_order_relaxed);
      // A choice outside the limits is refused like the same number typed.
      return is_text() || InRange(static_cast<double>(i));
    }
    value_.store(-1, std::memory_order_relaxed);
    text_value_.clear();
  }
  switch (kind_) {
    case ParameterKind::kText: {
      // Characters in refused_ are dropped silently instead of refusing the text, so this branch
      // always accepts.
      std::string kept;
      for (char c : text) {
        if (digits_only_ && kDigits.find(c) == std::string_view::npos) continue;
        if (refused_.find(c) != std::string::npos) continue;
        kept.push_back(c);
      }
      text_value_ = CleanText(kept);
      return true;
    }
    case ParameterKind::kIpAddress:
      text_value_ = CleanText(text);
      // The cleaned text is kept even when IsIpAddress refuses it; outside an edit, SetText puts
      // the old text back.
      return parameter_text::IsIpAddress(text_value_);
    case ParameterKind::kTime: {
      // SixDigits reshapes the typed digits with ':' separators; an unparsable time stores 0 and
      // is refused.
      text_value_ = CleanText(parameter_text::SixDigits(text, ':'));
      auto seconds = parameter_text::ParseTimeOfDay(text_value_);
      value_.store(seconds.value_or(0), std::memory_order_relaxed);
      return seconds.has_value();
    }
    case ParameterKind::kDate: {
      // The same as time, with '/' separators; an unparsable date stores 0 and is refused.
      text_value_ = CleanText(parameter_text::SixDigits(text, '/'));
      auto day = parameter_text::ParseDate(text_value_);
      value_.store(static_cast<double>(day.value_or(0)), std::memory_order_relaxed);
      return day.has_value();
    }
    default:
      // Every kind from kInt8 to kDouble ends here.
      return ParseNumberLocked(text);
  }
}

bool TQFparameter::ParseNumberLocked(std::string_view text) {
  parameter_text::NumberRead read = parameter_text::ReadNumber(text);
  value_.store(read.value, std::memory_order_relaxed);
  // Stored even when the range check fails, so a refused number stays visible during an edit, and
  // DisplayTextLocked can show the sign mark as "+0" or "-0".
  sign_mark_.store(read.sign, std::memory_order_relaxed);
  return InRange(read.value);
}

// Applied() runs only after the lock is released, because Notify() takes mutex_ again and
// observers may call back into the parameter.
bool TQFparameter::SetText(std::string_view text, bool notify) {
  bool accepted = false;
  bool apply = false;
  {
    std::lock_guard lock(mutex_);
    const double old_value = value_.load(std::memory_order_relaxed);
    std::string old_text = text_value_;
    accepted = ParseLocked(text);
    const bool editing = editing_.load(std::memory_order_relaxed);
    // A refusal outside an edit is undone at once below, so only a refusal during an edit leaves
    // last_parse_ok_ false for CommitEdit.
    last_parse_ok_ = accepted || !editing;
    if (!accepted && !editing) {
      // Nobody shows a refused value outside an edit; it must not linger as the value.
      value_.store(old_value, std::memory_order_relaxed);
      text_value_ = std::move(old_text);
      sign_mark_.store(0, std::memory_order_relaxed);
    }
    // Time and date kinds are not applied here even when accepted; their bound text is written by
    // CommitEdit or ResetToDefault.
    apply = accepted && !editing && kind_ != ParameterKind::kTime && kind_ != ParameterKind::kDate;
    if (apply) WriteBoundLocked();
  }
  if (apply) Applied(notify);
  return accepted;
}

void TQFparameter::SetNumber(double value, bool notify) {
  // NaN and infinities return with nothing stored or applied. Finite values skip both the range
  // check and the choices.
  if (!std::isfinite(value)) return;
  bool apply = false;
  {
    std::lock_guard lock(mutex_);
    value_.store(value, std::memory_order_relaxed);
    sign_mark_.store(0, std::memory_order_relaxed);
    last_parse_ok_ = true;
    // During an edit the value is only stored; the bound variable and the registry learn of it at
    // CommitEdit.
    apply = !editing_.load(std::memory_order_relaxed);
    if (apply) WriteBoundLocked();
  }
  if (apply) Applied(notify);
}

void TQFparameter::WriteBoundLocked() {
  // Text kinds write their text (the six-digit form for time and date); numeric kinds write the
  // value converted by ToBound.
  if (is_text()) {
    if (bound_text_ != nullptr) bound_text_->Set(text_value_);
    return;
  }
  const double value = value_.load(std::memory_order_relaxed);
  std::visit(
      [value](auto bound) {
        // The monostate alternative means no bound variable; T is the atomic's value type, for
        // example uint8_t for std::atomic<uint8_t>*.
        if constexpr (!std::is_same_v<decltype(bound), std::monostate>) {
          using T = typename std::remove_pointer_t<decltype(bound)>::value_type;
          if (bound != nullptr) bound->store(ToBound<T>(value), std::memory_order_relaxed);
        }
      },
      bound_);
}

bool TQFparameter::RefreshFromBound() {
  // Checked once without the lock to skip locking on the common path, and again under it because
  // BeginEdit may start an edit in between.
  if (!has_bound() || editing()) return false;
  {
    std::lock_guard lock(mutex_);
    if (editing_.load(std::memory_order_relaxed)) return false;
    if (is_text()) {
      std::string bound = CleanText(bound_text_->Get());
      if (bound == text_value_) return false;
      if (kind_ == ParameterKind::kTime || kind_ == ParameterKind::kDate) {
        ParseLocked(bound);  // keeps the seconds in step with the text
      }
      text_value_ = std::move(bound);
    } else {
      // Reads the bound variable as a double; with no variable or a null pointer the current value
      // comes back, so nothing changes.
      double bound = std::visit(
          [this](auto variable) -> double {
            if constexpr (std::is_same_v<decltype(variable), std::monostate>) {
              return value_.load(std::memory_order_relaxed);
            } else {
              if (variable == nullptr) return value_.load(std::memory_order_relaxed);
              return static_cast<double>(variable->load(std::memory_order_relaxed));
            }
          },
          bound_);
      // An unchanged value returns without Applied(), so the saver's scan counts only real
      // changes.
      if (SameNumber(bound, value_.load(std::memory_order_relaxed))) return false;
      value_.store(bound, std::memory_order_relaxed);
      sign_mark_.store(0, std::memory_order_relaxed);
    }
  }
  Applied(true);
  return true;
}

void TQFparameter::Applied(bool notify) {
  // While the registry loads, values read from the files neither notify nor count as
  // modifications, so Load() does not rewrite what it has just read.
  if (registry_ == nullptr || registry_->loading()) return;
  if (notify) Notify();
  // file_index_ is -1 for an unnamed parameter and before the first Load(). The acquire pairs with
  // the registry's release store, so files_ is complete when NoteModified indexes it.
  int file = file_index_.load(std::memory_order_acquire);
  if (file >= 0) registry_->NoteModified(file);
}

void TQFparameter::Notify() {
  // Observers are copied under the lock and called without it, so an observer may read or change
  // this parameter, or remove itself, without deadlock.
  std::vector<std::pair<Observer, int>> observers;
  {
    std::lock_guard lock(mutex_);
    observers = observers_;
  }
  for (auto& [observer, tag] : observers) observer(*this, tag);
  if (registry_ != nullptr) registry_->NotifyListeners(*this);
}

std::string TQFparameter::DisplayText() {
  // Text kinds are not refreshed here; only the saver's scan takes their bound text.
  if (!is_text() && !editing()) RefreshFromBound();
  std::lock_guard lock(mutex_);
  return DisplayTextLocked();
}

std::string TQFparameter::DisplayTextLocked() const {
  const double value = value_.load(std::memory_order_relaxed);
  // A whole value within the choice list shows its choice text: value 1 with choices {"Off", "On"}
  // shows "On", while 1.5 or -1 fall through to the kind's own form.
  if (!choices_.empty() && value >= 0 && value < static_cast<double>(choices_.size()) &&
      value == std::floor(value)) {
    return choices_[static_cast<size_t>(value)];
  }
  int8_t sign = sign_mark_.load(std::memory_order_relaxed);
  // A nonzero sign mark, set only by ParseNumberLocked, replaces every kind's form with a signed
  // zero.
  if (sign != 0) return sign < 0 ? "-0" : "+0";
  switch (kind_) {
    case ParameterKind::kText:
      return format_.empty() ? text_value_ : parameter_text::FormatText(format_, text_value_);
    case ParameterKind::kIpAddress:
      return text_value_;
    case ParameterKind::kTime:
      return parameter_text::TimeText(value);
    case ParameterKind::kDate:
      return parameter_text::DateText(value);
    default:
      // Without a format (and for a number that names no choice) the stored form is shown.
      return format_.empty() ? SaveTextLocked() : parameter_text::FormatReal(format_, value);
  }
}

std::string TQFparameter::SaveText() const {
  std::lock_guard lock(mutex_);
  return SaveTextLocked();
}

std::string TQFparameter::SaveTextLocked() const {
  const double value = value_.load(std::memory_order_relaxed);
  switch (kind_) {
    case ParameterKind::kFloat:
    case ParameterKind::kDouble: {
      // "%lf" of a huge number would not fit a line of the file; such a value (only possible
      // without limits) is written in exponent form, which reads back the same.
      std::string text = Printf("%lf", value);
      // Example: 1.5 is written as "1.500000". The "%lf" text of 1e300 runs past 300 characters,
      // so it is written in "%.17g" form, whose 17 significant digits read back as the same
      // double.
      return text.size() <= kMaxFixedRealText ? text : Printf("%.17g", value);
    }
    case ParameterKind::kText:
    case ParameterKind::kIpAddress:
      // The text itself, so that it reads back unchanged whatever the display format.
      return text_value_;
    case ParameterKind::kTime:
      return parameter_text::TimeText(value);
    case ParameterKind::kDate:
      return parameter_text::DateText(value);
    default:
      // Integer kinds go through SaturatingInteger, so 12.0 is written as "12".
      return Printf("%lld", static_cast<long long>(SaturatingInteger(value)));
  }
}

std::string TQFparameter::ToJson() const {
  using parameter_text::JsonEscape;
  std::lock_guard lock(mutex_);
  // The group is the name up to the first '.', or the whole name when it has none:
  // "Settings.Layout.Grid" gives "Settings".
  const std::string group = name_.substr(0, name_.find('.'));
  std::string json =
      "{\r\n\"group\": \"" + JsonEscape(group) + "\",\r\n\"id\": \"" + JsonEscape(name_) + "\"";
  auto member = [&json](const std::string& text) { json.append(",\r\n").append(text); };
  const bool enumerated = !choices_.empty();
  const double value = value_.load(std::memory_order_relaxed);
  const double min = min_.load(std::memory_order_relaxed);
  const double max = max_.load(std::memory_order_relaxed);
  // Min and max appear only for a checked range, and never for an enumerated parameter, whose
  // options list the valid values.
  const bool limits = min != max && !enumerated;
  // Enumerated integers report "enum" and other integers "int"; the real and text cases set their
  // own type.
  const std::string type = enumerated ? "\"type\": \"enum\"" : "\"type\": \"int\"";
  auto as_unsigned = [](double v) { return static_cast<uint32_t>(SaturatingInteger(v)); };
  auto as_signed = [](double v) { return static_cast<long long>(SaturatingInteger(v)); };
  switch (kind_) {
    case ParameterKind::kUint8:
    case ParameterKind::kUint16:
    case ParameterKind::kUint32:
      member(Printf("\"value\": %u", as_unsigned(value)));
      member(type);
      // Unsigned kinds report a min even without a checked range, clamped to 0 when negative.
      if (!enumerated) member(Printf("\"min\": %u", min < 0 ? 0u : as_unsigned(min)));
      if (limits) member(Printf("\"max\": %u", as_unsigned(max)));
      member(Printf("\"default\": %u", as_unsigned(default_)));
      break;
    case ParameterKind::kInt8:
    case ParameterKind::kInt16:
    case ParameterKind::kInt32:
      member(Printf("\"value\": %lld", as_signed(value)));
      member(type);
      if (limits) member(Printf("\"min\": %lld", as_signed(min)));
      if (limits) member(Printf("\"max\": %lld", as_signed(max)));
      member(Printf("\"default\": %lld", as_signed(default_)));
      break;
    case ParameterKind::kFloat:
    case ParameterKind::kDouble:
      member(Printf("\"value\": %lf", value));
      member("\"type\": \"real\"");
      if (limits) member(Printf("\"min\": %lf", min));
      if (limits) member(Printf("\"max\": %lf", max));
      member(Printf("\"default\": %lf", default_));
      break;
    default:
      // Text, address, time and date kinds all report their stored text as a JSON string.
      member("\"value\": \"" + JsonEscape(SaveTextLocked()) + "\"");
      member("\"type\": \"string\"");
      member("\"default\": \"" + JsonEscape(default_text_) + "\"");
      break;
  }
  if (enumerated) {
    json.append(",\r\n\"options\": [");
    for (size_t i = 0; i < choices_.size(); ++i) {
      if (i > 0) json.push_back(',');
      std::string option;
      for (char c : choices_[i]) {
        // '<' and '>' are removed from each option text before escaping.
        if (c != '<' && c != '>') option.push_back(c);
      }
      json.append("\"").append(JsonEscape(option)).append("\"");
    }
    json.append("]\r\n");
  }
  json.append("\r\n}");
  return json;
}

std::string TQFparameter::BeginEdit() {
  std::lock_guard lock(mutex_);
  // Snapshots the value and text that CancelEdit, or a CommitEdit after a refused entry, restores.
  edit_start_value_ = value_.load(std::memory_order_relaxed);
  edit_start_text_ = text_value_;
  last_parse_ok_ = true;
  sign_mark_.store(0, std::memory_order_relaxed);
  editing_.store(true, std::memory_order_release);
  // Numeric kinds start the keypad empty; only plain text is handed back for editing.
  return kind_ == ParameterKind::kText ? text_value_ : std::string();
}

bool TQFparameter::CommitEdit() {
  {
    std::lock_guard lock(mutex_);
    // Cleared before the check, so a refused commit also ends the edit. An accepted commit writes
    // the bound variable and counts a change even when nothing was typed.
    editing_.store(false, std::memory_order_release);
    sign_mark_.store(0, std::memory_order_relaxed);
    if (!last_parse_ok_) {
      value_.store(edit_start_value_, std::memory_order_relaxed);
      text_value_ = edit_start_text_;
      last_parse_ok_ = true;
      return false;
    }
    WriteBoundLocked();
  }
  Applied(true);
  return true;
}

void TQFparameter::CancelEdit() {
  std::lock_guard lock(mutex_);
  editing_.store(false, std::memory_order_release);
  // Restores without writing the bound variable or calling Applied(), since nothing during the
  // edit wrote the bound variable.
  value_.store(edit_start_value_, std::memory_order_relaxed);
  text_value_ = edit_start_text_;
  sign_mark_.store(0, std::memory_order_relaxed);
  last_parse_ok_ = true;
}

void TQFparameter::ResetToDefault() {
  bool apply = false;
  {
    std::lock_guard lock(mutex_);
    if (is_text()) {
      // Time and date need their value derived again from default_text_, because default_ holds 0
      // for every text kind.
      if (kind_ == ParameterKind::kTime || kind_ == ParameterKind::kDate) {
        ParseLocked(default_text_);
      }
      text_value_ = default_text_;
    } else {
      value_.store(default_, std::memory_order_relaxed);
    }
    sign_mark_.store(0, std::memory_order_relaxed);
    last_parse_ok_ = true;
    // During an edit the default is only stored; CommitEdit applies it.
    apply = !editing_.load(std::memory_order_relaxed);
    if (apply) WriteBoundLocked();
  }
  if (apply) Applied(true);
}

bool TQFparameter::RejectsChar(char c) const {
  std::lock_guard lock(mutex_);
  // Example for an integer parameter with limits 0..100: 'a' is not in kDigits and '-' is in
  // refused_, so both are rejected, while '7' passes.
  if (digits_only_ && kDigits.find(c) == std::string_view::npos) return true;
  return refused_.find(c) != std::string::npos;
}

void TQFparameter::SetLimits(double min, double max) {
  std::lock_guard lock(mutex_);
  min_.store(min, std::memory_order_relaxed);
  max_.store(max, std::memory_order_relaxed);
  // The refused characters depend on the sign of the limits, so they are chosen again; the current
  // value is not checked against the new limits.
  ChooseRefusedLocked();
}

void TQFparameter::SetDisplayFormat(std::string_view format) {
  std::lock_guard lock(mutex_);
  bool usable =
      is_text() ? parameter_text::IsTextFormat(format) : parameter_text::IsRealFormat(format);
  if (format.empty() || usable) {
    format_ = std::string(format);
  } else {
    Log(kLogChannelTQF, "Parameter %s: display format \"%.20s\" not usable", name_.c_str(),
        std::string(format).c_str());
  }
}

void TQFparameter::SetChoices(Choices choices) {
  std::lock_guard lock(mutex_);
  // The current value is kept as it is, even if it no longer names a choice.
  choices_ = CutAtEmpty(std::move(choices));
}

void TQFparameter::AddObserver(Observer observer, int tag) {
  std::lock_guard lock(mutex_);
  observers_.emplace_back(std::move(observer), tag);
}

void TQFparameter::RemoveObserver(int tag) {
  std::lock_guard lock(mutex_);
  // Removes every observer with this tag; an unknown tag removes nothing.
  std::erase_if(observers_, [tag](const auto& entry) { return entry.second == tag; });
}

std::string TQFparameter::text_value() const {
  std::lock_guard lock(mutex_);
  return text_value_;
}

TQFparameter::Choices TQFparameter::choices() const {
  std::lock_guard lock(mutex_);
  return choices_;
}

bool TQFparameter::is_enumerated() const {
  std::lock_guard lock(mutex_);
  return !choices_.empty();
}

std::string TQFparameter::display_format() const {
  std::lock_guard lock(mutex_);
  return format_;
}

void TQFparameter::KeepLoadedValue() {
  std::lock_guard lock(mutex_);
  edit_start_value_ = value_.load(std::memory_order_relaxed);
  edit_start_text_ = text_value_;
}

// Clears all changeable state, so each lookup of an unknown name or id gets a blank text parameter
// that carries only that name; its kind and limits stay as the spare was built.
void TQFparameter::BecomeSpare(std::string_view name) {
  std::lock_guard lock(mutex_);
  name_ = CleanText(name);
  value_.store(0, std::memory_order_relaxed);
  sign_mark_.store(0, std::memory_order_relaxed);
  editing_.store(false, std::memory_order_relaxed);
  text_value_.clear();
  edit_start_text_.clear();
  edit_start_value_ = 0;
  last_parse_ok_ = true;
  choices_.clear();
  format_.clear();
}

}  // namespace vellora
