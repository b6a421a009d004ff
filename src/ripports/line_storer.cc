#include "ripports/line_storer.h"

#include <array>
#include <atomic>
#include <utility>

#include "ripports/job_commands.h"

namespace vellora {

namespace {

// The bytes of lines held in sets beyond every reception's kSpareSets, across all receptions.
std::atomic<int64_t> shared_budget_used{0};

// Takes `bytes` of the shared budget when they fit.
bool TakeFromSharedBudget(int64_t bytes) {
  int64_t used = shared_budget_used.load(std::memory_order_relaxed);
  do {
    if (used + bytes > LineStorer::kSharedBudgetBytes) return false;
  } while (!shared_budget_used.compare_exchange_weak(used, used + bytes,
                                                     std::memory_order_relaxed));
  return true;
}

}  // namespace

int64_t LineStorer::SharedBudgetUsed() {
  return shared_budget_used.load(std::memory_order_relaxed);
}

LineStorer::LineStorer(storage::StoredJob& job,
                       std::shared_ptr<queues::ReceptionStatus> progress)
    : job_(job),
      progress_(std::move(progress)),
      set_bytes_(int64_t{JobCommandParser::kChannels} * (int64_t{job.line_bytes} + 1)) {
  thread_.Start("Line storer", [this](std::stop_token) { Run(); });
}

LineStorer::~LineStorer() {
  Abandon();
  shared_budget_used.fetch_sub(budget_taken_, std::memory_order_relaxed);
}

LineStorer::ChannelSet LineStorer::FreeSet() {
  std::unique_lock lock(mutex_);
  if (free_.empty() && !failed_ &&
      (sets_made_ < kSpareSets || (sets_made_ < kMaxSets && TakeFromSharedBudget(set_bytes_)))) {
    if (sets_made_ >= kSpareSets) budget_taken_ += set_bytes_;
    ++sets_made_;
    lock.unlock();
    return JobCommandParser::MakeChannelSet();
  }
  if (free_.empty()) {
    // Every spare set is stored or waits (so all come back): the receiver waits for a few
    // rather than one, since on busy cores every wake-up costs a turn of the scheduler.
    changed_.wait(lock, [this] { return failed_ || free_.size() >= kResumeSets; });
  }
  if (failed_) return nullptr;
  ChannelSet set = std::move(free_.back());
  free_.pop_back();
  return set;
}

void LineStorer::Submit(ChannelSet filled) {
  bool wake;
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(filled));
    wake = waiting_.size() == kWakeLines;
  }
  if (wake) changed_.notify_all();
}

bool LineStorer::Finish() {
  Ended(Ending::kFinish);
  std::lock_guard lock(mutex_);
  return !failed_;
}

void LineStorer::Abandon() { Ended(Ending::kAbandon); }

void LineStorer::Ended(Ending ending) {
  {
    std::lock_guard lock(mutex_);
    if (ending_ == Ending::kNone) ending_ = ending;
  }
  changed_.notify_all();
  thread_.Join();
}

bool LineStorer::NextLines(std::deque<ChannelSet>& batch) {
  std::unique_lock lock(mutex_);
  // The receiver wakes this thread only once a few lines wait: a wake-up for every line would
  // cost the receiving side a turn of the scheduler each. A line that came alone waits at most
  // about two lingers.
  while (ending_ == Ending::kNone && waiting_.size() < kWakeLines) {
    const bool some = !waiting_.empty();
    if (changed_.wait_for(lock, kLinger) == std::cv_status::timeout && some) break;
  }
  if (ending_ == Ending::kAbandon || waiting_.empty()) return false;
  batch.swap(waiting_);
  return true;
}

void LineStorer::Run() {
  std::deque<ChannelSet> batch;
  while (NextLines(batch)) {
    while (!batch.empty()) {
      ChannelSet set = std::move(batch.front());
      batch.pop_front();
      std::array<const uint8_t*, storage::kMaxChannels> channels;
      for (int c = 0; c < storage::kMaxChannels; ++c) {
        channels[c] = set.get() + c * JobCommandParser::kChannelBufferSize;
      }
      const bool stored = storage::StoreLine(job_, channels.data());
      if (stored) progress_->SetProgress(job_.lines_stored, job_.stored_height);
      bool go_on = stored;
      {
        std::lock_guard lock(mutex_);
        if (stored) {
          free_.push_back(std::move(set));
        } else {
          failed_ = true;
          waiting_.clear();
        }
        // Abandoned: the lines still in the batch are dropped.
        go_on = go_on && ending_ != Ending::kAbandon;
      }
      changed_.notify_all();
      if (!go_on) return;
    }
  }
}

}  // namespace vellora
