/*
 * Tests the alarm table and the formatting of raised alarms: the texts registered for framework
 * and application codes, how one of several entries for a code is chosen by sub-codes, unit and
 * axis, hex identifications, placeholder expansion, cutting long texts, and dumping the table to a
 * file. An AlarmTable holds registered entries; FormatAlarm and FormatAlarmWith turn a raised
 * AlarmEntry into a FormattedAlarm. RaiseAlarm formats the alarm, hands it to the filter, which
 * may drop or change it, then to the sink, or to the log when no sink is set. DumpAlarms sorts the
 * table in place, and the last test shows that raising alarms on other threads during a dump still
 * gives correct texts.
 */
#include "core/alarms.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/alarm_format.h"
#include "framework/log.h"
#include "platform/file.h"
#include "support/temp_dir.h"

namespace vellora {
namespace {

// Fills only code, sub-codes and parameter text, so unit, axis, names and flags keep AlarmEntry's
// defaults.
AlarmEntry Raised(int32_t code, std::array<int32_t, 3> sub_code = {0, 0, 0},
                  std::string message = "") {
  AlarmEntry raised;
  raised.code = code;
  raised.sub_code = sub_code;
  raised.text = std::move(message);
  return raised;
}

// The axis defaults to -1, the value a raised alarm carries when it names no axis in the unit
// cases below.
AlarmEntry Entry(int32_t code, std::array<int32_t, 3> sub_code, std::string text,
                 uint32_t flags = 0, int32_t unit = 0, int32_t axis = -1) {
  AlarmEntry entry;
  entry.code = code;
  entry.sub_code = sub_code;
  entry.text = std::move(text);
  entry.flags = flags;
  entry.unit = unit;
  entry.axis = axis;
  return entry;
}

// The texts the operator sees for the system's own alarms, as the ports and the disk array
// raise them.
TEST(AlarmTableTest, ApplicationAndFrameworkAlarmsShowTheirTexts) {
  AlarmTable table;
  RegisterFrameworkAlarms(table);
  RegisterApplicationAlarms(table);
  // parameter goes into the raised record's text; message, identification and flags are what the
  // formatted alarm must show.
  struct Case {
    int32_t code;
    std::array<int32_t, 3> sub_code;
    const char* parameter;
    const char* message;
    const char* identification;
    uint32_t flags;
  };
  // Zero sub-codes are left out of the identification, so {0,4,0} gives "#998,4"; unregistered
  // codes show "Error #" plus the identification, with a non-empty parameter after "|"; negative
  // codes have no identification.
  const Case cases[] = {
      {244, {2, 0, 0}, "", "<Can't open status port> (UDP)", "#244,2", 32},
      {244, {0, 0, 0}, "", "<Can't open status port>", "#244", 32},
      {244, {7, 0, 0}, "", "<Can't open status port>", "#244,7", 32},
      {245, {9102, 0, 0}, "", "<Can't open control port>", "#245,9102", 32},
      {243, {0, 0, 0}, " (eth1)", "<Can't open data port> (eth1)", "#243", 32},
      {301, {0, 0, 0}, "", "<RAID0 critical failure>", "#301", 1056},
      {310, {0, 0, 0}, "", "<RAID4 critical failure>", "#310", 1056},
      {311, {3, 0, 0}, "", "<Disk #3 failure>\n<Replace disk as soon as possible>", "#311,3", 32},
      {999, {5, 0, 0}, "x", "Error #999,5|x", "#999,5", 0},
      {998, {0, 4, 0}, "", "Error #998,4", "#998,4", 0},
      {900, {0, 0, 0}, "link", "link", "#900", 32},
      {904, {0, 0, 0}, "Panel", "Panel|Queue Overrun!", "#904", 32},
      {905, {0, 0, 0}, "", "|Connection Lost!", "#905", 32},
      {-1, {0, 0, 0}, "", "<Username already taken>", "", 32},
      {-2, {0, 0, 0}, "", "<Duplicated password>", "", 32},
      {-3, {0, 0, 0}, "", "<Password mismatch>", "", 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "alarm " << c.code << "," << c.sub_code[0]);
    // false is template mode off, so a parameter without "$m" in the text is appended, as in the
    // 243 case.
    const FormattedAlarm alarm = table.FormatAlarm(Raised(c.code, c.sub_code, c.parameter), false);
    EXPECT_EQ(alarm.message, c.message);
    EXPECT_EQ(alarm.identification, c.identification);
    EXPECT_EQ(alarm.flags, c.flags);
    EXPECT_EQ(alarm.code, c.code);
    EXPECT_EQ(alarm.text, c.parameter);  // the raised record is kept
  }
}

// Sub-codes pick the most specific entry; equal scores go to the entry registered first; when
// nothing scores, the entry with the most unset sub-codes is the fallback.
TEST(AlarmTableTest, SubCodesSelectTheBestEntry) {
  // Several entries share codes 50, 60 and 62 so that the cases below exercise the choice between
  // them.
  AlarmTable table;
  table.RegisterAlarm(50, "any", 0);
  table.RegisterAlarm(50, 1, "one", 0);
  table.RegisterAlarm(50, 1, 2, "one-two", 0);
  table.RegisterAlarm(50, 1, 2, 3, "exact", 0);
  table.RegisterAlarm(60, 0, 5, "fallback-8", 0);
  table.RegisterAlarm(60, 0, 0, 5, "fallback-12", 0);
  table.RegisterAlarm(61, 3, "three", 0);
  table.RegisterAlarm(62, "first", 1);
  table.RegisterAlarm(62, "second", 2);
  struct Case {
    int32_t code;
    std::array<int32_t, 3> sub_code;
    const char* message;
  };
  // {50,{1,5,0}} matches only the first sub-code, so "one" wins over "one-two"; for {60,{9,9,9}}
  // no set sub-code matches and the fallback rule picks "fallback-12"; the single 61 entry
  // requires sub-code 3, so 4 formats as if unregistered.
  const Case cases[] = {
      {50, {1, 2, 3}, "exact"},
      {50, {1, 2, 9}, "one-two"},  // 12 each: first wins
      {50, {1, 5, 0}, "one"},
      {50, {7, 0, 0}, "any"},
      {50, {0, 0, 0}, "any"},
      {60, {9, 9, 9}, "fallback-12"},
      {61, {4, 0, 0}, "Error #61,4"},  // no score, no fallback:
                                       // unregistered
      {62, {0, 0, 0}, "first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.code << "," << c.sub_code[0] << "," << c.sub_code[1] << "," << c.sub_code[2]);
    EXPECT_EQ(table.FormatAlarm(Raised(c.code, c.sub_code), false).message, c.message);
  }
  // Nine RegisterAlarm calls give nine entries, including both 62 entries.
  EXPECT_EQ(table.size(), 9u);  // duplicates are kept
}

// Machine units and axes: an exact unit or axis outranks a wildcard entry, and an entry of
// another unit or axis never matches.
TEST(AlarmFormatTest, UnitsAndAxesScoreAboveSubCodes) {
  // For unit 3 with no axis, "unit 3" wins even though its zero sub-code does not match the raised
  // 1: the exact unit outranks "any unit", which does match the sub-code.
  const std::vector<AlarmEntry> entries = {
      Entry(70, {1, 0, 0}, "unit zero"),        // unit 0: skipped for unit 3
      Entry(70, {1, 0, 0}, "any unit", 0, -1),  // wildcard unit, any axis below
      Entry(70, {0, 0, 0}, "unit 3", 0, 3),     // sub-code 1 differs: 32 only
      Entry(70, {0, 0, 0}, "unit 3 any axis", 0, 3, -2),
      Entry(70, {0, 0, 0}, "unit 3 axis 2", 0, 3, 2),
      Entry(70, {1, 0, 0}, "unit 4", 0, 4),
  };
  struct Case {
    int32_t unit;
    int32_t axis;
    const char* message;
    const char* identification;
  };
  // The identification adds "U" and the unit after the code, plus ":" and the axis when the axis
  // is not -1; unit 0 adds nothing, as "#70,1" shows.
  const Case cases[] = {
      {3, -1, "unit 3", "#70,U3,1"},           {3, 2, "unit 3 axis 2", "#70,U3:2,1"},
      {3, 0, "unit 3 any axis", "#70,U3:0,1"}, {9, -1, "any unit", "#70,U9,1"},
      {0, -1, "unit zero", "#70,1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "unit " << c.unit << " axis " << c.axis);
    AlarmEntry raised = Raised(70, {1, 0, 0});
    raised.unit = c.unit;
    raised.axis = c.axis;
    const FormattedAlarm alarm = FormatAlarmWith(entries, raised, false);
    EXPECT_EQ(alarm.message, c.message);
    EXPECT_EQ(alarm.identification, c.identification);
  }
}

TEST(AlarmFormatTest, HexFlagOfEntryOrAlarmShowsSubCodesInHex) {
  // The hex flag on either the entry or the raised alarm switches the identification to hex; -1
  // prints as the 32-bit unsigned value, and the zero middle sub-code is still left out.
  const std::vector<AlarmEntry> entries = {Entry(80, {0, 0, 0}, "hex", kAlarmHexSubCodes),
                                           Entry(81, {0, 0, 0}, "dec", 0)};
  EXPECT_EQ(FormatAlarmWith(entries, Raised(80, {255, 0, 16}), false).identification,
            "#80,0xFF,0x10");
  EXPECT_EQ(FormatAlarmWith(entries, Raised(80, {-1, 0, 0}), false).identification,
            "#80,0xFFFFFFFF");
  AlarmEntry raised = Raised(81, {255, 0, 0});
  EXPECT_EQ(FormatAlarmWith(entries, raised, false).identification, "#81,255");
  raised.flags = kAlarmHexSubCodes;
  EXPECT_EQ(FormatAlarmWith(entries, raised, false).identification, "#81,0xFF");
  // Placeholders stay decimal.
  const std::vector<AlarmEntry> hex_text = {Entry(82, {0, 0, 0}, "$1", kAlarmHexSubCodes)};
  EXPECT_EQ(FormatAlarmWith(hex_text, Raised(82, {255, 0, 0}), false).message, "255");
}

// template_mode is passed as FormatAlarmWith's last argument; in that mode missing names show as
// bracketed markers and the parameter is not appended.
struct PlaceholderCase {
  const char* text;
  const char* parameter;
  const char* unit_name;
  const char* axis_name;
  bool template_mode;
  const char* message;
};

TEST(AlarmFormatTest, PlaceholdersAreReplacedOnce) {
  // Code 90 and sub-codes 4, 5, 6 give the numbers: "$1"–"$3" are the sub-codes, "$c" the code,
  // "$e" and "$i" the identification, "$m" the parameter. Unit and axis names are inserted as
  // data, so "$m" in a name stays literal.
  const PlaceholderCase cases[] = {
      {"$1/$2/$3 $c", "", "", "", false, "4/5/6 90"},
      {"[$e][$i]", "", "", "", false, "[#90,4,5,6][#90,4,5,6]"},
      {"a$zb$$c", "", "", "", false, "abc"},  // unknown keys, "$" included, go with their "$"
      {"end$", "", "", "", false, "end"},     // a closing "$" is dropped
      {"$", "", "", "", false, ""},
      {"T:", "p", "", "", false, "T:p"},    // parameter appended
      {"T:", "p", "", "", true, "T:"},      // not in template mode
      {"<$m>", "p", "", "", false, "<p>"},  // "$m" places it instead
      // The parameter is data: its "$" is neither expanded nor a cause of endless replacing.
      {"$m", "x$1$m$", "", "", false, "x$1$m$"},
      {"T:", "$c$", "", "", false, "T:$c$"},
      {"$u|$a|$d", "", "", "", false, "||"},
      {"$u|$a|$d", "", "", "", true, "[Unit]|[Axis]|[Unit:Axis]"},
      {"$u|$a|$d", "", "Feeder", "X", false, "<Feeder unit>|<X axis>|<Feeder:X unit>"},
      {"$u|$a|$d", "", "Feeder", "", false, "<Feeder unit>||<Feeder unit>"},
      {"$d", "", "Feeder", "", true, "<Feeder:[AxisName] unit>"},
      {"$d", "", "", "X", true, "<[UnitName]:X unit>"},
      {"$u", "", "$m", "", false, "<$m unit>"},
  };
  for (const PlaceholderCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "text " << c.text << " parameter " << c.parameter);
    const std::vector<AlarmEntry> entries = {Entry(90, {0, 0, 0}, c.text)};
    AlarmEntry raised = Raised(90, {4, 5, 6}, c.parameter);
    raised.unit_name = c.unit_name;
    raised.axis_name = c.axis_name;
    EXPECT_EQ(FormatAlarmWith(entries, raised, c.template_mode).message, c.message);
  }
}

TEST(AlarmFormatTest, UnregisteredAlarmNamesItsUnitAndAxis) {
  AlarmEntry raised = Raised(5, {0, 0, 0}, "p");
  raised.unit_name = "Feeder";
  raised.axis_name = "X";
  // Without entries the message joins the unit prefix, "Error #5" and the parameter with "|"; with
  // no axis name the prefix is the unit alone.
  EXPECT_EQ(FormatAlarmWith({}, raised, false).message, "<Feeder:X unit>|Error #5|p");
  raised.axis_name.clear();
  EXPECT_EQ(FormatAlarmWith({}, raised, false).message, "<Feeder unit>|Error #5|p");
}

// Texts are bounded like the panel's buffers: a long parameter is cut, never split inside a
// UTF-8 character, and nothing follows the cut.
TEST(AlarmFormatTest, LongTextsAreCutToTheBuffer) {
  // Entry 91 checks cutting a huge parameter; entry 92 fills 510 bytes so that only a few more
  // bytes fit.
  const std::vector<AlarmEntry> entries = {Entry(91, {0, 0, 0}, "$m tail"),
                                           Entry(92, {0, 0, 0}, std::string(510, 'a'))};
  const FormattedAlarm long_parameter =
      FormatAlarmWith(entries, Raised(91, {0, 0, 0}, std::string(100000, 'x')), false);
  EXPECT_EQ(long_parameter.message, std::string(kAlarmTextMax, 'x'));

  const FormattedAlarm split_character =
      FormatAlarmWith(entries, Raised(92, {0, 0, 0}, "\xC3\xA9z"), false);
  // The two-byte character would pass the limit while a single "z" does not, so the whole
  // character is dropped, and the "z" after it with it.
  EXPECT_EQ(split_character.message, std::string(510, 'a'));

  const FormattedAlarm fits = FormatAlarmWith(entries, Raised(92, {0, 0, 0}, "z"), false);
  EXPECT_EQ(fits.message, std::string(510, 'a') + "z");
}

TEST(AlarmTableTest, RaiseAlarmPassesFilterThenSink) {
  AlarmTable table;
  RegisterApplicationAlarms(table);
  table.RegisterAlarm(400, "no buttons", 0);
  std::vector<std::unique_ptr<FormattedAlarm>> shown;
  // The sink takes ownership of each alarm that passes the filter; the vector keeps them for the
  // checks.
  table.SetAlarmSink(
      [&](std::unique_ptr<FormattedAlarm> alarm) { shown.push_back(std::move(alarm)); });
  // Returning false drops the alarm before the sink; the filter may also change the formatted
  // alarm, here setting kAlarmContinue on entries registered with flags 0.
  table.SetAlarmFilter([](FormattedAlarm& alarm) {
    if (alarm.code == 310) return false;
    if (alarm.flags == 0) alarm.flags = kAlarmContinue;
    return true;
  });
  // Expected result: 244,2 shows its UDP text, 310 is dropped by the filter, and 400 gets "!"
  // appended with its flags changed.
  table.RaiseAlarm(244, 2);
  table.RaiseAlarm(310);
  table.RaiseAlarm(400, 0, 0, 0, "!");
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0]->message, "<Can't open status port> (UDP)");
  // Raised without unit or axis, the alarm reaches the sink with unit 0 and axis -1.
  EXPECT_EQ(shown[0]->unit, 0);
  EXPECT_EQ(shown[0]->axis, -1);
  EXPECT_EQ(shown[1]->message, "no buttons!");
  EXPECT_EQ(shown[1]->flags, static_cast<uint32_t>(kAlarmContinue));
}

TEST(AlarmTableTest, RaiseAlarmWithoutSinkLogsIt) {
  AlarmTable table;
  RegisterApplicationAlarms(table);
  // No sink is set, so the alarm is written to log channel 0 as "Alarm #" plus identification and
  // message.
  table.RaiseAlarm(245, 9102);
  LogEntry entry{};
  // write_count() - 1 is the index of the newest entry, the one this raise wrote.
  ASSERT_TRUE(TheLog().ReadEntry(TheLog().write_count() - 1, &entry));
  EXPECT_EQ(entry.channel, 0);
  EXPECT_STREQ(entry.text, "Alarm #245,9102: <Can't open control port>");
}

// Each test gets its own temporary folder, with errors.txt inside it as the dump target.
class DumpAlarmsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    path_ = folder_.File("errors.txt");
  }

  vellora::testing::TempDir folder_;
  std::string path_;
};

// The dump lists the table sorted, one padded identification and template text per line, and
// leaves the table sorted.
TEST_F(DumpAlarmsTest, WritesSortedTemplateLines) {
  AlarmTable table;
  table.RegisterAlarm(311, 0, "Disk $1 of $c", 32);
  table.RegisterAlarm(244, 2, "status UDP", 32);
  table.RegisterAlarm(900, "$m", 32);
  table.RegisterAlarm(244, "status", 32);
  table.RegisterAlarm(80, 255, "hex $u", kAlarmHexSubCodes);
  // The first entry written after this count is the dump's own log line.
  const uint64_t before = TheLog().write_count();
  ASSERT_TRUE(table.DumpAlarms(path_));

  LogEntry entry{};
  ASSERT_TRUE(TheLog().ReadEntry(before, &entry));
  EXPECT_STREQ(entry.text, "dump_errors(5 entries)");

  // Lines are sorted by code, then sub-codes, so 244 comes before 244,2; the identification is
  // padded to 24 columns and the text is written in template mode ("$1" as 0, "$c" as the code,
  // "$u" as "[Unit]"), with "$m" kept as is; each line ends with CRLF.
  const std::string expected =
      "#80,0xFF                hex [Unit]\r\n"
      "#244                    status\r\n"
      "#244,2                  status UDP\r\n"
      "#311                    Disk 0 of 311\r\n"
      "#900                    $m\r\n";
  EXPECT_EQ(platform::ReadWholeFile(path_).value_or("<missing>"), expected);

  // The entries stay in the order the dump sorted them.
  const std::vector<AlarmEntry> sorted = table.Entries();
  ASSERT_EQ(sorted.size(), 5u);
  EXPECT_EQ(sorted[0].code, 80);
  EXPECT_EQ(sorted[1].text, "status");
  EXPECT_EQ(sorted[2].text, "status UDP");
}

TEST_F(DumpAlarmsTest, UnwritableFolderReportsFailure) {
  AlarmTable table;
  table.RegisterAlarm(1, "one", 0);
  // A folder that does not exist is not created, and DumpAlarms returns false.
  EXPECT_FALSE(table.DumpAlarms(folder_.File("missing/errors.txt")));
}

// Alarms raised on several threads while the table is sorted by a dump all arrive intact.
TEST_F(DumpAlarmsTest, RaisingWhileDumpingIsSafe) {
  AlarmTable table;
  // Registering codes 200 down to 101 makes every dump reorder the whole table.
  for (int code = 200; code > 100; --code) table.RegisterAlarm(code, 1, "text $c", 0);
  std::atomic<int> wrong{0};
  std::atomic<int> shown{0};
  table.SetAlarmSink([&](std::unique_ptr<FormattedAlarm> alarm) {
    if (alarm->message != "text " + std::to_string(alarm->code)) ++wrong;
    ++shown;
  });
  std::vector<std::thread> raisers;
  for (int t = 0; t < 3; ++t) {
    raisers.emplace_back([&table, t] {
      // 101 + (i*7 + t) % 100 always lies in 101..200, so every raise hits a registered code; 3
      // threads × 2000 raises give the 6000 expected.
      for (int i = 0; i < 2000; ++i) table.RaiseAlarm(101 + (i * 7 + t) % 100, 1);
    });
  }
  // The dumps run on the main thread while the three raisers are busy.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(table.DumpAlarms(path_));
  for (std::thread& raiser : raisers) raiser.join();
  EXPECT_EQ(shown.load(), 6000);
  // No message names another code, so no raise matched an entry while the table was being
  // reordered.
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace vellora
