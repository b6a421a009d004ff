#pragma once

// Helpers shared by the storage sources; not for other folders.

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

}  // namespace vellora::storage::internal
