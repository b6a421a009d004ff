// The application's pages, served over loopback by a test server, compared byte for byte with
// the texts the pages are specified to give, for a fixture state: an array in a temporary
// drives root and queue lists filled through their own operations.
#include "webpages/application_pages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "framework/drive_map.h"
#include "queues/job_entry.h"
#include "queues/source_image.h"
#include "storage/disk_array.h"
#include "support/temp_dir.h"
#include "web/web_fixture.h"
#include "webpages/page_texts.h"

namespace vellora::testing {
namespace {

// Both instants reach the queues only through now_, which stamps each appended record; SetUp
// forces TZ to UTC, so they print as the dates in the expected rows.
constexpr int64_t kMonday = 1700000000;   // 14/11/23 22:13 UTC
constexpr int64_t kTuesday = 1700090000;  // 15/11/23 23:13 UTC

// Builds the anchor the info page wraps around each list label; `keyword` is the part after
// "dbase-", so Link("src-recent", "Recent items:") points at /vellora/dbase-src-recent, the same
// table the dbase page serves for that keyword.
std::string Link(const std::string& keyword, const std::string& text) {
  return "<a href=\"/vellora/dbase-" + keyword + "\" style=\"text-decoration:none\">" + text +
         "</a>";
}

// A column of the overview holding a table panel with `rows`.
std::string CountColumn(const std::string& title, const std::string& icon,
                        const std::string& rows) {
  // Lines end in \r\n exactly where the page puts them; any change of spacing or line ends here
  // fails the byte-for-byte comparison.
  return "<div class=\"col-xs-4\">\r\n<div class=\"panel panel-default\">\r\n<div "
         "class=\"panel-heading\"><span class=\"glyphicon glyphicon-" +
         icon + "\"></span>&nbsp;" + title + "</div>\r\n<table class=\"table\">\r\n" + rows +
         "</table>\r\n</div>\r\n</div>\r\n";
}

// Fills a zeroed SourceImage and converts it with queues::ToRecord. The key is "k-" plus the
// title, so records with different titles get different keys, and snprintf cuts any text longer
// than its field.
queues::QueueRecord SourceRecord(const char* title, const char* profile, float size_mb,
                                 bool invalid) {
  queues::SourceImage image{};
  std::snprintf(image.key, sizeof image.key, "k-%s", title);
  std::snprintf(image.header.title, sizeof image.header.title, "%s", title);
  std::snprintf(image.header.profile, sizeof image.header.profile, "%s", profile);
  image.size_mb = size_mb;
  image.invalid = invalid ? 1 : 0;
  return queues::ToRecord(image);
}

// Builds a zeroed JobEntry the same way. print_mode starts with 'B', the mode name is written from
// offset 1 with room for 39 bytes (38 characters and the terminator), and offset 40 holds one more
// byte after the name.
queues::QueueRecord JobRecord(const char* name, const char* mode, bool invalid) {
  queues::JobEntry entry{};
  std::snprintf(entry.key, sizeof entry.key, "L-%s", name);
  std::snprintf(entry.layout_name, sizeof entry.layout_name, "%s", name);
  entry.print_mode[0] = 'B';
  std::snprintf(reinterpret_cast<char*>(entry.print_mode) + 1, 39, "%s", mode);
  entry.print_mode[40] = 0x58;  // the resolution that follows the name
  entry.invalid = invalid ? 1 : 0;
  return queues::JobEntryToRecord(entry);
}

// Adds to WebServerTest a drives root of its own, the global disk array and two queue sets whose
// clock is now_, with the two application pages built over them before SetUp starts the server.
class ApplicationPagesTest : public WebServerTest {
 protected:
  void SetUp() override {
    WebServerTest::SetUp();
    // Dates are local time; the expected texts are written for UTC.
    setenv("TZ", "UTC0", 1);
    tzset();
    // Drive letters then resolve under the temporary folder, so MakeArray creates and removes
    // drives with plain filesystem calls.
    SetDrivesRoot(drives_.path());
    storage::SetArrayHooks({});
    StartServer();
  }

  // An array of `drives` from which `lost` is then taken away, with fixed space figures.
  void MakeArray(const std::string& drives, const std::string& lost) {
    for (char letter : drives) std::filesystem::create_directories(storage::VelloraPath(letter));
    // start_rebuild stays false so discovery does not start a rebuild; only the rebuilding case
    // sets that status, by hand.
    storage::DiscoverOptions options;
    options.start_rebuild = false;
    // Discovery runs twice: first every drive of `drives` is present, then, after the lost folders
    // are gone, the second pass finds them missing, which gives the degraded and failure rows.
    storage::DiscoverArray(options);
    for (char letter : lost) std::filesystem::remove_all(drives_.path() + "/" + letter);
    storage::DiscoverArray(options);
    // Set after discovery so they override what it measured: 10240 MB prints as "10.0 GB" and
    // 2560.5 MB as "2.5 GB".
    storage::TheDiskArray().total_mb = 10240.0f;
    storage::TheDiskArray().free_mb = 2560.5f;
  }

  // Moves the fixture clock first, so environment_.now gives the record this date when it is
  // appended.
  void Append(queues::QueueDatabase& list, const queues::QueueRecord& record, int64_t when) {
    now_ = when;
    list.AppendCopy(record, false);
  }

  // A failed fetch is reported with its path and yields an empty WebReply, so the remaining cases
  // still run.
  WebReply Request(const std::string& path) {
    auto reply = Fetch(port(), Get(path));
    EXPECT_TRUE(reply.has_value()) << path;
    return reply.value_or(WebReply{});
  }

  TempDir drives_;
  int64_t now_ = kMonday;
  // The queues read the time only through now, which returns now_; disks gives an empty QueueDisks
  // and the other hooks are left empty.
  queues::QueueEnvironment environment_{
      .disks = [] { return queues::QueueDisks{}; },
      .raise_alarm = {},
      .flush_volume = {},
      .now = [this] { return now_; },
  };
  // Declared after environment_ because they keep its address; members are built in declaration
  // order and destroyed in reverse.
  queues::SourceQueue sources_{&environment_, {}};
  queues::JobQueue jobs_{&environment_, {}};
  ApplicationState state_{&storage::TheDiskArray(), &sources_, &jobs_};
  // The pages read the array and both queue sets through state_, so whatever a test appends or
  // discovers shows on them with no further wiring.
  VelloraInfoPage info_{state_};
  DbaseInfoPage dbase_{state_};
};

TEST_F(ApplicationPagesTest, InfoShowsTheArrayAndTheListFigures) {
  // Recent holds 1024.0 + 2150.4 = 3174.4 MB, which prints as "2 (3.1 GB)"; the archive's 512 MB
  // prints as "0.5 GB" and the empty trash as "0.0 GB".
  Append(sources_.recent(), SourceRecord("Flowers", "Silk", 1024.0f, false), kMonday);
  Append(sources_.recent(), SourceRecord("Stripes", "Cotton", 2150.4f, false), kMonday);
  Append(sources_.archive(), SourceRecord("Old", "Silk", 512.0f, false), kMonday);
  // Job lists only show their counts: Queued 2, Printed 1, Archived 0, Trashcan 3.
  for (queues::QueueDatabase* list : {&jobs_.queued(), &jobs_.queued(), &jobs_.printed(),
                                      &jobs_.trash(), &jobs_.trash(), &jobs_.trash()}) {
    Append(*list, JobRecord("Job", "Fine", false), kMonday);
  }

  struct Case {
    const char* drives;
    const char* lost;
    const char* colour;
    int raid;
    const char* status;
    int disks;
    bool rebuilding = false;  // the database maintenance marks the array while it runs
  };
  // Losing E of EFG reads as degraded data, losing G as degraded parity; one drive alone is RAID0,
  // and losing one of two drives is a failure.
  const Case cases[] = {
      {"EFG", "E", "warning", 4, "Degraded data", 2},
      {"EFG", "G", "warning", 4, "Degraded parity", 2},
      {"EFG", "", "default", 4, "Ready", 3},
      {"E", "", "default", 0, "Ready", 1},
      {"EF", "F", "error", 0, "Failure", 1},
      {"EFG", "", "info", 4, "Rebuilding ...", 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.drives) + " without " + c.lost);
    // The drives root is emptied on each round so drives made or removed by the previous case do
    // not carry over.
    std::filesystem::remove_all(drives_.path());
    std::filesystem::create_directories(drives_.path());
    MakeArray(c.drives, c.lost);
    if (c.rebuilding) storage::TheDiskArray().status = storage::DiskArrayStatus::kRebuilding;

    const std::string expected =
        Head() + BodyAndNavbar("Vellora info", "<div class=\"form-group\">\r\n</div>\r\n") +
        "<div class=\"row\">\r\n"
        "<div class=\"col-xs-4\">\r\n<div class=\"panel panel-" +
        c.colour +
        "\"><div class=\"panel-heading\"><span class=\"glyphicon glyphicon-hdd\"></span>&nbsp;"
        "Disk array (RAID" +
        std::to_string(c.raid) + ")</div><table class=\"table\">" + Row("Status:", c.status) +
        Row("Number of disks:", std::to_string(c.disks)) + Row("Total space:", "10.0 GB") +
        Row("Free space:", "2.5 GB") + "</table>\r\n</div>\r\n</div>\r\n" +
        CountColumn("Source database", "picture",
                    Row(Link("src-recent", "Recent items:"), "2 (3.1 GB)") +
                        Row(Link("src-archive", "Archived items:"), "1 (0.5 GB)") +
                        Row(Link("src-trash", "Trash items:"), "0 (0.0 GB)")) +
        CountColumn("Print jobs", "print",
                    Row(Link("out-queued", "Queued items:"), "2") +
                        Row(Link("out-printed", "Printed items:"), "1") +
                        Row(Link("out-archive", "Archived items:"), "0") +
                        Row(Link("out-trash", "Trash items:"), "3")) +
        "</div>\r\n" + kPageEnd;
    const WebReply reply = Request("/vellora/info");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, expected);
  }
}

constexpr char kTableStyle[] = "tr td { padding: 5px !important; }";
constexpr char kTableBegin[] =
    "<div class=\"row\">\r\n<div class=\"col-xs-12\">\r\n<table class=\"table table-striped "
    "table-bordered\" style=\"white-space: nowrap\">\r\n<thead><tr>\r\n";
constexpr char kSourceHeader[] =
    "<th class=\"text-center\" width='100px'>Date</th><th class=\"text-center\">Job "
    "name</th><th class=\"text-center\" width='60px'>Profile</th><th class=\"text-center\" "
    "width='80px'>Size (MB)</th><th class=\"text-center\" width='80px'>Cmd</th></tr></thead>\r\n";
constexpr char kJobHeader[] =
    "<th class=\"text-center\" width='100px'>Date</th><th class=\"text-center\">Job "
    "name</th><th class=\"text-center\">Print mode</th></tr></thead>\r\n";
constexpr char kTableEnd[] = "</tbody></table>\r\n</div></div>\r\n";

// The whole expected body of a table page: the table style goes into Head and the rows sit between
// the column header and the closing tags.
std::string TablePage(const std::string& title, const char* header, const std::string& rows) {
  return Head(kTableStyle) + BodyAndNavbar(title) + kTableBegin + header + rows + kTableEnd +
         kPageEnd;
}

// Rows in storage order whatever the view order, invalid records marked, names and dates from
// the right fields; an empty list keeps its header row.
TEST_F(ApplicationPagesTest, TablesShowEveryRecordOfTheirList) {
  Append(sources_.recent(), SourceRecord("Flowers", "Silk", 1024.0f, false), kMonday);
  // Checks escaping of <, >, & and ' (as &#39;), one-decimal rounding (2150.44 prints as "2150.4")
  // and that an invalid record gets class='danger'.
  Append(sources_.recent(), SourceRecord("Stripes", "Cotton <60> & 'co'", 2150.44f, true),
         kTuesday);
  sources_.recent().SetOrder(1);  // the panel's view order must not change the table's
  // Appended Tuesday first and Monday second; the expected rows keep that order, not date order.
  Append(jobs_.printed(), JobRecord("Banner", "Fast 4 pass", false), kTuesday);
  Append(jobs_.printed(), JobRecord("Scarf", "Fine", true), kMonday);
  // A queued job must not appear in the printed table.
  Append(jobs_.queued(), JobRecord("Elsewhere", "Fast", false), kMonday);

  struct Case {
    const char* path;
    const char* title;
    const char* header;
    const char* rows;
  };
  // The two empty lists keep their header row and show no data rows at all.
  const Case cases[] = {
      {"/vellora/dbase-src-recent", "Source queue: recent items", kSourceHeader,
       "<tr ><td>14/11/23 22:13</td>\r\n<td>Flowers</td>\r\n<td>Silk</td>\r\n"
       "<td class='text-right'>1024.0</td>\r\n</tr>"
       "<tr class='danger'><td>15/11/23 23:13</td>\r\n<td>Stripes</td>\r\n"
       "<td>Cotton &lt;60&gt; &amp; &#39;co&#39;</td>\r\n"
       "<td class='text-right'>2150.4</td>\r\n</tr>"},
      {"/vellora/dbase-out-printed", "Output queue: printed items", kJobHeader,
       "<tr ><td>15/11/23 23:13</td>\r\n<td>Banner</td>\r\n<td>Fast 4 pass</td>\r\n</tr>"
       "<tr class='danger'><td>14/11/23 22:13</td>\r\n<td>Scarf</td>\r\n<td>Fine</td>\r\n</tr>"},
      {"/vellora/dbase-src-trash", "Source queue: trash items", kSourceHeader, ""},
      {"/vellora/dbase-out-archive", "Output queue: archived items", kJobHeader, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const WebReply reply = Request(c.path);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, TablePage(c.title, c.header, c.rows));
  }
}

TEST_F(ApplicationPagesTest, KeywordChoosesTheTable) {
  // One record each in the source archive and the job trash, so the row check tells which list a
  // path really served.
  Append(sources_.archive(), SourceRecord("Archived", "Silk", 1.0f, false), kMonday);
  Append(jobs_.trash(), JobRecord("Trashed", "Fine", false), kMonday);
  struct Case {
    const char* path;
    int status;
    const char* title;  // of the navigation bar; nullptr when refused
    const char* row;    // a name that must show, or nullptr
  };
  const Case cases[] = {
      {"/vellora/dbase-src-recent", 200, "Source queue: recent items", nullptr},
      {"/vellora/dbase-src-archive", 200, "Source queue: archived items", "Archived"},
      {"/vellora/dbase-src-trash", 200, "Source queue: trash items", nullptr},
      {"/vellora/dbase-out-queued", 200, "Output queue: queued items", nullptr},
      {"/vellora/dbase-out-printed", 200, "Output queue: printed items", nullptr},
      {"/vellora/dbase-out-archive", 200, "Output queue: archived items", nullptr},
      {"/vellora/dbase-out-trash", 200, "Output queue: trash items", "Trashed"},
      // Anywhere in the path, and the earlier keyword of the table wins.
      {"/vellora/dbase?list=out-trash", 200, "Output queue: trash items", "Trashed"},
      {"/vellora/dbase-out-trash-src-archive", 200, "Source queue: archived items", "Archived"},
      {"/vellora/dbase-foo", 404, nullptr, nullptr},
      {"/vellora/dbase", 404, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const WebReply reply = Request(c.path);
    EXPECT_EQ(reply.status, c.status);
    if (c.title != nullptr) {
      // The title sits in the navigation bar after "&nbsp;" and before "</span>".
      EXPECT_NE(reply.body.find(std::string("&nbsp;") + c.title + "</span>"), std::string::npos);
    }
    // "<tr >" with a space opens only the rows of valid records; the header uses "<thead><tr>" and
    // invalid rows "<tr class='danger'>", so this finds data rows only.
    const bool shows_a_row = reply.body.find("<tr >") != std::string::npos;
    EXPECT_EQ(shows_a_row, c.row != nullptr);
    if (c.row != nullptr) {
      EXPECT_NE(reply.body.find(std::string("<td>") + c.row + "</td>"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace vellora::testing
