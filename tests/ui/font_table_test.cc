// The panel's font slots from a skin's "Fonts.txt": good lines replace a slot's font, anything
// else leaves the slot as it was.
#include "ui/font_table.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/ui_fixture.h"
#include "ui/widget_flags.h"

namespace vellora {
namespace {

using vellora::testing::SkinRoot;

TEST(FontTable, EverySlotHasAFontBeforeAnyList) {
  FontTable fonts;
  for (uint32_t slot = 0; slot < 8; ++slot) {
    // Slots are addressed by their index shifted left by three bits; every one of the eight must
    // already hold a font.
    ASSERT_NE(fonts.Slot(slot << 3), nullptr) << slot;
  }
  // The test expects bits outside the font field, such as UI_CENTER and 0x400, not to change which
  // slot is looked up.
  EXPECT_EQ(fonts.Slot(UI_FONT_BIG | UI_CENTER | 0x400)->family(),
            fonts.Slot(UI_FONT_BIG)->family());
}

TEST(FontTable, ApplyListTakesGoodLinesAndSkipsTheRest) {
  // Padded so that the 63rd character ends ",25": the "0" after it is cut off.
  std::string long_line = "HUGE,DejaVu Sans";
  // "HUGE,DejaVu Sans" is 16 characters, so 63 - 16 - 3 = 44 spaces plus ",25" make exactly
  // kMaxLine; the extra "0" would turn the height into 250 if it were read.
  long_line += std::string(63 - long_line.size() - 3, ' ') + ",25";
  ASSERT_EQ(long_line.size(), FontTable::kMaxLine);
  long_line += "0";

  const struct {
    const char* what;
    std::string line;
    uint32_t slot;
    bool applies;
    const char* family;
    int height;
  } cases[] = {
      {"a plain line", "BIG,Carlito,40", UI_FONT_BIG, true, "Carlito", 40},
      {"spaces and a CR LF line end", " TINY , Liberation Sans Narrow , 12 \r", UI_FONT_TINY, true,
       "Liberation Sans Narrow", 12},
      {"a family the skin names by another name", "MEDIUM,Calibri,26", UI_FONT_MEDIUM, true,
       "Calibri", 26},
      {"the NONE slot too", "NONE,DejaVu Sans,19", UI_FONT_NONE, true, "DejaVu Sans", 19},
      {"cut at 63 characters", long_line, UI_FONT_HUGE, true, "DejaVu Sans", 25},
      {"unknown key", "GIANT,DejaVu Sans,30", UI_FONT_BIG, false, "", 0},
      {"key in lower case", "big,DejaVu Sans,30", UI_FONT_BIG, false, "", 0},
      {"two fields", "SMALL,DejaVu Sans", UI_FONT_SMALL, false, "", 0},
      {"one field", "SMALL", UI_FONT_SMALL, false, "", 0},
      {"height not a number", "SMALL,DejaVu Sans,tall", UI_FONT_SMALL, false, "", 0},
      {"height zero", "SMALL,DejaVu Sans,0", UI_FONT_SMALL, false, "", 0},
      {"height negative", "SMALL,DejaVu Sans,-12", UI_FONT_SMALL, false, "", 0},
      {"height absurd", "SMALL,DejaVu Sans,100000", UI_FONT_SMALL, false, "", 0},
      {"no face", "SMALL,,20", UI_FONT_SMALL, false, "", 0},
      {"empty line", "", UI_FONT_SMALL, false, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh table per case, so `before` is the slot's default font and no earlier case leaks
    // into this one.
    FontTable fonts;
    const gfx::FontRef before = fonts.Slot(c.slot);
    // The trailing newline makes each case a one-line list.
    fonts.ApplyList(c.line + "\n");
    const gfx::FontRef after = fonts.Slot(c.slot);
    if (!c.applies) {
      // A rejected line must leave the very same font reference, not merely an equal-looking one.
      EXPECT_EQ(after, before);
      continue;
    }
    // Asserted before the font is read, so a line that was wrongly ignored stops this case here.
    ASSERT_NE(after, before);
    EXPECT_EQ(after->family(), c.family);
    EXPECT_EQ(after->cell_height(), c.height);
  }
}

TEST(FontTable, ALaterLineForTheSameSlotWins) {
  FontTable fonts;
  // The bogus line in between is skipped without ending the list, and the second DEFAULT line
  // replaces the first.
  fonts.ApplyList("DEFAULT,DejaVu Sans,20\nBOGUS LINE\nDEFAULT,Carlito,21\n");
  EXPECT_EQ(fonts.Slot(UI_FONT_DEFAULT)->family(), "Carlito");
  EXPECT_EQ(fonts.Slot(UI_FONT_DEFAULT)->cell_height(), 21);
}

TEST(FontTable, LoadReadsTheSkinsListAndFallsBackToTheSecondTree) {
  const struct {
    const char* what;
    const char* list_at;
    bool second_prefix;
    bool applies;
  } cases[] = {
      {"in the skin", "Skins/Blue/Fonts.txt", true, true},
      {"in the second tree", "ZE-Vureraduz/Skins/Blue/Fonts.txt", true, true},
      {"second tree not searched", "ZE-Vureraduz/Skins/Blue/Fonts.txt", false, false},
      {"another skin's list", "Skins/Default/Fonts.txt", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SkinRoot skin;
    skin.AddText(c.list_at, "BOOT,Carlito,70\n");
    FontTable fonts;
    const gfx::FontRef before = fonts.Slot(UI_FONT_BOOT);
    // The third argument decides whether the "ZE-Vureraduz/" tree is searched; a list kept under
    // another skin's folder is not read.
    fonts.Load(skin.root(), "Skins/Blue", c.second_prefix);
    if (c.applies) {
      EXPECT_EQ(fonts.Slot(UI_FONT_BOOT)->cell_height(), 70);
    } else {
      EXPECT_EQ(fonts.Slot(UI_FONT_BOOT), before);
    }
  }
}

TEST(FontTable, FilesInTheFontsFolderThatAreNoFontsAreReported) {
  SkinRoot skin;
  skin.AddText("Skins/Blue/Fonts/notes.ttf", "not a font");
  // A dot-file is expected to be passed over silently, so only notes.ttf appears in the log.
  skin.AddText("Skins/Blue/Fonts/.hidden", "ignored");
  std::vector<std::string> log;
  FontTable fonts;
  fonts.Load(skin.root(), "Skins/Blue", true,
             [&log](const std::string& line) { log.push_back(line); });
  EXPECT_EQ(log, std::vector<std::string>{"Fonts: notes.ttf is no font"});
}

}  // namespace
}  // namespace vellora
