#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Volumes (the file system that holds a folder) and read-only file mappings. Thread-safe.
namespace vellora::platform {

struct VolumeSpace {
  uint64_t total_bytes = 0;
  uint64_t free_bytes = 0;  // available to an unprivileged writer
  uint64_t volume_id = 0;   // equal for folders on the same file system
};

// Total and free bytes of the volume that holds `folder`; nullopt when it cannot be queried.
std::optional<VolumeSpace> QueryVolumeSpace(const std::string& folder);

// Flushes every buffered write of the volume that holds `folder` (syncfs). False when the
// folder cannot be opened or the flush failed.
bool SyncVolume(const std::string& folder);

// A whole file mapped read-only; unmapped when the object goes. The bytes stay valid while the
// object lives, even when the file is renamed or removed. Not shared between threads while
// being moved; reading the bytes from several threads is fine.
class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Maps all of `path`; nullopt when it cannot be opened or mapped whole. An empty file maps
  // to an object of size 0.
  static std::optional<MappedFile> Open(const std::string& path);

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  void Reset();
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace vellora::platform
