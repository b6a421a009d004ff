#include "panel/print_mode_choices.h"

#include <cstring>

namespace vellora {

namespace {
constexpr int kDirectionBidi = 1;
constexpr int kDirectionSmartBidi = 2;
constexpr uint8_t kModeAllowsSmartBidi = 2;
}  // namespace

PrintModeChoices ChoosePrintModes(const std::vector<PrintMode>& modes, char family,
                                  std::string_view wanted) {
  PrintModeChoices choices;
  if (family == 0) return choices;
  for (const PrintMode& mode : modes) {
    if (mode.letter == 0) break;
    if (mode.letter != static_cast<uint8_t>(family)) continue;
    // The name field may fill its 39 bytes without a terminator.
    std::string name(mode.name, strnlen(mode.name, sizeof mode.name));
    // A choice list ends at its first empty text: a mode without a name shows its letter.
    if (name.empty()) name.assign(1, static_cast<char>(mode.letter));
    if (!wanted.empty() && name == wanted)
      choices.selected = static_cast<int>(choices.names.size());
    choices.names.push_back(name);
    choices.modes.push_back(mode);
  }
  return choices;
}

std::vector<std::string> DirectionChoices(const PrintMode* chosen) {
  if (chosen == nullptr) return {};
  std::vector<std::string> choices = {"Uni", "Bidi"};
  if (chosen->direction == kModeAllowsSmartBidi) choices.emplace_back("SmartBidi");
  return choices;
}

int KeptDirection(int value, size_t choice_count) {
  if (value == kDirectionSmartBidi && choice_count < 3) return kDirectionBidi;
  if (value < 0 || static_cast<size_t>(value) >= choice_count) return 0;
  return value;
}

}  // namespace vellora
