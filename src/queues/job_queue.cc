/*
 * Keeps the job lists: Queued, Active, Printed, Archived and Trash, each a QueueDatabase saved to
 * its own file. New layouts come in through AddLayout. StartNext moves the first playable queued
 * entry into Active, but only when Active is empty, and posts a print command. FileOutcome then
 * files the active entry into Printed, back into the queue or nowhere, depending on how printing
 * ended. Act turns a toolbar code into moves or state changes on the selected entries of the
 * current list. Changes that touch two lists lock both at once with scoped_lock.
 */
#include "queues/job_queue.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "framework/log.h"

namespace vellora::queues {
namespace {

int Channel() {
  static const int channel = RegisterChannel("Vellora");
  return channel;
}

void CopyText(char* field, size_t size, const std::string& text) {
  std::memset(field, 0, size);
  // The last byte always stays zero, so the field ends in a NUL even when the text is too long.
  // For example, a 30-character key in the 24-byte key field keeps only its first 23 characters.
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

JobState StateOf(const QueueRecord& record) {
  return static_cast<JobState>(record.bytes[kStateOffset]);
}

void SetState(QueueRecord& record, JobState state) {
  record.bytes[kStateOffset] = static_cast<uint8_t>(state);
}

// The three states an action code of a group of three stands for: play, pause, skip.
JobState StateOfGroup(int code, int first) {
  static constexpr JobState kStates[] = {JobState::kPlay, JobState::kPause, JobState::kSkip};
  return kStates[code - first];
}

}  // namespace

// The list on view picks the group: Queued uses the set-state codes, Trash the requeue codes, and
// every other list the copy codes. Play, Pause and Skip then add 0, 1 or 2, so Pause pressed in
// Trash gives kJobRequeuePlay + 1.
int ToolbarCode(ToolbarButton button, JobList current) {
  int group = kJobCopyPlay;
  if (current == JobList::kQueued) group = kJobSetPlay;
  if (current == JobList::kTrash) group = kJobRequeuePlay;
  switch (button) {
    case ToolbarButton::kTrash:
      return kJobTrash;
    case ToolbarButton::kDelete:
      return kJobDelete;
    case ToolbarButton::kArchive:
      return kJobArchive;
    case ToolbarButton::kRestore:
      return kJobRestore;
    case ToolbarButton::kPlay:
      return group;
    case ToolbarButton::kPause:
      return group + 1;
    case ToolbarButton::kSkip:
      return group + 2;
  }
  return -1;
}

JobEntry NewJobEntry(const LayoutSummary& layout, JobState state) {
  JobEntry entry;
  // The whole entry is zeroed first, so the times, the invalid byte and the run-time bytes all
  // start at 0.
  std::memset(&entry, 0, sizeof entry);
  CopyText(entry.key, sizeof entry.key, layout.key);
  CopyText(entry.layout_name, sizeof entry.layout_name, layout.name);
  CopyText(entry.profile, sizeof entry.profile, layout.profile);
  std::memcpy(entry.print_mode, layout.print_mode, sizeof entry.print_mode);
  entry.state = static_cast<uint8_t>(state);
  // The copy count is held within 1..kMaxCopies: a layout asking for 0 copies gets 1.
  entry.copies = static_cast<int16_t>(std::clamp(layout.copies, 1, kMaxCopies));
  entry.width_mm = layout.width_mm;
  entry.length_mm = layout.length_mm;
  // A shorter thumbnail fills only the start of the field and the rest stays zero; a longer one is
  // cut at the field's 40000 bytes.
  if (!layout.thumbnail.empty()) {
    std::memcpy(entry.thumbnail, layout.thumbnail.data(),
                std::min(layout.thumbnail.size(), sizeof entry.thumbnail));
  }
  return entry;
}

JobQueue::JobQueue(const QueueEnvironment* environment, JobQueueHooks hooks)
    : hooks_(std::move(hooks)),
      queued_(environment),
      active_(environment),
      printed_(environment),
      archived_(environment),
      trash_(environment) {}

// Any value other than Printed, Archived and Trash resolves to Queued.
QueueDatabase& JobQueue::list(JobList which) {
  switch (which) {
    case JobList::kPrinted:
      return printed_;
    case JobList::kArchived:
      return archived_;
    case JobList::kTrash:
      return trash_;
    default:
      return queued_;
  }
}

void JobQueue::Load() {
  Log(Channel(), "OutQ_Load: begin");
  // Run-time bytes (selection, swipe, buttons) are cleared in every list: a selection saved by
  // an earlier run would make the next action act on entries the operator never chose.
  queued_.Open("Out.db", true);
  printed_.Open("Out_Printed.db", true);
  archived_.Open("Out_Archive.db", true);
  trash_.Open("Out_Trash.db", true);
  active_.Open("Out_Active.db", true);
  printed_.SetOrder(1);
  // Active is left out of this check.
  for (QueueDatabase* checked : {&queued_, &printed_, &archived_, &trash_}) CheckList(*checked);
  SetCurrent(JobList::kQueued);
  {
    std::lock_guard lock(active_);
    // The status kind takes the raw state byte of the entry left in Active by the last run.
    if (active_.count() > 0) status_.kind = static_cast<uint8_t>(StateOf(*active_.Get(0)));
  }
  Log(Channel(), "OutQ_Load: end (%d items)", queued_.count());
}

int JobQueue::CheckList(QueueDatabase& list) {
  std::lock_guard lock(list);
  Log(Channel(), "Checking %s...", list.file_name().c_str());
  int failed = 0;
  for (int i = 0; i < list.count(); ++i) {
    QueueRecord& record = *list.Get(i);
    const std::string key(RecordKey(record));
    // With no layout_available hook, every entry is marked invalid. This code only sets the mark
    // and never clears it, so an entry saved as invalid stays invalid even if its layout is back.
    if (!hooks_.layout_available || !hooks_.layout_available(key)) {
      record.bytes[kInvalidOffset] = 1;
      ++failed;
    }
  }
  if (failed > 0) Log(Channel(), "%d entries failed", failed);
  return failed;
}

void JobQueue::AddLayout(const LayoutSummary& layout, JobState state) {
  const QueueRecord record = JobEntryToRecord(NewJobEntry(layout, state));
  // kNone means the layout is stored without intent to print, so it goes to Archived instead of
  // the queue.
  if (state == JobState::kNone) {
    archived_.AppendCopy(record, true);
    return;
  }
  // The print buttons log "Add new layout to OutQ (...)" where they are pressed.
  queued_.AppendCopy(record, true);
}

// Scans Queued from the top. A Pause ends the scan with nothing started, other non-Play states are
// passed over, and the first Play is moved. For example, states Skip, Play, Pause start entry 1,
// while Pause, Play starts nothing.
bool JobQueue::StartNext() {
  {
    std::scoped_lock lock(queued_, active_);
    if (active_.count() > 0) return false;
    int next = -1;
    for (int i = 0; i < queued_.count() && next < 0; ++i) {
      const JobState state = StateOf(*queued_.Get(i));
      if (state == JobState::kPause) return false;
      if (state == JobState::kPlay) next = i;
    }
    if (next < 0) return false;
    queued_.MoveOne(next, active_, true);
  }
  // The command is posted after both locks are released, so the hook never runs under a list lock.
  Post(kCommandPrintActive);
  return true;
}

void JobQueue::FileOutcome(const PrintOutcome& outcome) {
  using Kind = PrintOutcome::Kind;
  switch (outcome.kind) {
    case Kind::kErrorBeforeSending:
      // On this path the active entry stays in Active.
      status_.kind = static_cast<uint8_t>(StatusKind::kError);
      status_.SetMessage(outcome.message, kColourRed);
      break;
    case Kind::kCompleted:
      status_.kind = static_cast<uint8_t>(StatusKind::kCompleted);
      status_.SetMessage("", kColourNone);
      FileActive(JobState::kCompleted, true, outcome);
      break;
    case Kind::kPrinterAborted: {
      status_.kind = static_cast<uint8_t>(StatusKind::kAborted);
      status_.SetMessage("<Aborted from printer!>", kColourOrange);
      // The entry stays in Active, so that nothing else starts until the operator acts; Printed
      // gets a copy of it.
      std::scoped_lock lock(active_, printed_);
      if (active_.count() > 0) {
        SetState(*active_.Get(0), JobState::kAborted);
        active_.Save();
        // AppendCopy returns a storage index, which StampPrinted maps back to the entry's view
        // position before saving Printed.
        const int index = printed_.AppendCopy(*active_.Get(0), false);
        StampPrinted(index, outcome);
      }
      break;
    }
    case Kind::kStopRequest: {
      status_.kind = static_cast<uint8_t>(StatusKind::kIdle);
      status_.SetMessage("", kColourNone);
      // The active record is copied under Active's lock alone. It is then put at the top of Queued
      // as Paused, so the stopped job waits first in line and holds every entry below it.
      // FileActive afterwards takes it out of Active.
      std::optional<QueueRecord> copy;
      {
        std::lock_guard lock(active_);
        if (active_.count() > 0) copy = *active_.Get(0);
      }
      if (copy) {
        SetState(*copy, JobState::kPause);
        queued_.InsertCopy(*copy, 0, true);
      }
      // Printed gets a copy only if sending had started.
      FileActive(JobState::kStopped, outcome.sending_started, outcome);
      break;
    }
    case Kind::kAbortRequest:
      status_.kind = static_cast<uint8_t>(StatusKind::kIdle);
      status_.SetMessage("", kColourNone);
      FileActive(JobState::kAborted, outcome.sending_started, outcome);
      break;
  }
  // Every outcome ends with this post, including an error before sending.
  Post(kCommandPrintEnded);
}

void JobQueue::FileActive(JobState state, bool to_printed, const PrintOutcome& outcome) {
  std::scoped_lock lock(active_, printed_);
  // With Active empty, the call does nothing.
  if (active_.count() == 0) return;
  if (to_printed) {
    QueueRecord record = *active_.Get(0);
    SetState(record, state);
    StampPrinted(printed_.AppendCopy(record, false), outcome);
  }
  // The entry is removed from Active whether or not Printed got a copy.
  active_.RemoveAt(0, true);
}

void JobQueue::StampPrinted(int storage_index, const PrintOutcome& outcome) {
  // Printed shows newest first: the storage index is not the view index.
  QueueRecord* record = nullptr;
  // The search is over view positions, looking for the storage index just appended. If none
  // matches, the list is only saved.
  for (int i = 0; i < printed_.count() && record == nullptr; ++i) {
    if (printed_.StorageIndex(i) == storage_index) record = printed_.Get(i);
  }
  if (record != nullptr) {
    SetField<int32_t>(*record, kTimeOffset, static_cast<int32_t>(outcome.start_time));
    SetField<int32_t>(*record, kEndTimeOffset, static_cast<int32_t>(outcome.end_time));
    // A total of 0 or less keeps the requested copy count; a larger total is capped at kMaxCopies.
    // copies_done is clamped to 0..kMaxCopies, so -1 is stored as 0.
    if (outcome.copies_total > 0) {
      SetField<int16_t>(*record, offsetof(JobEntry, copies),
                        static_cast<int16_t>(std::min(outcome.copies_total, kMaxCopies)));
    }
    SetField<int16_t>(*record, offsetof(JobEntry, copies_done),
                      static_cast<int16_t>(std::clamp(outcome.copies_done, 0, kMaxCopies)));
  }
  // Saved at once with its times, rather than at the list's next save: a restart in between
  // would lose them.
  printed_.Save();
}

// Returns the number of entries acted on, 1 for the Active commands, or -1 for an unknown code.
// List actions work on the selected entries of the list on view, and that list's selection bytes
// are cleared in memory at the end. The Active commands and unknown codes return before that
// clearing.
int JobQueue::Act(int code) {
  QueueDatabase& from = current();
  int acted = 0;
  switch (code) {
    case kJobDelete: {
      std::lock_guard lock(from);
      for (int i = 0; i < from.count(); ++i) {
        const QueueRecord& record = *from.Get(i);
        // Layout files of selected entries are deleted while the list stays locked, before their
        // records are removed.
        if (RecordSelected(record) && hooks_.delete_layout) {
          hooks_.delete_layout(std::string(RecordKey(record)));
        }
      }
      acted = from.RemoveSelected(true);
      break;
    }
    case kJobTrash:
      // The whole list, positions 0 to count - 1, is searched for selected entries; a negative
      // result counts as 0.
      acted = std::max(0, from.MoveSelected(0, from.count() - 1, trash_, true));
      break;
    case kJobRequeuePlay:
    case kJobRequeuePlay + 1:
    case kJobRequeuePlay + 2:
      acted = Requeue(from, StateOfGroup(code, kJobRequeuePlay));
      break;
    case kJobArchive:
      acted = std::max(0, from.MoveSelected(0, from.count() - 1, archived_, true));
      break;
    case kJobRestore:
      acted = std::max(0, from.MoveSelected(0, from.count() - 1, queued_, true));
      break;
    case kJobSetPlay:
    case kJobSetPlay + 1:
    case kJobSetPlay + 2:
      // State changes act on Queued, not on the list on view.
      acted = queued_.SetStateOfSelected(0, queued_.count() - 1,
                                         static_cast<uint8_t>(StateOfGroup(code, kJobSetPlay)),
                                         true);
      break;
    case kJobCopyPlay:
    case kJobCopyPlay + 1:
    case kJobCopyPlay + 2:
      acted = CopyToQueue(from, StateOfGroup(code, kJobCopyPlay));
      break;
    case kJobAbortActive:
      // Only records the request and a message; Active and the selection are left unchanged.
      Request(PrintRequest::kAbort, "<Aborting job>...");
      return 1;
    case kJobStopActive:
      Request(PrintRequest::kStop, "<Stopping job>...");
      return 1;
    case kJobStartActive: {
      {
        std::lock_guard lock(active_);
        if (active_.count() == 0) return 0;
        SetState(*active_.Get(0), JobState::kPlay);
        active_.Save();
      }
      Post(kCommandPrintActive);
      return 1;
    }
    default:
      return -1;
  }
  std::lock_guard lock(from);
  for (int i = 0; i < from.count(); ++i) from.Get(i)->bytes[kSelectedOffset] = 0;
  return acted;
}

// In Queued, the state is changed in place and the number of selected entries is returned. From
// any other list, the selected entries get the state first and are then moved to Queued.
int JobQueue::Requeue(QueueDatabase& from, JobState state) {
  {
    std::lock_guard lock(from);
    for (int i = 0; i < from.count(); ++i) {
      QueueRecord& record = *from.Get(i);
      if (RecordSelected(record)) SetState(record, state);
    }
    if (&from == &queued_) {
      queued_.Save();
      int selected = 0;
      for (int i = 0; i < from.count(); ++i) selected += RecordSelected(*from.Get(i)) ? 1 : 0;
      return selected;
    }
  }
  return std::max(0, from.MoveSelected(0, from.count() - 1, queued_, true));
}

int JobQueue::CopyToQueue(QueueDatabase& from, JobState state) {
  // Copies are taken under the source's lock and appended after it is released, so that this
  // never holds two list locks in an order another thread could reverse.
  std::vector<QueueRecord> copies;
  {
    std::lock_guard lock(from);
    for (int i = 0; i < from.count(); ++i) {
      if (RecordSelected(*from.Get(i))) copies.push_back(*from.Get(i));
    }
  }
  // With nothing selected, Queued is neither locked nor saved.
  if (copies.empty()) return 0;
  {
    std::lock_guard lock(queued_);
    for (QueueRecord& copy : copies) {
      SetState(copy, state);
      // Entries are appended without a save each; one save follows for all of them.
      queued_.AppendCopy(copy, false);
    }
    queued_.Save();
  }
  return static_cast<int>(copies.size());
}

void JobQueue::Request(PrintRequest request, const char* text) {
  // The request is only stored in status_; nothing here touches Active.
  status_.SetMessage(text, kColourOrange);
  status_.request = request;
}

bool JobQueue::DeleteActive() {
  std::scoped_lock lock(active_, trash_);
  if (active_.count() == 0) return false;
  // A negative result from MoveOne counts as failure.
  return active_.MoveOne(0, trash_, true) >= 0;
}

void JobQueue::EmptyTrash() {
  std::lock_guard lock(trash_);
  // The layout of every trashed entry is deleted first, then the list is cleared.
  for (int i = 0; i < trash_.count(); ++i) {
    if (hooks_.delete_layout) hooks_.delete_layout(std::string(RecordKey(*trash_.Get(i))));
  }
  trash_.Clear(true);
}

std::optional<CopiesRange> JobQueue::CopiesEditor(std::string_view printer_command_letters) const {
  // Copies can be edited only when the printer's command letters include 'Y'. The lowest allowed
  // total is two above the completed copies: with current_copy 3, 2 copies are done and totals
  // 4..kMaxCopies are offered. A current_copy of 0 counts as 0 done, giving a lowest total of 2.
  if (printer_command_letters.find('Y') == std::string_view::npos) return std::nullopt;
  const int32_t completed = std::max(0, status_.current_copy.load() - 1);
  CopiesRange range{completed + 2, kMaxCopies};
  // No range is returned when the completed copies leave no total at or below kMaxCopies.
  if (range.lowest > range.highest) return std::nullopt;
  return range;
}

bool JobQueue::ChangeCopies(int32_t copies) {
  const int32_t completed = std::max(0, status_.current_copy.load() - 1);
  // Uses the same bounds as CopiesEditor, but without the 'Y' check.
  if (copies < completed + 2 || copies > kMaxCopies) return false;
  status_.copy_count = copies;
  return true;
}

void JobQueue::Post(int command) {
  // Without a post_command hook, the command is dropped.
  if (hooks_.post_command) hooks_.post_command(command);
}

}  // namespace vellora::queues
