/*
 * Tests the parameter registry over a temporary folder. Parameters register themselves at
 * construction. Load reads one .par file per group (the name part before the first dot, e.g.
 * Settings.par, TQF.par), and Save rewrites only files holding changes, with sorted CRLF lines. A
 * saver thread also writes on its own, and tests set its scan and settle times or push them out of
 * reach. Results are checked through file contents, directory listings and the lines logged on
 * channel "Parms" since a mark.
 */
#include "framework/parameter_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "framework/log.h"
#include "platform/clock.h"
#include "support/temp_dir.h"
#include "support/files.h"

namespace vellora {
namespace {

using testing::Slurp;
using testing::Spit;

namespace fs = std::filesystem;

// Sorted, so comparisons do not depend on the order directory iteration yields.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Lines queued on the channel "Parms" since entry number `mark` of the process-wide log.
std::vector<std::string> ParmsLines(uint64_t mark) {
  // Walks log entries by index from mark up to the current write count. Entries ReadEntry cannot
  // return are skipped.
  std::vector<std::string> lines;
  TQFlog& log = TheLog();
  for (uint64_t n = mark; n < log.write_count(); ++n) {
    LogEntry entry;
    if (log.ReadEntry(n, &entry) && std::string(log.ChannelName(entry.channel)) == "Parms") {
      lines.emplace_back(entry.text);
    }
  }
  return lines;
}

// Waits for something the saver thread does; the limit only keeps a broken saver from hanging
// the test run.
bool Eventually(const std::function<bool()>& condition) {
  // 2000 tries 10 ms apart give about 20 seconds before a final check.
  for (int i = 0; i < 2000; ++i) {
    if (condition()) return true;
    platform::SleepMs(10);
  }
  return condition();
}

// Saver timings for tests that call Save() themselves: the saver never runs.
constexpr int kNever = 600000;

// A registry over a temporary folder with a part of the system's own parameter table.
class ParameterRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    // Each test gets a new registry, so registrations and loaded values never carry over between
    // tests.
    registry_ = std::make_unique<ParameterRegistry>(dir_.path());
  }

  // Registered in an order unlike the sorted one, as the framework and the application do.
  void RegisterSettings() {
    Add<uint8_t>("TQF.DisableHTTPAuthentication", 0, 0, 1, nullptr, 0, "%.0lf");
    Add<int16_t>("TQF.AdminsLogoutTimer", 1, 10, 100, &logout_, 0, "%.0lf");
    Add<uint8_t>("Settings.OutQ.ViewMode", 0, 0, 0, nullptr, 3, "",
                 {"<Large icons>", "<Small icons>", "<List>"});
    Add<uint8_t>("Settings.Layout.Grid", 0, 0, 1, &grid_, 14, "%.0lf");
    Add<int32_t>("Settings.Layout.MediaWidth", 10, 0, 1800, nullptr, 66, "%.0lf");
    Add<uint8_t>("Settings.Layout.Unit", 0, 1, 1, &unit_, 67, "", {"<inch>", "cm", "mm"});
    Add<int32_t>("Settings.Grid.Xspacing", 0, 10, 3200, nullptr, 68, "%.0lf");
    Add<uint8_t>("", 0, 0, 0, nullptr, 2, "", {"<Queued>", "<Printed>"});  // panel state
  }

  template <typename T>
  TQFparameter& Add(const char* name, double min, double def, double max, std::atomic<T>* bound,
                    int32_t id, const char* format, TQFparameter::Choices choices = {}) {
    // Construction takes the registry pointer, which is how the parameter joins the registry's
    // tables.
    parameters_.push_back(std::make_unique<TQFparameter>(name, min, def, max, bound, id, format,
                                                         std::move(choices), registry_.get()));
    return *parameters_.back();
  }

  TQFparameter& Named(const char* name) { return registry_->ParameterByName(name); }
  std::string File(const char* name) const { return dir_.File(name); }

  testing::TempDir dir_;
  std::unique_ptr<ParameterRegistry> registry_;
  std::atomic<int16_t> logout_{0};
  std::atomic<uint8_t> grid_{0};
  std::atomic<uint8_t> unit_{0};
  // Destroyed before the registry, which they must not outlive.
  std::vector<std::unique_ptr<TQFparameter>> parameters_;
};

// The registered defaults in sorted name order. MediaWidth's default 0 is written although its
// minimum is 10.
const char kSettingsDefaults[] =
    "Settings.Grid.Xspacing=10\r\n"
    "Settings.Layout.Grid=0\r\n"
    "Settings.Layout.MediaWidth=0\r\n"
    "Settings.Layout.Unit=1\r\n"
    "Settings.OutQ.ViewMode=0\r\n";
const char kTqfDefaults[] = "TQF.AdminsLogoutTimer=10\r\nTQF.DisableHTTPAuthentication=0\r\n";

// Load must keep going past bad lines and must not read a cut-off tail as a new line.
TEST_F(ParameterRegistryTest, LoadSkipsWhatItCannotUseAndNeverSplitsALongLine) {
  RegisterSettings();
  registry_->SetSaverTimingsForTest(kNever, kNever);
  // 24 characters plus 230 spaces make exactly 254, so the second assignment starts past the cut
  // and is dropped, and Grid keeps the 1 from the first line.
  const std::string long_line =
      "Settings.OutQ.ViewMode=2" + std::string(254 - 24, ' ') + "Settings.Layout.Grid=0";
  Spit(File("Settings.par"),
       "Settings.Layout.Grid=1\r\n"
       "garbage without equals\r\n"
       "Unknown.Name=5\r\n"
       "=7\r\n"
       "\r\n" +
           long_line +
           "\r\n"
           "Settings.Grid.Xspacing=off\n"      // Unix line end
           "Settings.Layout.MediaWidth=5\r\n"  // below its limits: refused
           "Settings.Layout.Unit=<inch>");     // no line end at the end of the file
  const uint64_t mark = TheLog().write_count();

  // Settings.par is still applied although the missing TQF.par makes Load return false.
  EXPECT_FALSE(registry_->Load());  // TQF.par is missing
  EXPECT_FALSE(registry_->loading());
  EXPECT_EQ(Named("Settings.Layout.Grid").value(), 1);
  EXPECT_EQ(grid_.load(), 1);
  EXPECT_EQ(Named("Settings.OutQ.ViewMode").value(), 2);
  // "off" reads as 0, within Xspacing's 0 to 3200.
  EXPECT_EQ(Named("Settings.Grid.Xspacing").value(), 0);
  // 5 is below the minimum 10, so the default 0 stays.
  EXPECT_EQ(Named("Settings.Layout.MediaWidth").value(), 0);
  EXPECT_EQ(Named("Settings.Layout.Unit").value(), 0);
  EXPECT_EQ(unit_.load(), 0);
  EXPECT_EQ(Named("TQF.AdminsLogoutTimer").value(), 10);

  const std::vector<std::string> lines = ParmsLines(mark);
  auto logged = [&lines](const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  };
  EXPECT_TRUE(logged("Load: Settings.par: 1 lines cut at 254 characters"));
  // The three are the garbage line, Unknown.Name and "=7". The blank line is not counted.
  EXPECT_TRUE(logged("Load: Settings.par: 3 lines without '=' or known name ignored"));
  EXPECT_TRUE(logged("Load: Settings.par: value \"5\" of Settings.Layout.MediaWidth refused"));

  // What was read is not a change; only the missing file is written, with its defaults.
  EXPECT_TRUE(registry_->Save(false));
  EXPECT_EQ(Slurp(File("TQF.par")), kTqfDefaults);
  EXPECT_EQ(ParmsLines(mark).back(), "saving TQF.par (2 items modified)");
}

TEST_F(ParameterRegistryTest, SaveWritesSortedLinesOfChangedFilesAtomically) {
  RegisterSettings();
  registry_->SetSaverTimingsForTest(kNever, kNever);
  Spit(File("Settings.par"), kSettingsDefaults);
  Spit(File("TQF.par"), kTqfDefaults);
  EXPECT_TRUE(registry_->Load());
  EXPECT_EQ(registry_->FileNames(), (std::vector<std::string>{"Settings.par", "TQF.par"}));

  const uint64_t mark = TheLog().write_count();
  // An accepted SetText is counted even when the value is unchanged.
  EXPECT_TRUE(Named("Settings.Layout.Unit").SetText("cm"));  // the value it had: still counted
  EXPECT_TRUE(registry_->ParameterById(68).SetText("25"));
  // 3000 is above MediaWidth's maximum of 1800.
  EXPECT_FALSE(registry_->ParameterById(66).SetText("3000"));  // refused: not counted
  // The sentinel surviving Save proves that a file with no changes is not rewritten.
  Spit(File("TQF.par"), "sentinel");  // must stay: nothing of TQF.par changed
  EXPECT_TRUE(registry_->Save(false));

  EXPECT_EQ(Slurp(File("Settings.par")),
            "Settings.Grid.Xspacing=25\r\n"
            "Settings.Layout.Grid=0\r\n"
            "Settings.Layout.MediaWidth=0\r\n"
            "Settings.Layout.Unit=1\r\n"
            "Settings.OutQ.ViewMode=0\r\n");
  EXPECT_EQ(Slurp(File("TQF.par")), "sentinel");
  // No file besides the two is left in the folder after writing.
  EXPECT_EQ(FilesIn(dir_.path()), (std::vector<std::string>{"Settings.par", "TQF.par"}));
  EXPECT_EQ(ParmsLines(mark), (std::vector<std::string>{"saving Settings.par (2 items modified)"}));
}

// Variables changed by program code are seen only by a scan, i.e. Save(true), or when a panel
// reads the parameter.
TEST_F(ParameterRegistryTest, ScanTakesChangedBoundVariables) {
  RegisterSettings();
  registry_->SetSaverTimingsForTest(kNever, kNever);
  Spit(File("Settings.par"), kSettingsDefaults);
  Spit(File("TQF.par"), kTqfDefaults);
  ASSERT_TRUE(registry_->Load());
  std::vector<int> told;
  Named("TQF.AdminsLogoutTimer")
      .AddObserver([&told](TQFparameter& p, int) { told.push_back(static_cast<int>(p.value())); },
                   1);

  const uint64_t mark = TheLog().write_count();
  logout_.store(30);
  // Save(false) does not scan, so the file keeps its default.
  EXPECT_TRUE(registry_->Save(false));  // without the scan the change is not seen
  EXPECT_EQ(Slurp(File("TQF.par")), kTqfDefaults);
  EXPECT_TRUE(registry_->Save(true));
  EXPECT_EQ(Slurp(File("TQF.par")),
            "TQF.AdminsLogoutTimer=30\r\nTQF.DisableHTTPAuthentication=0\r\n");
  // The scan tells observers once, with the new value.
  EXPECT_EQ(told, std::vector<int>{30});

  // The panel showing a changed variable takes it up, and the change is still saved.
  grid_.store(1);
  EXPECT_EQ(Named("Settings.Layout.Grid").DisplayText(), "1");
  EXPECT_TRUE(registry_->Save(false));
  EXPECT_NE(Slurp(File("Settings.par")).find("Settings.Layout.Grid=1\r\n"), std::string::npos);
  EXPECT_EQ(ParmsLines(mark), (std::vector<std::string>{"saving TQF.par (1 items modified)",
                                                        "saving Settings.par (1 items modified)"}));
}

// Timings are scan 50 ms and settle 0. With no files to load, the saver's scan alone writes both
// files with their defaults.
TEST_F(ParameterRegistryTest, SaverWritesMissingFilesWithDefaultsAtItsScan) {
  RegisterSettings();
  registry_->SetSaverTimingsForTest(50, 0);
  EXPECT_FALSE(registry_->Load());
  ASSERT_TRUE(Eventually(
      [this] { return fs::exists(File("Settings.par")) && fs::exists(File("TQF.par")); }));
  registry_->Stop();
  EXPECT_EQ(Slurp(File("Settings.par")), kSettingsDefaults);
  EXPECT_EQ(Slurp(File("TQF.par")), kTqfDefaults);
  EXPECT_EQ(FilesIn(dir_.path()), (std::vector<std::string>{"Settings.par", "TQF.par"}));
}

TEST_F(ParameterRegistryTest, BurstOfChangesIsWrittenOnce) {
  RegisterSettings();
  // The production settle time; no scan during the test.
  registry_->SetSaverTimingsForTest(kNever, ParameterRegistry::kSaverSettleMs);
  Spit(File("Settings.par"), kSettingsDefaults);
  Spit(File("TQF.par"), kTqfDefaults);
  ASSERT_TRUE(registry_->Load());
  const uint64_t mark = TheLog().write_count();
  TQFparameter& grid = Named("Settings.Layout.Grid");
  // Five accepted changes within the settle time give one write counting all five, even though
  // values flip back and forth.
  for (const char* value : {"1", "0", "1", "0", "1"}) EXPECT_TRUE(grid.SetText(value));

  ASSERT_TRUE(Eventually([mark] { return !ParmsLines(mark).empty(); }));
  registry_->Stop();
  EXPECT_EQ(ParmsLines(mark), (std::vector<std::string>{"saving Settings.par (5 items modified)"}));
  EXPECT_NE(Slurp(File("Settings.par")).find("Settings.Layout.Grid=1\r\n"), std::string::npos);
}

TEST_F(ParameterRegistryTest, LastValuesAreSavedWhileThreadsChangeThem) {
  RegisterSettings();
  // Scan every 1 ms and settle 0, so the saver races the three threads below for the whole test.
  registry_->SetSaverTimingsForTest(1, 0);  // the saver scans and writes all the time
  ASSERT_FALSE(registry_->Load());
  TQFparameter& spacing = registry_->ParameterById(68);
  TQFparameter& view = Named("Settings.OutQ.ViewMode");
  std::thread panel([&] {
    for (int i = 0; i <= 300; ++i) {
      spacing.BeginEdit();
      spacing.SetText(std::to_string(i));
      spacing.CommitEdit();
      view.DisplayText();
    }
  });
  std::thread web([&] {
    for (int i = 0; i <= 300; ++i) {
      view.SetText(std::to_string(i % 3));
      Named("TQF.AdminsLogoutTimer").ToJson();
    }
  });
  // i runs to 300, so grid_ ends at 300 % 2 = 0. ViewMode ends at 300 % 3 = 0 and Xspacing at 300.
  for (int i = 0; i <= 300; ++i) grid_.store(static_cast<uint8_t>(i % 2));  // program code
  panel.join();
  web.join();
  // At exit: the saver ends, then one last save with the scan.
  registry_->Stop();
  // Saving after Stop, with a scan, writes the last values no matter where the saver left off.
  registry_->Save(true);
  EXPECT_EQ(Slurp(File("Settings.par")),
            "Settings.Grid.Xspacing=300\r\n"
            "Settings.Layout.Grid=0\r\n"
            "Settings.Layout.MediaWidth=0\r\n"
            "Settings.Layout.Unit=1\r\n"
            "Settings.OutQ.ViewMode=0\r\n");
}

TEST_F(ParameterRegistryTest, FailedWriteIsReportedAndTriedAgain) {
  // The folder does not exist yet, so writing fails until it is created.
  registry_ = std::make_unique<ParameterRegistry>(dir_.File("later"));
  registry_->SetSaverTimingsForTest(kNever, kNever);
  RegisterSettings();
  EXPECT_FALSE(registry_->Load());
  Named("Settings.Grid.Xspacing").SetText("25");
  EXPECT_FALSE(registry_->Save(false));
  // The folder appears (a disk is back): the changes were kept and are written now.
  std::filesystem::create_directory(dir_.File("later"));
  // The change kept from the failed Save is written now, and TQF.par, missing at Load, is written
  // too.
  EXPECT_TRUE(registry_->Save(false));
  EXPECT_NE(Slurp(dir_.File("later/Settings.par")).find("Settings.Grid.Xspacing=25\r\n"),
            std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir_.File("later/TQF.par")));
}

// Values read by Load neither call observers nor count as changes.
TEST_F(ParameterRegistryTest, LoadingIsNeitherCountedNorTold) {
  RegisterSettings();
  registry_->SetSaverTimingsForTest(kNever, kNever);
  int told = 0;
  Add<int32_t>("Settings.Nesting.Xspacing", 0, 10, 3200, nullptr, 70, "%.0lf")
      .AddObserver([&told](TQFparameter&, int) { ++told; }, 0);
  Spit(File("Settings.par"), std::string(kSettingsDefaults) + "Settings.Nesting.Xspacing=44\r\n");
  Spit(File("TQF.par"), kTqfDefaults);
  ASSERT_TRUE(registry_->Load());
  // The observer was not called for 44 from the file.
  EXPECT_EQ(told, 0);
  const uint64_t mark = TheLog().write_count();
  EXPECT_TRUE(registry_->Save(false));
  // Nothing logged means nothing was counted as modified.
  EXPECT_TRUE(ParmsLines(mark).empty());
  // The loaded value is the one an edit falls back to.
  TQFparameter& nesting = registry_->ParameterById(70);
  nesting.BeginEdit();
  nesting.SetText("12");
  nesting.CancelEdit();
  // CancelEdit returns to the loaded 44, not the default 10.
  EXPECT_EQ(nesting.value(), 44);
}

// CheckedParameterById throws std::logic_error, and the lambda returns its message.
TEST_F(ParameterRegistryTest, LookupsByIdAndTheirMisuse) {
  auto message_of = [this](int32_t id) -> std::string {
    try {
      registry_->CheckedParameterById(id);
    } catch (const std::logic_error& e) {
      return e.what();
    }
    return "found";
  };
  // With no parameter registered, the lookup names Load as missing.
  EXPECT_EQ(message_of(3), "Cannot access parameter before calling 'Load()'");
  // After this registration, ids 0 to 18 are inside the table; 19 and -1 are out of bounds, and
  // ids inside without a parameter are invalid.
  TQFparameter& copies = Add<int32_t>("", 1, 1, 5000, nullptr, 3, "%.0lf");  // table: 0..18
  EXPECT_EQ(&registry_->CheckedParameterById(3), &copies);
  EXPECT_EQ(message_of(18), "Invalid parameter ID");
  EXPECT_EQ(message_of(0), "Invalid parameter ID");
  EXPECT_EQ(message_of(19), "Parameter ID out of bound");
  EXPECT_EQ(message_of(-1), "Parameter ID out of bound");
  // The unchecked lookup returns an unnamed spare for out-of-range or empty ids instead of
  // throwing.
  EXPECT_TRUE(registry_->ParameterById(19).name().empty());  // the spare
  EXPECT_TRUE(registry_->ParameterById(5).name().empty());

  // A later parameter with the same ID replaces the earlier; one that goes leaves the table.
  {
    // Registering id 3 again takes the slot from copies. When the replacement is destroyed the
    // slot becomes empty and does not return to copies.
    TQFparameter replacement{"", 0, 0, 0, kUnbound<uint8_t>, 3, "", {}, registry_.get()};
    EXPECT_EQ(&registry_->ParameterById(3), &replacement);
  }
  EXPECT_EQ(message_of(3), "Invalid parameter ID");
}

// An unknown name returns the calling thread's spare, renamed to that name. The spare takes any
// text, reports type "string" in JSON, and is never saved.
TEST_F(ParameterRegistryTest, UnknownNamesGetTheCallingThreadsSpare) {
  RegisterSettings();
  registry_->SetSaverTimingsForTest(kNever, kNever);
  Spit(File("Settings.par"), kSettingsDefaults);
  Spit(File("TQF.par"), kTqfDefaults);
  ASSERT_TRUE(registry_->Load());
  EXPECT_EQ(Named("Settings.Layout.MediaWidth").id(), 66);

  TQFparameter& spare = Named("Settings.Layout.Nothing");
  EXPECT_EQ(spare.name(), "Settings.Layout.Nothing");
  EXPECT_TRUE(spare.SetText("123"));
  EXPECT_EQ(spare.ToJson(),
            "{\r\n\"group\": \"Settings\",\r\n\"id\": \"Settings.Layout.Nothing\",\r\n"
            "\"value\": \"123\",\r\n\"type\": \"string\",\r\n\"default\": \"\"\r\n}");
  const uint64_t mark = TheLog().write_count();
  EXPECT_TRUE(registry_->Save(true));
  EXPECT_TRUE(ParmsLines(mark).empty());
  EXPECT_EQ(Slurp(File("Settings.par")), kSettingsDefaults);

  // Another thread's lookup cannot rename the spare this thread holds.
  TQFparameter* other = nullptr;
  // A lookup on another thread gets a different spare, so this thread's spare keeps its name.
  std::thread([&] { other = &Named("TQF.Other"); }).join();
  EXPECT_NE(other, &spare);
  EXPECT_EQ(spare.name(), "Settings.Layout.Nothing");
}

TEST_F(ParameterRegistryTest, NamedParametersOnlyBeforeLoad) {
  RegisterSettings();
  registry_->SetSaverTimingsForTest(kNever, kNever);
  // Load's return value is not needed, only that named creation is closed afterwards.
  registry_->Load();
  try {
    Add<uint8_t>("Settings.Late", 0, 0, 1, nullptr, 0, "%.0lf");
    ADD_FAILURE() << "created after Load()";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Cannot create new named parms after 'Load()'");
  }
  // Unnamed keypad models come and go at any time.
  TQFparameter& model = Add<double>("", 0, 0, 3200, nullptr, 52, "%.3lf");
  EXPECT_EQ(&registry_->ParameterById(52), &model);
  // The late named parameter was never registered: the count stays seven and ForEachNamed visits
  // names in sorted order.
  EXPECT_EQ(registry_->named_count(), 7);
  std::vector<std::string> names;
  registry_->ForEachNamed([&names](TQFparameter& p) { names.push_back(p.name()); });
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(names.size(), 7u);
}

}  // namespace
}  // namespace vellora
