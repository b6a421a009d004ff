// Names of new jobs and layouts.

#include <bitset>
#include <cstdio>
#include <limits>
#include <mutex>

#include "framework/log.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "storage/storage_internal.h"
#include "storage/stored_job.h"

namespace vellora::storage {
namespace {

using internal::Channel;
using internal::JobFile;

// Candidates are tried until a free one comes; beyond this many the disks or the queues are
// taken to be unreadable rather than full of names.
constexpr int kMaxCandidates = 1 << 16;

// The names given in this run, to jobs and layouts alike, as the second and the counters used
// with it. The second only ever grows and a counter is never used twice within it, so no name
// of this run comes twice; once all 256 are used the names go on with the next second.
class NameSequence {
 public:
  enum Kind { kJob, kLayout };

  std::string Next(Kind kind, int64_t now) {
    std::lock_guard lock(mutex_);
    if (now > second_) {
      second_ = now;
      used_.reset();
    }
    if (used_.all()) {
      ++second_;
      used_.reset();
    }
    int counter;
    do {
      counter = counters_[kind];
      counters_[kind] = (counter + 1) % 256;
    } while (used_[counter]);
    used_[counter] = true;
    char name[kJobNameSize];
    std::snprintf(name, sizeof name, "%d-%d", static_cast<int32_t>(second_), counter);
    return name;
  }

  void Reset() {
    std::lock_guard lock(mutex_);
    counters_[kJob] = counters_[kLayout] = 0;
    second_ = std::numeric_limits<int64_t>::min();
    used_.reset();
  }

 private:
  std::mutex mutex_;
  int counters_[2] = {0, 0};                              // GUARDED_BY(mutex_)
  int64_t second_ = std::numeric_limits<int64_t>::min();  // GUARDED_BY(mutex_)
  std::bitset<256> used_;                                 // GUARDED_BY(mutex_)
};

NameSequence& Names() {
  static NameSequence names;
  return names;
}

// A name held by a file (or anything else) of a job or layout on any disk, or by a queue list.
// Files and lists are looked at without the sequence's lock, which the list locks must not nest
// in.
bool InUse(const std::string& name) {
  platform::FileSystem& fs = platform::TheFileSystem();
  const DiskArray& array = TheDiskArray();
  for (int k = 0; k < array.configured_count; ++k) {
    char letter = array.letters[k];
    if (letter == 0) continue;
    for (auto [folder, ext] : {std::pair{"receiving", ".data"}, std::pair{"receiving", ".image"},
                               std::pair{"data", ".data"}, std::pair{"data", ".index"},
                               std::pair{"source", ".image"}, std::pair{"layout", ".layout"}}) {
      if (fs.Stat(JobFile(letter, folder, name, ext), false)) return true;
    }
  }
  const ArrayHooks& hooks = TheArrayHooks();
  return hooks.name_in_use && hooks.name_in_use(name);
}

std::string FreeName(NameSequence::Kind kind) {
  const ArrayHooks& hooks = TheArrayHooks();
  for (int i = 0; i < kMaxCandidates; ++i) {
    int64_t now = hooks.now ? hooks.now() : platform::NowWall().seconds;
    std::string name = Names().Next(kind, now);
    if (!InUse(name)) return name;
  }
  Log(Channel(), "No free %s name found", kind == NameSequence::kJob ? "job" : "layout");
  return "";
}

}  // namespace

namespace internal {

void ResetNames() { Names().Reset(); }

}  // namespace internal

std::string NextJobName() { return FreeName(NameSequence::kJob); }
std::string NextLayoutName() { return FreeName(NameSequence::kLayout); }

}  // namespace vellora::storage
