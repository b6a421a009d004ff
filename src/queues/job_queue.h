#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "queues/job_entry.h"
#include "queues/print_status.h"
#include "queues/queue_database.h"
#include "framework/panel_commands.h"

namespace vellora::queues {

// What the job queue needs from the layouts and the panel; filled in by the application, so
// that the queues depend on neither. Called with list locks held: they must not take one.
struct JobQueueHooks {
  // Whether the layout `key` can be opened and every image it uses is still available.
  std::function<bool(const std::string& key)> layout_available;
  // Deletes the layout's file.
  std::function<void(const std::string& key)> delete_layout;
  // Posts a panel command: 47 print the Active entry, 50 printing ended.
  std::function<void(int command)> post_command;
};

enum class JobList { kQueued, kPrinted, kArchived, kTrash };

// Action codes of the job view's buttons and toolbar.
enum JobAction : int {
  kJobDelete = 1,
  kJobTrash = 2,
  kJobRequeuePlay = 3,  // 4 pause, 5 skip
  kJobArchive = 6,
  kJobRestore = 7,
  kJobSetPlay = 8,  // 9 pause, 10 skip
  kJobCopyPlay = 11,  // 12 pause, 13 skip
  kJobAbortActive = 14,
  kJobStopActive = 15,
  kJobStartActive = 16,
};

enum class ToolbarButton { kTrash, kDelete, kArchive, kRestore, kPlay, kPause, kSkip };
// The action code a toolbar button gives while `current` is shown.
int ToolbarCode(ToolbarButton button, JobList current);

// How a print of the Active entry ended, as the print engine reports it.
struct PrintOutcome {
  enum class Kind {
    kErrorBeforeSending,  // nothing was printed; `message` says why
    kCompleted,
    kPrinterAborted,  // ended short without a request
    kStopRequest,
    kAbortRequest,
  };
  Kind kind = Kind::kCompleted;
  bool sending_started = false;
  int64_t start_time = 0;  // seconds since 1970; 0 when printing never started
  int64_t end_time = 0;
  int32_t copies_total = 0;
  int32_t copies_done = 0;
  std::string message = {};  // kErrorBeforeSending
};

// The fields of a new entry, taken from a layout.
struct LayoutSummary {
  std::string key;  // the layout file's base name
  std::string name;
  std::string profile;
  uint8_t print_mode[52] = {};
  int32_t copies = 1;
  float width_mm = 0;
  float length_mm = 0;
  std::vector<uint8_t> thumbnail;  // 100 x 100 x 4 bytes, or empty
};
JobEntry NewJobEntry(const LayoutSummary& layout, JobState state);

// Bounds of the copies editor of the running job.
struct CopiesRange {
  int32_t lowest = 0;  // also the initial value
  int32_t highest = 0;
};
inline constexpr int32_t kMaxCopies = 5000;

// The job queue: Queued, Active, Printed, Archived and Trashcan, the choice of the next job, the
// filing of print outcomes and the operator's actions. Created once, alive for the whole run.
// Threading: each list has its own lock (see QueueDatabase); the print status is shared with
// the engine through atomics.
class JobQueue {
 public:
  JobQueue(const QueueEnvironment* environment, JobQueueHooks hooks);

  // Opens the five lists, checks the layouts of all but Active and makes Queued current.
  void Load();
  // Marks the entries whose layouts are not available invalid; the number marked.
  int CheckList(QueueDatabase& list);

  // A layout from the editor: play or pause go to Queued, none to Archived. Saved.
  void AddLayout(const LayoutSummary& layout, JobState state);

  // Moves the first play entry of Queued to Active and posts 47, unless Active holds an entry or
  // a pause entry comes first. The caller checks the panel's own conditions (worker idle, no
  // entry open or touched, printer linked). True when a job was started.
  bool StartNext();

  // Files the end of a print of the Active entry and posts 50.
  void FileOutcome(const PrintOutcome& outcome);

  // Runs an action on the selected entries of the current list (codes 1 to 13) or on the Active
  // entry (14 to 16); the caller has asked for confirmation. Clears the current list's
  // selection. The number of entries acted on; -1 for an unknown code.
  int Act(int code);
  // The active line's delete: the Active entry goes to Trashcan. False when Active is empty.
  bool DeleteActive();
  // Deletes the layout files of every Trashcan entry and empties it (saved).
  void EmptyTrash();

  // The copies editor's bounds while the Active job prints, or nullopt when the printer cannot
  // change copies while printing (no "Y" among its command letters) or no more are allowed.
  std::optional<CopiesRange> CopiesEditor(std::string_view printer_command_letters) const;
  // The operator's new total for the running job, within the editor's bounds. False when out.
  bool ChangeCopies(int32_t copies);

  QueueDatabase& queued() { return queued_; }
  QueueDatabase& active() { return active_; }
  QueueDatabase& printed() { return printed_; }
  QueueDatabase& archived() { return archived_; }
  QueueDatabase& trash() { return trash_; }
  QueueDatabase& list(JobList which);
  JobList current_list() const { return current_.load(std::memory_order_relaxed); }
  void SetCurrent(JobList which) { current_.store(which, std::memory_order_relaxed); }
  QueueDatabase& current() { return list(current_list()); }
  PrintStatus& status() { return status_; }

 private:
  void Post(int command);
  int Requeue(QueueDatabase& from, JobState state);
  int CopyToQueue(QueueDatabase& from, JobState state);
  void Request(PrintRequest request, const char* text);
  // Moves the Active entry (with `state`) to Printed, or drops it; stamps the print times.
  void FileActive(JobState state, bool to_printed, const PrintOutcome& outcome);
  // Writes the print times and copies into the Printed entry at `storage_index` and saves.
  // REQUIRES: Printed's lock held.
  void StampPrinted(int storage_index, const PrintOutcome& outcome);

  JobQueueHooks hooks_;
  QueueDatabase queued_;
  QueueDatabase active_;
  QueueDatabase printed_;
  QueueDatabase archived_;
  QueueDatabase trash_;
  std::atomic<JobList> current_{JobList::kQueued};
  PrintStatus status_;
};

}  // namespace vellora::queues
