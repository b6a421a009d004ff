/*
 * Checks layout names, builds their paths on the disk array drives, and writes and reads layout
 * files. Writing encodes the job once and writes the same bytes atomically to each configured disk
 * that has a drive letter, committing each copy. Reading takes the copy on the info disk, decodes
 * it, sets its file time from a directory listing and recomputes the extents.
 */
#include "layout/layout_file.h"

#include "framework/log.h"
#include "framework/write_filter.h"
#include "layout/layout_log.h"
#include "platform/file.h"
#include "storage/disk_array.h"

namespace vellora::layout {

bool IsLayoutName(const std::string& name) {
  // The character set is built with length 6 so that its embedded NUL is among the refused
  // characters. The size limit keeps a name short enough for PutText to store without cutting it.
  return !name.empty() && name.size() < kLayoutNameSize && name != "." && name != ".." &&
         name.find_first_of(std::string("/\\*?[\0", 6)) == std::string::npos;
}

std::string LayoutFilePath(char letter, const std::string& name) {
  return storage::VelloraPath(letter, "layout/" + name + ".layout");
}

bool WriteLayoutFile(const LayoutJob& job) {
  if (!IsLayoutName(job.name)) {
    Log(LayoutChannel(), "WriteLayoutFile: invalid name");
    return false;
  }
  const std::string bytes = EncodeLayoutFile(job);
  const storage::DiskArray& array = storage::TheDiskArray();
  int written = 0;
  bool ok = true;
  for (int k = 0; k < array.configured_count; ++k) {
    // Slots without a drive letter are skipped and do not count as written.
    if (array.letters[k] == 0) continue;
    const std::string path = LayoutFilePath(array.letters[k], job.name);
    if (platform::WriteFileAtomic(path, bytes).ok()) {
      CommitFile(path);
      ++written;
    } else {
      Log(LayoutChannel(), "WriteLayoutFile: cannot write %s", path.c_str());
      ok = false;
    }
  }
  // One failed copy makes the whole call fail even when other copies were written; with no drive
  // at all, written stays 0.
  return ok && written > 0;
}

std::optional<LayoutJob> ReadLayoutFile(const std::string& name) {
  if (!IsLayoutName(name)) {
    Log(LayoutChannel(), "ReadLayoutFile: invalid name");
    return std::nullopt;
  }
  char letter = storage::TheDiskArray().letters[storage::InfoDiskIndex()];
  if (letter == 0) return std::nullopt;
  const std::string path = LayoutFilePath(letter, name);
  // The size limit is that of a file holding the most images a layout may have.
  auto bytes = platform::ReadWholeFile(path, LayoutFileSize(kMaxLayoutImages));
  if (!bytes) {
    Log(LayoutChannel(), "ReadLayoutFile: cannot read %.40s", name.c_str());
    return std::nullopt;
  }
  auto job = DecodeLayoutFile(*bytes);
  if (!job) {
    Log(LayoutChannel(), "ReadLayoutFile: %.40s is damaged", name.c_str());
    return std::nullopt;
  }
  auto [folder, pattern] = platform::SplitPattern(path);
  // file_time takes the modification time of the last listed entry; with no entry it keeps its
  // decoded value.
  for (const platform::DirEntry& entry : platform::ListDirectory(folder, pattern)) {
    job->file_time = entry.mtime;
  }
  // Extents are not stored in the file, so they are recomputed on every read.
  ComputeLayoutExtents(*job);
  return job;
}

}  // namespace vellora::layout
