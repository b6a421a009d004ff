#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ripports/printer_state.h"

namespace vellora {

// What the print mode field offers while a layout exists: the names of the printer's modes of
// the layout's family (mode letter), and which of them is chosen.
struct PrintModeChoices {
  std::vector<std::string> names;
  std::vector<PrintMode> modes;  // the same modes, for their direction bytes
  int selected = 0;              // index into names; 0 when nothing matched
};

// The modes of `modes` (up to the terminating letter 0) whose letter is `family`; the one named
// `wanted` is selected. No family (0) gives no choices.
PrintModeChoices ChoosePrintModes(const std::vector<PrintMode>& modes, char family,
                                  std::string_view wanted);

// "Uni" and "Bidi", and "SmartBidi" when the chosen mode's direction byte allows it (2). No
// chosen mode gives no choices.
std::vector<std::string> DirectionChoices(const PrintMode* chosen);

// The direction value to keep when the choices change: SmartBidi that is no longer offered
// becomes Bidi; a value beyond the choices falls back to the first.
int KeptDirection(int value, size_t choice_count);

}  // namespace vellora
