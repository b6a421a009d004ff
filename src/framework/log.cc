#include "framework/log.h"

#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"

namespace vellora {
namespace {

constexpr char kAutomaticClose[] = "---------- Automatic log close ----------";
// The writer's tick: what waits is written at least this often.
constexpr std::chrono::milliseconds kWriterTick{500};

// Copies a NUL-terminated name of at most 15 characters into a channel slot.
void StoreName(char (&slot)[kLogChannelNameSize], const char* name) {
  size_t n = std::min(std::strlen(name), static_cast<size_t>(kLogChannelNameSize - 1));
  std::memcpy(slot, name, n);
  slot[n] = '\0';
}

}  // namespace

TQFlog::TQFlog(std::string folder) : folder_(std::move(folder)) {
  StoreName(channels_[0], "TQF");
  writer_.Start("WriteLogThread", [this](std::stop_token) { WriterLoop(); });
  Log(kLogChannelTQF, "Starting log");
}

TQFlog::~TQFlog() {
  CloseLog();
  running_.store(false);
  wake_.Close();
  writer_.Join();
}

int TQFlog::RegisterChannel(const char* name) {
  char wanted[kLogChannelNameSize];
  StoreName(wanted, name);
  std::lock_guard lock(channel_mutex_);
  const int count = channel_count_.load(std::memory_order_relaxed);
  int channel = 1;
  while (channel < count && std::strcmp(channels_[channel], wanted) != 0) ++channel;
  if (channel == kLogChannels) return 0;
  if (channel == count) {
    std::memcpy(channels_[channel], wanted, sizeof wanted);
    channel_count_.store(count + 1, std::memory_order_release);
  }
  channel_changes_.fetch_add(1, std::memory_order_relaxed);
  return channel;
}

const char* TQFlog::Log(int channel, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const char* text = LogV(channel, format, args);
  va_end(args);
  return text;
}

const char* TQFlog::LogV(int channel, const char* format, va_list args) {
  return Queue(channel, nullptr, format, args);
}

const char* TQFlog::Queue(int channel, uint64_t* number_out, const char* format, va_list args) {
  if (channel < 0 || channel >= kLogChannels) channel = 0;
  // Formatted before the lock is taken, which then only orders and stores the entry.
  LogEntry entry{};
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(entry.text, kLogTextSize, format, copy);
  va_end(copy);
  if (n < 0) entry.text[0] = '\0';
  entry.channel = static_cast<int8_t>(channel);
  uint64_t number;
  {
    std::lock_guard lock(queue_mutex_);
    // Read under the lock, so that the entries' times never go back.
    platform::WallTime now = platform::NowWall();
    entry.time = static_cast<uint32_t>(now.seconds);
    entry.millis = static_cast<int16_t>(now.millis);
    number = write_count_.load(std::memory_order_relaxed);
    Publish(number, entry);
    write_count_.store(number + 1, std::memory_order_release);
    if (number + 1 - read_count_.load(std::memory_order_acquire) > kLogWakeThreshold &&
        file_open_.load(std::memory_order_acquire)) {
      wake_.Signal();
    }
  }
  if (number_out != nullptr) *number_out = number;
  if (auto listener = listener_.load(std::memory_order_acquire)) {
    listener(listener_context_.load(std::memory_order_acquire));
  }
  return reinterpret_cast<const char*>(ring_[number % kLogRingSize]) + offsetof(LogEntry, text);
}

void TQFlog::Publish(uint64_t number, const LogEntry& entry) {
  const uint32_t slot = static_cast<uint32_t>(number % kLogRingSize);
  uint64_t words[kEntryWords];
  std::memcpy(words, &entry, sizeof words);
  // Odd while the slot is rewritten. Every word is a release store, so a reader that copied
  // any new word also sees this mark when it checks seq_ again.
  seq_[slot].store(2 * number + 1, std::memory_order_relaxed);
  for (size_t i = 0; i < kEntryWords; ++i) {
    std::atomic_ref<uint64_t>(ring_[slot][i]).store(words[i], std::memory_order_release);
  }
  seq_[slot].store(2 * number + 2, std::memory_order_release);
}

const char* TQFlog::QueueF(int channel, uint64_t* number_out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const char* text = Queue(channel, number_out, format, args);
  va_end(args);
  return text;
}

bool TQFlog::ReadEntry(uint64_t number, LogEntry* out) const {
  uint32_t slot = static_cast<uint32_t>(number % kLogRingSize);
  const uint64_t complete = 2 * number + 2;
  if (seq_[slot].load(std::memory_order_acquire) != complete) return false;
  uint64_t words[kEntryWords];
  // Acquire loads: the check below cannot be answered before the copy is made.
  for (size_t i = 0; i < kEntryWords; ++i) {
    words[i] = std::atomic_ref<uint64_t>(const_cast<uint64_t&>(ring_[slot][i]))
                   .load(std::memory_order_acquire);
  }
  if (seq_[slot].load(std::memory_order_relaxed) != complete) return false;
  std::memcpy(out, words, sizeof *out);
  out->text[kLogTextSize - 1] = '\0';
  return true;
}

const char* TQFlog::ChannelName(int channel) const {
  if (channel < 0 || channel >= channel_count_.load(std::memory_order_acquire)) return "";
  return channels_[channel];
}

void TQFlog::SetListener(void (*listener)(void*), void* context) {
  listener_context_.store(context, std::memory_order_release);
  listener_.store(listener, std::memory_order_release);
}

std::string TQFlog::NewFileName() const {
  auto name_at = [this](int64_t seconds) {
    std::tm t = platform::LocalTime(seconds);
    char name[64];
    std::snprintf(name, sizeof name, "20%02d-%02d-%02d %02d.%02d.%02d", (t.tm_year - 100) % 100,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return folder_ + "/" + name;
  };
  // A file opened in the same second as the previous one (a split under very heavy logging)
  // must not truncate it: wait for the next second's name.
  std::string base = name_at(platform::NowWall().seconds);
  for (int waited = 0; platform::FileExists(base + ".log") && waited < 1500; waited += 50) {
    platform::SleepMs(50);
    base = name_at(platform::NowWall().seconds);
  }
  std::string name = base + ".log";
  for (int i = 2; platform::FileExists(name) && i < 1000; ++i) {
    name = base + "-" + std::to_string(i) + ".log";
  }
  return name;
}

std::string TQFlog::CurrentFile() {
  std::lock_guard lock(file_mutex_);
  return file_ ? file_path_ : std::string();
}

void TQFlog::OpenLog(bool continuation) {
  std::lock_guard lock(file_mutex_);
  OpenLogOnWriter(continuation);
}

// REQUIRES: file_mutex_ is held.
void TQFlog::OpenLogOnWriter(bool continuation) {
  if (file_) return;
  const std::string path = NewFileName();
  file_ = platform::File::Open(path, platform::File::Mode::kCreate);
  if (!file_) return;
  file_path_ = path;
  file_bytes_ = 0;
  file_open_.store(true, std::memory_order_release);
  if (continuation) {
    uint32_t part = part_number_.fetch_add(1, std::memory_order_relaxed) + 1;
    // Other threads may queue entries before this one; the writer puts it first anyway.
    uint64_t number = 0;
    QueueF(kLogChannelTQF, &number, "continued from previous log (part %d)", part);
    first_line_entry_ = number;
  } else {
    part_number_.store(1, std::memory_order_relaxed);
  }
}

void TQFlog::WriterLoop() {
  while (running_.load(std::memory_order_acquire)) {
    if (wake_.WaitFor(kWriterTick) == WakeSemaphore::WaitResult::kClosed) break;
    // A tick writes what waits as a signal does: between full batches the newest lines would
    // otherwise live in memory only, and a killed or hung process would take them along. (The
    // file is not synced: what was written survives the process, the kernel keeps it.)
    WriteBatch();
  }
  // A last batch, so that nothing queued before CloseLog is lost.
  WriteBatch();
}

// Appends one entry's line to `out`.
void TQFlog::FormatEntryLine(const LogEntry& entry, std::string* out) const {
  std::tm t = platform::LocalTime(entry.time);
  char line[200];
  int n = std::snprintf(line, sizeof line, "%02d/%02d/%02d %02d:%02d:%02d.%03d %s: %s\r\n",
                        t.tm_mday, t.tm_mon + 1, t.tm_year % 100, t.tm_hour, t.tm_min, t.tm_sec,
                        entry.millis, ChannelName(entry.channel), entry.text);
  if (n <= 0) return;
  out->append(line, std::min(static_cast<size_t>(n), sizeof line - 1));
}

// REQUIRES: file_mutex_ is held and file_ is open.
void TQFlog::WriteOut(std::string* buffer) {
  if (buffer->empty()) return;
  if (file_->Write(*buffer)) file_bytes_ += buffer->size();
  buffer->clear();
}

void TQFlog::WriteBatch() {
  std::lock_guard lock(file_mutex_);
  if (!file_) return;
  if (!first_line_entry_ && read_count() == write_count()) return;  // an idle tick
  // Lines are gathered and written in large pieces: one write per line would let busy
  // loggers lap the writer.
  constexpr size_t kChunk = 256 * 1024;
  std::string buffer;
  buffer.reserve(kChunk + 256);
  LogEntry entry;
  if (first_line_entry_) {
    if (ReadEntry(*first_line_entry_, &entry)) FormatEntryLine(entry, &buffer);
  }
  uint64_t end = write_count();
  uint64_t read = read_count_.load(std::memory_order_relaxed);
  // Entries overwritten before the writer reached them are lost; skip to the oldest one left.
  if (end - read > kLogRingSize) read = end - kLogRingSize;
  for (; read < end; ++read) {
    if (first_line_entry_ && read == *first_line_entry_) continue;
    if (ReadEntry(read, &entry)) FormatEntryLine(entry, &buffer);
    if (buffer.size() >= kChunk) {
      WriteOut(&buffer);
      read_count_.store(read + 1, std::memory_order_release);
    }
  }
  WriteOut(&buffer);
  read_count_.store(end, std::memory_order_release);
  first_line_entry_.reset();
  if (file_bytes_ > kLogSplitBytes) {
    file_->Write(kAutomaticClose, sizeof kAutomaticClose - 1);
    file_->Close();
    file_.reset();
    // file_open_ stays set across the split, so that flushes wait for the new file.
    CleanLog(false);
    OpenLogOnWriter(true);
    if (!file_) file_open_.store(false, std::memory_order_release);
  }
}

void TQFlog::CleanLog(bool small) {
  std::vector<platform::DirEntry> files;
  for (auto& e : platform::ListDirectory(folder_, "*.log")) {
    if (e.is_directory || e.name.empty() || e.name[0] == '.') continue;
    files.push_back(std::move(e));
    if (files.size() == kLogCleanMaxFiles) break;
  }
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    if (a.mtime != b.mtime) return a.mtime > b.mtime;
    if (a.mtime_nanos != b.mtime_nanos) return a.mtime_nanos > b.mtime_nanos;
    return a.name > b.name;
  });
  const uint64_t budget = small ? kLogBudgetSmall : kLogBudgetLarge;
  uint64_t sum = 0;
  int failed = 0;
  for (const auto& f : files) {
    sum += f.size;
    if (sum > budget && !platform::RemoveFile(folder_ + "/" + f.name)) ++failed;
  }
  if (failed > 0) Log(kLogChannelTQF, "CleanLog failed %d files", failed);
}

void TQFlog::FlushLog(bool wait) {
  if (!file_open()) return;
  uint64_t target = write_count();
  wake_.Signal();
  if (!wait) return;
  // Bounded, so that a fault on the writer thread itself cannot hang the caller.
  for (int i = 0; i < 500 && read_count() < target && file_open(); ++i) {
    platform::SleepMs(10);
  }
}

void TQFlog::CloseLog() {
  if (!file_open()) return;
  if (!running_.exchange(false)) return;
  wake_.Signal();
  wake_.Close();
  Log(kLogChannelTQF, "Waiting WriteLogThread termination...");
  writer_.Join();
  Log(kLogChannelTQF, "WriteLogThread terminated.");
  std::lock_guard lock(file_mutex_);
  if (file_) file_->Close();
  file_.reset();
  file_open_.store(false, std::memory_order_release);
}

std::optional<std::vector<uint8_t>> TQFlog::PackLogs() {
  FlushLog(true);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (memory == nullptr) return std::nullopt;
  zip_t* archive = zip_open_from_source(memory, ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    zip_source_free(memory);
    return std::nullopt;
  }
  zip_source_keep(memory);
  bool ok = true;
  for (const auto& e : platform::ListDirectory(folder_, "*")) {
    if (e.is_directory || e.name.empty() || e.name[0] == '.') continue;
    auto data = platform::ReadWholeFile(folder_ + "/" + e.name);
    if (!data) continue;  // deleted meanwhile
    // libzip frees the copy when the archive is written.
    void* copy = std::malloc(data->size() ? data->size() : 1);
    if (copy == nullptr) {
      ok = false;
      break;
    }
    std::memcpy(copy, data->data(), data->size());
    zip_source_t* src = zip_source_buffer(archive, copy, data->size(), 1);
    if (src == nullptr) {
      std::free(copy);
      ok = false;
      break;
    }
    std::string entry_name = "logs/" + e.name;
    zip_int64_t index = zip_file_add(archive, entry_name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(src);
      ok = false;
      break;
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
    zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), static_cast<time_t>(e.mtime), 0);
  }
  if (!ok || zip_close(archive) != 0) {
    zip_discard(archive);
    zip_source_free(memory);
    return std::nullopt;
  }
  std::optional<std::vector<uint8_t>> result;
  zip_stat_t st;
  if (zip_source_stat(memory, &st) == 0 && zip_source_open(memory) == 0) {
    std::vector<uint8_t> bytes(static_cast<size_t>(st.size));
    zip_int64_t got = zip_source_read(memory, bytes.data(), bytes.size());
    zip_source_close(memory);
    if (got == static_cast<zip_int64_t>(bytes.size())) result = std::move(bytes);
  }
  zip_source_free(memory);
  return result;
}

TQFlog& TheLog() {
  // Never destroyed: threads may log until the process ends.
  static TQFlog* log = [] {
    auto* created = new TQFlog("Logs");
    created->RegisterChannel("System");
    return created;
  }();
  return *log;
}

const char* Log(int channel, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const char* text = TheLog().LogV(channel, format, args);
  va_end(args);
  return text;
}

namespace {
// Creates the process-wide log while static objects are built, before the application starts.
[[maybe_unused]] TQFlog& early_log = TheLog();
}  // namespace

}  // namespace vellora
