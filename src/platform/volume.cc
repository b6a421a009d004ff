/*
 * Reports on the file system that holds a folder and maps whole files read-only. QueryVolumeSpace
 * and SyncVolume are single system calls and keep no state. A MappedFile owns at most one mapping:
 * a move hands it over and empties the source, and Reset or the destructor unmaps it, so each
 * mapping is released exactly once.
 */
#include "platform/volume.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <utility>

namespace vellora::platform {

std::optional<VolumeSpace> QueryVolumeSpace(const std::string& folder) {
  struct statvfs st {};
  struct stat folder_stat {};
  if (::statvfs(folder.c_str(), &st) != 0 || ::stat(folder.c_str(), &folder_stat) != 0) {
    return std::nullopt;
  }
  VolumeSpace space;
  // The block count is widened to 64 bits before it is multiplied by the fragment size (f_frsize),
  // so a large volume cannot overflow a narrower product.
  space.total_bytes = static_cast<uint64_t>(st.f_blocks) * st.f_frsize;
  // f_bavail leaves out blocks reserved for privileged writers, so free_bytes can be less than the
  // free block count would give.
  space.free_bytes = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
  space.volume_id = static_cast<uint64_t>(folder_stat.st_dev);
  return space;
}

bool SyncVolume(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::syncfs(fd) == 0;
  ::close(fd);
  return ok;
}

MappedFile::~MappedFile() { Reset(); }

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    Reset();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void MappedFile::Reset() {
  // An empty file never gets a mapping, so with size 0 there is nothing to unmap.
  if (data_ != nullptr && size_ > 0) ::munmap(const_cast<uint8_t*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
}

std::optional<MappedFile> MappedFile::Open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  MappedFile mapped;
  // mmap rejects a length of zero, so an empty file keeps data_ null and size 0.
  if (st.st_size > 0) {
    void* addr = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (addr == MAP_FAILED) {
      ::close(fd);
      return std::nullopt;
    }
    // The descriptor is closed below; under POSIX the mapping stays valid without it.
    mapped.data_ = static_cast<const uint8_t*>(addr);
    mapped.size_ = static_cast<size_t>(st.st_size);
  }
  ::close(fd);
  return mapped;
}

}  // namespace vellora::platform
