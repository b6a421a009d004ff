#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "layout/layout_format.h"
#include "queues/job_queue.h"
#include "queues/maintenance.h"
#include "queues/queue_database.h"
#include "queues/source_queue.h"

namespace vellora {

// What the job queue keeps of a layout.
queues::LayoutSummary SummaryOf(const layout::LayoutJob& layout);

// The layout `key` as the job queue lists it, when it reads back and every image it uses is
// complete on the array.
std::optional<queues::LayoutSummary> AvailableLayout(const std::string& key);

// The disk array and the queue databases on it, kept by the application for the whole run:
// detected and loaded by the boot thread, used by the data port's receptions and the panel.
class ArrayQueues {
 public:
  // Posts a panel command (49: the source queue changed; 51: the databases changed).
  using PostCommand = std::function<void(int id)>;

  explicit ArrayQueues(PostCommand post_command);
  ArrayQueues(const ArrayQueues&) = delete;
  ArrayQueues& operator=(const ArrayQueues&) = delete;

  // Finds the array's disks (creating the array when none is configured), raises its alarms,
  // empties the receiving folders and starts a rebuild when a replaced disk is present.
  void DetectArray(bool embedded);
  // Opens the source lists and the job lists and checks their images' and layouts' files.
  void LoadQueues();
  // Stops a running disk rebuild (it goes on at the next start) and waits for a database
  // maintenance to end. At exit.
  void Stop();

  // A composed layout (its file written) enters the job queue: play or pause into Queued, none
  // into Archived. The layout editor's way in.
  bool AddLayoutJob(const layout::LayoutJob& layout, queues::JobState state);
  // A source image dropped on the job view: its single-image layout, queued to play. False, with
  // a log line, when the image cannot make a layout.
  bool AddSingleImageJob(const std::string& image_name);

  // The source view is in multi-select mode or has an open entry: receptions wait before they
  // finish, so that the entries the operator touches keep their places. Window thread sets it.
  void SetSourceViewBusy(bool busy) { source_view_busy_.store(busy, std::memory_order_relaxed); }
  bool source_view_busy() const { return source_view_busy_.load(std::memory_order_relaxed); }

  queues::SourceQueue& source_queue() { return *source_queue_; }
  queues::JobQueue& job_queue() { return *job_queue_; }
  // The maintenance menu's rebuilds and purges.
  queues::Maintenance& maintenance() { return *maintenance_; }

 private:
  // Whether any list, the receiving list among them, holds a record with `key`.
  bool KeyInUse(const std::string& key);

  PostCommand post_command_;
  queues::QueueEnvironment environment_;
  std::unique_ptr<queues::SourceQueue> source_queue_;
  std::unique_ptr<queues::JobQueue> job_queue_;
  std::unique_ptr<queues::Maintenance> maintenance_;
  // Read by the reception's thread through the source queue's view_busy hook.
  std::atomic<bool> source_view_busy_{false};
};

}  // namespace vellora
