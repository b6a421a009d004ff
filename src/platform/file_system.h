#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/status.h"
#include "platform/volume.h"

// The file layer under the job storage, the queue databases and the backups: every file they
// write, rename, sync or remove goes through one FileSystem, so that a test can put a
// fault-injecting one in its place and show what a failing disk does without real hardware.
// Every failure comes back as a Status that keeps the system's error number.
namespace vellora::platform {

// A file being written from its start. Not shared between threads. Close is a step of its own
// because its result counts: a file system may report a write error only there.
class WritableFile {
 public:
  virtual ~WritableFile() = default;  // closes a file still open; the result is lost
  WritableFile() = default;
  WritableFile(const WritableFile&) = delete;
  WritableFile& operator=(const WritableFile&) = delete;

  // Writes all of `data` after what was written before.
  virtual Status Append(const void* data, size_t size) = 0;
  // Waits until what was written is on the disk.
  virtual Status Sync() = 0;
  virtual Status Close() = 0;
};

enum class WriteMode {
  kTruncate,     // create, or empty an existing file
  kNewNoFollow,  // remove whatever has the name, then create afresh without following a link
  kNewPrivate,   // as kNewNoFollow, readable and writable by the owner only
  // As kTruncate, for a large file written front to back: written to the disk in large pieces
  // in the background, past the page cache where the file system allows (streaming_file.h).
  kStreaming,
};

// Who may read a file that WriteFileAtomic writes.
enum class FileAccess {
  kShared,     // the usual permissions (0644 before the umask)
  kOwnerOnly,  // 0600: files that hold secrets, such as the account files
};

struct FileInfo {
  uint64_t size = 0;
  int64_t mtime = 0;  // seconds since 1970
  bool is_regular = false;
  bool is_directory = false;
};

// Threading: every member is safe from any thread.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual Status NewWritableFile(const std::string& path, WriteMode mode,
                                 std::unique_ptr<WritableFile>* file) = 0;
  // The whole file; nullopt when it cannot be read or is larger than `max_bytes`.
  virtual std::optional<std::string> ReadFile(const std::string& path, size_t max_bytes) = 0;
  // Exactly `size` bytes at `offset`; nullopt on an error or when the file is shorter.
  virtual std::optional<std::string> ReadFileAt(const std::string& path, uint64_t offset,
                                                size_t size) = 0;
  virtual std::optional<MappedFile> MapFile(const std::string& path) = 0;

  // With `follow_links` false a link is described itself. nullopt when nothing has the name.
  virtual std::optional<FileInfo> Stat(const std::string& path, bool follow_links) = 0;
  virtual std::vector<DirEntry> ListDirectory(const std::string& folder,
                                              const std::string& pattern) = 0;
  virtual std::optional<std::string> RealPath(const std::string& path) = 0;

  virtual Status RemoveFile(const std::string& path) = 0;
  // Replaces `to` when it exists.
  virtual Status RenameFile(const std::string& from, const std::string& to) = 0;
  // A second name (hard link) for the file `from`.
  virtual Status LinkFile(const std::string& from, const std::string& to) = 0;
  // Success also when the folder exists already.
  virtual Status MakeDirectory(const std::string& path) = 0;
  virtual Status RemoveDirectory(const std::string& path) = 0;
  // Flushes the folder that holds `path`, so that a rename into it survives a power cut.
  virtual Status SyncFolderOf(const std::string& path) = 0;
  // Flushes every buffered write of the volume that holds `folder`.
  virtual Status SyncVolume(const std::string& folder) = 0;

  // Conveniences over Stat.
  bool FileExists(const std::string& path);   // a regular file (or a link to one)
  bool IsDirectory(const std::string& path);  // a folder (or a link to one)
  std::optional<uint64_t> FileSize(const std::string& path);
};

// The POSIX file system of this machine.
FileSystem& PosixFileSystem();

// The file system that the storage, the queues and the backups use: PosixFileSystem() unless a
// test put another in place. Set it while no other thread uses files; `fs` must outlive its
// use. Returns the one it replaces.
FileSystem& TheFileSystem();
FileSystem* SetFileSystem(FileSystem* fs);

// Replaces `path` with `data` so that a crash or power cut leaves either the old or the new
// contents: a temporary file in the same folder is written, synced and closed, renamed over
// the target, and the folder is synced. A failure leaves the old file and no temporary.
// The new file gets `access` whatever the old one had.
Status WriteFileAtomic(FileSystem& fs, const std::string& path, std::string_view data,
                       FileAccess access = FileAccess::kShared);

}  // namespace vellora::platform
