#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "ripports/printer_state.h"

namespace vellora {

// Print direction names, indexed by a print mode's direction byte.
inline const std::array<std::string, 3> kDirectionNames = {"Uni", "Bidi", "SmartBidi"};
inline constexpr int kDirectionBidi = 1;
inline constexpr int kDirectionSmartBidi = 2;

// What the print mode and direction fields offer while a layout is composed.
struct PrintModeChoices {
  std::vector<std::string> modes;  // names of the printer's modes of the layout's family
  int selected = -1;               // index in `modes`; -1 when there is none
  std::vector<std::string> directions;
};

// The choices for a layout whose print mode family is `family` (0: no layout, both lists
// empty) among the printer's `modes` (a list ended by letter 0, or not). The mode named
// `wanted` (the layout's, or the image's being added) is selected, else the first. Uni and
// Bidi are offered, and SmartBidi when the selected mode's direction byte allows it.
PrintModeChoices MakePrintModeChoices(const std::vector<PrintMode>& modes, char family,
                                      std::string_view wanted);

// The direction a field holding `direction` keeps when the choices are `directions`: SmartBidi
// that is no longer offered becomes Bidi, a value beyond the choices the first.
int FitDirection(int direction, const std::vector<std::string>& directions);

}  // namespace vellora
