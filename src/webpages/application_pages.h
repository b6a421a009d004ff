#pragma once

// The application's own web pages: the machine overview ("/info*") and the queue database
// tables ("/dbase*"), both read-only views of the disk array and the queue lists.

#include <functional>
#include <span>

#include "queues/job_queue.h"
#include "queues/source_queue.h"
#include "storage/disk_array.h"
#include "web/http_resource.h"

namespace vellora {

// What the pages read. Every pointer must stay valid while a server may dispatch to the pages
// (in the program: the whole run). Null queues show as empty lists.
struct ApplicationState {
  const storage::DiskArray* array = &storage::TheDiskArray();
  queues::SourceQueue* sources = nullptr;
  queues::JobQueue* jobs = nullptr;
};

// Creates the two pages once, in the first search pass at level 0, reading `state`. A static
// library's page objects would be dropped by the linker unless something refers to them, so
// the program calls this before the web server starts. A later call is ignored.
void RegisterApplicationPages(const ApplicationState& state);

// The machine overview: disk array panel, source list counts and job list counts.
class VelloraInfoPage : public TQFhttpresource {
 public:
  explicit VelloraInfoPage(const ApplicationState& state);
  int Serve(HttpRequest& request) override;

 private:
  // One line of a list column: the keyword of the list's table page, the label's text and the
  // list (a queues::SourceList or JobList).
  struct CountLine {
    const char* keyword;
    const char* text;
    int list;
  };

  void DiskArrayColumn();
  void SourceColumn();
  void JobColumn();
  // A column of list counts; source lists also show their total size.
  void CountColumn(const char* title, const char* icon, std::span<const CountLine> lines,
                   bool with_size, const std::function<queues::QueueDatabase*(int)>& list_of);

  const ApplicationState state_;
};

// One queue list as a table, chosen by a keyword in the path; other paths are not handled.
class DbaseInfoPage : public TQFhttpresource {
 public:
  explicit DbaseInfoPage(const ApplicationState& state);
  int Serve(HttpRequest& request) override;

 private:
  const ApplicationState state_;
};

}  // namespace vellora
