/*
 * Asks for a password on a secret keyboard, resolves it to a user name and access level (the daily
 * pass code first, then the account store), logs the outcome and installs it as the panel user
 * before redrawing.
 */
#include "ui/panel_login.h"

#include <ctime>
#include <string>

#include "framework/log.h"
#include "framework/panel_user.h"
#include "framework/parameter.h"
#include "framework/pass_code.h"
#include "ui/keyboard.h"
#include "ui/panel.h"

namespace vellora {

void PanelLogin(TQFpanel& panel, AccountStore& accounts) {
  std::string typed;
  {
    // Unnamed, so never stored; it lives only while the keyboard is open.
    TQFparameter password("", "", nullptr, 0);
    TQFkeyboard keyboard(panel, "Enter password", password, false);
    keyboard.set_secret(true);
    // Any result but 1 returns at once and leaves the current panel user as it was.
    if (keyboard.RunModal() != 1) return;
    typed = password.text_value();
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  PanelUserState user;
  if (typed == DailyPassCode(local)) {
    user.name = "dTaryr";
    user.level = kLevelAdmin;
  } else {
    user.level = accounts.Authenticate(&user.name, typed);
  }
  if (user.level > 0) {
    user.remote = false;
    user.login_time = now;
    Log(kLogChannelTQF, "Logged as '%s' with access level %d", user.name.c_str(), user.level);
  } else {
    // A failed attempt clears the previous login instead of keeping it.
    user = {};
    Log(kLogChannelTQF, "Access denied, authentication failed");
  }
  ThePanelUser().Set(user);
  panel.DrawWidgets();
  panel.ShowLoggedInUser();
}

}  // namespace vellora
