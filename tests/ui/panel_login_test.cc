// The panel's login prompt over a running panel: the daily pass code, accounts, a wrong password
// ending the login that was there, cancelling, a locked control usable after logging in, and the
// corner label that names who is logged in.
#include "ui/panel_login.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>

#include "framework/panel_user.h"
#include "framework/pass_code.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "ui/keyboard_fixture.h"
#include "ui/widget_flags.h"

namespace vellora::testing {
namespace {

using K = TQFkeyboard;

class PanelLoginTest : public KeyboardFixture {
 protected:
  void SetUp() override {
    KeyboardFixture::SetUp();
    ASSERT_EQ(accounts_.CreateAccount(AccountList::kUsers, "Pia", "pia-pass", "pia-pass",
                                      kLevelPowerUser),
              kAccountCreated);
    Call([this] { panel().SetLoginHook([this](TQFwidget&) { PanelLogin(panel(), accounts_); }); });
    log_start_ = TheLog().write_count();
  }
  // Opens the prompt as a locked control would.
  void OpenPrompt() {
    // From a timer, as from a touch: nothing posted later waits behind the open prompt.
    Call([this] { panel().loop().StartTimer(0, 0, [this] { PanelLogin(panel(), accounts_); }); });
    WaitOpen();
  }
  // Types on the display's keyboard and presses enter; returns once the prompt has closed.
  void Enter(const std::string& password) {
    PressAll(password);
    WaitTyped(password);
    Press(13);
    WaitClosed();
    Barrier();
  }
  bool Logged(const std::string& line) {
    const auto lines = LoggedSince(log_start_);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // The corner label's place: near the right end of the label, at mid height.
  Rgb Corner() { return PresentedAt(panel().geometry().width - 20, 21); }
  static bool Same(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

  TempDir dir_;
  AccountStore accounts_{dir_.path()};
  uint64_t log_start_ = 0;
};

TEST_F(PanelLoginTest, TheDailyPassCodeLogsInTheAdministratorAndTheCornerNamesIt) {
  const Rgb nobody = Corner();
  OpenPrompt();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::string code = DailyPassCode(local);
  Enter(code);
  const PanelUserState user = ThePanelUser().Get();
  EXPECT_EQ(user.name, "dTaryr");
  EXPECT_EQ(user.level, kLevelAdmin);
  EXPECT_FALSE(user.remote);
  EXPECT_GE(user.login_time, now);
  EXPECT_TRUE(Logged("Logged as 'dTaryr' with access level 3"));
  // Neither the code nor any change of the password's parameter reaches the log.
  for (const std::string& line : LoggedSince(log_start_)) {
    EXPECT_EQ(line.find(code), std::string::npos) << line;
  }
  EXPECT_FALSE(Same(Corner(), nobody));
  // A logout made elsewhere (the web page) takes the label away at the next tick.
  ThePanelUser().Set({});
  ASSERT_TRUE(recorder_.WaitFor([&] { return Same(Corner(), nobody); }));
}

TEST_F(PanelLoginTest, AWrongPasswordEndsTheLoginThatWasThere) {
  ThePanelUser().Set({.name = "boss", .level = kLevelAdmin, .remote = true, .login_time = 7});
  const Rgb nobody = Corner();
  Call([this] { panel().ShowLoggedInUser(); });
  ASSERT_FALSE(Same(Corner(), nobody));
  OpenPrompt();
  Enter("not-a-password");
  EXPECT_EQ(ThePanelUser().Get().level, 0);
  EXPECT_EQ(ThePanelUser().Get().name, "");
  EXPECT_TRUE(Logged("Access denied, authentication failed"));
  EXPECT_TRUE(Same(Corner(), nobody));
}

TEST_F(PanelLoginTest, CancellingChangesNothing) {
  const PanelUserState before{.name = "boss", .level = kLevelAdmin, .login_time = 7};
  ThePanelUser().Set(before);
  OpenPrompt();
  PressAll("pia");
  WaitTyped("pia");
  TapKey(K::kEsc);
  WaitClosed();
  const PanelUserState after = ThePanelUser().Get();
  EXPECT_EQ(after.name, before.name);
  EXPECT_EQ(after.level, before.level);
  EXPECT_EQ(after.login_time, before.login_time);
  for (const std::string& line : LoggedSince(log_start_)) {
    EXPECT_EQ(line.find("Logged as"), std::string::npos) << line;
    EXPECT_EQ(line.find("Access denied"), std::string::npos) << line;
  }
}

TEST_F(PanelLoginTest, ALockedControlActsWhenPressedAgainAfterLoggingIn) {
  ThePanelUser().Set({.name = "op", .level = kLevelUser});
  AddPage("Page", [](TQFpage& page) {
    page.Add(5, static_cast<uint32_t>(WidgetKind::kButton) | AccessFlag(kLevelPowerUser),
             4096 + 100, 4096 + 100, 4096 + 200, 4096 + 80, "", "ID_B", "B");
  });
  ASSERT_TRUE(ShowPage("Page"));
  Tap(150, 130, Now());
  WaitOpen();
  // Typed on the screen's keys this time.
  TapChars("pia-pass");
  WaitTyped("pia-pass");
  TapKey(K::kEnter);
  WaitClosed();
  Barrier();
  EXPECT_EQ(recorder_.Count("Command(5"), 0u);
  EXPECT_EQ(ThePanelUser().Get().name, "Pia");
  EXPECT_EQ(ThePanelUser().Get().level, kLevelPowerUser);
  EXPECT_TRUE(Logged("Logged as 'Pia' with access level 2"));
  Tap(150, 130, Now() + 1000);
  ASSERT_TRUE(recorder_.WaitForCount("Command(5", 1));
}

}  // namespace
}  // namespace vellora::testing
