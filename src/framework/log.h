#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/log_format.h"
#include "framework/wake_semaphore.h"
#include "platform/file.h"
#include "platform/thread.h"

namespace vellora {

// The one process-wide log. Entries are queued into a ring of 8192 slots under one short lock
// and copied to text files under the log folder by the writer thread: in a batch once three
// quarters of the ring wait, and otherwise whatever waits at every 500 ms tick, so that a
// killed or hung process leaves all but its last half second in the file.
//
// Threading: Log() may be called from any thread at any time, also before OpenLog() and after
// CloseLog(). RegisterChannel() may be called from any thread too: components register lazily,
// on whichever thread logs first (a socket's channel on its connection thread). Readers of the
// ring (log window, web log page) use write_count() and ReadEntry(), which never return a torn
// entry, and ChannelName(), which never shows a half-written name.
class TQFlog {
 public:
  // `folder` is where the log files go ("Logs" for the process-wide log); it must exist.
  explicit TQFlog(std::string folder = "Logs");
  ~TQFlog();
  TQFlog(const TQFlog&) = delete;
  TQFlog& operator=(const TQFlog&) = delete;

  // Returns the channel's number: the slot that already holds `name` or the first empty one;
  // 0 (the framework's channel) when all 63 slots hold other names. Thread-safe: the same name
  // registered from two threads at once gets one slot.
  int RegisterChannel(const char* name);

  // Queues one entry; the text is cut at 119 characters. Returns the stored text, which stays
  // valid (and unchanged) until its slot is reused 8192 entries later.
  const char* Log(int channel, const char* format, ...) __attribute__((format(printf, 3, 4)));
  const char* LogV(int channel, const char* format, va_list args);

  // Opens a new log file named after the local time, unless one is open. With `continuation`
  // the part number grows and the new file starts with "continued from previous log (part N)".
  void OpenLog(bool continuation);
  // Deletes the oldest "*.log" files beyond 10 MiB (`small`) or 100 MiB.
  void CleanLog(bool small);
  // Has the writer write every queued entry now; with `wait`, returns once it has done so.
  void FlushLog(bool wait);
  // Writes what is queued, stops the writer and closes the file. Nothing when no file is open.
  void CloseLog();
  // The path of the file being written (relative to the working folder); empty when none is.
  std::string CurrentFile();
  // The log folder packed into one zip archive ("logs/<file>" entries); nullopt on failure.
  std::optional<std::vector<uint8_t>> PackLogs();

  // Installs the function called after every queued entry, outside the lock, on the thread that
  // queued it. Set once, before other threads log.
  void SetListener(void (*listener)(void*), void* context);

  // --- Readers of the ring ---
  // Entries queued since construction. Entry number n lives in slot n % kLogRingSize.
  uint64_t write_count() const { return write_count_.load(std::memory_order_acquire); }
  uint64_t read_count() const { return read_count_.load(std::memory_order_acquire); }
  // Copies entry number `number` when it is still in the ring and completely written.
  bool ReadEntry(uint64_t number, LogEntry* out) const;
  // The channel's name ("" for an empty slot). Channel names never change once registered, so
  // the text stays valid and unchanged for the log's lifetime.
  const char* ChannelName(int channel) const;
  uint32_t channel_change_count() const {
    return channel_changes_.load(std::memory_order_relaxed);
  }
  bool file_open() const { return file_open_.load(std::memory_order_acquire); }
  const std::string& folder() const { return folder_; }
  uint32_t part_number() const { return part_number_.load(std::memory_order_relaxed); }

 private:
  // Queues one entry and tells its entry number.
  const char* Queue(int channel, uint64_t* number_out, const char* format, va_list args);
  // Stores `entry` as entry number `number`. REQUIRES: queue_mutex_ is held.
  void Publish(uint64_t number, const LogEntry& entry);
  const char* QueueF(int channel, uint64_t* number_out, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  void WriterLoop();
  void WriteBatch();
  void FormatEntryLine(const LogEntry& entry, std::string* out) const;
  void WriteOut(std::string* buffer);
  void OpenLogOnWriter(bool continuation);
  std::string NewFileName() const;

  const std::string folder_;

  // Channel names. Slots fill in order and never change afterwards: RegisterChannel writes
  // slot channel_count_ under channel_mutex_ and then publishes it by advancing channel_count_
  // (release); lock-free readers look only at slots below channel_count_ (acquire).
  std::mutex channel_mutex_;
  char channels_[kLogChannels][kLogChannelNameSize] = {};
  std::atomic<int> channel_count_{1};  // slot 0 ("TQF") is filled at construction
  std::atomic<uint32_t> channel_changes_{0};

  // The ring. A slot is filled under queue_mutex_; seq_[slot] is odd while the slot is being
  // written and 2 * (entry number + 1) once entry number is complete, so lock-free readers can
  // tell a complete entry from a torn or reused one. Each slot holds one LogEntry as 8-byte
  // words that are written and read as atomics (release stores, acquire loads), which is what
  // makes a reader's check of seq_ after its copy reliable.
  static constexpr size_t kEntryWords = sizeof(LogEntry) / sizeof(uint64_t);
  static_assert(sizeof(LogEntry) % sizeof(uint64_t) == 0);
  std::mutex queue_mutex_;
  uint64_t ring_[kLogRingSize][kEntryWords] = {};
  std::atomic<uint64_t> seq_[kLogRingSize] = {};
  std::atomic<uint64_t> write_count_{0};  // advanced under queue_mutex_
  std::atomic<uint64_t> read_count_{0};   // advanced by the writer thread only

  std::atomic<void (*)(void*)> listener_{nullptr};
  std::atomic<void*> listener_context_{nullptr};

  // The file: opened, written and closed by the writer thread, except that OpenLog() and
  // CloseLog() run on the caller's thread while the writer is idle or stopped (file_mutex_).
  std::mutex file_mutex_;
  std::optional<platform::File> file_;  // GUARDED_BY(file_mutex_)
  std::string file_path_;               // GUARDED_BY(file_mutex_)
  uint64_t file_bytes_ = 0;             // GUARDED_BY(file_mutex_)
  std::atomic<bool> file_open_{false};
  // Entry number of "continued from previous log" that must be the new file's first line.
  std::optional<uint64_t> first_line_entry_;  // GUARDED_BY(file_mutex_)
  std::atomic<uint32_t> part_number_{1};

  std::atomic<bool> running_{true};
  WakeSemaphore wake_{100};
  platform::Thread writer_;
};

// The process-wide log, created before anything else logs and never destroyed.
TQFlog& TheLog();

// Shorthands for the process-wide log.
inline int RegisterChannel(const char* name) { return TheLog().RegisterChannel(name); }
const char* Log(int channel, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Channel 0 is always the framework's channel "TQF".
constexpr int kLogChannelTQF = 0;

}  // namespace vellora
