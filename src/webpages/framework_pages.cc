// Registration of the framework pages, the template pages, the version list and the log pages.
#include "webpages/framework_pages.h"

#include <ctime>
#include <memory>
#include <utility>

#include "platform/clock.h"
#include "platform/file.h"
#include "web/http_text.h"
#include "webpages/framework_page_set.h"

namespace vellora {
namespace framework_pages {
namespace {

// A template is a page of the web folders; anything larger is not one of ours.
constexpr size_t kMaxTemplateBytes = 4u << 20;
// The log page shows at most this many of the newest entries.
constexpr uint64_t kLogPageEntries = 2000;

// A page that sends one template file unchanged; the file is read again on each request, so an
// edited template shows without a restart, and a missing or unreadable file gives an empty reply.
class TemplateResource : public TQFhttpresource {
 public:
  TemplateResource(const FrameworkPageHooks& hooks, std::string name, std::string file)
      : TQFhttpresource(std::move(name), kLevelNobody, true), hooks_(hooks), file_(std::move(file)) {}

  int Serve(HttpRequest&) override {
    const std::string text = ReadTemplate(hooks_, file_);
    SetRaw(text.data(), text.size());
    return kReplied;
  }

 private:
  // A reference, not a copy: the hooks must outlive the page, which RegisterFrameworkPages meets
  // by keeping its own never-destroyed copy for the whole run.
  const FrameworkPageHooks& hooks_;
  const std::string file_;
};

class MachineInfoResource : public TQFhttpresource {
 public:
  explicit MachineInfoResource(const FrameworkPageHooks& hooks)
      : TQFhttpresource("/info.html", kLevelNobody, true), hooks_(hooks) {}

  int Serve(HttpRequest&) override {
    BeginBody("root", "fluid");
    BeginNavbar("Machine info");
    Append("<div class=\"form-group\">\r\n");
    Append("</div>\r\n");
    EndNavbar();
    Append("<div class=\"row\">\r\n");
    Append("<div class=\"col-xs-6\">\r\n");
    BeginTablePanel("Firmware / Devices", "hdd");
    for (int i = 0; hooks_.version_line && i < kVersionLines; ++i) {
      const std::string line = hooks_.version_line(i);
      if (!line.empty()) Row("", "%s", http::HtmlEscape(line).c_str());
    }
    EndTablePanel();
    Append("</div>\r\n");
    Append("</div>\r\n");
    EndBody();
    Append("</html>\r\n");
    return kReplied;
  }

 private:
  static constexpr int kVersionLines = 32;
  const FrameworkPageHooks& hooks_;
};

class LogResource : public TQFhttpresource {
 public:
  explicit LogResource(const FrameworkPageHooks& hooks)
      : TQFhttpresource("/log.html", kLevelNobody, true), hooks_(hooks) {}

  int Serve(HttpRequest&) override {
    set_style("tr td { padding: 0px !important; }");
    BeginBody("root", "fluid");
    BeginNavbar("Debug log");
    std::string name, extension;
    // Only the name is used: the download link becomes "Logs-<date of BackupName>-<local
    // yymmdd>.zip", which LogDownloadResource's "/Logs-*" answers whatever follows the prefix.
    BackupName(hooks_.utc_dates, &name, &extension);
    char today[16];
    const std::tm now = platform::LocalTime(platform::NowWall().seconds);
    std::strftime(today, sizeof today, "%y%m%d", &now);
    Append(
        "<input type=\"button\" class=\"form-control btn-default\" name=\"DownloadMachineLogs\" "
        "value=\"Download Machine Logs\" "
        "onclick=\"window.location.href='Logs-%s-%s.zip';\">\r\n",
        http::UrlEncode(name).c_str(), today);
    EndNavbar();
    Append(
        "<table style=\"width: 100%%;\"><tbody id='log' style=\"display: block; height: 650px; "
        "overflow-y: scroll\">\r\n");
    EntryRows();
    Append("</tbody></table>\r\n");
    // Sizes the log box to the window height less 120 pixels and scrolls it to the bottom, so the
    // newest entries are in view when the page opens.
    Append("<script>\r\n");
    Append("var target=document.getElementById('log');\r\n");
    Append("var h=window.innerHeight-120;\r\n");
    Append("var hstr=h.toString()+\"px\";\r\n");
    Append("target.style.height = hstr;\r\n");
    Append("target.scrollTop = target.scrollHeight;\r\n");
    Append("</script>\r\n");
    EndBody();
    Append("</html>\r\n");
    return kReplied;
  }

 private:
  // The newest entries, oldest first. Texts are escaped: they quote job names and peers' bytes,
  // which must not become markup in the browser.
  void EntryRows() {
    const TQFlog& log = *hooks_.log;
    const uint64_t end = log.write_count();
    // With write_count 5000 the rows are entries 3000 to 4999; with 150 they are 0 to 149. Entries
    // that ReadEntry cannot return are left out rather than ending the list.
    const uint64_t begin = end > kLogPageEntries ? end - kLogPageEntries : 0;
    for (uint64_t n = begin; n < end; ++n) {
      LogEntry entry;
      if (!log.ReadEntry(n, &entry)) continue;
      const std::tm fields = platform::LocalTime(entry.time);
      char date[32], time[32];
      std::strftime(date, sizeof date, "%d/%m/%y ", &fields);
      std::strftime(time, sizeof time, "%H:%M:%S", &fields);
      Append("<tr><td>%s%s.%03d&nbsp;&nbsp;</td><td>%s&nbsp;&nbsp;</td><td>%s</td></tr>\r\n", date,
             time, entry.millis, http::HtmlEscape(log.ChannelName(entry.channel)).c_str(),
             http::HtmlEscape(entry.text).c_str());
    }
  }

  const FrameworkPageHooks& hooks_;
};

class LogDownloadResource : public TQFhttpresource {
 public:
  explicit LogDownloadResource(const FrameworkPageHooks& hooks)
      : TQFhttpresource("/Logs-*", kLevelNobody, true), hooks_(hooks) {}

  // Any path under "/Logs-" gets the same archive from PackLogs; when packing gives nothing the
  // reply is an empty octet-stream body rather than an error page.
  int Serve(HttpRequest&) override {
    SetContentType("application/octet-stream");
    const std::optional<std::vector<uint8_t>> archive = hooks_.log->PackLogs();
    if (archive) {
      SetRaw(archive->data(), archive->size());
    } else {
      SetRaw("", 0);
    }
    return kReplied;
  }

 private:
  const FrameworkPageHooks& hooks_;
};

}  // namespace

std::string ReadTemplate(const FrameworkPageHooks& hooks, const std::string& file) {
  // "http/" is tried before "ZE-Vureraduz/http/", and the first folder where the file exists
  // decides: if ReadWholeFile gives no value there, the result is empty without trying the other
  // folder.
  for (const char* folder : {"http/", "ZE-Vureraduz/http/"}) {
    const std::string path = hooks.folder + folder + file;
    if (!platform::FileExists(path)) continue;
    return platform::ReadWholeFile(path, kMaxTemplateBytes).value_or("");
  }
  return "";
}

std::unique_ptr<TQFhttpresource> TemplatePage(const FrameworkPageHooks& hooks, std::string name,
                                              std::string file) {
  return std::make_unique<TemplateResource>(hooks, std::move(name), std::move(file));
}

std::unique_ptr<TQFhttpresource> MachineInfoPage(const FrameworkPageHooks& hooks) {
  return std::make_unique<MachineInfoResource>(hooks);
}

void AddLogPages(const FrameworkPageHooks& hooks, PageList* pages) {
  pages->push_back(std::make_unique<LogResource>(hooks));
  pages->push_back(std::make_unique<LogDownloadResource>(hooks));
}

std::string DateTimeText(int64_t seconds) {
  const std::tm fields = platform::LocalTime(seconds);
  char text[64];
  std::strftime(text, sizeof text, "%d/%m/%y %H:%M:%S", &fields);
  return text;
}

}  // namespace framework_pages

// The extension is always ".tqfbk"; only the date's time zone depends on utc, so near midnight the
// local and UTC names can differ by a day.
void BackupName(bool utc, std::string* name, std::string* extension) {
  const int64_t now = platform::NowWall().seconds;
  const std::tm fields = utc ? platform::UtcTime(now) : platform::LocalTime(now);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d", &fields);
  *name = text;
  *extension = ".tqfbk";
}

// Pages are created in this order, so moving one can change which page answers a path that more
// than one pattern matches.
std::vector<std::unique_ptr<TQFhttpresource>> CreateFrameworkPages(
    const FrameworkPageHooks& hooks) {
  framework_pages::PageList list;
  list.push_back(framework_pages::TemplatePage(hooks, "/", "frame.html"));
  list.push_back(framework_pages::MachineInfoPage(hooks));
  framework_pages::AddLogPages(hooks, &list);
  framework_pages::AddParameterPages(hooks, &list);
  list.push_back(framework_pages::AccessPage(hooks));
  list.push_back(framework_pages::RemotePage(hooks));
  return list;
}

void RegisterFrameworkPages(const FrameworkPageHooks& hooks) {
  // A function-local static runs its initializer once, even with concurrent callers, so only the
  // first call's hooks are used and later calls return at once.
  static const bool registered = [&hooks] {
    // Never destroyed: the server may dispatch to the pages until the process ends. The
    // resource table holds the pages, and the pages hold the hooks.
    const auto* const kept_hooks = new FrameworkPageHooks(hooks);
    // release() leaves each page alive when the returned vector is destroyed at the end of the
    // loop.
    for (std::unique_ptr<TQFhttpresource>& page : CreateFrameworkPages(*kept_hooks)) {
      (void)page.release();
    }
    return true;
  }();
  (void)registered;
}

}  // namespace vellora
