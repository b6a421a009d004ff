/*
 * Implements the FileSystem interface over POSIX calls and keeps a process-wide pointer that
 * TheFileSystem reads, so another implementation can be swapped in with SetFileSystem.
 * NewWritableFile picks a truncating, exclusive-create or streaming open by WriteMode, and the
 * streaming path hands its descriptor to MakeStreamingFile. Read-side calls forward to the free
 * functions of file.h, while FileSystem's own FileExists, IsDirectory and FileSize reduce to Stat,
 * so an implementation overriding Stat changes them too. WriteFileAtomic composes create, append,
 * sync, close, rename and folder sync into a replace-by-rename.
 */
#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/streaming_file.h"

namespace vellora::platform {
namespace {

std::string FolderOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Reads errno at the moment of the call, so it must follow the failing call before anything else
// can change errno.
Status Errno(const std::string& what) { return Status::FromErrno(errno, what); }

// Owns one descriptor from creation until Close or destruction; path_ only labels error messages.
class PosixWritableFile : public WritableFile {
 public:
  PosixWritableFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixWritableFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  Status Append(const void* data, size_t size) override {
    const auto* in = static_cast<const char*>(data);
    while (size > 0) {
      ssize_t n = ::write(fd_, in, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Errno("write " + path_);
      // A write of 0 bytes for a nonzero size would spin forever, so it is reported as EIO.
      if (n == 0) return Status::FromErrno(EIO, "write " + path_);
      in += n;
      size -= static_cast<size_t>(n);
    }
    return Status::Ok();
  }

  Status Sync() override {
    if (::fsync(fd_) != 0) return Errno("fsync " + path_);
    return Status::Ok();
  }

  Status Close() override {
    // fd_ is cleared before close so the destructor never closes the same number again, even when
    // close fails.
    int fd = fd_;
    fd_ = -1;
    // The descriptor is gone whatever close reports, so it is never retried.
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return Errno("close " + path_);
    return Status::Ok();
  }

 private:
  int fd_;
  std::string path_;
};

class Posix : public FileSystem {
 public:
  Status NewWritableFile(const std::string& path, WriteMode mode,
                         std::unique_ptr<WritableFile>* file) override {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    // Streaming opens truncate an existing file in place, without the unlink and exclusive create
    // used for the other non-truncate modes.
    if (mode == WriteMode::kStreaming) return NewStreamingFile(path, flags | O_TRUNC, file);
    if (mode != WriteMode::kTruncate) {
      ::unlink(path.c_str());
      flags |= O_EXCL | O_NOFOLLOW;
    } else {
      flags |= O_TRUNC;
    }
    // kNewPrivate creates with 0600 so the file is owner-only from the moment it exists; other
    // modes use 0644, both trimmed by the umask.
    const int fd = OpenRetrying(path, flags, mode == WriteMode::kNewPrivate ? 0600 : 0644);
    if (fd < 0) return Errno("create " + path);
    *file = std::make_unique<PosixWritableFile>(fd, path);
    return Status::Ok();
  }

  static Status NewStreamingFile(const std::string& path, int flags,
                                 std::unique_ptr<WritableFile>* file) {
    // Records whether O_DIRECT was accepted, so the streaming file knows which kind of descriptor
    // it got.
    bool direct = true;
    int fd = OpenRetrying(path, flags | O_DIRECT);
    // File systems without direct writes refuse the flag itself.
    if (fd < 0 && errno == EINVAL) {
      direct = false;
      // The retry drops only O_DIRECT; any error other than EINVAL from the first open is returned
      // as it is.
      fd = OpenRetrying(path, flags);
    }
    if (fd < 0) return Errno("create " + path);
    *file = MakeStreamingFile(fd, path, direct);
    return Status::Ok();
  }

  static int OpenRetrying(const std::string& path, int flags, mode_t permissions = 0644) {
    int fd;
    do {
      fd = ::open(path.c_str(), flags, permissions);
    } while (fd < 0 && errno == EINTR);
    return fd;
  }

  std::optional<std::string> ReadFile(const std::string& path, size_t max_bytes) override {
    return ReadWholeFile(path, max_bytes);
  }

  std::optional<std::string> ReadFileAt(const std::string& path, uint64_t offset,
                                        size_t size) override {
    auto file = File::Open(path, File::Mode::kRead);
    if (!file) return std::nullopt;
    // The buffer is sized up front, so size 0 returns an empty string once the open succeeds, and
    // a read that ends early gives nullopt rather than a short string.
    std::string bytes(size, '\0');
    if (size > 0 && !file->ReadAt(offset, bytes.data(), size)) return std::nullopt;
    return bytes;
  }

  std::optional<MappedFile> MapFile(const std::string& path) override {
    return MappedFile::Open(path);
  }

  std::optional<FileInfo> Stat(const std::string& path, bool follow_links) override {
    struct stat st {};
    // With follow_links false, lstat describes a link itself, for which is_regular and
    // is_directory are both false.
    int result = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (result != 0) return std::nullopt;
    FileInfo info;
    info.size = static_cast<uint64_t>(st.st_size);
    info.mtime = static_cast<int64_t>(st.st_mtime);
    info.is_regular = S_ISREG(st.st_mode);
    info.is_directory = S_ISDIR(st.st_mode);
    return info;
  }

  std::vector<DirEntry> ListDirectory(const std::string& folder,
                                      const std::string& pattern) override {
    return platform::ListDirectory(folder, pattern);
  }

  std::optional<std::string> RealPath(const std::string& path) override {
    return platform::RealPath(path);
  }

  Status RemoveFile(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) return Errno("remove " + path);
    return Status::Ok();
  }

  Status RenameFile(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return Errno("rename " + from);
    return Status::Ok();
  }

  Status LinkFile(const std::string& from, const std::string& to) override {
    if (::link(from.c_str(), to.c_str()) != 0) return Errno("link " + from);
    return Status::Ok();
  }

  Status MakeDirectory(const std::string& path) override {
    if (::mkdir(path.c_str(), 0755) == 0) return Status::Ok();
    // errno is saved because IsDirectory goes through Stat, whose stat call may overwrite it
    // before the status is built.
    int error = errno;
    if (error == EEXIST && IsDirectory(path)) return Status::Ok();
    return Status::FromErrno(error, "mkdir " + path);
  }

  Status RemoveDirectory(const std::string& path) override {
    if (::rmdir(path.c_str()) != 0) return Errno("rmdir " + path);
    return Status::Ok();
  }

  Status SyncFolderOf(const std::string& path) override {
    return SyncOpened(FolderOf(path), /*whole_volume=*/false);
  }

  Status SyncVolume(const std::string& folder) override {
    return SyncOpened(folder, /*whole_volume=*/true);
  }

 private:
  static Status SyncOpened(const std::string& folder, bool whole_volume) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Errno("open " + folder);
    // syncfs flushes the whole file system holding the folder; fsync flushes only the folder's own
    // entries.
    int result = whole_volume ? ::syncfs(fd) : ::fsync(fd);
    // The status is built before close so that close cannot change errno first.
    Status status = result == 0 ? Status::Ok() : Errno("sync " + folder);
    ::close(fd);
    return status;
  }
};

// nullptr means no replacement is set and TheFileSystem falls back to the Posix instance; the
// pointer is not owned here.
std::atomic<FileSystem*> current{nullptr};

}  // namespace

// Stat follows links here, so a link to a regular file counts as one.
bool FileSystem::FileExists(const std::string& path) {
  auto info = Stat(path, true);
  return info && info->is_regular;
}

bool FileSystem::IsDirectory(const std::string& path) {
  auto info = Stat(path, true);
  return info && info->is_directory;
}

std::optional<uint64_t> FileSystem::FileSize(const std::string& path) {
  auto info = Stat(path, true);
  if (!info) return std::nullopt;
  return info->size;
}

FileSystem& PosixFileSystem() {
  // A function-local static, built on the first call and shared by every later one.
  static Posix posix;
  return posix;
}

FileSystem& TheFileSystem() {
  FileSystem* fs = current.load(std::memory_order_acquire);
  return fs != nullptr ? *fs : PosixFileSystem();
}

FileSystem* SetFileSystem(FileSystem* fs) {
  FileSystem* previous = current.exchange(fs, std::memory_order_acq_rel);
  // Returns the Posix instance when nothing was set, so passing the result back to SetFileSystem
  // restores the earlier choice; passing nullptr also restores Posix.
  return previous != nullptr ? previous : &PosixFileSystem();
}

Status WriteFileAtomic(FileSystem& fs, const std::string& path, std::string_view data,
                       FileAccess access) {
  // Unique per process and call, so that two threads replacing one file never share a
  // temporary.
  static std::atomic<uint64_t> serial{0};
  // For process 4121 on its eighth call, "cfg.json" gets the temporary "cfg.json.tmp-4121-7" in
  // the same folder, which keeps the rename within one volume.
  std::string temp = path + ".tmp-" + std::to_string(::getpid()) + "-" +
                     std::to_string(serial.fetch_add(1, std::memory_order_relaxed));
  std::unique_ptr<WritableFile> file;
  // A private file is private from its creation: a temporary that others could open while it
  // is written would leak its contents.
  Status status = fs.NewWritableFile(
      temp, access == FileAccess::kOwnerOnly ? WriteMode::kNewPrivate : WriteMode::kTruncate,
      &file);
  if (!status.ok()) return status;
  status = file->Append(data.data(), data.size());
  if (status.ok()) status = file->Sync();
  // Close runs even after a failed Append or Sync so the descriptor is released; its error is kept
  // only when nothing failed earlier.
  Status closed = file->Close();
  if (status.ok()) status = closed;
  if (status.ok()) status = fs.RenameFile(temp, path);
  // On any failure the temporary is removed, that removal's result ignored, and the target keeps
  // its old contents because no rename took place.
  if (!status.ok()) {
    fs.RemoveFile(temp);
    return status;
  }
  // The new contents are in place; a folder that cannot be flushed only weakens the promise
  // for a power cut in the next moments, which the caller's volume flush covers.
  fs.SyncFolderOf(path);
  return Status::Ok();
}

}  // namespace vellora::platform
