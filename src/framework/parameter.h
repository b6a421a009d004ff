#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vellora {

class ParameterRegistry;

// The kind of a parameter's value; the numbers are the kind codes of the system.
enum class ParameterKind : int8_t {
  kInt8 = 0,
  kUint8 = 1,
  kInt16 = 2,
  kUint16 = 3,
  kInt32 = 4,
  kUint32 = 5,
  kFloat = 6,
  kDouble = 7,
  kText = 8,
  kIpAddress = 9,  // a text parameter created with the format "%N"
  kTime = 10,      // ... with "%T": typed "hhmmss", the value is the seconds of the day
  kDate = 11,      // ... with "%D": typed "ddmmyy", the value is the local time of that day
};

// The program types a numeric parameter can mirror; the type chooses the kind.
template <typename T>
concept ParameterNumber = std::same_as<T, int8_t> || std::same_as<T, uint8_t> ||
    std::same_as<T, int16_t> || std::same_as<T, uint16_t> || std::same_as<T, int32_t> ||
    std::same_as<T, uint32_t> || std::same_as<T, float> || std::same_as<T, double>;

template <ParameterNumber T>
constexpr ParameterKind KindOf() {
  if constexpr (std::same_as<T, int8_t>) return ParameterKind::kInt8;
  if constexpr (std::same_as<T, uint8_t>) return ParameterKind::kUint8;
  if constexpr (std::same_as<T, int16_t>) return ParameterKind::kInt16;
  if constexpr (std::same_as<T, uint16_t>) return ParameterKind::kUint16;
  if constexpr (std::same_as<T, int32_t>) return ParameterKind::kInt32;
  if constexpr (std::same_as<T, uint32_t>) return ParameterKind::kUint32;
  if constexpr (std::same_as<T, float>) return ParameterKind::kFloat;
  if constexpr (std::same_as<T, double>) return ParameterKind::kDouble;
}

// The "bound variable" of a numeric parameter that mirrors no program variable; its type still
// chooses the kind: TQFparameter("Settings.OutQ.ViewMode", 0, 0, 0, kUnbound<uint8_t>, 3, ...).
template <ParameterNumber T>
inline constexpr std::atomic<T>* kUnbound = nullptr;

// A text variable of the program that a text parameter mirrors. Thread-safe.
class SharedText {
 public:
  std::string Get() const {
    std::lock_guard lock(mutex_);
    return text_;
  }
  void Set(std::string_view text) {
    std::lock_guard lock(mutex_);
    text_.assign(text);
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;  // GUARDED_BY(mutex_)
};

// One setting of the system: a typed value with a name, limits, a default, optional named
// choices and an optional program variable that mirrors it (the bound variable). A parameter
// registers itself in a registry when created and leaves it when destroyed; it must not outlive
// the registry. Parameters with a name are stored in the file named after the name's prefix
// ("Settings.Layout.Grid" in Settings.par) and must all exist before the registry's Load().
//
// Threading: the panel, the web server's threads and the registry's saver use a parameter at
// the same time. The numeric value, the limits, the flags and the file index are atomics read
// without a lock; every change and everything textual (text value, choices, format) goes
// through mutex_. The bound variable is written by the parameter (on an applied change) and by
// the program; it is read into the value by the saver's scan and by DisplayText().
class TQFparameter {
 public:
  using Choices = std::vector<std::string>;
  // Told about every applied change, on the thread that made it. The saver's scan calls it with
  // the registry's (recursive) lock held: it may look parameters up, but must not wait for a
  // thread that does.
  using Observer = std::function<void(TQFparameter& parameter, int tag)>;

  // A numeric parameter (kinds 0 to 7, chosen by T). `min` equal to `max` means no range check.
  // `format` is a printf format of one double ("%.0lf"), empty when none; `choices` makes the
  // parameter enumerated (the texts of the values 0, 1, 2...). `bound` may be kUnbound<T>.
  // `registry` nullptr means TheParameters(). A named parameter created after the registry's
  // Load() throws std::logic_error("Cannot create new named parms after 'Load()'").
  template <ParameterNumber T>
  TQFparameter(std::string_view name, double min, double def, double max, std::atomic<T>* bound,
               int32_t id, std::string_view format, Choices choices = {},
               ParameterRegistry* registry = nullptr)
      : TQFparameter(KindOf<T>(), name, min, def, max, BoundNumber(bound), id, format,
                     std::move(choices), registry) {}

  // A text parameter (kind 8; with the format "%N", "%T" or "%D" kinds 9, 10, 11). `refused`
  // lists characters that typed input drops (kind 8 only).
  TQFparameter(std::string_view name, std::string_view default_text, SharedText* bound, int32_t id,
               std::string_view format = "%s", std::string_view refused = {},
               ParameterRegistry* registry = nullptr);

  ~TQFparameter();
  TQFparameter(const TQFparameter&) = delete;
  TQFparameter& operator=(const TQFparameter&) = delete;

  // Parses `text` by kind. Accepted and not editing: the value is applied (bound variable
  // written; unless the registry is loading, observers told when `notify`, one modification
  // counted and the saver woken). Time and date kinds only store the parsed value. A refused
  // text stays in the parameter while it is edited, so that the keypad can show it; outside an
  // edit the previous value is kept.
  bool SetText(std::string_view text, bool notify = true);
  // Sets the value without range check; applied as by SetText. Non-finite values are ignored.
  void SetNumber(double value, bool notify = true);

  // The text shown to the operator. Refreshes a numeric value from its bound variable first
  // (counting the change, as the saver's scan does), unless the parameter is being edited.
  std::string DisplayText();
  // The value as a parameter file stores it.
  std::string SaveText() const;
  // One JSON object describing the parameter, as the web interface lists it.
  std::string ToJson() const;

  // Keypad editing: while editing, the bound variable is neither read nor written.
  // BeginEdit returns the text value for the text kind, else an empty text.
  std::string BeginEdit();
  // Applies the edited value. Returns false, and restores the value at edit start, when the
  // last typed text was refused: a refused entry is never applied.
  bool CommitEdit();
  void CancelEdit();
  // The default becomes the value, applied as by CommitEdit (only stored while editing).
  void ResetToDefault();
  // Whether `c` may not be typed into this parameter.
  bool RejectsChar(char c) const;

  // Limits and presentation changed by the program at run time (media width from the printer,
  // print modes from the printer, repeat distance format from the repeat unit).
  void SetLimits(double min, double max);
  void SetDisplayFormat(std::string_view format);
  void SetChoices(Choices choices);

  // Observers, told about applied changes (see Observer). RemoveObserver drops every one
  // registered with `tag`.
  void AddObserver(Observer observer, int tag);
  void RemoveObserver(int tag);

  const std::string& name() const { return name_; }  // fixed, except for the spare parameter
  int32_t id() const { return id_; }
  ParameterKind kind() const { return kind_; }
  bool is_text() const { return kind_ >= ParameterKind::kText; }
  bool is_real() const { return kind_ == ParameterKind::kFloat || kind_ == ParameterKind::kDouble; }
  double value() const { return value_.load(std::memory_order_relaxed); }
  double min() const { return min_.load(std::memory_order_relaxed); }
  double max() const { return max_.load(std::memory_order_relaxed); }
  double default_value() const { return default_; }
  const std::string& default_text() const { return default_text_; }
  std::string text_value() const;
  Choices choices() const;
  bool is_enumerated() const;
  std::string display_format() const;
  bool editing() const { return editing_.load(std::memory_order_acquire); }
  bool digits_only() const { return digits_only_; }
  int input_length() const { return input_length_; }
  int8_t sign_mark() const { return sign_mark_.load(std::memory_order_relaxed); }
  bool has_bound() const { return bound_.index() != 0 || bound_text_ != nullptr; }

 private:
  friend class ParameterRegistry;

  using BoundNumber =
      std::variant<std::monostate, std::atomic<int8_t>*, std::atomic<uint8_t>*,
                   std::atomic<int16_t>*, std::atomic<uint16_t>*, std::atomic<int32_t>*,
                   std::atomic<uint32_t>*, std::atomic<float>*, std::atomic<double>*>;
  struct SpareTag {};

  TQFparameter(ParameterKind kind, std::string_view name, double min, double def, double max,
               BoundNumber bound, int32_t id, std::string_view format, Choices choices,
               ParameterRegistry* registry);
  // The registry's spare parameter: unnamed text, in no registry.
  explicit TQFparameter(SpareTag);

  // Parses `text` into the value; REQUIRES: mutex_ held.
  bool ParseLocked(std::string_view text);
  bool ParseNumberLocked(std::string_view text);
  bool InRange(double value) const;
  // REQUIRES: mutex_ held.
  void WriteBoundLocked();
  std::string SaveTextLocked() const;
  std::string DisplayTextLocked() const;
  void ChooseRefusedLocked();
  // After an applied change: unless loading, tell the observers (when `notify`) and count one
  // modification of the parameter's file. REQUIRES: mutex_ not held.
  void Applied(bool notify);
  void Notify();

  // Takes the bound variable's value when it differs from the value, and treats that as an
  // applied change. Returns true when it did. Used by the saver's scan and DisplayText().
  bool RefreshFromBound();
  // Load(): the value read from the file is also the value at edit start.
  void KeepLoadedValue();
  // The spare parameter carries the name searched for; runs on the spare's own thread.
  void BecomeSpare(std::string_view name);

  ParameterRegistry* const registry_;  // nullptr only for the spare parameter
  std::string name_;                   // at most 63 characters
  const int32_t id_;
  const ParameterKind kind_;
  const double default_;
  const std::string default_text_;
  const BoundNumber bound_;
  SharedText* const bound_text_ = nullptr;
  const bool digits_only_;
  const int input_length_;

  // Written under mutex_, read by anyone without a lock.
  std::atomic<double> value_{0};
  std::atomic<double> min_{0};
  std::atomic<double> max_{0};
  std::atomic<int8_t> sign_mark_{0};
  std::atomic<bool> editing_{false};
  // Entry of the registry's file table holding this parameter, -1 when none. Written by the
  // registry at its first Load() (release, after the table is built), read by Applied().
  std::atomic<int> file_index_{-1};

  mutable std::mutex mutex_;
  std::string text_value_;       // GUARDED_BY(mutex_)
  std::string edit_start_text_;  // GUARDED_BY(mutex_)
  double edit_start_value_ = 0;  // GUARDED_BY(mutex_)
  bool last_parse_ok_ = true;    // GUARDED_BY(mutex_); false after a refused SetText
  Choices choices_;              // GUARDED_BY(mutex_)
  std::string format_;           // GUARDED_BY(mutex_); empty or a checked format
  std::string refused_;          // GUARDED_BY(mutex_)
  std::vector<std::pair<Observer, int>> observers_;  // GUARDED_BY(mutex_)
};

}  // namespace vellora
