// The accounts page: logs the panel in from the web, creates and removes accounts, and lists
// the accounts up to the requester's own level.
#include <array>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "web/http_text.h"
#include "webpages/framework_page_set.h"

namespace vellora::framework_pages {
namespace {

constexpr char kAccessScript[] =
    "function RemoveUser(var1){var msg=\"Are you sure to remove account '\"+var1+\"'?\";if "
    "(confirm(msg)==true) { window.location.href = "
    "'access_remove_user?user='+encodeURIComponent(var1); }}\r\n"
    "function AddAccount(type, level){var title='Enter the name of the new "
    "'+type+'\\r\\nA password will be made and shown once.\\r\\nRemember to change "
    "password using the machine control panel';var parm=prompt(title,\"\");if (parm!=null && "
    "parm!=\"\") { window.location.href = "
    "'access_create_user?user='+encodeURIComponent(parm)+'&level='+level; } "
    "}\r\n"
    "function f_logout(){var xmlhttp;xmlhttp = new XMLHttpRequest();xmlhttp.open(\"GET\", "
    "'/info.html', true, \"logout\", \"logout\");xmlhttp.send();xmlhttp.onreadystatechange = "
    "function() { if (xmlhttp.readyState == 4) window.location.href='/info.html'; };return "
    "false;};\r\n";

// Passwords made for accounts created without one: letters and digits that cannot be taken
// for one another, so that they can be read off the page and typed on the panel.
constexpr std::string_view kPasswordAlphabet =
    "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRTUVWXY346789";
constexpr int kPasswordLength = 12;

// A password nobody can guess from the account's name. The panel asks for a password alone,
// so it must also differ from every other account's.
std::string NewPassword(const AccountStore& accounts) {
  std::random_device random;  // the kernel's random source
  std::uniform_int_distribution<size_t> pick(0, kPasswordAlphabet.size() - 1);
  for (;;) {
    std::string password;
    for (int i = 0; i < kPasswordLength; ++i) password += kPasswordAlphabet[pick(random)];
    std::string ignored = "-";
    if (accounts.Authenticate(&ignored, password) == kLevelNobody) return password;
  }
}

constexpr int kColumns = 5;  // levels 1 to 5
constexpr std::array<const char*, kColumns> kColumnTitles = {"Users", "Power users", "Admins",
                                                              "TQ-Admins", "Developers"};

class AccessResource : public TQFhttpresource {
 public:
  explicit AccessResource(const FrameworkPageHooks& hooks)
      : TQFhttpresource("/access*", kLevelUser, true), hooks_(hooks) {}

  // The page itself only shows; its actions remove, create and log the panel in, and are
  // plain links (GETs).
  bool ChangesState(const HttpRequest& request) const override {
    const std::string_view path = request.resource_path;
    return path.starts_with("/access_remove_user?") || path.starts_with("/access_authenticate?") ||
           path.starts_with("/access_create_user?");
  }

  int Serve(HttpRequest& request) override {
    const int level = request.level;
    const std::string_view path = request.resource_path;
    bool create_failed = false;
    std::optional<std::string> created;  // the name and made password of a new account
    if (path.starts_with("/access_remove_user?")) {
      RemoveUser(request.TextArgument("user", "", true), level);
    } else if (path.starts_with("/access_authenticate?")) {
      const int wanted = request.IntArgument("level", 1);
      if (level < wanted) return kChallenge;
      if (wanted >= kLevelUser && wanted <= kLevelDeveloper) {
        hooks_.panel_user->Set(
            {AccessLevelName(wanted), wanted, true, platform::NowWall().seconds});
      }
    } else if (path.starts_with("/access_create_user?")) {
      const std::string name = request.TextArgument("user", "");
      const int wanted = request.IntArgument("level", 1);
      if (level < wanted) return kChallenge;
      // A password equal to the name, as accounts once got, is one anybody who sees the
      // accounts list can type.
      std::string password = request.TextArgument("password", "");
      const bool made = password.empty();
      if (made) password = NewPassword(*hooks_.accounts);
      create_failed = hooks_.accounts->CreateAccount(AccountList::kUsers, name, password,
                                                     password, wanted) != kAccountCreated;
      if (!create_failed && made) {
        created = "The password of '" + http::HtmlEscape(name) + "' is <code>" + password +
                  "</code> (shown only this once).";
      }
    }
    BuildPage(request, create_failed, created);
    return kReplied;
  }

 private:
  // Only accounts up to the requester's own level may go: a user must not remove an
  // administrator.
  void RemoveUser(const std::string& name, int level) {
    const std::optional<AccountInfo> account = hooks_.accounts->Find(name);
    if (account && account->level <= level) hooks_.accounts->RemoveAccount(name);
  }

  void BuildPage(const HttpRequest& request, bool create_failed,
                 const std::optional<std::string>& created) {
    const int level = request.level;
    set_script(kAccessScript);
    if (create_failed) Append("<script>alert('User already exist!');</script>");
    BeginBody("root", "fluid");
    std::string title = "Access control configuration";
    if (level > 0) {
      title += " - Logged as: " + http::HtmlEscape(request.user) + " (" +
               AccessLevelName(level) + ")";
    }
    BeginNavbar(title.c_str());
    Append(
        "<input type=\"button\" class=\"form-control btn-default\" name=\"logout\" "
        "value=\"Logout\" onclick='f_logout();'\">\r\n");
    EndNavbar();
    if (created) Alert("success", "Account created.", created->c_str());
    if (level > 0) {
      Append("<div class=\"row\">\r\n");
      Append("<div class=\"col-xs-3\">\r\n");
      AuthenticationPanel(level);
      OptionsPanel();
      Append("</div>\r\n");
      Append("<div class=\"col-xs-9\">\r\n");
      AccountsPanel(level);
      Append("</div>\r\n");
      Append("</div>\r\n");
    }
    EndBody();
    Append("</html>\r\n");
  }

  void AuthenticationPanel(int level) {
    BeginTablePanel("Machine authentication");
    const PanelUserState user = hooks_.panel_user->Get();
    if (user.level > 0) {
      Append("<tr><td>%s (%s)</td></tr>\r\n", http::HtmlEscape(user.name).c_str(),
             AccessLevelName(user.level));
    } else {
      Append("<tr><td>No user logged in</td></tr>\r\n");
    }
    static constexpr std::array<const char*, 4> kAuthenticate = {
        "Authenticate as User", "Authenticate as PowerUser", "Authenticate as Administrator",
        "Authenticate as TQ-Administrator"};
    for (int n = 1; n <= 4; ++n) {
      Append(
          "<tr><td><input type=\"button\" class=\"form-control btn-default\" value=\"%s\" "
          "onclick=\"window.location.href='access_authenticate?level=%d';\" %s></td></tr>\r\n",
          kAuthenticate[n - 1], n, n > level ? "disabled" : "");
    }
    static constexpr std::array<const char*, 3> kCreate = {"Create User", "Create PowerUser",
                                                           "Create Administrator"};
    static constexpr std::array<const char*, 3> kType = {"user", "poweruser", "admin"};
    for (int n = 1; n <= 3; ++n) {
      Append(
          "<tr><td><input type=\"button\" class=\"form-control btn-default\" value=\"%s\" "
          "onclick=\"AddAccount('%s','%d');\" %s></td></tr>\r\n",
          kCreate[n - 1], kType[n - 1], n, n > level ? "disabled" : "");
    }
    EndTablePanel();
  }

  void OptionsPanel() {
    BeginTablePanel("Options");
    ParameterRegistry& parameters = *hooks_.parameters;
    const bool http_off = parameters.ParameterByName("TQF.DisableHTTPAuthentication").value() != 0;
    const bool xml_off = parameters.ParameterByName("TQF.DisableXMLauthentication").value() != 0;
    Append("<tr><td>\r\n");
    Append(
        "&nbsp;&nbsp;<input type='checkbox' %s name='TQF.DisableHTMLAuthentication'>&nbsp; "
        "Disable HTTP/HTML authentication</td><br>\r\n",
        http_off ? "checked" : "");
    Append("</tr>\r\n<tr><td>\r\n");
    Append(
        "&nbsp;&nbsp;<input type='checkbox' %s name='TQF.DisableXMLAuthentication'>&nbsp; "
        "Disable HTTP/XML authentication</td><br>\r\n",
        xml_off ? "checked" : "");
    Append("</tr>\r\n");
    EndTablePanel();
  }

  // Five columns, one per level; each column filled from the top with the accounts of its
  // level, admins first.
  void AccountsPanel(int level) {
    std::array<std::vector<std::string>, kColumns> columns;
    for (AccountList list : {AccountList::kAdmins, AccountList::kUsers}) {
      for (size_t i = 0;; ++i) {
        const std::optional<AccountInfo> account = hooks_.accounts->List(list, i);
        if (!account) break;
        // Level 0 has no column: such an account cannot log in anyway.
        if (account->level < 1 || account->level > kColumns || account->level > level) continue;
        columns[account->level - 1].push_back(account->name);
      }
    }
    BeginPanel("Accounts", "user");
    Append("<table class=\"table table-bordered\">\r\n<thead><tr>");
    for (const char* title : kColumnTitles) Append("<th width=\"20%%\">%s</th>", title);
    Append("</tr></thead>\r\n");
    for (size_t row = 0;; ++row) {
      bool any = false;
      for (const auto& column : columns) any = any || row < column.size();
      if (!any) break;
      Append("<tr>\r\n");
      for (const auto& column : columns) {
        if (row >= column.size()) {
          Append("<td></td>\r\n");
          continue;
        }
        // The name goes into a script string and into the text: escaped for each, since
        // accounts created from the web carry whatever name was typed.
        Append(
            "<td><span class=\"glyphicon glyphicon-remove-circle\" "
            "onclick=\"RemoveUser('%s')\"></span>&nbsp;%s</td>\r\n",
            http::ScriptTextEscape(column[row]).c_str(), http::HtmlEscape(column[row]).c_str());
      }
      Append("</tr>\r\n");
    }
    Append("</table>\r\n");
    EndPanel();
  }

  const FrameworkPageHooks& hooks_;
};

}  // namespace

std::unique_ptr<TQFhttpresource> AccessPage(const FrameworkPageHooks& hooks) {
  return std::make_unique<AccessResource>(hooks);
}

}  // namespace vellora::framework_pages
