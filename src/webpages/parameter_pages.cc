// The parameter editor's pages: its template, the parameter list, changing one parameter, the
// backup's name and download, and restoring an uploaded backup.
#include <array>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "framework/backup.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "web/http_text.h"
#include "webpages/framework_page_set.h"

namespace vellora::framework_pages {
namespace {

// Sets every checkbox in field to the toggle's state; the selection page names each section's
// checkboxes "section_<n>" so one toggle covers its whole section.
constexpr char kRestoreScript[] =
    "function checkAll(toggle, field)\r\n{\r\n    for (i = 0; i < field.length; i++)\r\n\t     "
    "field[i].checked = toggle.checked ;\r\n}\r\n";
// The restore form marks at most this many entries.
constexpr size_t kMaxRestoreEntries = 1024;
constexpr char kStoredBackupSuffix[] = ".bkfile";

// An error text of the backup reader without its angle brackets, as the pages show it.
std::string WithoutBrackets(std::string text) {
  // Removes every '<' and '>', wherever they are, not only a leading and trailing pair.
  std::erase(text, '<');
  std::erase(text, '>');
  return text;
}

// Only names this server gave an upload may be restored: digits and ".bkfile".
bool IsStoredBackupName(const std::string& name) {
  // For names shorter than the suffix this subtraction wraps around, but the size test on the next
  // line rejects them before digits is used.
  const size_t digits = name.size() - (sizeof kStoredBackupSuffix - 1);
  // Up to 19 digits, as many as a positive int64_t has, fit the seconds Store writes; a bare
  // ".bkfile" or an empty name is refused.
  if (name.size() <= sizeof kStoredBackupSuffix - 1 || digits > 19) return false;
  if (!name.ends_with(kStoredBackupSuffix)) return false;
  for (size_t i = 0; i < digits; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

class ParameterListResource : public TQFhttpresource {
 public:
  explicit ParameterListResource(const FrameworkPageHooks& hooks)
      : TQFhttpresource("/json/parms", kLevelNobody, true), hooks_(hooks) {}

  int Serve(HttpRequest&) override {
    BeginObject();
    BeginArray("parms");
    bool first = true;
    // first puts a comma before every entry but the first, so the array stays valid JSON even with
    // no parameters.
    hooks_.parameters->ForEachNamed([this, &first](TQFparameter& parameter) {
      if (!first) Append(",\r\n");
      first = false;
      Append("%s", parameter.ToJson().c_str());
    });
    EndArray();
    EndObject();
    return kReplied;
  }

 private:
  const FrameworkPageHooks& hooks_;
};

class BackupInfoResource : public TQFhttpresource {
 public:
  explicit BackupInfoResource(const FrameworkPageHooks& hooks)
      : TQFhttpresource("/json/backupname", kLevelNobody, true), hooks_(hooks) {}

  int Serve(HttpRequest&) override {
    std::string name, extension;
    BackupName(hooks_.utc_dates, &name, &extension);
    BeginObject();
    // Only the name is URL-encoded and it already carries the extension, so the page gets
    // "<%Y%m%d>.tqfbk" as the name while "extension" is sent as it is.
    TextMember("name", http::UrlEncode(name + extension).c_str());
    TextMember("extension", extension.c_str());
    EndObject();
    return kReplied;
  }

 private:
  const FrameworkPageHooks& hooks_;
};

class BackupDownloadResource : public TQFhttpresource {
 public:
  explicit BackupDownloadResource(const FrameworkPageHooks& hooks)
      : TQFhttpresource("/Backup-*", kLevelNobody, true), hooks_(hooks) {}

  int Serve(HttpRequest&) override {
    std::optional<std::vector<uint8_t>> backup;
    // With no create_backup hook, or when it gives no value, the warning page below is sent.
    if (hooks_.create_backup) backup = hooks_.create_backup();
    if (!backup) {
      // A page instead of an empty download that would look like a backup.
      BeginBody("root", "fluid");
      Alert("warning", "Backup not available!", "This machine offers no backup of its settings.");
      EndBody();
      Append("</html>\r\n");
      return kReplied;
    }
    SetContentType("application/octet-stream");
    SetRaw(backup->data(), backup->size());
    return kReplied;
  }

 private:
  const FrameworkPageHooks& hooks_;
};

// Why a typed value can be refused, as the web log tells it.
std::string RefusalReason(const TQFparameter& parameter) {
  // Choices are checked first, so a parameter with a list of choices reports that whatever its
  // kind; number kinds fall to the default with their range, e.g. "not a number from 0 to 100".
  if (!parameter.choices().empty()) return "not one of its choices";
  switch (parameter.kind()) {
    case ParameterKind::kText:
      return "not a valid text";
    case ParameterKind::kIpAddress:
      return "not an IP address";
    case ParameterKind::kTime:
      return "not a time hhmmss";
    case ParameterKind::kDate:
      return "not a date ddmmyy";
    default: {
      char range[96];
      std::snprintf(range, sizeof range, "not a number from %g to %g", parameter.min(),
                    parameter.max());
      return range;
    }
  }
}

class SetParameterResource : public TQFhttpresource {
 public:
  explicit SetParameterResource(const FrameworkPageHooks& hooks)
      : TQFhttpresource("/set_parm?*", kLevelTQAdmin, true), hooks_(hooks) {}

  // Also as a GET: the arguments may come in the query.
  bool ChangesState(const HttpRequest&) const override { return true; }

  int Serve(HttpRequest& request) override {
    // A request without arguments is left to other pages; with several, only the first is used,
    // its name selecting the parameter and its value the new text.
    if (request.arguments.empty()) return kNotHandled;
    const HttpArgument& argument = request.arguments.front();
    TQFparameter& parameter = hooks_.parameters->ParameterByName(argument.name);
    // Taken before SetText so the log can show the old value.
    const std::string before = parameter.DisplayText();
    if (parameter.SetText(argument.value, true)) {
      hooks_.log->Log(kLogChannelTQF, "%s changed from %s to %s", argument.name.c_str(),
                      before.c_str(), parameter.DisplayText().c_str());
    } else {
      // A refused value must not read as a change: say what was asked and why it was refused.
      hooks_.log->Log(kLogChannelTQF, "%s: '%s' rejected (%s); it stays %s",
                      argument.name.c_str(), argument.value.c_str(),
                      RefusalReason(parameter).c_str(), before.c_str());
    }
    // The panel is redrawn even after a refusal, and the reply is the parameter's JSON as it
    // stands, so the page shows the value actually in effect.
    if (hooks_.redraw_panel) hooks_.redraw_panel();
    SetContentType("application/json");
    Append("%s", parameter.ToJson().c_str());
    return kReplied;
  }

 private:
  const FrameworkPageHooks& hooks_;
};

class RestoreSelectionResource : public TQFhttpresource {
 public:
  explicit RestoreSelectionResource(const FrameworkPageHooks& hooks)
      : TQFhttpresource("/restore_selection", kLevelTQAdmin, true), hooks_(hooks) {}

  // It stores the uploaded file.
  bool ChangesState(const HttpRequest&) const override { return true; }

  int Serve(HttpRequest& request) override {
    set_script(kRestoreScript);
    const std::string_view upload = request.upload();
    std::string error;
    const std::optional<Backup> backup = ReadBackupMemory(
        std::span(reinterpret_cast<const uint8_t*>(upload.data()), upload.size()), &error);
    if (!backup) {
      // Nothing is stored for data that is no backup: it could never be restored.
      ErrorPage("Restore error!", WithoutBrackets(error));
      return kReplied;
    }
    // The raw upload is stored, not a re-encoding of the parsed backup; its name goes into the
    // form's hidden restore_path field for RestoreResource.
    const std::optional<std::string> stored = Store(upload);
    if (!stored) {
      ErrorPage("Restore error!", "Cannot create storage file.");
      return kReplied;
    }
    SelectionPage(*backup, *stored);
    return kReplied;
  }

 private:
  void ErrorPage(const char* title, const std::string& text) {
    BeginBody("root", "fluid");
    Alert("danger", title, http::HtmlEscape(text).c_str());
    EndBody();
    Append("</html>\r\n");
  }

  // Stores the upload as "<seconds>.bkfile"; a name taken by an earlier upload moves on by a
  // second rather than overwrite it.
  std::optional<std::string> Store(std::string_view data) {
    const int64_t now = platform::NowWall().seconds;
    // Tries at most 60 names, one second apart from now; if all exist, or a write fails, no name
    // is returned and the page reports that no storage file could be created.
    for (int64_t seconds = now; seconds < now + 60; ++seconds) {
      const std::string name = std::to_string(seconds) + kStoredBackupSuffix;
      const std::string path = hooks_.folder + name;
      if (platform::FileExists(path)) continue;
      if (!platform::WriteFileAtomic(path, data).ok()) return std::nullopt;
      return name;
    }
    return std::nullopt;
  }

  void SelectionPage(const Backup& backup, const std::string& stored) {
    BeginBody("root", "fluid");
    const std::string title = "Restore from backup: " + http::HtmlEscape(backup.title) + " " +
                              DateTimeText(backup.created);
    BeginNavbar(title.c_str());
    Append("<div class=\"form-group\">\r\n");
    Append(
        "<input type=\"button\" class=\"form-control btn-default\" name=\"Restore\" "
        "value=\"Restore\" onClick=\"document.restore.submit()\">\r\n");
    Append("</div>\r\n");
    EndNavbar();
    Append("<form name=\"restore\" action=\"restore\" method=\"POST\">\r\n");
    Append("<div class=\"row\">\r\n");
    Append("<div class=\"col-xs-4\">\r\n");
    // section starts at 0 and each "[TITLE]" raises it before use, so the first titled panel is
    // section 1; entries before any title get checkboxes named "section_0" outside a panel.
    int section = 0;
    bool panel_open = false;
    for (size_t index = 0; index < backup.entries.size(); ++index) {
      const BackupEntry& entry = backup.entries[index];
      const std::string label = http::HtmlEscape(entry.label);
      // "[TITLE]" closes an open panel and opens one headed by its toggle; "[COLUMN]" closes the
      // panel and starts a new third-width column.
      if (entry.name == "[TITLE]") {
        if (panel_open) EndPanel();
        ++section;
        // snprintf cuts a heading longer than 511 bytes, so a very long escaped label may lose its
        // end.
        char heading[512];
        std::snprintf(heading, sizeof heading,
                      "<input type=\"checkbox\" name=\"toggle_%d\" value=\"Toggle\" "
                      "onClick=\"checkAll(document.restore.toggle_%d, "
                      "document.restore.section_%d)\">&nbsp;%s",
                      section, section, section, label.c_str());
        BeginPanel(heading);
        panel_open = true;
      } else if (entry.name == "[COLUMN]") {
        if (panel_open) EndPanel();
        panel_open = false;
        Append("</div><div class=\"col-xs-4\">\r\n");
      } else if (!entry.marker() && entry.name.find("admins.dat") == std::string::npos) {
        // Each checkbox's value is the entry's index in backup.entries, which RestoreResource
        // turns back into a mark at that index.
        Append(
            "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;<input type=\"checkbox\" "
            "name=\"section_%d\" value=\"%zu\">&nbsp;%s<br>\r\n",
            section, index, label.c_str());
      }
    }
    if (panel_open) EndPanel();
    Append("</div>\r\n");
    Append("</div>\r\n");
    Append("<input type=\"hidden\" name=\"restore_path\" value=\"%s\">\r\n", stored.c_str());
    Append("</form>\r\n");
    EndBody();
    Append("</html>\r\n");
  }

  const FrameworkPageHooks& hooks_;
};

class RestoreResource : public TQFhttpresource {
 public:
  explicit RestoreResource(const FrameworkPageHooks& hooks)
      : TQFhttpresource("/restore", kLevelTQAdmin, true), hooks_(hooks) {}

  // Also as a GET: the arguments may come in the query.
  bool ChangesState(const HttpRequest&) const override { return true; }

  int Serve(HttpRequest& request) override {
    std::string stored;
    // Marks are indexed by entry position; a value that is not a number, is negative or is 1024 or
    // more is ignored, so entries past index 1023 cannot be selected.
    std::vector<bool> marks(kMaxRestoreEntries, false);
    for (const HttpArgument& argument : request.arguments) {
      // Names are matched by substring, so any argument whose name contains "restore_path" sets
      // the file, the last such one winning, and any containing "section_" adds a mark.
      if (argument.name.find("restore_path") != std::string::npos) stored = argument.value;
      if (argument.name.find("section_") != std::string::npos) {
        int index = -1;
        if (std::sscanf(argument.value.c_str(), "%d", &index) == 1 && index >= 0 &&
            static_cast<size_t>(index) < marks.size()) {
          marks[index] = true;
        }
      }
    }
    BeginBody("root", "fluid");
    std::string error;
    // An empty or missing restore_path fails this check too, since the name needs at least one
    // digit.
    if (!IsStoredBackupName(stored)) {
      // Any other name could make the restore read a file the server never stored.
      hooks_.log->Log(kLogChannelTQF, "Restore refused: '%s' is no stored backup",
                      http::Printable(stored).c_str());
      Alert("danger", "Restore failed!", "Invalid backup file");
    } else if (Restore(hooks_.folder + stored, marks, &error)) {
      Alert("success", "Restore completed succesfully.", "Restarting...");
      // restart runs only after a successful restore and only when the hook is set.
      if (hooks_.restart) hooks_.restart();
    } else {
      // The error is stripped of brackets and then escaped before it goes into the alert.
      Alert("danger", "Restore failed!", http::HtmlEscape(WithoutBrackets(error)).c_str());
    }
    EndBody();
    Append("</html>\r\n");
    return kReplied;
  }

 private:
  bool Restore(const std::string& path, const std::vector<bool>& marks, std::string* error) {
    // std::vector<bool> has no contiguous storage for a span.
    const std::unique_ptr<bool[]> flags(new bool[marks.size()]);
    for (size_t i = 0; i < marks.size(); ++i) flags[i] = marks[i];
    const std::span<const bool> selection(flags.get(), marks.size());
    // A restore_backup hook replaces the framework's RestoreBackup entirely; both get the same
    // path and 1024 flags.
    const bool done = hooks_.restore_backup ? hooks_.restore_backup(path, selection, error)
                                            : RestoreBackup(path, selection, error, hooks_.folder);
    // The stored upload is removed whether the restore succeeded or not, so a retry needs a new
    // upload.
    platform::RemoveFile(path);
    return done;
  }

  const FrameworkPageHooks& hooks_;
};

}  // namespace

// The pages are appended in this fixed order; "/parameters" serves the parms.html template.
void AddParameterPages(const FrameworkPageHooks& hooks, PageList* pages) {
  pages->push_back(TemplatePage(hooks, "/parameters", "parms.html"));
  pages->push_back(std::make_unique<ParameterListResource>(hooks));
  pages->push_back(std::make_unique<BackupInfoResource>(hooks));
  pages->push_back(std::make_unique<BackupDownloadResource>(hooks));
  pages->push_back(std::make_unique<SetParameterResource>(hooks));
  pages->push_back(std::make_unique<RestoreSelectionResource>(hooks));
  pages->push_back(std::make_unique<RestoreResource>(hooks));
}

}  // namespace vellora::framework_pages
