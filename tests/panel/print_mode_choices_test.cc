// The print mode and direction choices a layout's fields offer.
#include "panel/print_mode_choices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace vellora {
namespace {

PrintMode Mode(char letter, const char* name, uint8_t direction) {
  PrintMode mode{};
  mode.letter = static_cast<uint8_t>(letter);
  // strncpy writes no terminator when the name fills the field, which the long-name test below
  // relies on.
  std::strncpy(mode.name, name, sizeof mode.name);
  mode.direction = direction;
  return mode;
}

using Names = std::vector<std::string>;

TEST(PrintModeChoices, TheLayoutsFamilyWithItsDirections) {
  // The zero entry ends the table, so the mode after it is never offered. A mode with direction 2
  // allows SmartBidi, while direction 1 does not.
  const std::vector<PrintMode> modes = {
      Mode('A', "A 600x600 4p", 1),    Mode('B', "B 300x600", 2),
      Mode('A', "A 600x1200 8p", 2),   Mode(0, "", 0),
      Mode('A', "A after the end", 2),
  };
  const struct {
    const char* what;
    char family;
    const char* wanted;
    Names modes;
    int selected;
    Names directions;
  } cases[] = {
      {"no layout", 0, "A 600x600 4p", {}, -1, {}},
      {"the first when none is named",
       'A',
       "",
       {"A 600x600 4p", "A 600x1200 8p"},
       0,
       {"Uni", "Bidi"}},
      {"the named one, SmartBidi allowed",
       'A',
       "A 600x1200 8p",
       {"A 600x600 4p", "A 600x1200 8p"},
       1,
       {"Uni", "Bidi", "SmartBidi"}},
      {"an unknown name: the first",
       'A',
       "Z",
       {"A 600x600 4p", "A 600x1200 8p"},
       0,
       {"Uni", "Bidi"}},
      {"another family", 'B', "", {"B 300x600"}, 0, {"Uni", "Bidi", "SmartBidi"}},
      {"a family the printer lacks", 'C', "", {}, -1, {}},
  };
  // The directions follow the selected mode. With no family, or one the printer lacks, nothing is
  // offered and selected is -1, and an unknown name falls back to the family's first mode.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PrintModeChoices choices = MakePrintModeChoices(modes, c.family, c.wanted);
    EXPECT_EQ(choices.modes, c.modes);
    EXPECT_EQ(choices.selected, c.selected);
    EXPECT_EQ(choices.directions, c.directions);
  }
}

TEST(PrintModeChoices, ANameFillingItsFieldEndsAtTheField) {
  PrintMode mode = Mode('A', "", 0);
  std::memset(mode.name, 'A', sizeof mode.name);
  const std::vector<PrintMode> modes = {mode, Mode('A', "A short", 0)};
  const PrintModeChoices choices = MakePrintModeChoices(modes, 'A', "");
  ASSERT_EQ(choices.modes.size(), 2u);
  // The name is read only as far as the field's size, so the choice is exactly that many letters.
  EXPECT_EQ(choices.modes[0], std::string(sizeof mode.name, 'A'));
  // A nameless mode is still offered: an empty text would end the choice list.
  EXPECT_EQ(MakePrintModeChoices({Mode('C', "", 0)}, 'C', "").modes, Names{"C"});
}

TEST(PrintModeChoices, SmartBidiNoLongerOfferedBecomesBidi) {
  const Names two = {"Uni", "Bidi"}, three = {"Uni", "Bidi", "SmartBidi"};
  // FitDirection keeps an index the list still holds and turns SmartBidi (2) into Bidi (1) when
  // only two are offered. It maps other out-of-range indices, such as 7 or -1, to 0.
  EXPECT_EQ(FitDirection(2, two), 1);
  EXPECT_EQ(FitDirection(2, three), 2);
  EXPECT_EQ(FitDirection(0, two), 0);
  EXPECT_EQ(FitDirection(1, two), 1);
  EXPECT_EQ(FitDirection(7, two), 0);
  EXPECT_EQ(FitDirection(-1, two), 0);
}

}  // namespace
}  // namespace vellora
