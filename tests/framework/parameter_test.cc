/*
 * Tests single TQFparameter objects without loading a registry. Covered: defaults written to bound
 * variables at construction, SetText parsing and limits for each kind, edit sessions, input
 * filters, save, display and JSON forms, and observers. The kinds follow the constructors used
 * here: numeric limits with an optional bound std::atomic, enumerated choices, text with refused
 * characters and an optional SharedText, and the formats "%N" address, "%T" time and "%D" date.
 */
#include "framework/parameter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <string>
#include <vector>

#include "framework/parameter_registry.h"

namespace vellora {
namespace {

// A registry that is never loaded, with one parameter of every shape the system uses. Each
// case of a table gets a fresh set, so that no case sees what an earlier one typed.
struct Parameters {
  ParameterRegistry registry{"."};
  // The bound variables start at -7 and 9 so that construction can be seen replacing them with the
  // defaults 0 and 1.
  std::atomic<int32_t> media_bound{-7};
  std::atomic<uint8_t> unit_bound{9};
  TQFparameter media{
      "Settings.Layout.MediaWidth", 10, 0, 1800, &media_bound, 66, "%.0lf", {}, &registry};
  TQFparameter spacing{
      "Settings.Grid.Xspacing", 0, 10, 3200, kUnbound<int32_t>, 68, "%.0lf", {}, &registry};
  TQFparameter unit{"Settings.Layout.Unit", 0,        1, 1, &unit_bound, 67, "",
                    {"<inch>", "cm", "mm"}, &registry};
  TQFparameter view{"Settings.OutQ.ViewMode",
                    0,
                    0,
                    0,
                    kUnbound<uint8_t>,
                    3,
                    "",
                    {"<Large icons>", "<Small icons>", "<List>"},
                    &registry};
  // The only signed range here, -100 to 100, which allows the sign characters.
  TQFparameter offset{"", -100, 0, 100, kUnbound<int16_t>, 40, "%.0lf", {}, &registry};
  TQFparameter repeat{"", 0, 0, 3200, kUnbound<double>, 52, "%.3lf", {}, &registry};
  // Text constructor. "/\\" lists the characters dropped from input: slash and backslash.
  TQFparameter title{"", "", nullptr, 13, "%s", "/\\", &registry};
  TQFparameter address{"", "", nullptr, 0, "%N", {}, &registry};
  TQFparameter clock{"", "", nullptr, 0, "%T", {}, &registry};
  TQFparameter day{"", "", nullptr, 0, "%D", {}, &registry};
};

struct SetTextCase {
  // A member pointer, so that each case picks its parameter from a fresh Parameters.
  TQFparameter Parameters::*parameter;
  std::string text;
  bool accepted;
  double value;  // after the call
  std::string display;
};

TEST(ParameterSetText, ParsesEachKind) {
  const std::string long_text(70, 'x');
  const SetTextCase cases[] = {
      // Numbers, with the exact words "off" and "on".
      {&Parameters::spacing, "25", true, 25, "25"},
      {&Parameters::spacing, "12abc", true, 12, "12"},
      {&Parameters::spacing, "off", true, 0, "0"},
      {&Parameters::spacing, "on", true, 1, "1"},
      {&Parameters::spacing, "On", true, 0, "0"},  // not the word: nothing read, 0
      {&Parameters::spacing, "", true, 0, "0"},
      {&Parameters::spacing, "3201", false, 10, "10"},
      // Out of range: refused, and outside an edit the previous value stays.
      {&Parameters::media, "9", false, 0, "0"},
      {&Parameters::media, "on", false, 0, "0"},
      {&Parameters::media, "1800", true, 1800, "1800"},
      // A lone sign is kept as a mark and shown with a zero.
      {&Parameters::offset, "-", true, 0, "-0"},
      {&Parameters::offset, "+", true, 0, "+0"},
      {&Parameters::offset, "-5", true, -5, "-5"},
      {&Parameters::offset, "+-5", true, 0, "+0"},
      {&Parameters::offset, "-101", false, 0, "0"},
      // Enumerated: an exact choice text, else a number; a choice beyond the limits is refused.
      {&Parameters::unit, "cm", true, 1, "cm"},
      {&Parameters::unit, "<inch>", true, 0, "<inch>"},
      {&Parameters::unit, "0", true, 0, "<inch>"},
      {&Parameters::unit, "mm", false, 1, "cm"},
      {&Parameters::unit, "2", false, 1, "cm"},
      {&Parameters::unit, "CM", true, 0, "<inch>"},
      {&Parameters::view, "<List>", true, 2, "<List>"},
      {&Parameters::view, "7", true, 7, "7"},  // unbounded: any number, shown as a number
      // Reals; infinities and not-a-number are not numbers.
      {&Parameters::repeat, "2.5", true, 2.5, "2.500"},
      {&Parameters::repeat, "-1", false, 0, "0.000"},
      {&Parameters::repeat, "nan", true, 0, "0.000"},
      {&Parameters::repeat, "1e999", true, 0, "0.000"},
      // Text: refused characters and control characters dropped, 63 characters kept.
      {&Parameters::title, "a/b\\c d", true, 0, "abc d"},
      {&Parameters::title, "one\r\ntwo=3", true, 0, "onetwo=3"},
      {&Parameters::title, long_text, true, 0, long_text.substr(0, 63)},
      // IP address.
      {&Parameters::address, "192.168.1.10", true, 0, "192.168.1.10"},
      {&Parameters::address, "0.1.2.3", false, 0, ""},
      {&Parameters::address, "1.2.3.256", false, 0, ""},
      {&Parameters::address, "1.2.3", false, 0, ""},
      {&Parameters::address, "1.2.3.4.5", false, 0, ""},
      {&Parameters::address, "1.2.3.4x", false, 0, ""},
      // Time: six digits (padded), or its display form.
      {&Parameters::clock, "123456", true, 45296, "12:34:56"},
      {&Parameters::clock, "12", true, 43200, "12:00:00"},
      {&Parameters::clock, "12:34:56", true, 45296, "12:34:56"},
      {&Parameters::clock, "240000", false, 0, "00:00:00"},
      {&Parameters::clock, "1a3456", false, 0, "00:00:00"},
      // Date: dd mm yy from 2008 on; February has 29 days in every year.
      {&Parameters::day, "000000", true, 0, "00/00/00"},
      {&Parameters::day, "010113", true, -1, "01/01/13"},
      {&Parameters::day, "24/12/09", true, -1, "24/12/09"},
      {&Parameters::day, "010107", false, 0, "00/00/00"},
      {&Parameters::day, "311108", false, 0, "00/00/00"},
      {&Parameters::day, "301308", false, 0, "00/00/00"},
  };
  for (const SetTextCase& c : cases) {
    Parameters set;
    TQFparameter& parameter = set.*c.parameter;
    SCOPED_TRACE("text \"" + c.text + "\" into " + parameter.name() + "/" +
                 std::to_string(parameter.id()));
    EXPECT_EQ(parameter.SetText(c.text), c.accepted);
    // Skips the value check only for date cases marked -1.
    if (c.value >= 0 || parameter.kind() != ParameterKind::kDate) {
      EXPECT_EQ(parameter.value(), c.value);
    }
    EXPECT_EQ(parameter.DisplayText(), c.display);
  }
}

TEST(ParameterBound, CreationAndAppliedChangesWriteTheBoundVariable) {
  Parameters set;
  // Construction replaced the starting -7 with the default 0.
  EXPECT_EQ(set.media_bound.load(), 0);  // the default, written at creation
  EXPECT_EQ(set.unit_bound.load(), 1);
  EXPECT_TRUE(set.unit.SetText("<inch>"));
  EXPECT_EQ(set.unit_bound.load(), 0);
  EXPECT_FALSE(set.media.SetText("5"));
  EXPECT_EQ(set.media_bound.load(), 0);
  // The bound variable receives the applied number.
  set.media.SetNumber(1200);
  EXPECT_EQ(set.media_bound.load(), 1200);

  // The program changes the variable; the display takes it up.
  set.media_bound.store(640);
  // DisplayText reads the changed variable and takes it as the value.
  EXPECT_EQ(set.media.DisplayText(), "640");
  EXPECT_EQ(set.media.value(), 640);
}

// Limits 0 and 0 mean no range check, so values reach variables too small for them.
TEST(ParameterBound, ValuesBeyondTheVariableNeitherOverflowNorTrap) {
  ParameterRegistry registry{"."};
  std::atomic<uint8_t> small{0};
  std::atomic<float> real{0};
  std::atomic<uint32_t> wide{0};
  TQFparameter unbounded{"", 0, 0, 0, &small, 0, "%.0lf", {}, &registry};
  TQFparameter huge{"", 0, 0, 0, &real, 0, "%g", {}, &registry};
  TQFparameter negative{"", 0, 0, 0, &wide, 0, "%.0lf", {}, &registry};
  EXPECT_TRUE(unbounded.SetText("300"));
  // 300 - 256 = 44.
  EXPECT_EQ(small.load(), 44);  // wraps as the machine's own conversion does
  EXPECT_TRUE(huge.SetText("1e300"));
  // 1e300 is beyond float, so FLT_MAX is stored.
  EXPECT_EQ(real.load(), FLT_MAX);
  EXPECT_TRUE(negative.SetText("-1"));
  // -1 in 32 unsigned bits is 2^32 - 1.
  EXPECT_EQ(wide.load(), 4294967295u);
  unbounded.SetNumber(std::numeric_limits<double>::quiet_NaN());
  // A NaN number is dropped, and 300 stays.
  EXPECT_EQ(unbounded.value(), 300);  // ignored
}

TEST(ParameterBound, TextParameterMirrorsSharedText) {
  ParameterRegistry registry{"."};
  SharedText name;
  // The default text is written to the SharedText at construction, and each accepted SetText
  // updates it.
  TQFparameter layout{"", "untitled", &name, 0, "%s", {}, &registry};
  EXPECT_EQ(name.Get(), "untitled");
  layout.SetText("Summer");
  EXPECT_EQ(name.Get(), "Summer");
}

TEST(ParameterEdit, RefusedEntryIsShownButNeverApplied) {
  Parameters set;
  // The new limits make the current default 0 out of range; ResetToDefault below still applies it.
  set.media.SetLimits(500, 1800);  // as the printer's media width sets them
  set.media.SetNumber(1000);
  EXPECT_EQ(set.media.BeginEdit(), "");
  // During an edit, refused partial entries are kept for display while the value stays unapplied.
  EXPECT_FALSE(set.media.SetText("1"));
  EXPECT_FALSE(set.media.SetText("12"));
  EXPECT_EQ(set.media.DisplayText(), "12");  // the keypad shows what was typed
  EXPECT_EQ(set.media_bound.load(), 1000);
  // Committing a refused entry fails, keeps 1000 and still ends the edit.
  EXPECT_FALSE(set.media.CommitEdit());
  EXPECT_EQ(set.media.value(), 1000);
  EXPECT_FALSE(set.media.editing());

  set.media.BeginEdit();
  EXPECT_TRUE(set.media.SetText("1200"));
  // During an edit the bound variable is neither read nor written.
  set.media_bound.store(7);  // not read while editing
  EXPECT_EQ(set.media.DisplayText(), "1200");
  EXPECT_EQ(set.media_bound.load(), 7);  // nor written
  EXPECT_TRUE(set.media.CommitEdit());
  EXPECT_EQ(set.media_bound.load(), 1200);

  set.media.BeginEdit();
  set.media.SetText("1500");
  set.media.CancelEdit();
  // CancelEdit returns to the last applied 1200.
  EXPECT_EQ(set.media.value(), 1200);

  set.media.BeginEdit();
  set.media.ResetToDefault();  // the keypad's "Def": stored, applied only by the commit
  EXPECT_EQ(set.media_bound.load(), 1200);
  set.media.CommitEdit();
  EXPECT_EQ(set.media_bound.load(), 0);
}

// BeginEdit returns the current text only for text parameters, and CancelEdit restores the text
// from before the edit.
TEST(ParameterEdit, BeginEditReturnsTheTextOfTextParametersOnly) {
  Parameters set;
  set.title.SetText("Layout 1");
  EXPECT_EQ(set.title.BeginEdit(), "Layout 1");
  set.title.SetText("Layout 2");
  set.title.CancelEdit();
  EXPECT_EQ(set.title.text_value(), "Layout 1");
  set.address.SetText("10.0.0.1");
  EXPECT_EQ(set.address.BeginEdit(), "");
}

// Each kind refuses a different character set: numbers refuse signs unless the minimum is negative
// or there are no limits, and '.' unless real. Text refuses its given characters, addresses accept
// digits and dots, and times accept digits only.
TEST(ParameterInput, RefusedCharactersAndLengthsByKind) {
  ParameterRegistry registry{"."};
  TQFparameter positive{"", 0, 0, 10, kUnbound<int32_t>, 0, "%.0lf", {}, &registry};
  TQFparameter signed_range{"", -5, 0, 5, kUnbound<int8_t>, 0, "%.0lf", {}, &registry};
  TQFparameter positive_real{"", 0, 0, 10, kUnbound<float>, 0, "%.1lf", {}, &registry};
  TQFparameter unbounded_real{"", 0, 0, 0, kUnbound<double>, 0, "%.1lf", {}, &registry};
  TQFparameter text{"", "", nullptr, 0, "%s", "/", &registry};
  TQFparameter address{"", "", nullptr, 0, "%N", {}, &registry};
  TQFparameter clock{"", "", nullptr, 0, "%T", {}, &registry};
  struct Case {
    TQFparameter* parameter;
    const char* refused;
    const char* allowed;
  };
  const Case cases[] = {
      {&positive, ".+-a ", "0123456789"},
      {&signed_range, ".a", "-+5"},
      {&positive_real, "+-x", ".7"},
      {&unbounded_real, "x", ".-+"},
      {&text, "/", "a-.=Z "},
      {&address, "+-a", ".19"},
      {&clock, "+-.:", "0"},
  };
  for (const Case& c : cases) {
    for (const char* p = c.refused; *p != '\0'; ++p) {
      EXPECT_TRUE(c.parameter->RejectsChar(*p))
          << "'" << *p << "' kind " << static_cast<int>(c.parameter->kind());
    }
    for (const char* p = c.allowed; *p != '\0'; ++p) {
      EXPECT_FALSE(c.parameter->RejectsChar(*p))
          << "'" << *p << "' kind " << static_cast<int>(c.parameter->kind());
    }
  }
  // Limits set later (the media width from the printer) choose the refused set again.
  positive.SetLimits(-10, 10);
  // A negative minimum set later allows '-' again.
  EXPECT_FALSE(positive.RejectsChar('-'));

  // Input lengths: 20 for numbers, 63 for text, 15 for an address (four three-digit parts and
  // three dots), 6 for a time.
  EXPECT_EQ(positive.input_length(), 20);
  EXPECT_EQ(text.input_length(), 63);
  EXPECT_EQ(address.input_length(), 15);
  EXPECT_EQ(clock.input_length(), 6);
  EXPECT_TRUE(address.digits_only());
  EXPECT_FALSE(text.digits_only());
}

TEST(ParameterText, SaveAndDisplayForms) {
  Parameters set;
  set.repeat.SetText("12.25");
  // The saved form of a real uses six decimals whatever the display format.
  EXPECT_EQ(set.repeat.SaveText(), "12.250000");
  EXPECT_EQ(set.repeat.DisplayText(), "12.250");
  set.repeat.SetDisplayFormat("%.2f");
  EXPECT_EQ(set.repeat.DisplayText(), "12.25");
  // The format is checked against the value's type before it replaces the old one.
  set.repeat.SetDisplayFormat("%s");  // would read a text from a double: refused, kept
  EXPECT_EQ(set.repeat.display_format(), "%.2f");

  set.view.SetText("<Small icons>");
  // An enumerated parameter saves the choice's index, not its text.
  EXPECT_EQ(set.view.SaveText(), "1");
  set.view.SetNumber(2.5);  // names no choice
  // 2.5 is shown as 2, the integer part.
  EXPECT_EQ(set.view.DisplayText(), "2");

  set.clock.SetText("083000");
  // A time is saved in its display form, which SetText also accepts.
  EXPECT_EQ(set.clock.SaveText(), "08:30:00");
  set.title.SetDisplayFormat("[%s]");
  set.title.SetText("A");
  EXPECT_EQ(set.title.DisplayText(), "[A]");
  EXPECT_EQ(set.title.SaveText(), "A");  // the stored form reads back unchanged

  // Choices given by the program at run time; an empty entry ends them.
  set.view.SetChoices({"Uni", "Bidi", "", "ignored"});
  EXPECT_EQ(set.view.choices().size(), 2u);
  EXPECT_TRUE(set.view.SetText("Bidi"));
  EXPECT_EQ(set.view.value(), 1);
}

// JSON objects use CRLF between members. "group" is the name up to the first dot, or the whole
// name without one. Reals print with six decimals.
TEST(ParameterJson, ObjectsAreByteExact) {
  ParameterRegistry registry{"."};
  std::atomic<int16_t> timer{0};
  TQFparameter logout{"TQF.AdminsLogoutTimer", 1, 10, 100, &timer, 0, "%.0lf", {}, &registry};
  TQFparameter grid{"Settings.Layout.Grid", 0, 0, 1, kUnbound<uint8_t>, 14, "%.0lf", {}, &registry};
  TQFparameter view{"Settings.OutQ.ViewMode",
                    0,
                    0,
                    0,
                    kUnbound<uint8_t>,
                    3,
                    "",
                    {"<Large icons>", "<Small icons>", "<List>"},
                    &registry};
  TQFparameter count{"Panel.Count", 0, 5, 0, kUnbound<uint16_t>, 0, "%.0lf", {}, &registry};
  TQFparameter repeat{"Layout.Repeat", 0, 0, 3200, kUnbound<double>, 52, "%.3lf", {}, &registry};
  TQFparameter title{"Title", "none", nullptr, 13, "%s", {}, &registry};
  grid.SetText("1");
  repeat.SetText("2.5");
  title.SetText("a \"b\" \\c");

  EXPECT_EQ(logout.ToJson(),
            "{\r\n\"group\": \"TQF\",\r\n\"id\": \"TQF.AdminsLogoutTimer\",\r\n\"value\": 10,\r\n"
            "\"type\": \"int\",\r\n\"min\": 1,\r\n\"max\": 100,\r\n\"default\": 10\r\n}");
  EXPECT_EQ(grid.ToJson(),
            "{\r\n\"group\": \"Settings\",\r\n\"id\": \"Settings.Layout.Grid\",\r\n\"value\": 1,"
            "\r\n\"type\": \"int\",\r\n\"min\": 0,\r\n\"max\": 1,\r\n\"default\": 0\r\n}");
  // Enumerated options drop the angle brackets of "<...>" choices, and the object ends with an
  // empty line before the brace.
  EXPECT_EQ(view.ToJson(),
            "{\r\n\"group\": \"Settings\",\r\n\"id\": \"Settings.OutQ.ViewMode\",\r\n"
            "\"value\": 0,\r\n\"type\": \"enum\",\r\n\"default\": 0,\r\n"
            "\"options\": [\"Large icons\",\"Small icons\",\"List\"]\r\n\r\n}");
  // Unsigned: the minimum is listed even without limits, the maximum only with them.
  EXPECT_EQ(count.ToJson(),
            "{\r\n\"group\": \"Panel\",\r\n\"id\": \"Panel.Count\",\r\n\"value\": 5,\r\n"
            "\"type\": \"int\",\r\n\"min\": 0,\r\n\"default\": 5\r\n}");
  EXPECT_EQ(repeat.ToJson(),
            "{\r\n\"group\": \"Layout\",\r\n\"id\": \"Layout.Repeat\",\r\n\"value\": 2.500000,"
            "\r\n\"type\": \"real\",\r\n\"min\": 0.000000,\r\n\"max\": 3200.000000,\r\n"
            "\"default\": 0.000000\r\n}");
  // A text cannot break out of its JSON string.
  EXPECT_EQ(title.ToJson(),
            "{\r\n\"group\": \"Title\",\r\n\"id\": \"Title\",\r\n"
            "\"value\": \"a \\\"b\\\" \\\\c\",\r\n\"type\": \"string\",\r\n"
            "\"default\": \"none\"\r\n}");
}

// Observers are told about applied changes only: a plain SetText, SetNumber, a committed edit and
// ResetToDefault outside an edit. They are not told for notify=false, a refused text, the SetText
// inside an edit, or anything after RemoveObserver with the same tag.
TEST(ParameterObservers, ToldAboutAppliedChangesOnly) {
  Parameters set;
  std::vector<std::pair<std::string, int>> seen;
  set.spacing.AddObserver(
      [&seen](TQFparameter& p, int tag) { seen.emplace_back(p.DisplayText(), tag); }, 7);
  set.spacing.SetText("20");
  set.spacing.SetText("30", /*notify=*/false);
  set.spacing.SetText("99999");  // refused
  set.spacing.SetNumber(40);
  set.spacing.BeginEdit();
  set.spacing.SetText("50");
  set.spacing.CommitEdit();
  set.spacing.ResetToDefault();
  set.spacing.RemoveObserver(7);
  set.spacing.SetText("60");
  const std::vector<std::pair<std::string, int>> expected = {
      {"20", 7}, {"40", 7}, {"50", 7}, {"10", 7}};
  EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace vellora
