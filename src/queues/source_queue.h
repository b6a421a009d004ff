#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "queues/queue_database.h"
#include "queues/reception_links.h"
#include "queues/source_image.h"

namespace vellora::queues {

// What the source queue needs from job storage and the panel; the application fills it in, so
// that the queues depend on neither. Called from the thread that works on the queue, with list
// locks held (except view_busy and changed): they must not take a list's lock.
struct SourceQueueHooks {
  struct FilesCheck {
    bool complete = false;
    uint64_t bytes = 0;
  };
  // Whether the stored files of image `key` are complete, and their bytes.
  std::function<FilesCheck(const std::string& key)> check_files;
  // Deletes the image's files on every array disk.
  std::function<void(const std::string& key)> delete_files;
  // True while the source view is in multi-select mode or has an open entry.
  std::function<bool()> view_busy;
  // Tells the panel that the source queue changed (its command 49).
  std::function<void()> changed;
};

enum class SourceList { kRecent, kArchive, kTrash };

// Action codes of the source view's buttons and toolbar.
enum SourceAction : int {
  kActionDelete = 1,
  kActionTrash = 2,
  kActionArchive = 6,
  kActionRestore = 7,
};

// The four source lists: receiving (memory only, arrival order), Recent, Archive and Trashcan.
// Created once and alive for the whole run. Threading: each list has its own lock (see
// QueueDatabase).
class SourceQueue {
 public:
  SourceQueue(const QueueEnvironment* environment, SourceQueueHooks hooks);

  // Opens the three filed lists (clearing their run-time bytes), checks their images' files and
  // makes Recent current. Logs its progress on the "Vellora" channel.
  void Load();

  // Measures the images of one list: sizes, invalid flags, total and purgeable size.
  void CheckList(QueueDatabase& list);

  // A reception whose files were created: adds the image to the receiving list, links it to
  // the reception's `status` and tells the panel. Returns the record's storage index.
  int ReceptionBegins(std::string_view key, const storage::JobHeader& header,
                      std::span<const uint8_t, 52> print_mode, std::string_view preview,
                      std::shared_ptr<ReceptionStatus> status);
  // Waits, polling every 100 ms, while the operator works on the source view, so that the
  // indices the operator touches do not shift. Call before the reception finishes its files.
  // Bounded (quiet_view_limit_ms, with a log line): an entry left swiped open must not hold
  // every finishing reception, and the RIP waiting for it, for as long as the operator is away.
  // False when the limit was reached.
  bool WaitForQuietView();
  static constexpr int64_t kQuietViewLimitMs = 10000;
  // Before receptions start (tests).
  void set_quiet_view_limit_ms(int64_t ms) { quiet_view_limit_ms_ = ms; }
  // A finished reception: records its size, then moves it to the end of Recent (saved) when
  // `complete`, else drops it. Either way the record's link is forgotten. Tells the panel.
  void ReceptionEnds(std::string_view key, float size_mb, bool complete);
  // The operator removes an entry of the receiving list (a failed reception): forgets its link.
  // False when `index` is out of range.
  bool RemoveReceiving(int index);
  // The status behind each receiving record's link.
  ReceptionLinks& links() { return links_; }

  // Runs an action on the selected records of the current list; the caller has asked for
  // confirmation. Returns the number of records acted on, -1 for an unknown code.
  int Act(int code);
  // Deletes the files of every Trashcan record and empties it (saved).
  void EmptyTrash();

  QueueDatabase& receiving() { return receiving_; }
  QueueDatabase& recent() { return recent_; }
  QueueDatabase& archive() { return archive_; }
  QueueDatabase& trash() { return trash_; }
  QueueDatabase& list(SourceList which);
  QueueDatabase& current() { return list(current_list()); }
  SourceList current_list() const { return current_.load(std::memory_order_relaxed); }
  void SetCurrent(SourceList which) { current_.store(which, std::memory_order_relaxed); }

 private:
  void Changed();

  SourceQueueHooks hooks_;
  QueueDatabase receiving_;
  QueueDatabase recent_;
  QueueDatabase archive_;
  QueueDatabase trash_;
  ReceptionLinks links_;
  // Written by the panel's window thread; read by any thread (relaxed: it only picks a list).
  std::atomic<SourceList> current_{SourceList::kRecent};
  int64_t quiet_view_limit_ms_ = kQuietViewLimitMs;  // set before receptions start
};

}  // namespace vellora::queues
