#include "panel/print_mode_choices.h"

#include <cstring>

namespace vellora {

PrintModeChoices MakePrintModeChoices(const std::vector<PrintMode>& modes, char family,
                                      std::string_view wanted) {
  PrintModeChoices choices;
  if (family == 0) return choices;
  std::vector<const PrintMode*> members;
  for (const PrintMode& mode : modes) {
    if (mode.letter == 0) break;
    if (static_cast<char>(mode.letter) != family) continue;
    members.push_back(&mode);
    // The name field may fill its 39 bytes without an end.
    choices.modes.emplace_back(mode.name, strnlen(mode.name, sizeof mode.name));
    // A choice list ends at its first empty text: a mode without a name shows its letter.
    if (choices.modes.back().empty()) choices.modes.back().assign(1, static_cast<char>(mode.letter));
    if (choices.selected < 0 && choices.modes.back() == wanted) {
      choices.selected = static_cast<int>(choices.modes.size()) - 1;
    }
  }
  if (members.empty()) return choices;
  if (choices.selected < 0) choices.selected = 0;
  choices.directions = {kDirectionNames[0], kDirectionNames[1]};
  if (members[static_cast<size_t>(choices.selected)]->direction == kDirectionSmartBidi) {
    choices.directions.push_back(kDirectionNames[kDirectionSmartBidi]);
  }
  return choices;
}

int FitDirection(int direction, const std::vector<std::string>& directions) {
  if (direction == kDirectionSmartBidi && directions.size() <= kDirectionSmartBidi) {
    return kDirectionBidi;
  }
  // A value the choices do not reach (none chosen yet) starts at the first.
  if (direction < 0 || static_cast<size_t>(direction) >= directions.size()) return 0;
  return direction;
}

}  // namespace vellora
