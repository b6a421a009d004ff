#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"
#include "queues/queue_record.h"

namespace vellora::queues {

// Alarm raised when a database file's size is not a whole number of records.
inline constexpr int kAlarmDatabaseSize = 200;
// Alarm raised when a list could not be saved on one of its disks (once, until a save of the
// list succeeds again).
inline constexpr int kAlarmDatabaseSave = 201;
// Files larger than this many records are refused like a torn file: a list holds at most a few
// thousand entries, and a larger file would only exhaust memory.
inline constexpr uint64_t kMaxRecords = 50000;

// The two array disks that carry the database files.
struct QueueDisks {
  char first = 0;         // letter of array disk 0; 0 when that disk is missing
  char second = 0;        // letter of array disk 1; 0 when missing or not configured
  bool mirrored = false;  // the array has a parity disk: every file is also kept on `second`
};

// What the lists need from the rest of the program. One per process (or per test), shared by
// every list, and it must outlive them. The callbacks are called with a list's lock held, from
// whichever thread works on the list: they must be thread-safe and must not take a list's lock.
struct QueueEnvironment {
  // Asked at every open and save, since a rebuild of the array can bring a disk back.
  std::function<QueueDisks()> disks;
  // Raises an application alarm by code (the queues do not depend on the application).
  std::function<void(int code)> raise_alarm;
  // Flushes the whole volume of drive `letter`; false when it could not. Empty: FlushArrayVolume.
  std::function<bool(char letter)> flush_volume;
  // Seconds since 1970. Empty: the wall clock.
  std::function<int64_t()> now;
};

// The generation file kept beside every database file ("<name>.gen"), so that the newer of the
// two copies on a mirrored array can be told at load. 32 bytes, little-endian:
//   0  char[4] magic "VQGN"
//   4  u32     version, 1
//   8  u64     generation: 1 for the first save of the list, one more at every save
//   16 u64     size in bytes of the database file it describes
//   24 u32     CRC-32 (zlib) of the database file's bytes
//   28 u32     CRC-32 (zlib) of bytes 0 to 27
// It is written after its database file, so a crash between the two leaves a generation file
// that does not match (size or CRC): that copy then counts as one of unknown age.
struct DatabaseGeneration {
  uint64_t generation = 0;
  uint64_t size = 0;
  uint32_t crc = 0;
};
inline constexpr size_t kGenerationFileSize = 32;
inline constexpr char kGenerationSuffix[] = ".gen";
std::string EncodeGeneration(const DatabaseGeneration& generation);
// nullopt when the bytes are not exactly a generation file of version 1 with a sound check.
std::optional<DatabaseGeneration> DecodeGeneration(std::string_view bytes);
uint32_t DatabaseCrc(std::string_view bytes);

// The volume flush used when the environment gives none.
bool FlushArrayVolume(char letter);

// The path of database `file_name` on drive `letter` ("%c:\Vellora\%s" through the drive map);
// empty when the name would leave the folder.
std::string DatabasePath(char letter, std::string_view file_name);

// One queue list in memory, optionally backed by a database file on the array disks.
//
// Threading: every operation takes the list's re-entrant lock for its duration, except Get and
// the plain accessors, whose callers hold the lock (Lock/Unlock, or std::lock_guard on the list)
// around multi-step work. Operations on two lists lock both with deadlock avoidance, trying the
// source list first. Indices are view indices unless said otherwise: with order 1 the view shows
// storage index count-1-i at position i.
class QueueDatabase {
 public:
  explicit QueueDatabase(const QueueEnvironment* environment) : env_(environment) {}
  QueueDatabase(const QueueDatabase&) = delete;
  QueueDatabase& operator=(const QueueDatabase&) = delete;

  // Empties the list and, with a name, reads the newest sound copy of the file: on a mirrored
  // array both disks' copies are weighed by their generation files (a copy whose generation
  // file matches it beats one without; then the higher generation; then the first disk), else
  // the first disk's (the second when the first is missing). When the two copies differ, the
  // list is saved at once so that both are the newest again. A missing file gives an empty
  // list; a file whose size is not a whole number of records raises alarm 200 and is kept aside
  // as "<name>.bad" (the list comes from the other copy, or starts empty). With `clear`, the
  // reserved and run-time bytes of every record are zeroed.
  void Open(std::string_view file_name, bool clear);

  // Writes every record to the first disk and, on a mirrored array, to the second, each file
  // replaced atomically and followed by its generation file (one more than any generation seen),
  // then flushes the volumes. A list without file name is never written. Every disk is tried
  // even when one fails; the result is the first failure, or an I/O error when no disk can take
  // the file (striped array without its first disk). A failure is logged and raises alarm 201.
  Status Save();

  // Appends a copy dated now, its run-time bytes cleared. Returns its storage index.
  int AppendCopy(const QueueRecord& record, bool save);
  // Inserts a copy (dated now, run-time bytes cleared) at storage `position` (clamped to
  // 0..count); later records move down. Returns the storage index.
  int InsertCopy(const QueueRecord& record, int position, bool save);
  // Exchanges two records. 0, or -1 when an index is out of range.
  int Swap(int a, int b);
  // Takes the record at `from` out and puts it back so that it shows at `to`. 0 or -1.
  int MoveToPosition(int from, int to);
  // Appends the record at `index` to `other` and removes it here. The index of the record in
  // `other`, or -1 when out of range or `other` is this list.
  int MoveOne(int index, QueueDatabase& other, bool save);
  // Moves every record with `key` to the end of `other`; both lists are saved. The number moved.
  int MoveByKey(std::string_view key, QueueDatabase& other);
  // Moves the selected records of view range [from, to] (either order) to the end of `other`,
  // in storage order. Selected records outside the range stay here. The number moved, -1 when
  // `other` is this list.
  int MoveSelected(int from, int to, QueueDatabase& other, bool save);
  // Removes every selected record, keeping the order of the others. The number removed.
  int RemoveSelected(bool save);
  // Removes one record. 0, or -1 when out of range.
  int RemoveAt(int index, bool save);
  // Writes `state` into every selected record of view range [from, to] and clears the run-time
  // bytes of every record of the range. The number of records changed.
  int SetStateOfSelected(int from, int to, uint8_t state, bool save);
  // Sets the size field of the record at storage `index` and updates the total.
  bool SetSizeMb(int storage_index, float size_mb);
  // Empties the list.
  void Clear(bool save);

  // The record shown at view `index`, or nullptr. No lock: valid while the caller holds the lock
  // and the list is not changed.
  QueueRecord* Get(int index);
  // The first record with `key`, or nullptr (same validity as Get).
  QueueRecord* Find(std::string_view key);
  // Storage index of the first record with `key`, or -1.
  int IndexOf(std::string_view key);

  void SetOrder(int order);
  int order() const { return order_; }
  int count() const { return static_cast<int>(records_.size()); }
  float total_mb() const { return total_mb_; }
  float purgeable_mb() const { return purgeable_mb_; }
  void set_purgeable_mb(float mb) { purgeable_mb_ = mb; }
  const std::string& file_name() const { return file_name_; }
  // Sum of the size fields, for the load check after it has measured every record.
  void RecomputeTotal();

  // Storage index of view `index`, or -1 when out of range. REQUIRES: lock held.
  int StorageIndex(int index) const;

  void Lock() { mutex_.lock(); }
  void Unlock() { mutex_.unlock(); }
  // BasicLockable, for std::lock_guard and std::scoped_lock.
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }
  bool try_lock() { return mutex_.try_lock(); }

 private:
  // One disk's copy of the database file, as found at open.
  struct Copy {
    char letter = 0;
    std::string path;
    uint64_t size = 0;
    std::optional<DatabaseGeneration> generation;  // its generation file, when sizes agree
    bool damaged = false;  // read, and unreadable or unlike its generation file
  };

  int64_t Now() const;
  void SaveIf(bool save);
  // The copies with a sound size on the disks that hold the list, in disk order; a copy of
  // another size raises alarm 200 and is kept aside. Notes every generation seen.
  // REQUIRES: lock held.
  std::vector<Copy> FindCopies();
  void SizeFault(const Copy& copy);
  // Whether both disks of a mirrored array hold exactly `chosen`, as far as the generation files
  // tell.
  bool MirrorsAgree(const std::vector<Copy>& copies, const Copy& chosen) const;
  // Takes the records at the given ascending storage indices out of the list.
  void EraseIndices(const std::vector<int>& ascending);
  // Appends without taking locks or saving. REQUIRES: lock held.
  int AppendLocked(const QueueRecord& record);

  const QueueEnvironment* const env_;
  std::recursive_mutex mutex_;
  std::string file_name_;             // GUARDED_BY(mutex_); empty: no file
  std::vector<QueueRecord> records_;  // GUARDED_BY(mutex_)
  float total_mb_ = 0;                // GUARDED_BY(mutex_)
  float purgeable_mb_ = 0;            // GUARDED_BY(mutex_)
  uint64_t generation_ = 0;           // GUARDED_BY(mutex_): the newest seen on a disk or saved
  bool save_failed_ = false;          // GUARDED_BY(mutex_): the last save failed somewhere
  int order_ = 0;                     // GUARDED_BY(mutex_)
};

}  // namespace vellora::queues
