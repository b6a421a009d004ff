// The overview page. The lists are counted under their own locks, one at a time, since a list
// being changed meanwhile can move its records in memory.
#include <cstdio>
#include <functional>
#include <mutex>
#include <span>

#include "framework/accounts.h"
#include "webpages/application_pages.h"

namespace vellora {
namespace {

struct StatusLook {
  const char* text;
  const char* colour;
};

// kFailure and any value outside the listed cases both fall out of the switch to "Failure" with
// the "error" colour, so the panel never lacks a look.
StatusLook LookOf(storage::DiskArrayStatus status) {
  switch (status) {
    case storage::DiskArrayStatus::kReady:
      return {"Ready", "default"};
    case storage::DiskArrayStatus::kDegradedData:
      return {"Degraded data", "warning"};
    case storage::DiskArrayStatus::kDegradedParity:
      return {"Degraded parity", "warning"};
    case storage::DiskArrayStatus::kRebuilding:
      return {"Rebuilding ...", "info"};
    case storage::DiskArrayStatus::kFailure:
      break;
  }
  return {"Failure", "error"};
}

struct ListFigures {
  int count = 0;
  float total_mb = 0;
};

// A null list, as when the queue is not set, counts as zero items and 0 MB. The lock is held only
// while both figures are read, so count and size agree with each other, but different lists are
// read at different moments.
ListFigures FiguresOf(queues::QueueDatabase* list) {
  if (list == nullptr) return {};
  std::lock_guard lock(*list);
  return {list->count(), list->total_mb()};
}

constexpr char kColumnBegin[] = "<div class=\"col-xs-4\">\r\n";
constexpr char kDivEnd[] = "</div>\r\n";

}  // namespace

VelloraInfoPage::VelloraInfoPage(const ApplicationState& state)
    : TQFhttpresource("/info*", kLevelNobody), state_(state) {}

int VelloraInfoPage::Serve(HttpRequest&) {
  BeginBody("root", "fluid");
  BeginNavbar("Vellora info");
  Append("<div class=\"form-group\">\r\n");
  Append(kDivEnd);
  EndNavbar();
  Append("<div class=\"row\">\r\n");
  DiskArrayColumn();
  SourceColumn();
  JobColumn();
  Append(kDivEnd);
  EndBody();
  Append("</html>\r\n");
  return kReplied;
}

void VelloraInfoPage::DiskArrayColumn() {
  const storage::DiskArray& array = *state_.array;
  const StatusLook look = LookOf(array.current_status());
  Append(kColumnBegin);
  // The whole panel takes the status colour: a degraded array shows as "panel-warning", a
  // rebuilding one as "panel-info".
  Append("<div class=\"panel panel-%s\">", look.colour);
  Append(
      "<div class=\"panel-heading\"><span class=\"glyphicon glyphicon-hdd\"></span>&nbsp;Disk "
      "array (RAID%d)</div>",
      array.configured_count >= 3 ? 4 : 0);
  Append("<table class=\"table\">");
  Row("Status:", "%s", look.text);
  // Each figure is a separate atomic load, so together they need not match one moment; the MB
  // values are divided by 1024, e.g. 2048 shows as "2.0 GB".
  Row("Number of disks:", "%d", array.available_count.load());
  Row("Total space:", "%.1f GB", array.total_mb.load(std::memory_order_relaxed) / 1024.0);
  Row("Free space:", "%.1f GB", array.free_mb.load(std::memory_order_relaxed) / 1024.0);
  EndTablePanel();
  Append(kDivEnd);
}

void VelloraInfoPage::SourceColumn() {
  static constexpr CountLine kLines[] = {
      {"src-recent", "Recent items:", static_cast<int>(queues::SourceList::kRecent)},
      {"src-archive", "Archived items:", static_cast<int>(queues::SourceList::kArchive)},
      {"src-trash", "Trash items:", static_cast<int>(queues::SourceList::kTrash)},
  };
  CountColumn("Source database", "picture", kLines, true, [this](int list) {
    // Without a source queue every line shows "0 (0.0 GB)".
    return state_.sources != nullptr ? &state_.sources->list(static_cast<queues::SourceList>(list))
                                     : nullptr;
  });
}

void VelloraInfoPage::JobColumn() {
  static constexpr CountLine kLines[] = {
      {"out-queued", "Queued items:", static_cast<int>(queues::JobList::kQueued)},
      {"out-printed", "Printed items:", static_cast<int>(queues::JobList::kPrinted)},
      {"out-archive", "Archived items:", static_cast<int>(queues::JobList::kArchived)},
      {"out-trash", "Trash items:", static_cast<int>(queues::JobList::kTrash)},
  };
  CountColumn("Print jobs", "print", kLines, false, [this](int list) {
    // Without a job queue every line shows "0".
    return state_.jobs != nullptr ? &state_.jobs->list(static_cast<queues::JobList>(list))
                                  : nullptr;
  });
}

void VelloraInfoPage::CountColumn(const char* title, const char* icon,
                                  std::span<const CountLine> lines, bool with_size,
                                  const std::function<queues::QueueDatabase*(int)>& list_of) {
  Append(kColumnBegin);
  BeginTablePanel(title, icon);
  for (const CountLine& line : lines) {
    const ListFigures figures = FiguresOf(list_of(line.list));
    // The label links to the list's table page.
    char label[160];
    // The link "/vellora/dbase-src-trash", for example, reaches DbaseInfoPage, which picks its
    // table by the keyword found anywhere in the path; a label longer than 159 bytes would be cut
    // by snprintf.
    std::snprintf(label, sizeof label,
                  "<a href=\"/vellora/dbase-%s\" style=\"text-decoration:none\">%s</a>",
                  line.keyword, line.text);
    // total_mb is read under the lock for job lists too, but shown only when with_size is set.
    if (with_size) {
      Row(label, "%d (%.1f GB)", figures.count, figures.total_mb / 1024.0);
    } else {
      Row(label, "%d", figures.count);
    }
  }
  EndTablePanel();
  Append(kDivEnd);
}

}  // namespace vellora
