#pragma once

// The four database maintenance operations of the maintenance menu: rebuild a queue database
// from the files on the array, or purge the entries whose files are incomplete. Each runs on a
// thread of its own while the panel shows its progress (storage::TheRebuildProgress) and the
// array status reads 4.

#include <functional>
#include <optional>
#include <string>

#include "platform/thread.h"
#include "queues/job_queue.h"
#include "queues/source_queue.h"
#include "storage/disk_array.h"
#include "framework/panel_commands.h"

namespace vellora::queues {

struct MaintenanceHooks {
  // The layout `key` as the job queue lists it, when its file reads back and every image it uses
  // is available; nullopt otherwise.
  std::function<std::optional<LayoutSummary>(const std::string& key)> read_layout;
  // Posts a panel command (51: the databases changed).
  std::function<void(int command)> post_command;
};

enum class MaintenanceOp { kRebuildSource, kRebuildJobs, kPurgeSource, kPurgeJobs };

// Threading: Start and Wait from one thread (the panel's window thread); the operation runs on
// its own thread and takes the list locks the operation names.
class Maintenance {
 public:
  Maintenance(SourceQueue& sources, JobQueue& jobs, MaintenanceHooks hooks);
  ~Maintenance() { Wait(); }
  Maintenance(const Maintenance&) = delete;
  Maintenance& operator=(const Maintenance&) = delete;

  // Sets the array status to 4 and starts `op` on its thread. False (nothing started) while an
  // operation or a disk rebuild runs, or when the array has failed.
  bool Start(MaintenanceOp op);
  // Waits for the running operation to end.
  void Wait() { thread_.Join(); }

 private:
  void Run(MaintenanceOp op);
  void RebuildSource();
  void RebuildJobs();
  void PurgeSource();
  void PurgeJobs();
  // Selects the records `keep` refuses, has `drop` delete their files and removes them (saved).
  // REQUIRES: the list's lock held.
  void Purge(QueueDatabase& list, const std::function<bool(const std::string&)>& keep,
             const std::function<void(const std::string&)>& drop);
  void Begin(const char* log_text, const char* progress_text);

  SourceQueue& sources_;
  JobQueue& jobs_;
  MaintenanceHooks hooks_;
  // The status before the operation: a degraded array stays degraded afterwards.
  storage::DiskArrayStatus status_before_ = storage::DiskArrayStatus::kReady;
  platform::Thread thread_;
};

}  // namespace vellora::queues
