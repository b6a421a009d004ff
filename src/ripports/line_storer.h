#pragma once

// Stores the lines of one reception on a thread of its own, so that the connection thread
// receives and parses line k+1 while line k is encoded, striped and written: the RIP is held
// up by the disks only when they fall behind by more than a few lines.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/thread.h"
#include "queues/reception_links.h"
#include "storage/stored_job.h"

namespace vellora {

// The lines pass in sets of channel buffers as the parser fills them (JobCommandParser's
// layout: kChannels buffers of kChannelBufferSize bytes, flag byte first). Besides the set the
// parser fills, kSpareSets always exist: one being stored and the others waiting. More are made
// while the lines they hold stay within a budget shared by all receptions (kSharedBudgetBytes,
// counting the bytes a line uses), at most kMaxSets per reception: so a RIP's burst is taken at
// the speed of the network even while the storing falls behind, memory stays bounded, and a
// slow disk makes FreeSet wait once the budget is used.
//
// Threading: FreeSet, Submit, Finish and Abandon are called by the connection thread alone. `job`
// has its files created and belongs to the storing thread from the constructor until Finish or
// Abandon return (the connection thread may change its header meanwhile: StoreLine does not
// read it). The destructor abandons a storer that was not finished.
class LineStorer {
 public:
  using ChannelSet = std::unique_ptr<uint8_t[]>;
  // Every reception may have these whatever the shared budget holds: enough to ride out a
  // storing thread's turn of the scheduler. A set takes memory only for the bytes its lines
  // touch (at most 2 MiB).
  static constexpr int kSpareSets = 8;
  static constexpr int kMaxSets = 2048;
  static constexpr int64_t kSharedBudgetBytes = int64_t{256} << 20;
  static constexpr size_t kResumeSets = 3;
  // The storing thread is woken when this many lines wait, or finds a line that waited
  // kLinger on its own.
  static constexpr size_t kWakeLines = 4;
  static constexpr std::chrono::milliseconds kLinger{2};
  static_assert(kResumeSets <= kSpareSets && kSpareSets <= kMaxSets);

  // The bytes of the shared budget that live storers hold.
  static int64_t SharedBudgetUsed();

  // `progress` hears of every line stored; it takes its own atomics.
  LineStorer(storage::StoredJob& job, std::shared_ptr<queues::ReceptionStatus> progress);
  ~LineStorer();
  LineStorer(const LineStorer&) = delete;
  LineStorer& operator=(const LineStorer&) = delete;

  // An empty set for the parser to fill with the next line. Blocks while every set the
  // reception may have is stored or waits to be (until three are free again). nullptr once a line could not be stored: StoreLine has then failed
  // the job, and the lines still waiting are dropped.
  ChannelSet FreeSet();
  // Hands over the filled set of the next line; never blocks (the sets bound the queue).
  void Submit(ChannelSet filled);
  // Waits until every line handed over is stored and ends the thread. False when a line could
  // not be stored.
  bool Finish();
  // Ends the thread after the line being stored, dropping the ones that wait.
  void Abandon();

 private:
  enum class Ending { kNone, kFinish, kAbandon };

  void Run();
  // Takes every line that waits into `batch` (empty); false when the thread is to end.
  bool NextLines(std::deque<ChannelSet>& batch);
  void Ended(Ending ending);

  storage::StoredJob& job_;  // not owned
  const std::shared_ptr<queues::ReceptionStatus> progress_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<ChannelSet> waiting_;  // GUARDED_BY(mutex_): lines to store, oldest first
  std::vector<ChannelSet> free_;    // GUARDED_BY(mutex_): stored sets, ready to be filled again
  int sets_made_ = 0;               // GUARDED_BY(mutex_): spare sets allocated so far
  int64_t set_bytes_ = 0;           // the bytes of a line in a set, as the budget counts them
  int64_t budget_taken_ = 0;        // GUARDED_BY(mutex_): of the shared budget, by this storer
  bool failed_ = false;             // GUARDED_BY(mutex_)
  Ending ending_ = Ending::kNone;   // GUARDED_BY(mutex_)
  platform::Thread thread_;  // last: started once the fields above exist
};

}  // namespace vellora
