#pragma once

// Helpers shared by the storage sources; not for other folders.

#include <cstdint>
#include <string>

#include "storage/job_format.h"

namespace vellora::storage::internal {

// The log channel of the storage ("Vellora", the application's own channel).
int Channel();

// Path of a job file on disk `letter`: folder is "receiving", "data", "source" or "layout".
std::string JobFile(char letter, const char* folder, const std::string& name, const char* ext);

// Copies `from` to `to` unless `to` exists; the copy appears whole or not at all.
bool CopyFileIfAbsent(const std::string& from, const std::string& to);

// Width and height that a job's buffers and index can be made for.
bool SizesAreSound(const JobHeader& header);

// Writes the identity file "RivEve" of a disk: "%d %d", 1-based index and configured count.
bool WriteIdentityFile(char letter, int index, int count);

// Removes every file job `name` may have on the disk with `letter` (receiving, data, source).
// Missing files are ignored.
void RemoveJobFilesOn(char letter, const std::string& name);

// The path of a job's info or index file ("source", ".image" or "data", ".index") on the info
// disk, or on the other of disks 0 and 1 when only that one has it (a disk that failed at
// the end of the job). Empty when neither disk has a letter.
std::string InfoFile(const std::string& name, const char* folder, const char* ext);

// The byte just past a record in its data file; 0 for a record that makes no sense.
inline uint64_t RecordEnd(const LineIndexRecord& record) {
  if (record.offset < 0 || record.length < 0) return 0;
  return static_cast<uint64_t>(record.offset) + static_cast<uint64_t>(record.length);
}

// Forgets the names given in this run: the program starts again (DiscoverArray).
void ResetNames();

}  // namespace vellora::storage::internal
