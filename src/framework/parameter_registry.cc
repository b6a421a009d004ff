/*
 * Implements the registry that looks up and stores every TQFparameter. Parameters register by
 * positive id or in a list without one. The first Load() fixes the set of named parameters, sorts
 * them by name for binary search, and groups them into one file per name prefix; it then reads
 * each file and applies its lines. An applied change bumps its file's counter and wakes the saver
 * thread, which waits a settle time and rewrites only the changed files. On a timeout the saver
 * also scans bound variables for changes the program made directly.
 */
#include "framework/parameter_registry.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "framework/log.h"
#include "framework/write_filter.h"
#include "platform/file.h"

namespace vellora {
namespace {

// A parameter file holds a few dozen short lines; anything beyond this is not one.
constexpr size_t kMaxFileBytes = 1024 * 1024;
// Refused values are logged one by one up to this many per file.
constexpr int kMaxRefusedLogged = 10;

// Everything before the first '.', or the whole name: "Settings.Layout.Grid" gives "Settings", so
// its file is "Settings.par".
std::string PrefixOf(const std::string& name) { return name.substr(0, name.find('.')); }

}  // namespace

ParameterRegistry::ParameterRegistry(std::string folder) : folder_(std::move(folder)) {}

ParameterRegistry::~ParameterRegistry() { Stop(); }

// Closing the event first makes a saver blocked in WaitFor return kClosed; Join then waits for the
// thread to end.
void ParameterRegistry::Stop() {
  save_event_.Close();
  saver_.Join();  // requests the stop, which also ends the settle wait
}

// Takes effect from the saver's next wait; a wait already running keeps its old time.
void ParameterRegistry::SetSaverTimingsForTest(int wait_ms, int settle_ms) {
  wait_ms_.store(wait_ms, std::memory_order_relaxed);
  settle_ms_.store(settle_ms, std::memory_order_relaxed);
}

void ParameterRegistry::Register(TQFparameter* parameter) {
  std::lock_guard lock(mutex_);
  const bool named = !parameter->name().empty();
  // Only named parameters are frozen by Load(); unnamed ones may still be registered and removed.
  if (named && loaded_.load(std::memory_order_relaxed)) {
    throw std::logic_error("Cannot create new named parms after 'Load()'");
  }
  const int32_t id = parameter->id();
  if (id > 0) {
    // Grows with 16 spare slots: registering id 5 into an empty table sizes it to 21.
    if (static_cast<size_t>(id) >= by_id_.size()) by_id_.resize(static_cast<size_t>(id) + 16);
    by_id_[static_cast<size_t>(id)] = parameter;  // a later parameter replaces the earlier
  } else {
    // Ids of 0 or below are not indexed, so ParameterById cannot find them.
    without_id_.push_back(parameter);
  }
  if (named) ++named_count_;
}

void ParameterRegistry::Unregister(TQFparameter* parameter) {
  std::lock_guard lock(mutex_);
  const int32_t id = parameter->id();
  // Clears the slot only if it still points here, since a later parameter with the same id may
  // have replaced this one.
  if (id > 0 && static_cast<size_t>(id) < by_id_.size() &&
      by_id_[static_cast<size_t>(id)] == parameter) {
    by_id_[static_cast<size_t>(id)] = nullptr;
  }
  std::erase(without_id_, parameter);
  if (!parameter->name().empty()) --named_count_;
  // Recounting lowers the count of this parameter's file; a file left with no parameters is
  // skipped by CollectChanges.
  if (std::erase(sorted_, parameter) > 0) RecountFiles();
}

void ParameterRegistry::NoteModified(int file_index) {
  // Indexes files_ without mutex_; only the first Load() builds the table, and it does so before
  // any file_index_ is published.
  files_[static_cast<size_t>(file_index)]->modified.fetch_add(1, std::memory_order_relaxed);
  save_event_.Signal();
}

TQFparameter& ParameterRegistry::Spare() {
  // One spare per thread, so one thread's BecomeSpare never renames a spare that another thread
  // still holds.
  thread_local TQFparameter spare{TQFparameter::SpareTag{}};
  return spare;
}

TQFparameter& ParameterRegistry::ParameterById(int32_t id) {
  {
    std::lock_guard lock(mutex_);
    if (id > 0 && static_cast<size_t>(id) < by_id_.size() &&
        by_id_[static_cast<size_t>(id)] != nullptr) {
      return *by_id_[static_cast<size_t>(id)];
    }
  }
  TQFparameter& spare = Spare();
  // An unknown id yields the spare with an empty name, not an error.
  spare.BecomeSpare("");
  return spare;
}

TQFparameter& ParameterRegistry::CheckedParameterById(int32_t id) {
  std::lock_guard lock(mutex_);
  // Throws while no positive id has been registered, since only ids above 0 fill by_id_.
  if (by_id_.empty()) throw std::logic_error("Cannot access parameter before calling 'Load()'");
  if (id < 0 || static_cast<size_t>(id) >= by_id_.size()) {
    throw std::logic_error("Parameter ID out of bound");
  }
  TQFparameter* parameter = by_id_[static_cast<size_t>(id)];
  // Id 0 passes the bounds check, but its slot is never filled, so it ends here.
  if (parameter == nullptr) throw std::logic_error("Invalid parameter ID");
  return *parameter;
}

TQFparameter* ParameterRegistry::FindLocked(std::string_view name) const {
  // Needs sorted_ in name order, as BuildSortedList leaves it; among duplicate names, the first in
  // that order is found.
  auto it =
      std::lower_bound(sorted_.begin(), sorted_.end(), name,
                       [](const TQFparameter* p, std::string_view n) { return p->name() < n; });
  if (it == sorted_.end() || (*it)->name() != name) return nullptr;
  return *it;
}

TQFparameter& ParameterRegistry::ParameterByName(std::string_view name) {
  {
    std::lock_guard lock(mutex_);
    if (TQFparameter* parameter = FindLocked(name)) return *parameter;
  }
  TQFparameter& spare = Spare();
  spare.BecomeSpare(name);
  return spare;
}

void ParameterRegistry::ForEachNamed(const std::function<void(TQFparameter&)>& visit) {
  std::lock_guard lock(mutex_);
  // visit runs with mutex_ held.
  for (TQFparameter* parameter : sorted_) visit(*parameter);
}

std::vector<std::string> ParameterRegistry::FileNames() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& file : files_) names.push_back(file->name);
  return names;
}

int ParameterRegistry::named_count() const {
  std::lock_guard lock(mutex_);
  return named_count_;
}

void ParameterRegistry::BuildSortedList() {
  sorted_.clear();
  // Parameters with ids come first, then those without; the stable sort keeps that order among
  // equal names.
  for (TQFparameter* parameter : by_id_) {
    if (parameter != nullptr && !parameter->name().empty()) sorted_.push_back(parameter);
  }
  for (TQFparameter* parameter : without_id_) {
    if (!parameter->name().empty()) sorted_.push_back(parameter);
  }
  // std::string compares bytes as unsigned characters: the order of the files and of the web
  // list does not depend on the platform's char.
  std::stable_sort(
      sorted_.begin(), sorted_.end(),
      [](const TQFparameter* a, const TQFparameter* b) { return a->name() < b->name(); });
  // Duplicates are only logged: both stay in the list and both are written to the file.
  for (size_t i = 1; i < sorted_.size(); ++i) {
    if (sorted_[i]->name() == sorted_[i - 1]->name()) {
      Log(channel_.load(std::memory_order_relaxed), "Load: parameter %s registered twice",
          sorted_[i]->name().c_str());
    }
  }
}

void ParameterRegistry::BuildFileTable() {
  // One entry per prefix, in the order of first occurrence. A prefix is looked up rather than
  // compared with the last entry only: names such as "A", "A!b", "A.c" sort the prefix "A"
  // apart, and two entries of one file would each rewrite it with half of its parameters.
  std::vector<std::unique_ptr<ParameterFile>> files;
  std::map<std::string, int> by_prefix;
  std::vector<int> index_of(sorted_.size());
  for (size_t i = 0; i < sorted_.size(); ++i) {
    std::string prefix = PrefixOf(sorted_[i]->name());
    // For a known prefix, emplace adds nothing and returns the existing entry, so index_of points
    // at that file.
    auto [it, added] = by_prefix.emplace(prefix, static_cast<int>(files.size()));
    if (added) {
      files.push_back(std::make_unique<ParameterFile>());
      files.back()->name = prefix + ".par";
    }
    ++files[static_cast<size_t>(it->second)]->count;
    index_of[i] = it->second;
  }
  files_ = std::move(files);
  // Published after the table is complete: Applied() indexes files_ without the lock.
  for (size_t i = 0; i < sorted_.size(); ++i) {
    sorted_[i]->file_index_.store(index_of[i], std::memory_order_release);
  }
}

void ParameterRegistry::RecountFiles() {
  // Counts only parameters still in sorted_; entries of files_ are never removed, only left at a
  // count of 0.
  for (auto& file : files_) file->count = 0;
  for (TQFparameter* parameter : sorted_) {
    int index = parameter->file_index_.load(std::memory_order_relaxed);
    if (index >= 0) ++files_[static_cast<size_t>(index)]->count;
  }
}

std::string ParameterRegistry::PathOf(const std::string& file_name) const {
  // An empty folder or "." means the working directory, so the bare file name is used.
  if (folder_.empty() || folder_ == ".") return file_name;
  return folder_ + "/" + file_name;
}

bool ParameterRegistry::Load() {
  // Set before anything is read, so the values applied from the files are not counted as
  // modifications.
  loading_.store(true, std::memory_order_release);
  channel_.store(RegisterChannel("Parms"), std::memory_order_relaxed);
  std::vector<std::string> file_names;
  {
    std::lock_guard lock(mutex_);
    // The tables and the saver are set up once; a later Load() only reads the files again.
    if (!loaded_.load(std::memory_order_relaxed)) {
      BuildSortedList();
      BuildFileTable();
      loaded_.store(true, std::memory_order_release);
      saver_.Start(
          "ParmSaver", [this](std::stop_token stop) { SaverLoop(stop); },
          /*background=*/true);
    }
    // The names are copied so that the files can be read without holding mutex_.
    for (const auto& file : files_) file_names.push_back(file->name);
  }
  bool all_existed = true;
  for (size_t i = 0; i < file_names.size(); ++i) {
    std::optional<std::string> contents = ReadFile(file_names[i]);
    std::lock_guard lock(mutex_);
    if (!contents) {
      // Missing: the saver's next scan writes the file with the defaults.
      files_[i]->modified.store(files_[i]->count, std::memory_order_relaxed);
      all_existed = false;
      continue;
    }
    // Applied under mutex_ because FindLocked reads sorted_; each parameter's own lock is taken
    // inside, keeping the registry-first order.
    ApplyFile(file_names[i], *contents);
  }
  loading_.store(false, std::memory_order_release);
  // False when any file was missing; files that exist but cannot be read count as missing too.
  return all_existed;
}

std::optional<std::string> ParameterRegistry::ReadFile(const std::string& file_name) {
  const std::string path = PathOf(file_name);
  // A missing file goes back to Load() without a log line; a file that exists but cannot be read
  // is logged below.
  if (!platform::FileExists(path)) return std::nullopt;
  auto file = platform::File::Open(path, platform::File::Mode::kRead);
  std::string contents(kMaxFileBytes, '\0');
  size_t size = 0;
  // Ends at end of file, at a read error (which drops the file) or when kMaxFileBytes have been
  // read.
  while (file && size < contents.size()) {
    int64_t n = file->Read(contents.data() + size, contents.size() - size);
    if (n < 0) {
      file.reset();
      break;
    }
    if (n == 0) break;
    size += static_cast<size_t>(n);
  }
  const int channel = channel_.load(std::memory_order_relaxed);
  if (!file) {
    Log(channel, "Load: cannot read %s", path.c_str());
    return std::nullopt;
  }
  // A file of exactly the limit is also reported as cut, since nothing tells it apart from a
  // longer one.
  if (size == kMaxFileBytes) {
    Log(channel, "Load: %s is larger than %zu bytes, the rest is ignored", path.c_str(),
        kMaxFileBytes);
  }
  contents.resize(size);
  return contents;
}

void ParameterRegistry::ApplyFile(const std::string& file_name, std::string_view contents) {
  const int channel = channel_.load(std::memory_order_relaxed);
  int cut = 0;
  int ignored = 0;
  int refused = 0;
  // Example: "Settings.Layout.Grid=12\r\n" gives the name "Settings.Layout.Grid" and the value
  // "12"; the '\r' of the saved "\r\n" endings is stripped.
  while (!contents.empty()) {
    size_t end = contents.find('\n');
    std::string_view line = contents.substr(0, end);
    contents.remove_prefix(end == std::string_view::npos ? contents.size() : end + 1);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kMaxLineLength) {
      // The rest of an over-long line is dropped, never read as a line of its own.
      line = line.substr(0, kMaxLineLength);
      ++cut;
    }
    // Blank lines are skipped and are not counted as ignored.
    if (line.empty()) continue;
    size_t equals = line.find('=');
    TQFparameter* parameter =
        equals == std::string_view::npos ? nullptr : FindLocked(line.substr(0, equals));
    if (parameter == nullptr) {
      ++ignored;
      continue;
    }
    std::string_view value = line.substr(equals + 1);
    // With notify false and loading_ set, no observer runs and nothing is counted. Outside an
    // edit, a refused value leaves the previous one in place.
    if (!parameter->SetText(value, /*notify=*/false)) {
      if (++refused <= kMaxRefusedLogged) {
        Log(channel, "Load: %s: value \"%.40s\" of %s refused", file_name.c_str(),
            std::string(value).c_str(), parameter->name().c_str());
      }
    }
    // Runs for refused lines too, so the edit-start snapshot matches whatever value the parameter
    // now holds.
    parameter->KeepLoadedValue();
  }
  if (cut > 0) {
    Log(channel, "Load: %s: %d lines cut at %zu characters", file_name.c_str(), cut,
        kMaxLineLength);
  }
  if (ignored > 0) {
    Log(channel, "Load: %s: %d lines without '=' or known name ignored", file_name.c_str(),
        ignored);
  }
  if (refused > kMaxRefusedLogged) {
    Log(channel, "Load: %s: %d values refused", file_name.c_str(), refused);
  }
}

std::vector<ParameterRegistry::PendingFile> ParameterRegistry::CollectChanges(bool scan) {
  std::lock_guard lock(mutex_);
  if (scan) {
    // The scan picks up changes the program made to bound variables; each one bumps its file's
    // counter before the counters are read below.
    for (TQFparameter* parameter : sorted_) parameter->RefreshFromBound();
  }
  std::vector<PendingFile> pending;
  for (size_t i = 0; i < files_.size(); ++i) {
    ParameterFile& file = *files_[i];
    // Exchanged with 0, so changes that arrive while this save runs are counted for the next one.
    int modified = file.modified.exchange(0, std::memory_order_relaxed);
    // A file whose parameters have all unregistered is not rewritten.
    if (modified <= 0 || file.count == 0) continue;
    PendingFile out{i, file.name, modified, std::string()};
    for (TQFparameter* parameter : sorted_) {
      if (parameter->file_index_.load(std::memory_order_relaxed) != static_cast<int>(i)) continue;
      // Lines follow the sorted order and end in "\r\n", which ApplyFile strips when reading.
      out.contents.append(parameter->name()).append("=").append(parameter->SaveText());
      out.contents.append("\r\n");
    }
    pending.push_back(std::move(out));
  }
  return pending;
}

bool ParameterRegistry::Save(bool scan) {
  // save_mutex_ keeps the saver and a direct Save() from collecting and writing at the same time;
  // mutex_ is held only while collecting, not while writing.
  std::lock_guard save_lock(save_mutex_);
  std::vector<PendingFile> pending = CollectChanges(scan);
  const int channel = channel_.load(std::memory_order_relaxed);
  bool all_written = true;
  for (const PendingFile& file : pending) {
    Log(channel, "saving %s (%d items modified)", file.name.c_str(), file.modified);
    const std::string path = PathOf(file.name);
    // Replaced whole: a power cut leaves the old or the new settings, never half a file.
    Status status = platform::WriteFileAtomic(path, file.contents);
    if (!status.ok()) {
      // The changes stay counted, so that the next scan tries again: a file that could not be
      // written must not lose its changes for good.
      Log(channel, "Save: %s", status.message().c_str());
      files_[file.index]->modified.fetch_add(file.modified, std::memory_order_relaxed);
      all_written = false;
      continue;
    }
    CommitFile(path);
  }
  return all_written;
}

void ParameterRegistry::SaverLoop(std::stop_token stop) {
  while (!stop.stop_requested()) {
    auto wait = std::chrono::milliseconds(wait_ms_.load(std::memory_order_relaxed));
    // kTimeout means no change was signalled for a whole wait and triggers a save with a scan of
    // the bound variables; a signal leads to the settle wait and a save without a scan.
    WakeSemaphore::WaitResult result = save_event_.WaitFor(wait);
    if (result == WakeSemaphore::WaitResult::kClosed) return;
    if (result == WakeSemaphore::WaitResult::kTimeout) {
      Save(/*scan=*/true);
      continue;
    }
    // Let a burst of changes gather, so that it is written once.
    {
      std::unique_lock lock(settle_mutex_);
      auto settle = std::chrono::milliseconds(settle_ms_.load(std::memory_order_relaxed));
      // The predicate never holds, so this waits the whole settle time and returns early only when
      // a stop is requested.
      settle_cv_.wait_for(lock, stop, settle, [] { return false; });
    }
    if (stop.stop_requested()) return;  // the owner saves at exit
    Save(/*scan=*/false);
  }
}

ParameterRegistry& TheParameters() {
  // Never deleted, so it still exists when parameters with static storage unregister at program
  // exit.
  static ParameterRegistry* const registry = new ParameterRegistry(".");
  return *registry;
}

int ParameterRegistry::AddChangeListener(std::function<void(TQFparameter&)> listener) {
  std::lock_guard lock(listeners_mutex_);
  // Tags come from a counter that increases with each listener added.
  const int tag = next_listener_tag_++;
  listeners_.emplace_back(tag, std::move(listener));
  return tag;
}

void ParameterRegistry::RemoveChangeListener(int tag) {
  std::lock_guard lock(listeners_mutex_);
  std::erase_if(listeners_, [tag](const auto& entry) { return entry.first == tag; });
}

void ParameterRegistry::NotifyListeners(TQFparameter& parameter) {
  std::lock_guard lock(listeners_mutex_);
  // A copy: a listener may add or remove listeners.
  auto listeners = listeners_;
  for (auto& entry : listeners) entry.second(parameter);
}

}  // namespace vellora
