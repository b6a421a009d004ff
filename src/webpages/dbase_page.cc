// The queue table page. Each list is read under its own lock while its rows are written, since
// a list being changed meanwhile can move its records in memory.
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "framework/accounts.h"
#include "platform/clock.h"
#include "queues/job_entry.h"
#include "queues/source_image.h"
#include "web/http_text.h"
#include "webpages/application_pages.h"

namespace vellora {
namespace {

enum class Kind { kSource, kJob };

struct Table {
  const char* keyword;
  const char* title;
  Kind kind;
  int list;  // a queues::SourceList or queues::JobList
};

// Tried in this order; the first keyword found anywhere in the path wins.
constexpr Table kTables[] = {
    {"src-recent", "Source queue: recent items", Kind::kSource,
     static_cast<int>(queues::SourceList::kRecent)},
    {"src-archive", "Source queue: archived items", Kind::kSource,
     static_cast<int>(queues::SourceList::kArchive)},
    {"src-trash", "Source queue: trash items", Kind::kSource,
     static_cast<int>(queues::SourceList::kTrash)},
    {"out-queued", "Output queue: queued items", Kind::kJob,
     static_cast<int>(queues::JobList::kQueued)},
    {"out-printed", "Output queue: printed items", Kind::kJob,
     static_cast<int>(queues::JobList::kPrinted)},
    {"out-archive", "Output queue: archived items", Kind::kJob,
     static_cast<int>(queues::JobList::kArchived)},
    {"out-trash", "Output queue: trash items", Kind::kJob,
     static_cast<int>(queues::JobList::kTrash)},
};

constexpr char kSourceHeader[] =
    "<th class=\"text-center\" width='100px'>Date</th><th class=\"text-center\">Job "
    "name</th><th class=\"text-center\" width='60px'>Profile</th><th class=\"text-center\" "
    "width='80px'>Size (MB)</th><th class=\"text-center\" "
    "width='80px'>Cmd</th></tr></thead>\r\n";
constexpr char kJobHeader[] =
    "<th class=\"text-center\" width='100px'>Date</th><th class=\"text-center\">Job "
    "name</th><th class=\"text-center\">Print mode</th></tr></thead>\r\n";

// A fixed-size text field up to its NUL; a field without one is taken whole.
// A name from a record, escaped for HTML: names come from RIPs and operators, and a "<" in
// one must not become markup in the browser.
std::string FieldText(const char* field, size_t size) {
  return http::HtmlEscape(std::string_view(field, strnlen(field, size)));
}

// "dd/mm/yy hh:mm" in local time.
std::string DateText(int32_t seconds) {
  const std::tm fields = platform::LocalTime(seconds);
  char text[64];
  const size_t date = std::strftime(text, sizeof text, "%d/%m/%y ", &fields);
  std::strftime(text + date, sizeof text - date, "%H:%M", &fields);
  return text;
}

// The print mode's name: from byte 1, NUL-terminated, before the resolution at byte 40.
constexpr size_t kModeNameOffset = 1;
constexpr size_t kModeNameEnd = 40;

queues::QueueDatabase* ListOf(const ApplicationState& state, const Table& table) {
  if (table.kind == Kind::kSource) {
    if (state.sources == nullptr) return nullptr;
    return &state.sources->list(static_cast<queues::SourceList>(table.list));
  }
  if (state.jobs == nullptr) return nullptr;
  return &state.jobs->list(static_cast<queues::JobList>(table.list));
}

}  // namespace

DbaseInfoPage::DbaseInfoPage(const ApplicationState& state)
    : TQFhttpresource("/dbase*", kLevelNobody), state_(state) {}

int DbaseInfoPage::Serve(HttpRequest& request) {
  const Table* table = nullptr;
  for (const Table& candidate : kTables) {
    if (request.path.find(candidate.keyword) != std::string::npos) {
      table = &candidate;
      break;
    }
  }
  if (table == nullptr) return kNotHandled;

  set_style("tr td { padding: 5px !important; }");
  BeginBody("root", "fluid");
  BeginNavbar(table->title);
  EndNavbar();
  Append("<div class=\"row\">\r\n");
  Append("<div class=\"col-xs-12\">\r\n");
  Append(
      "<table class=\"table table-striped table-bordered\" style=\"white-space: "
      "nowrap\">\r\n<thead><tr>\r\n");
  Append("%s", table->kind == Kind::kSource ? kSourceHeader : kJobHeader);
  if (queues::QueueDatabase* list = ListOf(state_, *table)) {
    std::lock_guard lock(*list);
    // Storage order: the view index that shows storage index i.
    const int count = list->count();
    for (int i = 0; i < count; ++i) {
      const queues::QueueRecord& record = *list->Get(list->order() == 1 ? count - 1 - i : i);
      Append("<tr %s>", queues::RecordInvalid(record) ? "class='danger'" : "");
      Append("<td>%s</td>\r\n", DateText(queues::RecordTime(record)).c_str());
      if (table->kind == Kind::kSource) {
        const queues::SourceImage image = queues::FromRecord(record);
        Append("<td>%s</td>\r\n", FieldText(image.header.title, sizeof image.header.title).c_str());
        Append("<td>%s</td>\r\n",
               FieldText(image.header.profile, sizeof image.header.profile).c_str());
        Append("<td class='text-right'>%.1f</td>\r\n", image.size_mb);
      } else {
        const queues::JobEntry entry = queues::JobEntryFromRecord(record);
        Append("<td>%s</td>\r\n", FieldText(entry.layout_name, sizeof entry.layout_name).c_str());
        Append("<td>%s</td>\r\n",
               FieldText(reinterpret_cast<const char*>(entry.print_mode) + kModeNameOffset,
                         kModeNameEnd - kModeNameOffset)
                   .c_str());
      }
      Append("</tr>");
    }
  }
  Append("</tbody></table>\r\n");
  Append("</div>");
  Append("</div>\r\n");
  EndBody();
  Append("</html>\r\n");
  return kReplied;
}

}  // namespace vellora
