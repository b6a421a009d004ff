/*
 * Implements the failure write of a reception status, and a mutex-guarded registry that hands out
 * link ids, maps each to its shared status and drops it on request.
 */
#include "queues/reception_links.h"

#include <cstdio>
#include <utility>

namespace vellora::queues {

void ReceptionStatus::SetFailed(const char* message) {
  // snprintf cuts the text to the buffer and always ends it with a NUL, and a null message stores
  // an empty one. The text is written before the release store below, so a reader that sees
  // kFailed also sees it.
  std::snprintf(message_, sizeof message_, "%s", message != nullptr ? message : "");
  state_.store(storage::JobState::kFailed, std::memory_order_release);
}

std::string ReceptionStatus::message() const {
  if (state() != storage::JobState::kFailed) return {};
  return message_;
}

uint64_t ReceptionLinks::Add(std::shared_ptr<ReceptionStatus> status) {
  std::lock_guard lock(mutex_);
  // Ids count up from 1 and no id is handed out twice, so 0 stays free to mean "no link".
  const uint64_t link = next_++;
  links_.emplace(link, std::move(status));
  return link;
}

std::shared_ptr<ReceptionStatus> ReceptionLinks::Find(uint64_t link) const {
  std::lock_guard lock(mutex_);
  auto it = links_.find(link);
  return it == links_.end() ? nullptr : it->second;
}

void ReceptionLinks::Forget(uint64_t link) {
  std::lock_guard lock(mutex_);
  links_.erase(link);
}

size_t ReceptionLinks::size() const {
  std::lock_guard lock(mutex_);
  return links_.size();
}

}  // namespace vellora::queues
