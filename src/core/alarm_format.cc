/*
 * Turns a raised alarm into the two texts the panel shows. FindAlarmEntry scores the registered
 * entries of the same code by unit, axis and sub-codes; Identification builds the
 * "#code,Uunit:axis,subs" tag; ExpandPlaceholders fills the chosen entry's template. Codes -1 to
 * -3 skip the table, and an alarm that no entry matches gets a text built from its own fields.
 * Every text is assembled through CappedText, which keeps it within kAlarmTextMax bytes.
 */
#include "core/alarm_format.h"

#include <cstdio>
#include <string_view>

namespace vellora {
namespace {

// Texts of the codes that bypass the table (user management).
const char* BuiltInText(int32_t code) {
  // A non-null result makes FormatAlarmWith return at once, with an empty identification and
  // kAlarmContinue; nullptr sends the code through the table.
  switch (code) {
    case -1:
      return "<Username already taken>";
    case -2:
      return "<Duplicated password>";
    case -3:
      return "<Password mismatch>";
    default:
      return nullptr;
  }
}

// A text that holds at most kAlarmTextMax bytes. Once a part had to be cut, nothing more is
// appended, and a cut never splits a UTF-8 character.
class CappedText {
 public:
  void Append(std::string_view part) {
    if (full_) return;
    // Never negative: a part longer than the room is cut to fit and then sets full_, so text_
    // cannot grow past kAlarmTextMax.
    const size_t room = kAlarmTextMax - text_.size();
    if (part.size() > room) {
      size_t cut = room;
      while (cut > 0 && (static_cast<unsigned char>(part[cut]) & 0xC0) == 0x80) --cut;
      part = part.substr(0, cut);
      // Set even when cut drops to 0, so a shorter later part cannot slip into the bytes that are
      // left.
      full_ = true;
    }
    text_.append(part);
  }
  void Append(char c) { Append(std::string_view(&c, 1)); }
  void AppendNumber(const char* format, int32_t value) {
    // Room for any int32 behind the short prefixes used here, the longest being "Error #", plus
    // the terminator.
    char number[24];
    std::snprintf(number, sizeof(number), format, value);
    Append(number);
  }
  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
  bool full_ = false;
};

std::string Identification(const AlarmEntry& raised, const AlarmEntry* entry) {
  // Hex when either the raised alarm or the matched entry carries the flag.
  const bool hex =
      ((raised.flags | (entry != nullptr ? entry->flags : 0)) & kAlarmHexSubCodes) != 0;
  CappedText id;
  // Example: code 244, unit 3, axis 1, sub-codes {7,0,2} give "#244,U3:1,7,2", or
  // "#244,U3:1,0x7,0x2" in hex.
  id.AppendNumber("#%d", raised.code);
  if (raised.unit > 0) id.AppendNumber(",U%d", raised.unit);
  if (raised.axis >= 0) id.AppendNumber(":%d", raised.axis);
  for (int32_t sub : raised.sub_code) {
    // Zero sub-codes are skipped, so {0,5,0} shows only ",5" and loses its position.
    if (sub == 0) continue;
    if (hex) {
      char number[24];
      // Through unsigned, a negative sub-code prints in two's complement: -1 becomes 0xFFFFFFFF.
      std::snprintf(number, sizeof(number), ",0x%X", static_cast<unsigned>(sub));
      id.Append(number);
    } else {
      id.AppendNumber(",%d", sub);
    }
  }
  return id.Take();
}

// "$d": unit and axis names together.
void AppendUnitAndAxis(const AlarmEntry& raised, bool template_mode, CappedText* out) {
  const bool has_unit = !raised.unit_name.empty();
  const bool has_axis = !raised.axis_name.empty();
  // Outside template mode: unit only gives "<Feed unit>", axis only gives nothing, both give
  // "<Feed:X unit>". In template mode a missing name becomes a marker, e.g. axis "X" alone gives
  // "<[UnitName]:X unit>".
  if (!has_unit && !has_axis) {
    if (template_mode) out->Append("[Unit:Axis]");
    return;
  }
  if (has_unit && !has_axis && !template_mode) {
    out->Append("<" + raised.unit_name + " unit>");
    return;
  }
  if (!has_unit && !template_mode) return;  // an axis without its unit names nothing
  out->Append("<" + (has_unit ? raised.unit_name : std::string("[UnitName]")) + ":" +
              (has_axis ? raised.axis_name : std::string("[AxisName]")) + " unit>");
}

// Writes `text` with its placeholders replaced, in one pass from left to right. Replacements
// are not read again, so a message parameter or a name that holds "$" is shown as it stands.
void ExpandPlaceholders(std::string_view text, const AlarmEntry& raised,
                        std::string_view identification, bool template_mode, CappedText* out) {
  size_t i = 0;
  while (i < text.size()) {
    const size_t dollar = text.find('$', i);
    if (dollar == std::string_view::npos) {
      out->Append(text.substr(i));
      return;
    }
    out->Append(text.substr(i, dollar - i));
    if (dollar + 1 >= text.size()) return;  // a "$" at the very end is dropped
    const char key = text[dollar + 1];
    // Moves past the "$" and its key even when the key is unknown, so the key character never
    // appears in the output.
    i = dollar + 2;
    switch (key) {
      case '1':
      case '2':
      case '3':
        // Maps '1'..'3' to index 0..2; a zero sub-code still prints as "0". Example: "<Disk #$1
        // failure>" with sub-codes {3,0,0} gives "<Disk #3 failure>".
        out->AppendNumber("%d", raised.sub_code[key - '1']);
        break;
      case 'c':
        out->AppendNumber("%d", raised.code);
        break;
      case 'm':
        out->Append(raised.text);
        break;
      case 'e':
      case 'i':
        out->Append(identification);
        break;
      case 'u':
        if (!raised.unit_name.empty()) {
          out->Append("<" + raised.unit_name + " unit>");
        } else if (template_mode) {
          out->Append("[Unit]");
        }
        break;
      case 'a':
        if (!raised.axis_name.empty()) {
          out->Append("<" + raised.axis_name + " axis>");
        } else if (template_mode) {
          out->Append("[Axis]");
        }
        break;
      case 'd':
        AppendUnitAndAxis(raised, template_mode, out);
        break;
      default:
        break;  // any other character is dropped together with its "$"
    }
  }
}

// The text of an alarm that no entry describes: its names, code, sub-codes and parameter.
std::string UnregisteredMessage(const AlarmEntry& raised) {
  // Example: unit "Feed", no axis, code 500, sub-codes {0,4,0}, parameter "jam" give "<Feed
  // unit>|Error #500,4|jam". An axis name without a unit name is left out.
  CappedText message;
  if (!raised.unit_name.empty()) {
    if (!raised.axis_name.empty()) {
      message.Append("<" + raised.unit_name + ":" + raised.axis_name + " unit>|");
    } else {
      message.Append("<" + raised.unit_name + " unit>|");
    }
  }
  message.AppendNumber("Error #%d", raised.code);
  for (int32_t sub : raised.sub_code) {
    if (sub != 0) message.AppendNumber(",%d", sub);
  }
  if (!raised.text.empty()) {
    message.Append('|');
    message.Append(raised.text);
  }
  return message.Take();
}

// Entries that fix the first sub-code never serve as fallback; fewer fixed sub-codes score higher,
// so an all-zero entry (14) beats one fixing only the third (12) or the second (8).
int FallbackScore(const AlarmEntry& entry) {
  if (entry.sub_code[0] != 0) return 0;
  if (entry.sub_code[1] != 0) return 8;
  if (entry.sub_code[2] != 0) return 12;
  return 14;
}

}  // namespace

const AlarmEntry* FindAlarmEntry(const std::vector<AlarmEntry>& entries, const AlarmEntry& raised) {
  const AlarmEntry* best = nullptr;
  int best_score = 0;
  const AlarmEntry* fallback = nullptr;
  int best_fallback = 0;
  for (const AlarmEntry& entry : entries) {
    if (entry.code != raised.code) continue;
    int score = 0;
    // A raised unit of 0 skips the unit test. Otherwise only an entry of the same unit (32 points)
    // or unit -1 (no points) stays; entries registered through AlarmTable have unit 0, so they
    // drop out whenever the raised unit is not 0.
    if (raised.unit != 0) {
      if (entry.unit == raised.unit) {
        score += 32;
      } else if (entry.unit != -1) {
        continue;
      }
    }
    // The same for the axis: raised -1 skips it, entry -2 stays without points, and any other
    // mismatch drops the entry.
    if (raised.axis != -1) {
      if (entry.axis == raised.axis) {
        score += 16;
      } else if (entry.axis != -2) {
        continue;
      }
    }
    // Points build up only while every earlier sub-code matched: 8, then 4, then 2. The test is
    // exact equality, so an entry's 0 matches only a raised 0 here.
    if (entry.sub_code[0] == raised.sub_code[0]) {
      score += 8;
      if (entry.sub_code[1] == raised.sub_code[1]) {
        score += 4;
        if (entry.sub_code[2] == raised.sub_code[2]) score += 2;
      }
    }
    // Strict comparison keeps the first of equal scores, and a score of 0 never makes an entry
    // best.
    if (score > best_score) {
      best = &entry;
      best_score = score;
    }
    const int fallback_score = FallbackScore(entry);
    // Counts only entries that passed the unit and axis tests. Example: raised 244 with sub-codes
    // {7,0,0} scores 0 against both 244 entries; the {0} entry wins the fallback with 14.
    if (fallback_score > best_fallback) {
      fallback = &entry;
      best_fallback = fallback_score;
    }
  }
  return best != nullptr ? best : fallback;
}

FormattedAlarm FormatAlarmWith(const std::vector<AlarmEntry>& entries, const AlarmEntry& raised,
                               bool template_mode) {
  FormattedAlarm formatted;
  // Copies every field of the raised alarm, names and message parameter included; identification,
  // message and flags are set below.
  static_cast<AlarmEntry&>(formatted) = raised;

  if (const char* built_in = BuiltInText(raised.code)) {
    // Cleared because the raised alarm may arrive with an identification already set.
    formatted.identification.clear();
    formatted.message = built_in;
    formatted.flags = kAlarmContinue;
    return formatted;
  }

  const AlarmEntry* entry = FindAlarmEntry(entries, raised);
  // Built before the nullptr test, so an unmatched alarm gets an identification too; without an
  // entry only the raised flags decide hex.
  formatted.identification = Identification(raised, entry);
  if (entry == nullptr) {
    formatted.message = UnregisteredMessage(raised);
    formatted.flags = 0;
    return formatted;
  }

  CappedText message;
  ExpandPlaceholders(entry->text, raised, formatted.identification, template_mode, &message);
  // Without "$m" the parameter follows the template directly, with no separator: entry "<Can't
  // open data port>" and parameter "x" give "<Can't open data port>x".
  if (!template_mode && entry->text.find("$m") == std::string::npos) message.Append(raised.text);
  formatted.message = message.Take();
  formatted.flags = entry->flags;
  return formatted;
}

}  // namespace vellora
