#include "ripports/line_storer.h"

#include <array>
#include <utility>

#include "ripports/job_commands.h"

namespace vellora {

LineStorer::LineStorer(storage::StoredJob& job,
                       std::shared_ptr<queues::ReceptionStatus> progress)
    : job_(job), progress_(std::move(progress)) {
  thread_.Start("Line storer", [this](std::stop_token) { Run(); });
}

LineStorer::~LineStorer() { Abandon(); }

LineStorer::ChannelSet LineStorer::FreeSet() {
  std::unique_lock lock(mutex_);
  if (free_.empty() && sets_made_ < kSpareSets && !failed_) {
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
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(filled));
  }
  changed_.notify_all();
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

LineStorer::ChannelSet LineStorer::NextLine() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !waiting_.empty() || ending_ != Ending::kNone; });
  if (ending_ == Ending::kAbandon || waiting_.empty()) return nullptr;
  ChannelSet set = std::move(waiting_.front());
  waiting_.pop_front();
  return set;
}

void LineStorer::Run() {
  while (ChannelSet set = NextLine()) {
    std::array<const uint8_t*, storage::kMaxChannels> channels;
    for (int c = 0; c < storage::kMaxChannels; ++c) {
      channels[c] = set.get() + c * JobCommandParser::kChannelBufferSize;
    }
    const bool stored = storage::StoreLine(job_, channels.data());
    if (stored) progress_->SetProgress(job_.lines_stored, job_.stored_height);
    {
      std::lock_guard lock(mutex_);
      if (stored) {
        free_.push_back(std::move(set));
      } else {
        failed_ = true;
        waiting_.clear();
      }
    }
    changed_.notify_all();
    if (!stored) return;
  }
}

}  // namespace vellora
