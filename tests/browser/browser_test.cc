// The web interface in a real browser. The test moves into a private network namespace of its
// own (netns_main.cc), prepares a working folder (the staged web folder and skins, an account of
// level 4 written by the program's own account store), starts the staged program on loopback
// and runs browser_test.mjs: Debian's headless Chromium, driven by playwright-core, loads the
// frame, the info page, a queue table, the parameter editor (changing "Settings.Layout.Grid"
// through the page), the log and the remote view. The printer is the simulator, reporting its
// link as not ready (link state 0): the panel stays on its start-up page, which the remote view
// must show, and a drag on the view must reach the panel. The program then stops and must have
// saved the new value.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "framework/accounts.h"
#include "integration/net_client.h"
#include "integration/printer_sim_run.h"
#include "integration/program_run.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace vellora::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kSelf[] = "127.0.0.1";
constexpr char kPrinter[] = "127.0.0.2";
constexpr char kUser[] = "browser";
constexpr char kPassword[] = "Browser-Test-4";  // only the password finds the account
constexpr char kChromium[] = "/usr/bin/chromium";

// A port nobody listens on in this namespace: one the system hands out, released at once.
int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = 0;
  ::inet_pton(AF_INET, kSelf, &where.sin_addr);
  socklen_t length = sizeof where;
  int port = -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length) == 0) {
    port = ntohs(where.sin_port);
  }
  ::close(fd);
  return port;
}

// The working folder as the stage folder has it: web folder, skins, texts, three drives.
void PrepareWorkdir(const TempDir& dir) {
  const fs::path stage = StageDir();
  fs::copy(stage / "http", dir.File("http"), fs::copy_options::recursive);
  fs::copy(stage / "Skins", dir.File("Skins"), fs::copy_options::recursive);
  fs::copy_file(stage / "Languages.csv", dir.File("Languages.csv"));
  for (const char* disk : {"D", "E", "F"}) {
    fs::create_directories(dir.File(std::string("drives/") + disk + "/Vellora"));
  }
}

TEST(Browser, PagesWorkInChromium) {
  ASSERT_TRUE(fs::exists(kChromium)) << kChromium << " is missing: run scripts/setup";
  ASSERT_TRUE(fs::exists(VELLORA_NODE)) << "node is missing: run scripts/setup";
  ASSERT_TRUE(fs::exists(StageDir() + "/http/js/jquery.min.js"))
      << "the web folder has no jQuery: build the web_assets target";
  // The remote view is compared with the start-up page's picture.
  const std::string boot_picture = StageDir() + "/Skins/Default/BootGround.png";
  ASSERT_TRUE(fs::exists(boot_picture)) << "no default skin: build the default-skin target";

  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  PrepareWorkdir(dir);
  {
    // "set_parm?" and "remote" need level 4; an account of the admins list has it.
    AccountStore accounts(dir.path());
    ASSERT_EQ(accounts.CreateAccount(AccountList::kAdmins, kUser, kPassword, kPassword,
                                     kLevelTQAdmin),
              kAccountCreated);
  }
  ASSERT_TRUE(fs::exists(dir.File("admins.dat")));

  // The printer answers, so the web server opens, but is not ready for printing.
  ASSERT_TRUE(fs::exists(StageDir() + "/printer-sim")) << "build the printer-sim target";
  PrinterSimRun printer({std::string("-addr:") + kPrinter, "-linkstate:0", "-web_port:0"});
  ASSERT_TRUE(printer.ready()) << printer.Output();

  const int port = FreePort();
  ASSERT_GT(port, 0);
  ProgramRun program(StageDir() + "/vellora",
                     {"-headless", "-workdir:" + dir.path(), "-drives:" + dir.File("drives"),
                      std::string("-ip:") + kPrinter, std::string("-listen:") + kSelf,
                      std::string("-web_forward:") + kSelf, "-http_port:" + std::to_string(port)});
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(WaitForPort(kSelf, port, 30000)) << ProgramLogs(dir.path());

  // Screenshots and the summary stay in the build folder for a look after the run.
  const std::string output = VELLORA_BROWSER_OUTPUT;
  std::error_code ignored;
  fs::remove_all(output, ignored);
  fs::create_directories(output);
  const std::string base = std::string("http://") + kSelf + ":" + std::to_string(port) + "/vellora/";
  ProgramRun browser(VELLORA_NODE,
                     {VELLORA_BROWSER_SCRIPT, base, kUser, kPassword, output, boot_picture});
  ASSERT_TRUE(browser.started());
  auto code = browser.WaitExit(150000);
  if (!code && browser.signal() == 0) {
    // Still running: a termination request lets Playwright close Chromium before Node ends.
    browser.Signal(SIGTERM);
    browser.WaitExit(10000);
  }
  std::cout << browser.output() << std::flush;
  EXPECT_EQ(code, std::optional<int>(0)) << "browser run ended by signal " << browser.signal();

  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitExit(20000), std::optional<int>(0));
  const std::string logs = ProgramLogs(dir.path());
  EXPECT_EQ(logs.find("HTTP thread failure"), std::string::npos) << logs;
  // The change made in the page is the program's: saved with the parameters at exit.
  EXPECT_NE(Slurp(dir.File("Settings.par")).find("Settings.Layout.Grid=1\r\n"), std::string::npos)
      << Slurp(dir.File("Settings.par"));
}

}  // namespace
}  // namespace vellora::testing
