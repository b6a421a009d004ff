#pragma once

// Stores the lines of one reception on a thread of its own, so that the connection thread
// receives and parses line k+1 while line k is encoded, striped and written: the RIP is held
// up by the disks only when they fall behind by more than a few lines.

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
// parser fills, at most kSpareSets exist: one being stored and the others waiting, so memory
// stays bounded and a slow disk makes FreeSet wait.
//
// Threading: FreeSet, Submit, Finish and Abandon are called by the connection thread alone. `job`
// has its files created and belongs to the storing thread from the constructor until Finish or
// Abandon return (the connection thread may change its header meanwhile: StoreLine does not
// read it). The destructor abandons a storer that was not finished.
class LineStorer {
 public:
  using ChannelSet = std::unique_ptr<uint8_t[]>;
  // Enough to ride out a gathered write of a few milliseconds at the speed of the wire; a set
  // takes memory only for the bytes its lines touch (at most 2 MiB).
  static constexpr int kSpareSets = 8;
  static constexpr size_t kResumeSets = 3;
  static_assert(kResumeSets <= kSpareSets);

  // `progress` hears of every line stored; it takes its own atomics.
  LineStorer(storage::StoredJob& job, std::shared_ptr<queues::ReceptionStatus> progress);
  ~LineStorer();
  LineStorer(const LineStorer&) = delete;
  LineStorer& operator=(const LineStorer&) = delete;

  // An empty set for the parser to fill with the next line. Blocks while every spare set is
  // stored or waits to be. nullptr once a line could not be stored: StoreLine has then failed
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
  ChannelSet NextLine();
  void Ended(Ending ending);

  storage::StoredJob& job_;  // not owned
  const std::shared_ptr<queues::ReceptionStatus> progress_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<ChannelSet> waiting_;  // GUARDED_BY(mutex_): lines to store, oldest first
  std::vector<ChannelSet> free_;    // GUARDED_BY(mutex_): stored sets, ready to be filled again
  int sets_made_ = 0;               // GUARDED_BY(mutex_): spare sets allocated so far
  bool failed_ = false;             // GUARDED_BY(mutex_)
  Ending ending_ = Ending::kNone;   // GUARDED_BY(mutex_)
  platform::Thread thread_;  // last: started once the fields above exist
};

}  // namespace vellora
