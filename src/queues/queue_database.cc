/*
 * Keeps a queue list as a vector of fixed-size records and saves it whole to a file on one array
 * disk, or on two when mirrored, with a small generation file beside each copy. Each save raises a
 * generation counter, writes the data and then the generation file (number, size, CRC) on each
 * disk, and flushes the volume. Open reads the copies, prefers the highest generation whose CRC
 * matches the bytes, and otherwise uses the first readable copy; it saves again when the mirror
 * copies differ. Positions from the view map to storage through StorageIndex, which reverses them
 * when the order is 1. Moves between two lists lock both lists together.
 */
#include "queues/queue_database.h"

#include <zlib.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <optional>

#include "framework/drive_map.h"
#include "framework/log.h"
#include "platform/clock.h"
#include "platform/file_system.h"

namespace vellora::queues {
namespace {

int Channel() {
  static const int channel = RegisterChannel("Vellora");
  return channel;
}

uint32_t LoadLe32(const char* p) {
  uint32_t v = 0;
  // Little-endian: the bytes 01 02 03 04 give 0x04030201.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(p[i]);
  return v;
}

uint64_t LoadLe64(const char* p) {
  // The low word comes first, matching StoreLe64.
  return LoadLe32(p) | static_cast<uint64_t>(LoadLe32(p + 4)) << 32;
}

void StoreLe32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(v >> (8 * i));
}

void StoreLe64(char* p, uint64_t v) {
  StoreLe32(p, static_cast<uint32_t>(v));
  StoreLe32(p + 4, static_cast<uint32_t>(v >> 32));
}

constexpr char kGenerationMagic[4] = {'V', 'Q', 'G', 'N'};
constexpr uint32_t kGenerationVersion = 1;

bool WholeRecords(uint64_t size) {
  // With three records' worth of bytes the check passes; one byte more fails, and so does a count
  // above kMaxRecords.
  return size % kRecordSize == 0 && size / kRecordSize <= kMaxRecords;
}

// Reads a database file of `size` bytes whole, and its CRC; nullopt when it cannot be read
// whole.
std::optional<std::vector<QueueRecord>> ReadRecords(const std::string& path, uint64_t size,
                                                    uint32_t* crc) {
  // The read is capped at the largest whole list. A file whose size changed since it was measured
  // is refused by the size comparison below.
  std::optional<std::string> bytes =
      platform::TheFileSystem().ReadFile(path, kMaxRecords * kRecordSize);
  if (!bytes || bytes->size() != size) return std::nullopt;
  *crc = DatabaseCrc(*bytes);
  std::vector<QueueRecord> records(size / kRecordSize);
  // The CRC covers exactly the bytes copied into the records, so it can be compared with the
  // generation file's CRC.
  if (!records.empty()) std::memcpy(records.data(), bytes->data(), bytes->size());
  return records;
}

}  // namespace

std::string EncodeGeneration(const DatabaseGeneration& generation) {
  // Layout: the magic at 0, the version at 4, the generation at 8, the data size at 16, the data
  // CRC at 24, and at 28 a CRC of the first 28 bytes.
  std::string bytes(kGenerationFileSize, '\0');
  std::memcpy(bytes.data(), kGenerationMagic, 4);
  StoreLe32(bytes.data() + 4, kGenerationVersion);
  StoreLe64(bytes.data() + 8, generation.generation);
  StoreLe64(bytes.data() + 16, generation.size);
  StoreLe32(bytes.data() + 24, generation.crc);
  StoreLe32(bytes.data() + 28, DatabaseCrc(std::string_view(bytes).substr(0, 28)));
  return bytes;
}

std::optional<DatabaseGeneration> DecodeGeneration(std::string_view bytes) {
  // A wrong size, magic, version or header CRC gives nullopt, so a torn or foreign file counts as
  // having no generation.
  if (bytes.size() != kGenerationFileSize ||
      bytes.substr(0, 4) != std::string_view(kGenerationMagic, 4) ||
      LoadLe32(bytes.data() + 4) != kGenerationVersion ||
      LoadLe32(bytes.data() + 28) != DatabaseCrc(bytes.substr(0, 28))) {
    return std::nullopt;
  }
  DatabaseGeneration generation;
  generation.generation = LoadLe64(bytes.data() + 8);
  generation.size = LoadLe64(bytes.data() + 16);
  generation.crc = LoadLe32(bytes.data() + 24);
  return generation;
}

uint32_t DatabaseCrc(std::string_view bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes at most 4 GiB - 1 per call.
  constexpr size_t kPiece = 1u << 30;
  for (size_t done = 0; done < bytes.size(); done += kPiece) {
    // A 2.5 GiB input is hashed in three calls, of 1, 1 and 0.5 GiB, each chained on the previous
    // CRC.
    const size_t piece = std::min(kPiece, bytes.size() - done);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data() + done), static_cast<uInt>(piece));
  }
  return static_cast<uint32_t>(crc);
}

bool FlushArrayVolume(char letter) {
  return platform::TheFileSystem().SyncVolume(DriveFolder(letter)).ok();
}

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
  // The name is cut to kKeySize - 1 characters. Every counter is reset before reading, so a list
  // with no file on any disk opens empty.
  file_name_ = std::string(file_name.substr(0, kKeySize - 1));
  records_.clear();
  purgeable_mb_ = 0;
  total_mb_ = 0;
  generation_ = 0;
  save_failed_ = false;
  if (file_name_.empty()) return;

  std::vector<Copy> copies = FindCopies();
  // A copy whose generation file matches it first, then the higher generation; the first disk
  // first among equals (a stable sort keeps the disk order).
  std::stable_sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
    // A copy without a matching generation file sorts as a default-constructed generation.
    return a.generation.value_or(DatabaseGeneration{}).generation >
           b.generation.value_or(DatabaseGeneration{}).generation;
  });
  std::optional<std::vector<QueueRecord>> chosen;
  const Copy* chosen_copy = nullptr;
  for (Copy& copy : copies) {
    // Past the copies that claim a generation none can beat the one already read.
    if (chosen && !copy.generation) break;
    uint32_t crc = 0;
    std::optional<std::vector<QueueRecord>> read = ReadRecords(copy.path, copy.size, &crc);
    if (!read) {
      Log(Channel(), "%s on %c: cannot be read", file_name_.c_str(), copy.letter);
      copy.damaged = true;
      continue;
    }
    // A copy is verified only when its generation file's CRC equals the CRC of the bytes just
    // read. A copy without a generation file can never be verified.
    const bool verified = copy.generation && copy.generation->crc == crc;
    if (copy.generation && !verified) {
      Log(Channel(), "%s on %c: does not match its generation file", file_name_.c_str(),
          copy.letter);
      copy.damaged = true;
    }
    // Of the copies whose age is unknown the first in order serves when none is verified.
    if (verified || !chosen) {
      chosen = std::move(read);
      chosen_copy = &copy;
    }
    // Example: if the first copy (generation 7) fails its CRC, it is taken for now and marked
    // damaged; a second copy with a verified generation 6 then replaces it.
    if (verified) break;
  }
  if (!chosen) {
    if (!copies.empty()) Log(Channel(), "%s: list starts empty", file_name_.c_str());
    return;
  }
  records_ = std::move(*chosen);
  // With `clear`, the span from kLoadClearBegin to kLoadClearEnd is zeroed in every loaded record.
  if (clear) {
    for (QueueRecord& record : records_) {
      std::memset(record.bytes + kLoadClearBegin, 0, kLoadClearEnd - kLoadClearBegin);
    }
  }
  RecomputeTotal();
  // Save writes the chosen records to every disk under a generation above all the ones seen, so
  // the copies agree at the next Open.
  if (!MirrorsAgree(copies, *chosen_copy)) {
    Log(Channel(), "%s: copy on %c used (generation %" PRIu64 "), both disks brought level",
        file_name_.c_str(), chosen_copy->letter,
        chosen_copy->generation.value_or(DatabaseGeneration{}).generation);
    Save();
  }
}

std::vector<QueueDatabase::Copy> QueueDatabase::FindCopies() {
  const QueueDisks disks = env_->disks ? env_->disks() : QueueDisks{};
  platform::FileSystem& fs = platform::TheFileSystem();
  // The mirror counts only on an array that keeps one; otherwise it is read when the first
  // disk is gone.
  std::vector<char> letters;
  if (disks.first != 0) letters.push_back(disks.first);
  // The second disk is used only when it is mirrored or the first disk is missing.
  if (disks.second != 0 && (disks.mirrored || disks.first == 0)) letters.push_back(disks.second);
  std::vector<Copy> copies;
  for (char letter : letters) {
    Copy copy;
    copy.letter = letter;
    copy.path = DatabasePath(letter, file_name_);
    std::optional<uint64_t> size = copy.path.empty() ? std::nullopt : fs.FileSize(copy.path);
    if (!size) continue;  // no file: a new list, nothing to say
    copy.size = *size;
    std::optional<std::string> bytes =
        fs.ReadFile(copy.path + kGenerationSuffix, kGenerationFileSize);
    std::optional<DatabaseGeneration> generation = bytes ? DecodeGeneration(*bytes) : std::nullopt;
    // The counter rises to the highest generation file found, even one whose size does not match,
    // so that the next Save outnumbers every copy.
    if (generation) generation_ = std::max(generation_, generation->generation);
    // A generation is attached to the copy only when its recorded size equals the file's actual
    // size.
    if (generation && generation->size == copy.size) copy.generation = generation;
    // A file of the wrong size is never read as records; SizeFault keeps its bytes and raises the
    // alarm.
    if (!WholeRecords(copy.size)) {
      SizeFault(copy);
      continue;
    }
    copies.push_back(std::move(copy));
  }
  return copies;
}

void QueueDatabase::SizeFault(const Copy& copy) {
  Log(Channel(), "%s on %c: size %" PRIu64 " is not a whole number of records", file_name_.c_str(),
      copy.letter, copy.size);
  // The next save replaces the file; keep what it held for a later look or repair.
  platform::FileSystem& fs = platform::TheFileSystem();
  if (std::optional<std::string> bytes = fs.ReadFile(copy.path, kMaxRecords * kRecordSize)) {
    // The bytes go into a ".bad" file beside the list, which a later save does not overwrite.
    platform::WriteFileAtomic(fs, copy.path + ".bad", *bytes);
  }
  if (env_->raise_alarm) env_->raise_alarm(kAlarmDatabaseSize);
}

bool QueueDatabase::MirrorsAgree(const std::vector<Copy>& copies, const Copy& chosen) const {
  const QueueDisks disks = env_->disks ? env_->disks() : QueueDisks{};
  // With no mirror, or with one disk missing, there is nothing to bring level.
  if (!disks.mirrored || disks.first == 0 || disks.second == 0) return true;
  if (!chosen.generation || chosen.damaged) return false;
  // The copy not read is taken at its generation file's word; its bytes are checked when it is
  // the one read.
  int level = 0;
  for (const Copy& copy : copies) {
    if (!copy.damaged && copy.generation &&
        copy.generation->generation == chosen.generation->generation &&
        copy.generation->crc == chosen.generation->crc) {
      ++level;
    }
  }
  // Both copies must carry the chosen generation and CRC. A missing or damaged copy makes the
  // result false, and Open then saves.
  return level == 2;
}

Status QueueDatabase::Save() {
  std::lock_guard lock(mutex_);
  if (file_name_.empty()) return Status::Ok();
  const QueueDisks disks = env_->disks ? env_->disks() : QueueDisks{};
  const std::string_view data(reinterpret_cast<const char*>(records_.data()),
                              records_.size() * kRecordSize);
  // The second disk is written only when it is mirrored.
  const char letters[2] = {disks.first, disks.mirrored ? disks.second : '\0'};
  Status result;
  if (letters[0] == 0 && letters[1] == 0) {
    // Nothing can hold the list: say so rather than pretend it was kept.
    Log(Channel(), "Saving %s: no array disk", file_name_.c_str());
    result = Status::IoError("no array disk for " + file_name_);
  }
  // One more than any copy on any disk, so that this save is the one read at the next start.
  DatabaseGeneration generation{++generation_, data.size(), DatabaseCrc(data)};
  platform::FileSystem& fs = platform::TheFileSystem();
  for (char letter : letters) {
    if (letter == 0) continue;
    const std::string path = DatabasePath(letter, file_name_);
    // The data file is written before its generation file, which is written only if the data write
    // succeeded. If the generation write fails, the old generation file no longer matches the
    // data, and that copy does not verify at the next Open.
    Status written = path.empty() ? Status::InvalidArgument("no path")
                                  : platform::WriteFileAtomic(fs, path, data);
    if (written.ok()) {
      written =
          platform::WriteFileAtomic(fs, path + kGenerationSuffix, EncodeGeneration(generation));
    }
    if (!written.ok()) {
      Log(Channel(), "Saving %s on %c: failed (%s)", file_name_.c_str(), letter,
          written.message().c_str());
      // The first failure is the one returned.
      if (result.ok()) result = written;
    }
    // Flushed even after a failed write: other files of the volume may still be pending.
    const bool flushed = env_->flush_volume ? env_->flush_volume(letter) : FlushArrayVolume(letter);
    if (!flushed) Log(Channel(), "Flushing volume %c: failed", letter);
  }
  // The alarm is raised only when a save fails after an ok one. Repeated failures raise it once,
  // and a successful save rearms it.
  if (!result.ok() && !save_failed_ && env_->raise_alarm) env_->raise_alarm(kAlarmDatabaseSave);
  save_failed_ = !result.ok();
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
  // With order 1 and five records, index 0 maps to 4 and index 4 maps to 0.
  return order_ == 1 ? n - 1 - index : index;
}

int QueueDatabase::AppendLocked(const QueueRecord& record) {
  records_.push_back(record);
  QueueRecord& copy = records_.back();
  // The copy's run-time fields are cleared and it is stamped with Now. The returned index counts
  // in storage order.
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
  // The position is clamped to 0 through count and used as a storage position directly, not passed
  // through StorageIndex.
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
    // Moving storage 1 to storage 3 turns A B C D E into A C D B E.
    std::rotate(records_.begin() + sf, records_.begin() + sf + 1, records_.begin() + st + 1);
  } else if (sf > st) {
    // Moving storage 3 to storage 1 turns A B C D E into A D B C E.
    std::rotate(records_.begin() + st, records_.begin() + sf, records_.begin() + sf + 1);
  }
  return 0;
}

int QueueDatabase::MoveOne(int index, QueueDatabase& other, bool save) {
  // A list cannot be moved into itself; this returns -1 before any lock is taken.
  if (&other == this) return -1;
  // scoped_lock takes both locks together, so two moves in opposite directions cannot deadlock.
  std::scoped_lock both(*this, other);
  const int storage = StorageIndex(index);
  if (storage < 0) return -1;
  // The record is appended to the other list before it is erased here, since the erase would
  // invalidate the reference.
  const int moved = other.AppendLocked(records_[storage]);
  records_.erase(records_.begin() + storage);
  RecomputeTotal();
  if (save) {
    // The destination is saved first, so stopping between the two saves leaves the record in both
    // files rather than in neither.
    other.Save();
    Save();
  }
  return moved;
}

int QueueDatabase::MoveByKey(std::string_view key, QueueDatabase& other) {
  if (&other == this) return 0;
  std::scoped_lock both(*this, other);
  std::vector<int> taken;
  // The indices are collected in ascending storage order, as EraseIndices requires, and the moved
  // records keep that order.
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
    // The view range is clamped and then mapped. With order 1 and five records, from 0 to 1 gives
    // storage 4 and 3, which are swapped into 3 to 4.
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
    // Requires unique ascending indices. With five records and the indices {1, 3}, records 0, 2
    // and 4 stay, compacted in one pass.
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
    // Run-time fields are cleared on every record in the range, whether selected or not; only
    // selected records get the new state.
    ClearRunTime(record);
  }
  SaveIf(save);
  return changed;
}

bool QueueDatabase::SetSizeMb(int storage_index, float size_mb) {
  std::lock_guard lock(mutex_);
  // The index is a storage index, such as AppendCopy returns, not a view position.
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
  // No lock is taken here. The pointer stays valid only until the list's vector changes.
  const int storage = StorageIndex(index);
  return storage < 0 ? nullptr : &records_[storage];
}

QueueRecord* QueueDatabase::Find(std::string_view key) {
  std::lock_guard lock(mutex_);
  // IndexOf gives a storage index, so the record is found regardless of the view order.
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
  // Any value other than 1 becomes 0, the unreversed order.
  order_ = order == 1 ? 1 : 0;
}

}  // namespace vellora::queues
