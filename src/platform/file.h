#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

// Files and folders. Paths are plain POSIX paths; relative ones are relative to the working
// directory. Every function here is thread-safe.
namespace vellora::platform {

// An open file, closed when the object goes. Not shared between threads.
class File {
 public:
  enum class Mode {
    kRead,        // existing file, read only
    kReadWrite,   // existing file, read and write
    kCreate,      // create or truncate, write only
    kAppend,      // create if missing, writes go to the end
  };

  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  static std::optional<File> Open(const std::string& path, Mode mode);

  bool is_open() const { return fd_ >= 0; }
  // Reads up to `size` bytes; returns the count (0 at the end), or -1 on an error.
  int64_t Read(void* buffer, size_t size);
  // Reads exactly `size` bytes at `offset`; false on an error or a short file.
  bool ReadAt(uint64_t offset, void* buffer, size_t size);
  // Writes all of `data`; false when the write fell short.
  bool Write(std::string_view data);
  bool Write(const void* data, size_t size);
  bool Seek(uint64_t offset);
  std::optional<uint64_t> Size() const;
  bool Sync();
  void Close();

 private:
  explicit File(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Reads a whole file; nullopt when it cannot be read or is larger than `max_bytes`.
std::optional<std::string> ReadWholeFile(const std::string& path,
                                         size_t max_bytes = 256u * 1024 * 1024);

// Replaces `path` with `data` so that a crash or power cut leaves either the old or the new
// contents: a temporary file in the same folder is written and synced, renamed over the
// target, and the folder is synced. Goes through TheFileSystem() (file_system.h).
Status WriteFileAtomic(const std::string& path, std::string_view data);

bool FileExists(const std::string& path);  // a regular file (or a link to one)
bool IsDirectory(const std::string& path);
bool MakeDirectory(const std::string& path);  // true when it exists afterwards
bool RemoveFile(const std::string& path);
bool RenameFile(const std::string& from, const std::string& to);
// Flushes the folder holding `path`, so that a rename into it survives a power cut.
bool SyncFolderOf(const std::string& path);
std::optional<uint64_t> FileSize(const std::string& path);
// The absolute path with every link, "." and ".." resolved; nullopt when a part of it does
// not exist. Used to tell whether a name stays inside a folder once links are followed.
std::optional<std::string> RealPath(const std::string& path);

struct DirEntry {
  std::string name;         // name within its folder
  uint64_t size = 0;        // bytes
  int64_t mtime = 0;        // last modification, seconds since 1970
  int64_t mtime_nanos = 0;  // nanoseconds within that second, for a stable newest-first order
  bool is_directory = false;
};

// Lists the entries of `folder` whose names match the shell wildcard `pattern` ("*.log").
// "." and ".." are never listed. An unreadable folder gives an empty list.
std::vector<DirEntry> ListDirectory(const std::string& folder, const std::string& pattern = "*");

// Splits "Logs/*.log" into its folder ("Logs", or "." when none) and its name pattern.
std::pair<std::string, std::string> SplitPattern(const std::string& path_pattern);

std::string CurrentDirectory();
bool ChangeDirectory(const std::string& path);

}  // namespace vellora::platform
