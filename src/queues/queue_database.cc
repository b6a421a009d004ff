#include "queues/queue_database.h"

#include <algorithm>
#include <cinttypes>
#include <optional>

#include "framework/drive_map.h"
#include "framework/log.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/volume.h"

namespace vellora::queues {
namespace {

int Channel() {
  static const int channel = RegisterChannel("Vellora");
  return channel;
}

// Reads a whole database file. nullopt when it cannot be read; `size_fault` is set when its size
// is not a whole number of records (or beyond the limit).
std::optional<std::vector<QueueRecord>> ReadDatabase(const std::string& path, bool* size_fault) {
  *size_fault = false;
  std::optional<platform::File> file = platform::File::Open(path, platform::File::Mode::kRead);
  if (!file) return std::nullopt;
  std::optional<uint64_t> size = file->Size();
  if (!size) return std::nullopt;
  if (*size % kRecordSize != 0 || *size / kRecordSize > kMaxRecords) {
    *size_fault = true;
    return std::nullopt;
  }
  std::vector<QueueRecord> records(*size / kRecordSize);
  if (!records.empty() && !file->ReadAt(0, records.data(), *size)) return std::nullopt;
  return records;
}

}  // namespace

bool FlushArrayVolume(char letter) { return platform::SyncVolume(DriveFolder(letter)); }

std::string DatabasePath(char letter, std::string_view file_name) {
  if (letter == 0 || file_name.empty() ||
      file_name.find_first_of("/\\:") != std::string_view::npos) {
    return std::string();
  }
  std::string drive_path = std::string(1, letter) + ":\\Vellora\\" + std::string(file_name);
  return MapDrivePath(drive_path).value_or(std::string());
}

int64_t QueueDatabase::Now() const { return env_->now ? env_->now() : platform::NowWall().seconds; }

void QueueDatabase::Open(std::string_view file_name, bool clear) {
  std::lock_guard lock(mutex_);
  file_name_ = std::string(file_name.substr(0, kKeySize - 1));
  records_.clear();
  purgeable_mb_ = 0;
  total_mb_ = 0;
  if (file_name_.empty()) return;

  const QueueDisks disks = env_->disks ? env_->disks() : QueueDisks{};
  const char letter = disks.first != 0 ? disks.first : disks.second;
  const std::string path = DatabasePath(letter, file_name_);
  if (path.empty() || !platform::FileExists(path)) return;  // a new list, nothing to say

  bool size_fault = false;
  std::optional<std::vector<QueueRecord>> read = ReadDatabase(path, &size_fault);
  if (size_fault) {
    Log(Channel(), "%s: size %" PRIu64 " is not a whole number of records, list starts empty",
        file_name_.c_str(), platform::FileSize(path).value_or(0));
    // The next save replaces the file; keep what it held for a later look or repair.
    if (std::optional<std::string> bytes =
            platform::ReadWholeFile(path, kMaxRecords * kRecordSize)) {
      platform::WriteFileAtomic(path + ".bad", *bytes);
    }
    if (env_->raise_alarm) env_->raise_alarm(kAlarmDatabaseSize);
    return;
  }
  if (!read) {
    Log(Channel(), "%s: cannot be read, list starts empty", file_name_.c_str());
    return;
  }
  records_ = std::move(*read);
  if (clear) {
    for (QueueRecord& record : records_) {
      std::memset(record.bytes + kLoadClearBegin, 0, kLoadClearEnd - kLoadClearBegin);
    }
  }
  RecomputeTotal();
}

Status QueueDatabase::Save() {
  std::lock_guard lock(mutex_);
  if (file_name_.empty()) return Status::Ok();
  const QueueDisks disks = env_->disks ? env_->disks() : QueueDisks{};
  const std::string_view data(reinterpret_cast<const char*>(records_.data()),
                              records_.size() * kRecordSize);
  Status result;
  const char letters[2] = {disks.first, disks.mirrored ? disks.second : '\0'};
  if (letters[0] == 0 && letters[1] == 0) {
    // Nothing can hold the list: say so rather than pretend it was kept.
    Log(Channel(), "Saving %s: no array disk", file_name_.c_str());
    return Status::IoError("no array disk for " + file_name_);
  }
  for (char letter : letters) {
    if (letter == 0) continue;
    const std::string path = DatabasePath(letter, file_name_);
    Status written =
        path.empty() ? Status::InvalidArgument("no path") : platform::WriteFileAtomic(path, data);
    if (!written.ok()) {
      Log(Channel(), "Saving %s on %c: failed (%s)", file_name_.c_str(), letter,
          written.message().c_str());
      if (result.ok()) result = written;
    }
    // Flushed even after a failed write: other files of the volume may still be pending.
    const bool flushed = env_->flush_volume ? env_->flush_volume(letter) : FlushArrayVolume(letter);
    if (!flushed) Log(Channel(), "Flushing volume %c: failed", letter);
  }
  return result;
}

void QueueDatabase::SaveIf(bool save) {
  if (save) Save();
}

void QueueDatabase::RecomputeTotal() {
  std::lock_guard lock(mutex_);
  // Summed afresh (in double) rather than adjusted step by step, so that the total never drifts
  // from the sum of the records' sizes.
  double total = 0;
  for (const QueueRecord& record : records_) total += RecordSizeMb(record);
  total_mb_ = static_cast<float>(total);
}

int QueueDatabase::StorageIndex(int index) const {
  const int n = static_cast<int>(records_.size());
  if (index < 0 || index >= n) return -1;
  return order_ == 1 ? n - 1 - index : index;
}

int QueueDatabase::AppendLocked(const QueueRecord& record) {
  records_.push_back(record);
  QueueRecord& copy = records_.back();
  ClearRunTime(copy);
  SetField<int32_t>(copy, kTimeOffset, static_cast<int32_t>(Now()));
  RecomputeTotal();
  return static_cast<int>(records_.size()) - 1;
}

int QueueDatabase::AppendCopy(const QueueRecord& record, bool save) {
  std::lock_guard lock(mutex_);
  const int index = AppendLocked(record);
  SaveIf(save);
  return index;
}

int QueueDatabase::InsertCopy(const QueueRecord& record, int position, bool save) {
  std::lock_guard lock(mutex_);
  position = std::clamp(position, 0, count());
  auto it = records_.insert(records_.begin() + position, record);
  ClearRunTime(*it);
  SetField<int32_t>(*it, kTimeOffset, static_cast<int32_t>(Now()));
  RecomputeTotal();
  SaveIf(save);
  return position;
}

int QueueDatabase::Swap(int a, int b) {
  std::lock_guard lock(mutex_);
  const int sa = StorageIndex(a);
  const int sb = StorageIndex(b);
  if (sa < 0 || sb < 0) return -1;
  std::swap(records_[sa], records_[sb]);
  return 0;
}

int QueueDatabase::MoveToPosition(int from, int to) {
  std::lock_guard lock(mutex_);
  const int sf = StorageIndex(from);
  const int st = StorageIndex(to);
  if (sf < 0 || st < 0) return -1;
  // Rotating the span between the two keeps the records in between in order, shifted by one.
  if (sf < st) {
    std::rotate(records_.begin() + sf, records_.begin() + sf + 1, records_.begin() + st + 1);
  } else if (sf > st) {
    std::rotate(records_.begin() + st, records_.begin() + sf, records_.begin() + sf + 1);
  }
  return 0;
}

int QueueDatabase::MoveOne(int index, QueueDatabase& other, bool save) {
  if (&other == this) return -1;
  std::scoped_lock both(*this, other);
  const int storage = StorageIndex(index);
  if (storage < 0) return -1;
  const int moved = other.AppendLocked(records_[storage]);
  records_.erase(records_.begin() + storage);
  RecomputeTotal();
  if (save) {
    other.Save();
    Save();
  }
  return moved;
}

int QueueDatabase::MoveByKey(std::string_view key, QueueDatabase& other) {
  if (&other == this) return 0;
  std::scoped_lock both(*this, other);
  std::vector<int> taken;
  for (int i = 0; i < count(); ++i) {
    if (KeyEquals(records_[i], key)) taken.push_back(i);
  }
  if (taken.empty()) return 0;
  for (int i : taken) other.AppendLocked(records_[i]);
  EraseIndices(taken);
  // Saved on both sides: a filed list that kept the record on disk would show it twice after a
  // restart.
  other.Save();
  Save();
  return static_cast<int>(taken.size());
}

int QueueDatabase::MoveSelected(int from, int to, QueueDatabase& other, bool save) {
  if (&other == this) return -1;
  std::scoped_lock both(*this, other);
  std::vector<int> taken;
  if (count() > 0) {
    int first = StorageIndex(std::clamp(std::min(from, to), 0, count() - 1));
    int last = StorageIndex(std::clamp(std::max(from, to), 0, count() - 1));
    if (first > last) std::swap(first, last);
    for (int i = first; i <= last; ++i) {
      if (RecordSelected(records_[i])) taken.push_back(i);
    }
  }
  for (int i : taken) other.AppendLocked(records_[i]);
  EraseIndices(taken);
  if (save) {
    other.Save();
    Save();
  }
  return static_cast<int>(taken.size());
}

void QueueDatabase::EraseIndices(const std::vector<int>& ascending) {
  if (ascending.empty()) return;
  size_t next = 0;
  size_t out = 0;
  for (size_t i = 0; i < records_.size(); ++i) {
    if (next < ascending.size() && static_cast<size_t>(ascending[next]) == i) {
      ++next;
      continue;
    }
    if (out != i) records_[out] = records_[i];
    ++out;
  }
  records_.resize(out);
  RecomputeTotal();
}

int QueueDatabase::RemoveSelected(bool save) {
  std::lock_guard lock(mutex_);
  std::vector<int> taken;
  for (int i = 0; i < count(); ++i) {
    if (RecordSelected(records_[i])) taken.push_back(i);
  }
  EraseIndices(taken);
  SaveIf(save);
  return static_cast<int>(taken.size());
}

int QueueDatabase::RemoveAt(int index, bool save) {
  std::lock_guard lock(mutex_);
  const int storage = StorageIndex(index);
  if (storage < 0) return -1;
  records_.erase(records_.begin() + storage);
  RecomputeTotal();
  SaveIf(save);
  return 0;
}

int QueueDatabase::SetStateOfSelected(int from, int to, uint8_t state, bool save) {
  std::lock_guard lock(mutex_);
  if (count() == 0) return 0;
  int first = StorageIndex(std::clamp(std::min(from, to), 0, count() - 1));
  int last = StorageIndex(std::clamp(std::max(from, to), 0, count() - 1));
  if (first > last) std::swap(first, last);
  int changed = 0;
  for (int i = first; i <= last; ++i) {
    QueueRecord& record = records_[i];
    if (RecordSelected(record)) {
      record.bytes[kStateOffset] = state;
      ++changed;
    }
    ClearRunTime(record);
  }
  SaveIf(save);
  return changed;
}

bool QueueDatabase::SetSizeMb(int storage_index, float size_mb) {
  std::lock_guard lock(mutex_);
  if (storage_index < 0 || storage_index >= count()) return false;
  SetField<float>(records_[storage_index], kSizeMbOffset, size_mb);
  RecomputeTotal();
  return true;
}

void QueueDatabase::Clear(bool save) {
  std::lock_guard lock(mutex_);
  records_.clear();
  total_mb_ = 0;
  purgeable_mb_ = 0;
  SaveIf(save);
}

QueueRecord* QueueDatabase::Get(int index) {
  const int storage = StorageIndex(index);
  return storage < 0 ? nullptr : &records_[storage];
}

QueueRecord* QueueDatabase::Find(std::string_view key) {
  std::lock_guard lock(mutex_);
  const int index = IndexOf(key);
  return index < 0 ? nullptr : &records_[index];
}

int QueueDatabase::IndexOf(std::string_view key) {
  std::lock_guard lock(mutex_);
  for (int i = 0; i < count(); ++i) {
    if (KeyEquals(records_[i], key)) return i;
  }
  return -1;
}

void QueueDatabase::SetOrder(int order) {
  std::lock_guard lock(mutex_);
  order_ = order == 1 ? 1 : 0;
}

}  // namespace vellora::queues
