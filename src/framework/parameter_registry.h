#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/parameter.h"
#include "framework/wake_semaphore.h"
#include "platform/thread.h"

namespace vellora {

// All parameters of the process: the ID table (for the panel), the named parameters sorted by
// name (for the web interface and the files) and the parameter files ("<prefix>.par", one line
// "name=value" per parameter). Load() reads the files once all named parameters exist and
// starts the saver thread, which writes a file shortly after one of its parameters changed and
// picks up changes of bound variables every ten seconds.
//
// Parameters register themselves on creation and leave on destruction; the registry does not
// own them and they must not outlive it.
//
// Threading: every operation may be called from any thread. The tables are guarded by mutex_
// (recursive, because observers called during the saver's scan may look parameters up); the
// per-file modification counts are atomics incremented by the threads that change parameters
// and taken by Save(). Lookups return references that stay valid while the parameter exists;
// the spare parameter returned for unknown names and IDs belongs to the calling thread.
class ParameterRegistry {
 public:
  // Production timings of the saver.
  static constexpr int kSaverWaitMs = 10000;   // a scan of the bound variables at the latest
  static constexpr int kSaverSettleMs = 1000;  // after a change: let a burst of changes gather
  // Longest line of a parameter file; the rest of a longer line is dropped.
  static constexpr size_t kMaxLineLength = 254;

  // `folder` holds the parameter files ("." is the working directory).
  explicit ParameterRegistry(std::string folder = ".");
  // Stops the saver; writes nothing.
  ~ParameterRegistry();
  ParameterRegistry(const ParameterRegistry&) = delete;
  ParameterRegistry& operator=(const ParameterRegistry&) = delete;

  // Reads every parameter file; true when all existed. The first call sorts the named
  // parameters, builds the file table and starts the saver. A missing file is written with the
  // defaults at the saver's next scan.
  bool Load();
  // Writes every file with changes (after taking changed bound variables when `scan`). False
  // when a file could not be written; its changes are then forgotten until the next change.
  bool Save(bool scan);
  // Ends the saver thread and waits for it. At exit: Stop(), then Save(true).
  void Stop();

  // The parameter with `id`; the calling thread's spare parameter when there is none.
  TQFparameter& ParameterById(int32_t id);
  // The same, but misuse throws std::logic_error: "Cannot access parameter before calling
  // 'Load()'" (no parameter with an ID yet), "Parameter ID out of bound", "Invalid parameter ID".
  TQFparameter& CheckedParameterById(int32_t id);
  // The named parameter; otherwise the calling thread's spare parameter, carrying `name`, whose
  // changes are stored nowhere. Finds parameters only after Load().
  TQFparameter& ParameterByName(std::string_view name);

  // Calls `visit` for every named parameter in name order (after Load()), with the registry's
  // lock held.
  void ForEachNamed(const std::function<void(TQFparameter&)>& visit);
  // The parameter files ("Settings.par", ...), known after Load().
  std::vector<std::string> FileNames() const;
  int named_count() const;
  bool loaded() const { return loaded_.load(std::memory_order_acquire); }
  bool loading() const { return loading_.load(std::memory_order_acquire); }
  const std::string& folder() const { return folder_; }

  // Told about every applied change of any parameter, on the thread that made it, after the
  // parameter's own observers (the same rules: it may look parameters up but must not wait for
  // a thread that does). The panel uses it to hand changes to its window thread. Returns a tag
  // for RemoveChangeListener.
  int AddChangeListener(std::function<void(TQFparameter& parameter)> listener);
  void RemoveChangeListener(int tag);

  // Tests only: shorter saver timings. Call before Load().
  void SetSaverTimingsForTest(int wait_ms, int settle_ms);

 private:
  friend class TQFparameter;

  struct ParameterFile {
    std::string name;              // "<prefix>.par"; fixed once built
    std::atomic<int> modified{0};  // changes since the file was last written
    int count = 0;                 // GUARDED_BY(mutex_): number of its parameters
  };
  // What Save() writes for one file, collected under the lock and written outside it.
  struct PendingFile {
    size_t index = 0;  // in files_
    std::string name;
    int modified = 0;
    std::string contents;
  };

  // Called by TQFparameter's constructor and destructor.
  void Register(TQFparameter* parameter);
  void Unregister(TQFparameter* parameter);
  void NotifyListeners(TQFparameter& parameter);
  // One change of a parameter in file `file_index`: counted, and the saver is woken.
  void NoteModified(int file_index);

  // Reads one file; nullopt when it does not exist or cannot be read.
  std::optional<std::string> ReadFile(const std::string& file_name);
  // REQUIRES: mutex_ held.
  void BuildSortedList();
  void BuildFileTable();
  void RecountFiles();
  TQFparameter* FindLocked(std::string_view name) const;
  // Sets the parameters named in one file's lines. REQUIRES: mutex_ held, loading.
  void ApplyFile(const std::string& file_name, std::string_view contents);
  // Takes the modification counts and builds the text of every file to write.
  std::vector<PendingFile> CollectChanges(bool scan);
  std::string PathOf(const std::string& file_name) const;
  void SaverLoop(std::stop_token stop);
  // The calling thread's spare parameter.
  static TQFparameter& Spare();

  const std::string folder_;

  // Held while listeners run, so that a listener removed is never called afterwards
  // (recursive: a listener may change another parameter).
  std::recursive_mutex listeners_mutex_;
  int next_listener_tag_ = 1;  // GUARDED_BY(listeners_mutex_)
  std::vector<std::pair<int, std::function<void(TQFparameter&)>>>
      listeners_;  // GUARDED_BY(listeners_mutex_)

  mutable std::recursive_mutex mutex_;
  std::vector<TQFparameter*> by_id_;       // GUARDED_BY(mutex_); index = ID, nullptr = empty
  std::vector<TQFparameter*> without_id_;  // GUARDED_BY(mutex_); registration order
  std::vector<TQFparameter*> sorted_;      // GUARDED_BY(mutex_); named, by name, after Load()
  int named_count_ = 0;                    // GUARDED_BY(mutex_)
  // Built once by the first Load() before any parameter gets a file index, never resized, so
  // that NoteModified() can index it without the lock.
  std::vector<std::unique_ptr<ParameterFile>> files_;

  std::atomic<bool> loaded_{false};   // set once, by the first Load(), under mutex_
  std::atomic<bool> loading_{false};  // set while Load() reads the files
  std::atomic<int> channel_{0};       // log channel "Parms", registered by Load()

  WakeSemaphore save_event_{1};  // auto-reset: any number of signals wake the saver once
  std::mutex save_mutex_;        // one Save() at a time: both may write the same file
  std::atomic<int> wait_ms_{kSaverWaitMs};
  std::atomic<int> settle_ms_{kSaverSettleMs};
  std::mutex settle_mutex_;  // only for settle_cv_
  std::condition_variable_any settle_cv_;
  platform::Thread saver_;
};

// The process-wide registry of the parameter files in the working directory, created on first
// use and never destroyed. Parameters register here unless given another registry.
ParameterRegistry& TheParameters();

}  // namespace vellora
