/*
 * Wraps POSIX descriptors in a move-only File that closes on destruction, and provides path-level
 * helpers for existence checks, folders, listing and whole-file reads built on stat, open and
 * readdir. Calls the kernel can interrupt are retried on EINTR; Read returns after one successful
 * call, while ReadAt and Write loop until every byte is done. A File holds at most one descriptor,
 * with -1 meaning closed, and a move hands it over and leaves the source closed. WriteFileAtomic
 * here only forwards to the FileSystem overload, and FolderOf serves SyncFolderOf.
 */
#include "platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/file_system.h"

namespace vellora::platform {

// Close acts only on a descriptor of 0 or more, so destroying a default-built or moved-from File
// closes nothing.
File::~File() { Close(); }

File::File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // Closing first releases the descriptor this object held; the self check keeps a self-move
    // from closing the descriptor it would then keep.
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

std::optional<File> File::Open(const std::string& path, Mode mode) {
  // O_CLOEXEC on every mode keeps the descriptor out of any program started by exec. The bits 0644
  // matter only when kCreate or kAppend make the file, and the process umask still trims them.
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::kRead:
      flags |= O_RDONLY;
      break;
    case Mode::kReadWrite:
      flags |= O_RDWR;
      break;
    case Mode::kCreate:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case Mode::kAppend:
      flags |= O_WRONLY | O_CREAT | O_APPEND;
      break;
  }
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  // Opening a directory succeeds with O_RDONLY, so the reading modes fstat the descriptor and
  // refuse a directory, closing the descriptor before returning nullopt.
  if (mode == Mode::kRead || mode == Mode::kReadWrite) {
    struct stat st{};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
      ::close(fd);
      return std::nullopt;
    }
  }
  return File(fd);
}

int64_t File::Read(void* buffer, size_t size) {
  if (fd_ < 0) return -1;
  ssize_t n;
  do {
    n = ::read(fd_, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

bool File::ReadAt(uint64_t offset, void* buffer, size_t size) {
  if (fd_ < 0) return false;
  auto* out = static_cast<char*>(buffer);
  while (size > 0) {
    // pread leaves the descriptor's position alone, so ReadAt can be mixed with Read and Seek. For
    // size 100, a first pread of 60 bytes moves out and offset by 60 and asks for the remaining
    // 40; a return of 0 means the file ended first, reported as false.
    ssize_t n = ::pread(fd_, out, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    offset += static_cast<uint64_t>(n);
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool File::Write(std::string_view data) { return Write(data.data(), data.size()); }

bool File::Write(const void* data, size_t size) {
  if (fd_ < 0) return false;
  const auto* in = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd_, in, size);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write would loop forever, so it fails like any error other than EINTR.
    if (n <= 0) return false;
    in += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool File::Seek(uint64_t offset) {
  // off_t is signed, so an offset above LLONG_MAX would turn negative in the cast; it is refused
  // before lseek sees it.
  if (fd_ < 0 || offset > static_cast<uint64_t>(LLONG_MAX)) return false;
  return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

std::optional<uint64_t> File::Size() const {
  struct stat st{};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

bool File::Sync() { return fd_ >= 0 && ::fsync(fd_) == 0; }

void File::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

std::optional<std::string> ReadWholeFile(const std::string& path, size_t max_bytes) {
  auto file = File::Open(path, File::Mode::kRead);
  if (!file) return std::nullopt;
  auto size = file->Size();
  // The size is taken before reading, so max_bytes bounds the buffer; a file that grows meanwhile
  // is read only up to that first size.
  if (!size || *size > max_bytes) return std::nullopt;
  std::string data(static_cast<size_t>(*size), '\0');
  size_t got = 0;
  while (got < data.size()) {
    int64_t n = file->Read(data.data() + got, data.size() - got);
    if (n < 0) return std::nullopt;
    if (n == 0) break;  // the file shrank while we read it
    got += static_cast<size_t>(n);
  }
  // Trims the buffer when the loop stopped early at end of file, so the string holds only bytes
  // actually read.
  data.resize(got);
  return data;
}

// "a/b/c" gives "a/b", "/c" gives "/", and a bare name gives ".", the working directory.
static std::string FolderOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

Status WriteFileAtomic(const std::string& path, std::string_view data) {
  return WriteFileAtomic(TheFileSystem(), path, data);
}

bool FileExists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A mkdir failing with EEXIST still counts as success when the existing entry is a directory, but
// not when it is a file.
bool MakeDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) == 0) return true;
  return errno == EEXIST && IsDirectory(path);
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool RenameFile(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool SyncFolderOf(const std::string& path) {
  // O_DIRECTORY makes open fail unless the path is a directory; fsync on that descriptor flushes
  // the folder's entries, such as a name a rename just added.
  int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  bool ok = ::fsync(dir) == 0;
  ::close(dir);
  return ok;
}

std::optional<uint64_t> FileSize(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

std::optional<std::string> RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) == nullptr) return std::nullopt;
  return std::string(buffer);
}

std::vector<DirEntry> ListDirectory(const std::string& folder, const std::string& pattern) {
  std::vector<DirEntry> out;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return out;
  // readdir returns nullptr at the end, which ends the loop; entries come in the folder's own
  // order, unsorted.
  while (dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    // With flags 0 a leading dot is not special, so "*" also matches hidden names such as
    // ".cache".
    if (::fnmatch(pattern.c_str(), name, 0) != 0) continue;
    struct stat st{};
    std::string full = folder + "/" + name;
    // stat follows links, so a link is listed with its target's size, times and type.
    if (::stat(full.c_str(), &st) != 0) continue;  // vanished or a dangling link
    DirEntry e;
    e.name = name;
    e.size = static_cast<uint64_t>(st.st_size);
    e.mtime = static_cast<int64_t>(st.st_mtim.tv_sec);
    e.mtime_nanos = static_cast<int64_t>(st.st_mtim.tv_nsec);
    e.is_directory = S_ISDIR(st.st_mode);
    out.push_back(std::move(e));
  }
  ::closedir(dir);
  return out;
}

std::pair<std::string, std::string> SplitPattern(const std::string& path_pattern) {
  auto slash = path_pattern.find_last_of('/');
  if (slash == std::string::npos) return {".", path_pattern};
  return {slash == 0 ? "/" : path_pattern.substr(0, slash), path_pattern.substr(slash + 1)};
}

std::string CurrentDirectory() {
  char buffer[PATH_MAX];
  // When getcwd fails, for instance on a path longer than the buffer, "." is returned, which still
  // names the working directory for relative use.
  if (::getcwd(buffer, sizeof buffer) == nullptr) return ".";
  return buffer;
}

bool ChangeDirectory(const std::string& path) { return ::chdir(path.c_str()) == 0; }

}  // namespace vellora::platform
