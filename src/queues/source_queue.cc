/*
 * Keeps four source lists: an unsaved receiving list for images still arriving, and the recent,
 * archive and trash lists, each backed by its own database file. Load opens them all and measures
 * every filed entry through the check_files hook. A reception appends an entry that carries a live
 * link to its status; when it ends, the entry is either dropped or moved to the recent list.
 * Operator actions move or delete the selected entries of the current list.
 */
#include "queues/source_queue.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>

#include "framework/log.h"
#include "platform/clock.h"

namespace vellora::queues {
namespace {

int Channel() {
  // A function-local static, so the channel is registered once, on first use, with thread-safe
  // initialisation.
  static const int channel = RegisterChannel("Vellora");
  return channel;
}

constexpr int64_t kViewPollMs = 100;

}  // namespace

SourceQueue::SourceQueue(const QueueEnvironment* environment, SourceQueueHooks hooks)
    : hooks_(std::move(hooks)),
      receiving_(environment),
      recent_(environment),
      archive_(environment),
      trash_(environment) {}

QueueDatabase& SourceQueue::list(SourceList which) {
  switch (which) {
    case SourceList::kArchive:
      return archive_;
    case SourceList::kTrash:
      return trash_;
    // Any value other than archive or trash yields the recent list.
    default:
      return recent_;
  }
}

void SourceQueue::Load() {
  Log(Channel(), "SourceQ_Load: begin");
  // The receiving list has no file name, so it starts empty and is never written. The filed lists
  // are opened with clear, which zeroes their reserved and run-time bytes.
  receiving_.Open("", false);
  recent_.Open("Source.db", true);
  archive_.Open("Source_Archive.db", true);
  trash_.Open("Source_Trash.db", true);
  for (QueueDatabase* filed : {&recent_, &archive_, &trash_}) CheckList(*filed);
  SetCurrent(SourceList::kRecent);
  Log(Channel(), "SourceQ_Load: end (%d items)", recent_.count());
}

void SourceQueue::CheckList(QueueDatabase& list) {
  std::lock_guard lock(list);
  Log(Channel(), "Checking %s...", list.file_name().c_str());
  int failed = 0;
  double purgeable = 0;
  for (int i = 0; i < list.count(); ++i) {
    QueueRecord& record = *list.Get(i);
    const std::string key(RecordKey(record));
    const SourceQueueHooks::FilesCheck check =
        hooks_.check_files ? hooks_.check_files(key) : SourceQueueHooks::FilesCheck{};
    // Bytes become MB through 1024 * 1024: for example, 5,242,880 bytes store 5.0.
    const float mb = static_cast<float>(check.bytes / 1024.0 / 1024.0);
    SetField<float>(record, kSizeMbOffset, mb);
    // An incomplete entry is flagged invalid and its size counts as purgeable; this loop sets the
    // flag but never clears it.
    if (!check.complete) {
      record.bytes[kInvalidOffset] = 1;
      purgeable += mb;
      ++failed;
    }
  }
  // The total is recomputed once, after every size field is written, because SetField bypasses the
  // list's own bookkeeping.
  list.RecomputeTotal();
  list.set_purgeable_mb(static_cast<float>(purgeable));
  if (failed > 0) Log(Channel(), "%d entries failed (%.1f MB purgeable)", failed, purgeable);
}

int SourceQueue::ReceptionBegins(std::string_view key, const storage::JobHeader& header,
                                 std::span<const uint8_t, 52> print_mode,
                                 std::string_view preview,
                                 std::shared_ptr<ReceptionStatus> status) {
  uint8_t mode[52];
  std::copy(print_mode.begin(), print_mode.end(), mode);
  int index;
  {
    // The lock spans the append and the link write, so the returned index still names the new
    // entry when its link is stored. The list is not saved.
    std::lock_guard lock(receiving_);
    const SourceImage image =
        NewSourceImage(key, header, mode, preview, platform::NowWall().seconds);
    index = receiving_.AppendCopy(ToRecord(image), false);
    SetField<uint64_t>(*receiving_.Get(index), kLiveLinkOffset, links_.Add(std::move(status)));
  }
  Changed();
  return index;
}

bool SourceQueue::WaitForQuietView() {
  // Without a view_busy hook the view counts as quiet. Example: with a 250 ms limit and a view
  // that stays busy, it sleeps at 0, 100 and 200 ms and gives up at 300.
  for (int64_t waited = 0; hooks_.view_busy && hooks_.view_busy(); waited += kViewPollMs) {
    if (waited >= quiet_view_limit_ms_) {
      Log(Channel(), "SourceQ: the source view is still busy after %lld ms; the reception ends",
          static_cast<long long>(waited));
      return false;
    }
    platform::SleepMs(kViewPollMs);
  }
  return true;
}

void SourceQueue::ReceptionEnds(std::string_view key, float size_mb, bool complete) {
  {
    std::lock_guard lock(receiving_);
    const int index = receiving_.IndexOf(key);
    if (index >= 0) {
      // The link is forgotten before the entry is removed or moved, so no registry id outlives its
      // entry in this list. An unknown key changes nothing here.
      links_.Forget(GetField<uint64_t>(*receiving_.Get(index), kLiveLinkOffset));
      receiving_.SetSizeMb(index, size_mb);
      // The receiving list has order 0: view and storage indices are the same.
      if (!complete) receiving_.RemoveAt(index, false);
    }
  }
  // Runs after the lock is released; MoveByKey takes both lists' locks itself and saves both, and
  // it moves nothing if the key is gone.
  if (complete) receiving_.MoveByKey(key, recent_);
  Changed();
}

bool SourceQueue::RemoveReceiving(int index) {
  {
    std::lock_guard lock(receiving_);
    if (index < 0 || index >= receiving_.count()) return false;
    links_.Forget(GetField<uint64_t>(*receiving_.Get(index), kLiveLinkOffset));
    receiving_.RemoveAt(index, false);
  }
  Changed();
  return true;
}

int SourceQueue::Act(int code) {
  QueueDatabase& from = current();
  QueueDatabase* to = nullptr;
  switch (code) {
    case kActionDelete: {
      std::lock_guard lock(from);
      for (int i = 0; i < from.count(); ++i) {
        const QueueRecord& record = *from.Get(i);
        // Files are deleted for each selected entry while the lock is held, then the same
        // selection is removed. Without a delete_files hook, only the entries go.
        if (RecordSelected(record) && hooks_.delete_files) {
          hooks_.delete_files(std::string(RecordKey(record)));
        }
      }
      return from.RemoveSelected(true);
    }
    case kActionTrash:
      to = &trash_;
      break;
    case kActionArchive:
      to = &archive_;
      break;
    case kActionRestore:
      to = &recent_;
      break;
    default:
      return -1;
  }
  // Moving a list onto itself would change nothing but the dates: leave it alone.
  if (to == &from) return 0;
  // The whole view range is passed, so every selected entry moves and the recipient is saved; the
  // result is the number moved.
  return from.MoveSelected(0, from.count() - 1, *to, true);
}

void SourceQueue::EmptyTrash() {
  std::lock_guard lock(trash_);
  for (int i = 0; i < trash_.count(); ++i) {
    if (hooks_.delete_files) hooks_.delete_files(std::string(RecordKey(*trash_.Get(i))));
  }
  // Clear with save writes the now empty trash file after every entry's files have been offered to
  // delete_files.
  trash_.Clear(true);
}

void SourceQueue::Changed() {
  if (hooks_.changed) hooks_.changed();
}

}  // namespace vellora::queues
