#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vellora {

class TQFpanel;
class TQFwidget;

// Shows a list of choices next to `anchor` and returns the 1-based index of the chosen item,
// 0 or less when none was chosen.
using ChoiceOpener =
    std::function<int(TQFpanel& panel, const TQFwidget* anchor, const std::string& title,
                      const std::vector<std::string>& items, uint32_t flags)>;

// The list that fields of enumerated parameters open: the popup unless replaced (tests). Without
// one, pressing such a field is logged and changes nothing. Window thread.
void SetChoiceOpener(ChoiceOpener opener);

// What pressing a field does: an enumerated parameter offers its choices, any other opens the
// keyboard (the keypad for numbers, dates, times and addresses). A choice is set as any typed
// value is, through the parameter's check, so its listeners hear of it and its file is saved.
// A changed value is logged and issues the field's id as a command.
//
// Threading: window thread.
void EditFieldValue(TQFpanel& panel, TQFwidget& field);

}  // namespace vellora
