// The framework's pages, served over loopback by a test server with hooks of the test's own:
// whole bodies for a fixture state, the access levels of every page, accounts made and removed
// from the accounts page, restore from an uploaded backup, and the remote view's frames.
#include "webpages/framework_pages.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <ctime>
#include <span>
#include <string>
#include <vector>

#include "framework/backup.h"
#include "support/files.h"
#include "web/web_fixture.h"
#include "webpages/page_texts.h"

namespace vellora::testing {
namespace {

// Basic credentials for the fixture's two accounts, encoded by the test's own Base64.
const std::string kOp = Base64("op:op-pass");        // level 1
const std::string kBoss = Base64("boss:boss-pass");  // level 4

// Today's date in local time, in `format`, for the names the server builds from the day it runs
// on.
std::string Today(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm fields;
  localtime_r(&now, &fields);
  char text[32];
  std::strftime(text, sizeof text, format, &fields);
  return text;
}

// A raw HTTP/1.1 POST with Basic credentials; Content-Length is the byte size of `body`, so the
// server reads exactly the body and nothing after it.
std::string Post(const std::string& path, const std::string& content_type,
                 const std::string& body, const std::string& credentials) {
  return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic " + credentials +
         "\r\nContent-Type: " + content_type + "\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Wraps `data` as the single part of a multipart form with boundary XyZ: the part is named "file"
// with a .tqfbk file name, and the closing "--XyZ--" follows the CRLF after the data.
std::string Upload(const std::string& path, const std::string& data, const std::string& who) {
  const std::string body =
      "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"b.tqfbk\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n" +
      data + "\r\n--XyZ--\r\n";
  return Post(path, "multipart/form-data; boundary=XyZ", body, who);
}

// Points the page hooks at the fixture's own log, registry, accounts and panel user; the callbacks
// only count or record, so tests read what a page asked for from redraws_, restarts_ and touches_.
class FrameworkPagesTest : public WebServerTest {
 protected:
  void SetUp() override {
    WebServerTest::SetUp();
    hooks_.log = &log_;
    hooks_.parameters = &parameters_;
    hooks_.accounts = &accounts_;
    hooks_.panel_user = &panel_user_;
    hooks_.folder = dir_.path() + "/";
    // Index 1 and every index from 3 on give an empty line; the machine info page shows only the
    // two non-empty ones.
    hooks_.version_line = [](int index) -> std::string {
      if (index == 0) return "Vellora: 2.30";
      if (index == 2) return "Printer: <none>";
      return "";
    };
    hooks_.redraw_panel = [this] { ++redraws_; };
    hooks_.restart = [this] { ++restarts_; };
    // `kind` picks the suffix: 0 down, 1 move, 2 up; each call records one "x,y kind" string.
    hooks_.post_touch = [this](int x, int y, int kind) {
      static const char* const kKinds[] = {" down", " move", " up"};
      touches_.push_back(std::to_string(x) + "," + std::to_string(y) + kKinds[kind]);
    };
    // The pages are made before the server listens, and pages_ keeps them alive for the fixture's
    // lifetime.
    pages_ = CreateFrameworkPages(hooks_);
    StartServer();
  }

  WebReply Request(const std::string& request) {
    auto reply = Fetch(port(), request);
    EXPECT_TRUE(reply.has_value());
    return reply.value_or(WebReply{});
  }

  TQFlog log_{dir_.path()};
  PanelUser panel_user_;
  FrameworkPageHooks hooks_;
  int redraws_ = 0;
  int restarts_ = 0;
  std::vector<std::string> touches_;
  // Registered in parameters_ with limits 0 to 10 and a start value of 0; the set_parm test
  // depends on both limits.
  TQFparameter grid_{"Settings.Layout.Grid", 0, 0, 10, kUnbound<int16_t>, 0, "%.0lf", {},
                     &parameters_};
  std::vector<std::unique_ptr<TQFhttpresource>> pages_;
};

TEST_F(FrameworkPagesTest, MachineInfoListsTheVersionLines) {
  const WebReply reply = Request(Get("/vellora/info.html"));
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body,
            Head() +
                BodyAndNavbar("Machine info", "<div class=\"form-group\">\r\n</div>\r\n") +
                "<div class=\"row\">\r\n<div class=\"col-xs-6\">\r\n"
                "<div class=\"panel panel-default\">\r\n<div class=\"panel-heading\"><span "
                "class=\"glyphicon glyphicon-hdd\"></span>&nbsp;Firmware / Devices</div>\r\n"
                "<table class=\"table\">\r\n"
                "<tr><td class=\"text-right\"><strong></strong></td><td "
                "class=\"text-left\">Vellora: 2.30</td></tr>\r\n"
                "<tr><td class=\"text-right\"><strong></strong></td><td "
                "class=\"text-left\">Printer: &lt;none&gt;</td></tr>\r\n"
                "</table>\r\n</div>\r\n</div>\r\n</div>\r\n" + kPageEnd);
}

TEST_F(FrameworkPagesTest, LogPageShowsTheNewestEntriesEscaped) {
  // A channel of its own, so the expected row can show "Data" while entry 0 shows "TQF".
  const int channel = log_.RegisterChannel("Data");
  log_.Log(channel, "Job <A&B> received");
  const uint64_t end = log_.write_count();
  std::string rows;
  // The rows are rebuilt from the log's own entries, so the stamps match whatever times were
  // written; entry 0 is the log's start line.
  for (uint64_t n = 0; n < end; ++n) {
    LogEntry entry;
    ASSERT_TRUE(log_.ReadEntry(n, &entry));
    const std::time_t seconds = entry.time;
    std::tm fields;
    localtime_r(&seconds, &fields);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%d/%m/%y %H:%M:%S", &fields);
    char millis[8];
    // Milliseconds follow the seconds as three digits, e.g. 7 prints as ".007".
    std::snprintf(millis, sizeof millis, ".%03d", entry.millis);
    const std::string text =
        n == 0 ? "Starting log" : "Job &lt;A&amp;B&gt; received";
    rows += std::string("<tr><td>") + stamp + millis + "&nbsp;&nbsp;</td><td>" +
            (n == 0 ? "TQF" : "Data") + "&nbsp;&nbsp;</td><td>" + text + "</td></tr>\r\n";
  }
  // The download name joins today's date in two formats, e.g. 20231114 and 231114 give
  // "Logs-20231114-231114.zip".
  const std::string button =
      "<input type=\"button\" class=\"form-control btn-default\" name=\"DownloadMachineLogs\" "
      "value=\"Download Machine Logs\" onclick=\"window.location.href='Logs-" +
      Today("%Y%m%d") + "-" + Today("%y%m%d") + ".zip';\">\r\n";
  const WebReply reply = Request(Get("/vellora/log.html"));
  EXPECT_EQ(reply.body,
            Head("tr td { padding: 0px !important; }") + BodyAndNavbar("Debug log", button) +
                "<table style=\"width: 100%;\"><tbody id='log' style=\"display: block; height: "
                "650px; overflow-y: scroll\">\r\n" +
                rows +
                "</tbody></table>\r\n<script>\r\nvar "
                "target=document.getElementById('log');\r\nvar h=window.innerHeight-120;\r\nvar "
                "hstr=h.toString()+\"px\";\r\ntarget.style.height = hstr;\r\ntarget.scrollTop = "
                "target.scrollHeight;\r\n</script>\r\n" +
                kPageEnd);
}

TEST_F(FrameworkPagesTest, LogPageStopsAtTwoThousandEntries) {
  // Entry 0 is "Starting log"; entries 1..5000 are numbered 0..4999.
  for (int i = 0; i < 5000; ++i) log_.Log(0, "entry %d", i);
  const std::string body = Request(Get("/vellora/log.html")).body;
  size_t rows = 0;
  for (size_t at = body.find("<tr>"); at != std::string::npos; at = body.find("<tr>", at + 1)) {
    ++rows;
  }
  // 5001 entries exist but only the newest 2000 show: entries 3001 to 5000, which carry the
  // numbers 3000 to 4999, with the newest last before </tbody>.
  EXPECT_EQ(rows, 2000u);
  const size_t first = body.find("<tr>");
  const std::string first_row = body.substr(first, body.find("</tr>", first) - first);
  EXPECT_NE(first_row.find("<td>entry 3000</td>"), std::string::npos) << first_row;
  EXPECT_NE(body.find("<td>entry 4999</td></tr>\r\n</tbody>"), std::string::npos);
  EXPECT_EQ(body.find("<td>entry 2999</td>"), std::string::npos);
}

TEST_F(FrameworkPagesTest, ParameterListAndBackupNameAreJson) {
  std::string objects;
  // The expected list walks the registry in its own order and joins each parameter's JSON with
  // ",\r\n", so the page must keep both.
  parameters_.ForEachNamed([&objects](TQFparameter& parameter) {
    if (!objects.empty()) objects += ",\r\n";
    objects += parameter.ToJson();
  });
  // Checks that grid_ is in the registry, so the list is not merely the framework's own parameter.
  ASSERT_NE(objects.find("Settings.Layout.Grid"), std::string::npos);
  const WebReply list = Request(Get("/vellora/json/parms"));
  EXPECT_NE(list.head.find("Content-Type: application/json\r\n"), std::string::npos);
  EXPECT_EQ(list.body, "{\r\n\"parms\": [\r\n" + objects + "\r\n]\r\n\r\n}\r\n");

  const WebReply name = Request(Get("/vellora/json/backupname"));
  // The offered name is today's date plus the extension, which the reply also gives on its own.
  EXPECT_EQ(name.body, "{\r\n\"name\": \"" + Today("%Y%m%d") +
                           ".tqfbk\",\r\n\"extension\": \".tqfbk\"\r\n}\r\n");
}

TEST_F(FrameworkPagesTest, SetParameterNeedsLevelFourAndLogsTheChange) {
  struct Case {
    std::string credentials;
    bool disable_authentication;
  };
  // Refused three ways: no credentials, a level-1 account, and authentication switched off with no
  // credentials, which shows the switch does not open this level-4 page.
  for (const Case& refused : {Case{"", false}, Case{kOp, false}, Case{"", true}}) {
    SetAuthenticationDisabled(refused.disable_authentication);
    const WebReply reply = Request(Get("/vellora/set_parm?Settings.Layout.Grid=1", refused.credentials));
    EXPECT_EQ(reply.head,
              "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"Authentication "
              "required\"\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(grid_.value(), 0);
  }
  SetAuthenticationDisabled(false);
  // The change must be the first entry written after this point.
  const uint64_t start = log_.write_count();
  const WebReply reply = Request(Get("/vellora/set_parm?Settings.Layout.Grid=1", kBoss));
  EXPECT_EQ(reply.status, 200);
  EXPECT_NE(reply.head.find("Content-Type: application/json\r\n"), std::string::npos);
  EXPECT_EQ(grid_.value(), 1);
  EXPECT_EQ(reply.body, grid_.ToJson());
  EXPECT_NE(reply.body.find("\"value\": 1"), std::string::npos);
  // Exactly one redraw for one accepted change.
  EXPECT_EQ(redraws_, 1);
  LogEntry entry;
  ASSERT_TRUE(log_.ReadEntry(start, &entry));
  EXPECT_EQ(entry.channel, 0);
  EXPECT_STREQ(entry.text, "Settings.Layout.Grid changed from 0 to 1");
  // A value the parameter refuses is not a change: the log says so and why.
  const struct {
    const char* request;
    const char* logged;
  } refused_values[] = {
      {"/vellora/set_parm?Settings.Layout.Grid=11",
       "Settings.Layout.Grid: '11' rejected (not a number from 0 to 10); it stays 1"},
      {"/vellora/set_parm?Settings.Layout.Grid=-1",
       "Settings.Layout.Grid: '-1' rejected (not a number from 0 to 10); it stays 1"},
  };
  for (const auto& c : refused_values) {
    const uint64_t at = log_.write_count();
    EXPECT_EQ(Request(Get(c.request, kBoss)).status, 200) << c.request;
    EXPECT_EQ(grid_.value(), 1);
    ASSERT_TRUE(log_.ReadEntry(at, &entry));
    EXPECT_STREQ(entry.text, c.logged);
  }
  // Without an argument the page does not answer: nothing else does either.
  EXPECT_EQ(Request(Get("/vellora/set_parm?", kBoss)).status, 404);
}

TEST_F(FrameworkPagesTest, TemplatesComeFromTheWebFolderOrItsFallback) {
  // The "%s" and bare "100%" come back untouched, so the template is sent as it is and not used as
  // a format.
  Spit(WebFolder() + "/frame.html", "<html>frame %s 100%</html>");
  // parms.html is placed only in this folder's http subfolder, not in WebFolder(), and the
  // parameters page still serves it.
  ASSERT_TRUE(platform::MakeDirectory(dir_.File("ZE-Vureraduz")));
  ASSERT_TRUE(platform::MakeDirectory(dir_.File("ZE-Vureraduz/http")));
  Spit(dir_.File("ZE-Vureraduz/http/parms.html"), "parms from the fallback");
  EXPECT_EQ(Request(Get("/vellora/")).body, "<html>frame %s 100%</html>");
  EXPECT_EQ(Request(Get("/vellora/parameters")).body, "parms from the fallback");
  const WebReply remote = Request(Get("/vellora/remote", kBoss));
  EXPECT_EQ(remote.status, 200);
  EXPECT_EQ(remote.body, "");  // no remote.html anywhere
  // No backup exists yet, so the download page answers with a message instead.
  const WebReply backup = Request(Get("/vellora/Backup-" + Today("%Y%m%d") + ".tqfbk"));
  EXPECT_NE(backup.body.find("Backup not available!"), std::string::npos);
}

TEST_F(FrameworkPagesTest, AccountsPageShowsAndChangesOnlyUpToTheRequestersLevel) {
  // A name with angle brackets, to check escaping both in the script string and in the text.
  ASSERT_EQ(accounts_.CreateAccount(AccountList::kUsers, "anna<b>", "a", "a", 1), 0);
  ASSERT_EQ(accounts_.CreateAccount(AccountList::kUsers, "power", "p", "p", 2), 0);
  const WebReply page = Request(Get("/vellora/access", kOp));
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("Access control configuration - Logged as: op (User)"),
            std::string::npos);
  EXPECT_NE(page.body.find("No user logged in"), std::string::npos);
  // Each button above level 1 must end its tag with "disabled": the eight characters before the
  // tag's closing ">" are checked.
  for (const char* button : {"Authenticate as PowerUser", "Authenticate as Administrator",
                             "Authenticate as TQ-Administrator", "Create PowerUser",
                             "Create Administrator"}) {
    const size_t at = page.body.find(button);
    ASSERT_NE(at, std::string::npos) << button;
    EXPECT_EQ(page.body.substr(page.body.find(">", at) - 8, 8), "disabled") << button;
  }
  // The level-1 button stays enabled for a level-1 requester.
  EXPECT_EQ(page.body.find("Authenticate as User\" onclick=\"window.location.href='access_"
                           "authenticate?level=1';\" disabled"),
            std::string::npos);
  // Level-1 accounts only, names escaped for the script string and for the text.
  EXPECT_NE(page.body.find("<td><span class=\"glyphicon glyphicon-remove-circle\" "
                           "onclick=\"RemoveUser('anna\\x3Cb\\x3E')\"></span>&nbsp;"
                           "anna&lt;b&gt;</td>\r\n"),
            std::string::npos);
  EXPECT_EQ(page.body.find("RemoveUser('power')"), std::string::npos);
  EXPECT_EQ(page.body.find("RemoveUser('boss')"), std::string::npos);

  // Creating: a password is made, shown once in the answer and nowhere else; above one's own
  // level is refused with the challenge.
  const WebReply created = Request(Get("/vellora/access_create_user?user=newbie&level=1", kOp));
  EXPECT_EQ(created.status, 200);
  const std::string shown = "<strong>Account created.</strong> The password of 'newbie' is <code>";
  const size_t at = created.body.find(shown);
  ASSERT_NE(at, std::string::npos);
  const std::string password =
      created.body.substr(at + shown.size(), created.body.find("</code>", at) - at - shown.size());
  // The made password is 12 characters long; Authenticate returns the account's level, 1 for it
  // and 0 when the name is tried as the password.
  EXPECT_EQ(password.size(), 12u);
  std::string name;
  EXPECT_EQ(accounts_.Authenticate(&name, password), 1);
  EXPECT_EQ(name, "newbie");
  EXPECT_EQ(accounts_.Authenticate(&name, "newbie"), 0);
  // The password is shown only in the creation answer, never on a later page.
  EXPECT_EQ(Request(Get("/vellora/access", kOp)).body.find(password), std::string::npos);
  // One given with the request is taken as it is.
  EXPECT_EQ(Request(Get("/vellora/access_create_user?user=second&password=Sec-2&level=1", kOp))
                .body.find("Account created."),
            std::string::npos);
  name.clear();
  EXPECT_EQ(accounts_.Authenticate(&name, "Sec-2"), 1);
  EXPECT_EQ(name, "second");
  // The page's script encodes what was typed: a name with "&" and a blank arrives whole.
  EXPECT_NE(Request(Get("/vellora/access", kOp)).body.find("user='+encodeURIComponent(parm)"),
            std::string::npos);
  // %26 and %20 decode to "&" and a blank, so the whole name "a&b c" is created and then removed.
  Request(Get("/vellora/access_create_user?user=a%26b%20c&level=1", kOp));
  EXPECT_TRUE(accounts_.Find("a&b c").has_value());
  Request(Get("/vellora/access_remove_user?user=a%26b%20c", kOp));
  EXPECT_FALSE(accounts_.Find("a&b c").has_value());
  // A name that exists is refused with an alert in the page.
  EXPECT_NE(Request(Get("/vellora/access_create_user?user=newbie&level=1", kOp))
                .body.find("<script>alert('User already exist!');</script>"),
            std::string::npos);
  // Level 3 is above op's level 1: refused with 401 and nothing created.
  EXPECT_EQ(Request(Get("/vellora/access_create_user?user=chief&level=3", kOp)).status, 401);
  EXPECT_FALSE(accounts_.Find("chief").has_value());

  // Removing: never an account above the requester's level.
  Request(Get("/vellora/access_remove_user?user=\"boss\"", kOp));
  EXPECT_TRUE(accounts_.Find("boss").has_value());
  Request(Get("/vellora/access_remove_user?user=\"newbie\"", kOp));
  EXPECT_FALSE(accounts_.Find("newbie").has_value());
  // Level 4 may remove a level-2 account.
  Request(Get("/vellora/access_remove_user?user=power", kBoss));
  EXPECT_FALSE(accounts_.Find("power").has_value());

  // Logging the panel in from the web, up to one's own level.
  EXPECT_EQ(Request(Get("/vellora/access_authenticate?level=2", kOp)).status, 401);
  EXPECT_EQ(panel_user_.Get().level, 0);
  // The panel user becomes "Admin" at level 3, marked as logged in remotely.
  EXPECT_EQ(Request(Get("/vellora/access_authenticate?level=3", kBoss)).status, 200);
  const PanelUserState user = panel_user_.Get();
  EXPECT_EQ(user.name, "Admin");
  EXPECT_EQ(user.level, 3);
  EXPECT_TRUE(user.remote);
}

TEST_F(FrameworkPagesTest, AccessLevelsOfThePages) {
  struct Case {
    std::string path;
    bool disable_authentication;
    std::string credentials;
    int status;
  };
  // Logs and the parameter list need no credentials; access needs level 1 and remote level 4.
  const Case cases[] = {
      {"/vellora/access", false, "", 401},
      {"/vellora/access", true, "", 200},  // the switch opens level 1
      {"/vellora/remote", true, "", 401},  // but not level 4
      {"/vellora/remote", false, kOp, 401},
      {"/vellora/remote", false, kBoss, 200},
      {"/vellora/log.html", false, "", 200},
      {"/vellora/json/parms", false, "", 200},
  };
  for (const Case& c : cases) {
    SetAuthenticationDisabled(c.disable_authentication);
    EXPECT_EQ(Request(Get(c.path, c.credentials)).status, c.status) << c.path;
  }
}

// Every page request that changes something is refused when another site's page sent it,
// and nothing changes; the same request from the machine's own page goes through.
TEST_F(FrameworkPagesTest, ChangesFromAnotherSiteAreRefused) {
  struct Case {
    std::string path;
    std::function<bool()> changed;
  };
  const Case cases[] = {
      {"/vellora/set_parm?Settings.Layout.Grid=3", [&] { return grid_.value() == 3; }},
      {"/vellora/access_create_user?user=mallory&level=1",
       [&] { return accounts_.Find("mallory").has_value(); }},
      {"/vellora/access_remove_user?user=op", [&] { return !accounts_.Find("op").has_value(); }},
      {"/vellora/access_authenticate?level=4", [&] { return panel_user_.Get().level == 4; }},
      {"/vellora/remote?mouse=down&x=1&y=2", [&] { return !touches_.empty(); }},
  };
  // The machine's own origin, host and port, which the allowed request names as its site.
  const std::string own = "http://127.0.0.1:" + std::to_string(port());
  for (const Case& c : cases) {
    // Builds the same request from `site`: Referer and Sec-Fetch-Site both say whether it is this
    // machine's page, and boss credentials are sent so only the site decides.
    auto from = [&](const std::string& site) {
      return "GET " + c.path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) +
             "\r\nAuthorization: Basic " + kBoss + "\r\nReferer: " + site +
             "/vellora/\r\nSec-Fetch-Site: " + (site == own ? "same-origin" : "cross-site") +
             "\r\n\r\n";
    };
    // Refused before the change runs: the state is checked right after the 403, then the same
    // request from the machine's own page must make the change.
    EXPECT_EQ(Request(from("http://evil.example")).status, 403) << c.path;
    EXPECT_FALSE(c.changed()) << c.path;
    EXPECT_EQ(Request(from(own)).status, 200) << c.path;
    EXPECT_TRUE(c.changed()) << c.path;
  }
  // A restore from another site never reaches the restore, whatever it names.
  const std::string restore = "restore_path=1.bkfile&section_0=0";
  // A POST whose Origin names another site; the test expects 403 whatever path and sections it
  // names.
  EXPECT_EQ(
      Request("POST /vellora/restore HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: "
              "http://evil.example\r\nAuthorization: Basic " +
              kBoss + "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
              std::to_string(restore.size()) + "\r\n\r\n" + restore)
          .status,
      403);
}

// Adds a backup written by the framework's writer and a way to list the backups the restore page
// has stored.
class RestorePagesTest : public FrameworkPagesTest {
 protected:
  // A backup of the files in the working folder, written by the framework's writer.
  std::string MakeBackup() {
    // Known contents, so a restore shows exactly which files came back.
    Spit(dir_.File("TQF.par"), "TQF.DisableHTTPAuthentication=0\r\n");
    Spit(dir_.File("Settings.par"), "Settings.Layout.Grid=5\r\n");
    Spit(dir_.File("users.dat"), std::string(64, 'u'));
    Spit(dir_.File("admins.dat"), std::string(64, 'a'));
    // "[TITLE]" heads a group in the selection page; the other items are numbered from 1 in this
    // order, so admins.dat is item 4.
    const std::vector<BackupItem> items = {{"[TITLE]", "Parameters"},
                                           {"TQF.par", "Framework"},
                                           {"Settings.par", "Settings"},
                                           {"users.dat", "Users"},
                                           {"admins.dat", "Admins"}};
    const std::vector<uint8_t> image = WriteBackup("Line 3", items, dir_.path() + "/");
    // Every file is overwritten with "current" after writing, so a file left at "current" was not
    // restored.
    for (const char* file : {"TQF.par", "Settings.par", "users.dat", "admins.dat"}) {
      Spit(dir_.File(file), "current");
    }
    return std::string(image.begin(), image.end());
  }

  std::vector<platform::DirEntry> StoredBackups() {
    // Uploads are stored as *.bkfile in the working folder.
    return platform::ListDirectory(dir_.path(), "*.bkfile");
  }
};

TEST_F(RestorePagesTest, UploadSelectAndRestoreNeverTouchesAdmins) {
  const std::string backup = MakeBackup();
  // Level 1 may not upload a backup.
  EXPECT_EQ(Request(Upload("/vellora/restore_selection", backup, Base64("op:op-pass"))).status,
            401);
  const WebReply selection = Request(Upload("/vellora/restore_selection", backup, kBoss));
  ASSERT_EQ(selection.status, 200);
  const auto stored = StoredBackups();
  ASSERT_EQ(stored.size(), 1u);
  // Exactly one stored copy, byte for byte the upload.
  EXPECT_EQ(Slurp(dir_.File(stored[0].name)), backup);
  const std::string line = "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;<input "
                           "type=\"checkbox\" name=\"section_1\" value=\"";
  // Each section's checkbox value is its item number: Framework 1, Users 3; Admins is never
  // offered.
  EXPECT_NE(selection.body.find(line + "1\">&nbsp;Framework<br>\r\n"), std::string::npos);
  EXPECT_NE(selection.body.find(line + "3\">&nbsp;Users<br>\r\n"), std::string::npos);
  EXPECT_EQ(selection.body.find("Admins"), std::string::npos);
  EXPECT_NE(selection.body.find("<div class=\"panel-heading\">&nbsp;<input type=\"checkbox\" "
                                "name=\"toggle_1\" value=\"Toggle\" "
                                "onClick=\"checkAll(document.restore.toggle_1, "
                                "document.restore.section_1)\">&nbsp;Parameters</div>\r\n"),
            std::string::npos);
  EXPECT_NE(selection.body.find("<input type=\"hidden\" name=\"restore_path\" value=\"" +
                                stored[0].name + "\">\r\n</form>\r\n"),
            std::string::npos);

  // Everything marked, admins.dat (entry 4) included.
  const std::string form = "restore_path=" + stored[0].name +
                           "&section_1=1&section_1=2&section_1=3&section_1=4";
  const WebReply done =
      Request(Post("/vellora/restore", "application/x-www-form-urlencoded", form, kBoss));
  EXPECT_NE(done.body.find("<br><div class=\"alert alert-success\"><strong>Restore completed "
                           "succesfully.</strong> Restarting...</div>\r\n"),
            std::string::npos);
  // One restart after the restore; the restored files are back and admins.dat still reads
  // "current".
  EXPECT_EQ(restarts_, 1);
  EXPECT_EQ(Slurp(dir_.File("TQF.par")), "TQF.DisableHTTPAuthentication=0\r\n");
  EXPECT_EQ(Slurp(dir_.File("Settings.par")), "Settings.Layout.Grid=5\r\n");
  EXPECT_EQ(Slurp(dir_.File("users.dat")), std::string(64, 'u'));
  EXPECT_EQ(Slurp(dir_.File("admins.dat")), "current");
  // The stored backup is removed once restored.
  EXPECT_TRUE(StoredBackups().empty());
}

TEST_F(RestorePagesTest, RestoreTakesOnlyStoredBackupsAndRefusesBadUploads) {
  const std::string backup = MakeBackup();
  Spit(dir_.File("elsewhere.tqfbk"), backup);
  // Refused: a file not stored by the upload, a parent-folder path, an absolute path and an empty
  // one.
  for (const char* path : {"elsewhere.tqfbk", "../x.bkfile", "/tmp/1.bkfile", ""}) {
    const WebReply reply = Request(Post("/vellora/restore", "application/x-www-form-urlencoded",
                                        std::string("restore_path=") + path + "&section_1=1", kBoss));
    EXPECT_NE(reply.body.find("alert-danger\"><strong>Restore failed!</strong>"),
              std::string::npos)
        << path;
  }
  // Nothing restored and no restart for any of them.
  EXPECT_EQ(Slurp(dir_.File("TQF.par")), "current");
  EXPECT_EQ(restarts_, 0);

  // The first 100 bytes only: the header check fails and nothing is stored.
  const WebReply bad = Request(Upload("/vellora/restore_selection", backup.substr(0, 100), kBoss));
  EXPECT_NE(bad.body.find("<strong>Restore error!</strong> Invalid backup file header</div>"),
            std::string::npos);
  EXPECT_TRUE(StoredBackups().empty());
}

TEST_F(FrameworkPagesTest, RemoteFramesAreJpegAndMousePostsTouches) {
  // Reads only the JPEG header with TurboJPEG and gives the size and chroma subsampling; false if
  // the header cannot be read.
  auto size_of = [](const std::string& jpeg, int* width, int* height, int* subsampling) {
    tjhandle handle = tjInitDecompress();
    int colorspace = 0;
    const int result = tjDecompressHeader3(
        handle, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), width, height,
        subsampling, &colorspace);
    tjDestroy(handle);
    return result == 0;
  };
  int width = 0, height = 0, subsampling = -1;
  // No panel yet: a blank page of the panel's size.
  const WebReply blank = Request(Get("/vellora/remote?frame", kBoss));
  EXPECT_NE(blank.head.find("\r\nContent-Type: image/jpeg\r\n"), std::string::npos);
  ASSERT_TRUE(size_of(blank.body, &width, &height, &subsampling));
  EXPECT_EQ(width, 1920);
  EXPECT_EQ(height, 1080);
  EXPECT_EQ(subsampling, TJSAMP_444);

  // Set after the pages were made; the next frame still uses it, so its size must be 64x32.
  hooks_.capture_panel = [](std::vector<uint8_t>* pixels, int* w, int* h) {
    *w = 64;
    *h = 32;
    // Four bytes per pixel, all 0x80.
    pixels->assign(64 * 32 * 4, 0x80);
    return true;
  };
  const WebReply frame = Request(Get("/vellora/remote?frame=1&t=5", kBoss));
  ASSERT_TRUE(size_of(frame.body, &width, &height, &subsampling));
  EXPECT_EQ(width, 64);
  EXPECT_EQ(height, 32);

  // A touch gets an empty body.
  const WebReply touch = Request(Get("/vellora/remote?mouse=down&x=5&y=7", kBoss));
  EXPECT_EQ(touch.body, "");
  // The frame's type does not stick to the replies after it.
  EXPECT_NE(touch.head.find("\r\nContent-Type: text/html\r\n"), std::string::npos);
  Request(Get("/vellora/remote?mouse=move&x=6&y=7", kBoss));
  Request(Get("/vellora/remote?mouse=move&x=9&y=8", kBoss));
  Request(Get("/vellora/remote?mouse=up&x=9&y=8", kBoss));
  // "wiggle" is not a known kind, so no touch is posted for it.
  Request(Get("/vellora/remote?mouse=wiggle&x=1&y=1", kBoss));
  EXPECT_EQ(touches_,
            (std::vector<std::string>{"5,7 down", "6,7 move", "9,8 move", "9,8 up"}));
}

}  // namespace
}  // namespace vellora::testing
