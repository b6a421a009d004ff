/*
 * Runs the maintenance menu's database operations on a worker thread. Start refuses while the disk
 * array is failed, rebuilding or has a rebuild target, saves the current array status, marks the
 * array as rebuilding and starts Run. Run dispatches to one of four operations, then clears the
 * progress text, restores the saved status and posts the databases-changed command. The two
 * rebuilds empty the lists and refill them from the files found on the info disk. The two purges
 * lock their lists, check each record's files and remove the records that fail the check, deleting
 * those files. All four report through the shared rebuild progress block.
 */
#include "queues/maintenance.h"

#include <mutex>
#include <utility>

#include "framework/log.h"
#include "framework/system_utils.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "queues/source_image.h"
#include "storage/stored_job.h"

namespace vellora::queues {
namespace {

// The function-local static registers the channel on the first call only, and its initialisation
// happens once even when several threads log.
int Channel() {
  static const int channel = RegisterChannel("Vellora");
  return channel;
}

// The files of `folder` ("source") on the info disk with extension `ext`, sorted by name; nullopt
// when the folder cannot be listed.
std::optional<std::vector<std::string>> ListNames(const char* folder, const char* ext) {
  const storage::DiskArray& array = storage::TheDiskArray();
  const char letter = array.letters[storage::InfoDiskIndex()];
  // A letter of 0 means there is no info disk, so there is nothing to list.
  if (letter == 0) return std::nullopt;
  const std::string path = storage::VelloraPath(letter, folder);
  if (!platform::IsDirectory(path)) return std::nullopt;
  std::vector<std::string> names;
  for (const FileListRecord& file :
       FileList(path + "/*" + ext, FileListOrder::kNameAscending)) {
    // Only the last extension is cut off: "a.b.image" gives "a.b", and a name without a dot is
    // kept whole.
    const size_t dot = file.name.rfind('.');
    names.push_back(dot == std::string::npos ? file.name : file.name.substr(0, dot));
  }
  return names;
}

}  // namespace

Maintenance::Maintenance(SourceQueue& sources, JobQueue& jobs, MaintenanceHooks hooks)
    : sources_(sources), jobs_(jobs), hooks_(std::move(hooks)) {}

bool Maintenance::Start(MaintenanceOp op) {
  storage::DiskArray& array = storage::TheDiskArray();
  const storage::DiskArrayStatus status = array.current_status();
  // An operation that is still running is joined first, so this call blocks until it has ended.
  if (thread_.running()) Wait();
  // A disk rebuild sets the status itself when it ends; the two must not overlap.
  if (array.rebuild_target.load() >= 0 || status == storage::DiskArrayStatus::kFailure ||
      status == storage::DiskArrayStatus::kRebuilding) {
    Log(Channel(), "Database maintenance refused: the array is busy or has failed");
    return false;
  }
  // The status is kept for Run to restore. Rebuilding is stored before the thread starts, so a
  // Start made in the meantime finds the array busy.
  status_before_ = status;
  array.status.store(storage::DiskArrayStatus::kRebuilding);
  // The lambda holds `this`; the destructor's Wait joins the thread before the members go away.
  thread_.Start("Maintenance", [this, op](std::stop_token) { Run(op); });
  return true;
}

void Maintenance::Run(MaintenanceOp op) {
  switch (op) {
    case MaintenanceOp::kRebuildSource:
      RebuildSource();
      break;
    case MaintenanceOp::kRebuildJobs:
      RebuildJobs();
      break;
    case MaintenanceOp::kPurgeSource:
      PurgeSource();
      break;
    case MaintenanceOp::kPurgeJobs:
      PurgeJobs();
      break;
  }
  // This runs after every operation, including one that returned early because its folder could
  // not be listed, so the array does not stay marked as rebuilding.
  storage::RebuildProgress& progress = storage::TheRebuildProgress();
  progress.text = "";
  storage::TheDiskArray().status.store(status_before_);
  if (hooks_.post_command) hooks_.post_command(kCommandDatabasesChanged);
}

void Maintenance::Begin(const char* log_text, const char* progress_text) {
  Log(Channel(), "%s", log_text);
  storage::RebuildProgress& progress = storage::TheRebuildProgress();
  progress.text = progress_text;
  // The caller sets the total after this, once it knows how many files or records there are.
  progress.total = 0;
  progress.done = 0;
}

void Maintenance::RebuildSource() {
  Begin("Rebuilding Image Dbase...", "<Rebuilding 'Source images' database>...");
  const auto names = ListNames("source", ".image");
  // Returning before the clear below leaves all three lists untouched when the folder cannot be
  // listed.
  if (!names) return;
  storage::RebuildProgress& progress = storage::TheRebuildProgress();
  progress.total = static_cast<int32_t>(names->size());
  for (QueueDatabase* list : {&sources_.recent(), &sources_.archive(), &sources_.trash()}) {
    // All three lists are emptied and saved first. Every complete image is then filed in Recent,
    // whichever list held it before.
    list->Clear(true);
  }
  QueueDatabase& recent = sources_.recent();
  for (size_t i = 0; i < names->size(); ++i) {
    // Done counts the files finished before this one, so it reaches the total only after the loop.
    progress.done = static_cast<int32_t>(i);
    const std::string& name = (*names)[i];
    storage::StoredJob job;
    // A job that cannot be opened or is not complete has its files deleted and gets no entry.
    if (!storage::OpenJob(job, name, true) || job.state != storage::JobState::kComplete) {
      storage::DeleteJobFiles(name);
      continue;
    }
    storage::MatchPrintMode(job);
    uint8_t mode[52];
    std::copy(job.print_mode.begin(), job.print_mode.end(), mode);
    const std::string_view preview(reinterpret_cast<const char*>(job.preview.data()),
                                   job.preview.size());
    const SourceImage image =
        NewSourceImage(name, job.header, mode, preview, platform::NowWall().seconds);
    const storage::JobFilesCheck check = storage::CheckJobFiles(name);
    std::lock_guard lock(recent);
    // The record is appended without saving; the list is saved once, after the loop.
    const int index = recent.AppendCopy(ToRecord(image), false);
    // The size in MB comes from the byte count: 3,145,728 bytes give 3.0.
    recent.SetSizeMb(index, static_cast<float>(check.bytes / 1024.0 / 1024.0));
  }
  progress.done = progress.total.load();
  recent.Save();
}

void Maintenance::RebuildJobs() {
  Begin("Rebuilding Layout Dbase...", "<Rebuilding 'Job queue' database>...");
  const auto names = ListNames("layout", ".layout");
  if (!names) return;
  storage::RebuildProgress& progress = storage::TheRebuildProgress();
  progress.total = static_cast<int32_t>(names->size());
  // Active is left alone: it may be printing.
  for (QueueDatabase* list : {&jobs_.queued(), &jobs_.trash(), &jobs_.archived(), &jobs_.printed()}) {
    list->Clear(true);
  }
  QueueDatabase& archived = jobs_.archived();
  for (size_t i = 0; i < names->size(); ++i) {
    progress.done = static_cast<int32_t>(i);
    const std::string& name = (*names)[i];
    std::optional<LayoutSummary> layout;
    // Without a read_layout hook every layout counts as unreadable, and its file is deleted.
    if (hooks_.read_layout) layout = hooks_.read_layout(name);
    if (!layout) {
      storage::DeleteLayoutFile(name);
      continue;
    }
    layout->key = name;
    // Every readable layout goes to Archived with state none, keyed by its file name; none goes
    // back to Queued.
    archived.AppendCopy(JobEntryToRecord(NewJobEntry(*layout, JobState::kNone)), false);
  }
  progress.done = progress.total.load();
  archived.Save();
}

void Maintenance::Purge(QueueDatabase& list, const std::function<bool(const std::string&)>& keep,
                        const std::function<void(const std::string&)>& drop) {
  storage::RebuildProgress& progress = storage::TheRebuildProgress();
  for (int i = 0; i < list.count(); ++i) {
    QueueRecord& record = *list.Get(i);
    const std::string key(RecordKey(record));
    const bool kept = keep(key);
    // The selection byte marks the records to drop. It is written for every record, so any earlier
    // selection by the operator is replaced.
    record.bytes[kSelectedOffset] = kept ? 0 : 1;
    // A kept record is whole now, whatever the check at load found.
    if (kept) record.bytes[kInvalidOffset] = 0;
    if (!kept) drop(key);
    // Done advances once per record across all the lists being purged, which matches the total
    // that the caller summed.
    progress.done.fetch_add(1);
  }
  // Removes the marked records and saves the list.
  list.RemoveSelected(true);
}

void Maintenance::PurgeSource() {
  QueueDatabase& recent = sources_.recent();
  QueueDatabase& archive = sources_.archive();
  QueueDatabase& trash = sources_.trash();
  // The lists stay locked for the whole purge, so that reception and the panel wait.
  std::scoped_lock lock(recent, archive, trash);
  Begin("Purging Images...", "<Purging invalid images>...");
  // The total is summed before any list is purged, so the progress bar covers all three lists.
  storage::TheRebuildProgress().total = recent.count() + archive.count() + trash.count();
  const auto complete = [](const std::string& key) {
    return storage::CheckJobFiles(key).complete;
  };
  const auto drop = [](const std::string& key) { storage::DeleteJobFiles(key); };
  for (QueueDatabase* list : {&recent, &archive, &trash}) Purge(*list, complete, drop);
}

void Maintenance::PurgeJobs() {
  QueueDatabase& queued = jobs_.queued();
  QueueDatabase& printed = jobs_.printed();
  QueueDatabase& archived = jobs_.archived();
  QueueDatabase& trash = jobs_.trash();
  // Active is neither locked nor purged, so a job that is printing is not touched.
  std::scoped_lock lock(queued, printed, archived, trash);
  Begin("Purging Images...", "<Purging invalid jobs>...");
  storage::TheRebuildProgress().total =
      queued.count() + printed.count() + archived.count() + trash.count();
  // A record is kept only when the hook exists and reads its layout back. Without the hook, every
  // record and its layout file is dropped.
  const auto available = [this](const std::string& key) {
    return hooks_.read_layout && hooks_.read_layout(key).has_value();
  };
  const auto drop = [](const std::string& key) { storage::DeleteLayoutFile(key); };
  for (QueueDatabase* list : {&queued, &printed, &archived, &trash}) Purge(*list, available, drop);
}

}  // namespace vellora::queues
