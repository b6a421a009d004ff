#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"

namespace vellora {

// Update package format (integers little-endian):
//   data       one zlib stream (RFC 1950) per file, at the offsets the directory gives
//   directory  at the directory offset: entry count entries of 516 bytes
//   trailer    the last 128 bytes
// The directory and every stream lie before the trailer.

constexpr char kPackageSignature[8] = {'K', 'R', 'T', 'I', 'N', 'S', 'T', '\0'};
constexpr size_t kPackageTrailerSize = 128;
constexpr size_t kPackageEntrySize = 516;
constexpr size_t kPackagePathSize = 500;
constexpr size_t kPackageBufferSize = 65536;

constexpr uint8_t kPackageKindInstall = 7;   // a file to install
constexpr uint8_t kPackageKindPresence = 5;  // a file whose presence is tested

// The last 128 bytes of a package. Multi-byte fields are byte arrays decoded explicitly.
struct PackageTrailer {
  char signature[8];  // "KRTINST" and a NUL
  uint8_t unused1[108];
  uint8_t directory_offset[4];  // from the start of the file
  uint8_t unused2[4];
  uint8_t entry_count[2];  // signed
  uint8_t unused3[2];
};
static_assert(sizeof(PackageTrailer) == kPackageTrailerSize);
static_assert(offsetof(PackageTrailer, directory_offset) == 116);
static_assert(offsetof(PackageTrailer, entry_count) == 124);

struct PackageEntry {
  uint8_t kind;
  uint8_t unused1[3];
  uint8_t stream_offset[4];
  uint8_t stream_length[4];
  uint8_t unused2[4];
  char path[kPackagePathSize];  // NUL-terminated, "/" as separator
};
static_assert(sizeof(PackageEntry) == kPackageEntrySize);
static_assert(offsetof(PackageEntry, stream_offset) == 4);
static_assert(offsetof(PackageEntry, stream_length) == 8);
static_assert(offsetof(PackageEntry, path) == 16);

// Reads an update package and unpacks its files. Every failure is logged on channel 0 with
// the texts the installers look for. Used by one thread at a time.
class PackageReader {
 public:
  PackageReader() = default;
  ~PackageReader() = default;
  PackageReader(const PackageReader&) = delete;
  PackageReader& operator=(const PackageReader&) = delete;

  // Reads the trailer and the directory. Fails on a wrong signature or a directory that does
  // not lie between the start of the file and the trailer.
  bool Open(const std::string& file_name);
  // Files are then placed in `folder` under the last component of their path.
  void SetTargetFolder(std::string folder) { target_folder_ = std::move(folder); }

  // Inflates entry `index` into `output_path`. The file is written beside the target under a
  // temporary name and renamed over it only when the whole stream was inflated, so a damaged
  // entry never replaces a good file.
  bool Extract(int index, const std::string& output_path);
  // Extracts every kind-7 entry to its target path; with `commit`, each file is committed
  // through the write filter (also restoring it). Every kind-7 entry is checked first and
  // nothing is written when one is unsafe; extraction stops at the first failure.
  bool InstallAll(bool commit);
  // True when the file of at least one kind-5 entry exists.
  bool AnyPresent() const;
  void Close();

  int entry_count() const { return static_cast<int>(entries_.size()); }
  const PackageEntry& entry(int index) const { return entries_[static_cast<size_t>(index)]; }
  // Where entry `index` is installed: its path, or with a target folder the folder joined with
  // the path's last component. nullopt (logged) for an empty, unterminated or absolute path
  // or one with a ".." component.
  std::optional<std::string> TargetPath(int index) const;

 private:
  bool StreamInBounds(const PackageEntry& entry) const;
  bool Inflate(const PackageEntry& entry, platform::File* out, const std::string& output_path);

  std::string file_name_;
  std::optional<platform::File> file_;
  uint64_t data_end_ = 0;  // where the trailer begins; streams end at or before it
  std::vector<PackageEntry> entries_;
  std::string target_folder_;
  std::vector<uint8_t> in_buffer_;
  std::vector<uint8_t> out_buffer_;
};

}  // namespace vellora
