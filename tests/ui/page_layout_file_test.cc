// The ".pld" layout files and the flag names they use. The files come from skins, so every
// malformed part is skipped with a note and the rest still applies.
#include "ui/page_layout_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "ui/widget_flags.h"

namespace vellora {
namespace {

// The cases pin the text in both directions. A flag word of 0 still names the zero value of the
// font field and of the alignment field, so it reads "UI_FONT_DEFAULT|UI_BOTTOMLEFT", not an empty
// string. In the last case UI_SHADOW comes before UI_FILLED although the word is built the other
// way round, so FlagText fixes the order and the order of the OR does not matter.
TEST(FlagText, NamesEveryMatchingFlagAndParsesBack) {
  const struct {
    uint32_t flags;
    const char* text;
  } cases[] = {
      {0, "UI_FONT_DEFAULT|UI_BOTTOMLEFT"},
      {UI_FONT_BIG | UI_CENTER, "UI_FONT_BIG|UI_CENTER"},
      {UI_FONT_NONE | UI_LEFT_FIT | UI_SMALL, "UI_FONT_NONE|UI_LEFT_FIT|UI_SMALL"},
      {UI_FONT_TINY | UI_TOPRIGHT | UI_ALTERNATE_SKIN | UI_FILLED | UI_SHADOW | UI_BLINK |
           UI_ICON_LEFT | UI_ICON_RIGHT | UI_LED_ROUND,
       "UI_FONT_TINY|UI_TOPRIGHT|UI_ALTERNATE_SKIN|UI_SHADOW|UI_FILLED|UI_BLINK|UI_ICON_LEFT|"
       "UI_ICON_RIGHT|UI_LED_ROUND"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FlagText(c.flags), c.text);
    EXPECT_EQ(ParseFlagText(c.text), c.flags) << c.text;
  }
  // Every value of the font and alignment fields survives the round trip.
  for (const FlagName& flag : FlagNames()) {
    // Both fields are set in every flag word tried. A font entry gets UI_RIGHT added, and any
    // other entry gets UI_FONT_HUGE, so each value is also checked next to a non-zero value of the
    // other field.
    const uint32_t flags = flag.value | (flag.mask == kFontMask ? UI_RIGHT : UI_FONT_HUGE);
    EXPECT_EQ(ParseFlagText(FlagText(flags)), flags) << flag.name;
  }
}

// Names must match exactly, so lower case counts as unknown and adds nothing. Spaces and a
// trailing carriage return around a name are dropped, and empty pieces between bars add nothing.
TEST(FlagText, ParsingIgnoresUnknownNamesAndSpaces) {
  EXPECT_EQ(ParseFlagText("UI_FONT_BIG|UI_NO_SUCH|UI_CENTER"), UI_FONT_BIG | UI_CENTER);
  EXPECT_EQ(ParseFlagText(" UI_SHADOW | UI_SMALL\r"), UI_SHADOW | UI_SMALL);
  EXPECT_EQ(ParseFlagText("ui_shadow"), 0u);
  EXPECT_EQ(ParseFlagText("|||"), 0u);
  EXPECT_EQ(ParseFlagText(""), 0u);
}

TEST(PageLayoutFile, ReadsEntriesAndSkipsWhatIsMalformed) {
  // A name of 39 characters is read, but one of 40 is a problem and its line is skipped, so the
  // length limit lies between the two.
  const std::string name39(39, 'N');
  const std::string name40(40, 'N');
  // The first number counts the entry lines. Lines past the count are ignored without a note, and
  // a short file gets no note either. A blank line uses up one counted line and gets a note. A
  // huge count is noted, but the lines that are there are still read. A negative or missing count
  // is noted, and no entries are read.
  const struct {
    const char* what;
    std::string text;
    std::vector<OverrideEntry> expected;
    // This is the number of notes the case expects in the problems list, one for each skipped
    // part.
    size_t problems;
  } cases[] = {
      {"one entry",
       "1\nID_PRINT 4111 4106 4196 4146 UI_FONT_BIG|UI_CENTER\n",
       {{0, "ID_PRINT", 4111, 4106, 4196, 4146, UI_FONT_BIG | UI_CENTER}},
       0},
      {"CR LF line ends, tabs, no flags",
       "2\r\nA\t1\t2\t3\t4\r\nB -1 -1 0 0\r\n",
       {{0, "A", 1, 2, 3, 4, 0}, {0, "B", -1, -1, 0, 0, 0}},
       0},
      {"no final line end", "1\nA 1 2 3 4 UI_SMALL", {{0, "A", 1, 2, 3, 4, UI_SMALL}}, 0},
      {"name of 39 characters", "1\n" + name39 + " 1 2 3 4\n", {{0, name39, 1, 2, 3, 4, 0}}, 0},
      {"name of 40 characters",
       "2\n" + name40 + " 1 2 3 4\nB 5 6 7 8\n",
       {{0, "B", 5, 6, 7, 8, 0}},
       1},
      {"numbers at the int16 limits",
       "1\nA -32768 32767 0 0\n",
       {{0, "A", -32768, 32767, 0, 0, 0}},
       0},
      {"numbers beyond int16",
       "3\nA 32768 1 1 1\nB 1 -32769 1 1\nC 1 1 1 1\n",
       {{0, "C", 1, 1, 1, 1, 0}},
       2},
      {"missing, extra-signed and non-numeric numbers",
       "4\nA 1 2 3\nB 1 2 x 4\nC +1 2 3 4\nD 1 2 3 4\n",
       {{0, "D", 1, 2, 3, 4, 0}},
       3},
      {"blank line", "2\n\nA 1 2 3 4\n", {{0, "A", 1, 2, 3, 4, 0}}, 1},
      {"fewer lines than counted", "5\nA 1 2 3 4\n", {{0, "A", 1, 2, 3, 4, 0}}, 0},
      {"more lines than counted", "1\nA 1 2 3 4\nB 1 2 3 4\n", {{0, "A", 1, 2, 3, 4, 0}}, 0},
      {"a count of zero", "0\nA 1 2 3 4\n", {}, 0},
      {"a huge count", "99999999\nA 1 2 3 4\n", {{0, "A", 1, 2, 3, 4, 0}}, 1},
      {"a negative count", "-1\nA 1 2 3 4\n", {}, 1},
      {"no count", "A 1 2 3 4\n", {}, 1},
      {"empty", "", {}, 0},
      {"a line far too long",
       "2\nA 1 2 3 4 " + std::string(5000, 'X') + "\nB 1 1 1 1\n",
       {{0, "B", 1, 1, 1, 1, 0}},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> problems;
    // Every parsed entry has an id of 0, because the file holds only names. Ids are filled in
    // later, when the entries are matched to widgets.
    EXPECT_EQ(ParsePageLayout(c.text, &problems), c.expected);
    EXPECT_EQ(problems.size(), c.problems) << ::testing::PrintToString(problems);
  }
}

TEST(PageLayoutFile, WritesWhatItReads) {
  const std::vector<OverrideEntry> entries = {
      {0, "ID_PRINT", 4111, 4106, 4196, 4146, UI_FONT_BIG | UI_CENTER},
      {0, "ID_SLOT+3", -1, -1, 0, 0, UI_FONT_NONE | UI_LEFT_ELLIPSIS | UI_LED_ROUND | UI_BLINK},
      {0, "ID_ZERO", 0, 0, 0, 0, 0},
  };
  const std::string text = FormatPageLayout(entries);
  // The expected prefix runs through the second line end. The first find locates the end of the
  // count line, the second find starts just past it, and the final +1 keeps that newline. What
  // remains is "3\n" plus the ID_PRINT line.
  EXPECT_EQ(text.substr(0, text.find('\n', text.find('\n') + 1) + 1),
            "3\nID_PRINT 4111 4106 4196 4146 UI_FONT_BIG|UI_CENTER\n");
  std::vector<std::string> problems;
  // The formatted text parses back to the same entries with no notes, so the writer and the reader
  // agree on names such as "ID_SLOT+3" and on all-zero entries.
  EXPECT_EQ(ParsePageLayout(text, &problems), entries);
  EXPECT_TRUE(problems.empty());

  vellora::testing::TempDir dir;
  ASSERT_TRUE(WritePageLayout(dir.File("page.pld"), entries));
  EXPECT_EQ(ReadPageLayout(dir.File("page.pld"), &problems), entries);
  EXPECT_TRUE(ReadPageLayout(dir.File("absent.pld"), &problems).empty());
  // The problems list is never cleared between the calls. This check therefore shows that neither
  // the file just written nor the absent file added a note: a missing file gives an empty result
  // quietly.
  EXPECT_TRUE(problems.empty());
}

}  // namespace
}  // namespace vellora
