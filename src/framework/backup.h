#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vellora {

// Parameter backup files (".tqfbk"), integers little-endian:
//   0    i16  version (100; below 100 = the older layout, converted on reading)
//   2    i16  n, the number of entries (0..kBackupMaxEntries)
//   4    char title[32], NUL-terminated
//   36   u32  creation time, seconds since 1970
//   40   u32  uncompressed data size (at most kBackupMaxData)
//   44   u32  compressed data size
//   48   n entries of 88 bytes, then one spare zero entry
//   136 + 88 n: the compressed data, one zlib stream (RFC 1950)
// Entry: 0 char name[36] (a path relative to the folder, or a marker "[TITLE]"/"[COLUMN]" -
// any name beginning with "[" is a marker); 36 char label[44]; 80 u32 mtime; 84 u32 size (0 for
// markers). The uncompressed data is the concatenation of the file entries' contents in order.
//
// Older layout (version < 100): a 3884-byte header, then a zlib stream up to the end of the file:
//   0 i16 version; 4 char title[32]; 36 u32 creation time; 40 u32 uncompressed size;
//   44   32 parameter slots of 64 bytes: name[24], label[36], u32 size (empty name ends the list)
//   2092 64 media slots of 28 bytes: name[24], u32 size (empty name ends the list)
// Backups are untrusted input: every count and size is bounded and inflation never produces
// more than the declared uncompressed size.

constexpr int16_t kBackupVersion = 100;
constexpr size_t kBackupHeaderSize = 48, kBackupEntrySize = 88, kLegacyBackupHeaderSize = 3884;
constexpr size_t kBackupMaxData = 16u << 20;  // uncompressed data, over all entries
constexpr size_t kBackupMaxEntries = 1024;

// Field sizes of the layouts (each text field holds at most size - 1 characters and a NUL).
constexpr size_t kBackupTitleSize = 32;
constexpr size_t kBackupNameSize = 36;
constexpr size_t kBackupLabelSize = 44;
constexpr size_t kLegacyParameterSlots = 32, kLegacyParameterSlotSize = 64;
constexpr size_t kLegacyMediaSlots = 64, kLegacyMediaSlotSize = 28;
constexpr size_t kLegacyNameSize = 24, kLegacyLabelSize = 36;
constexpr size_t kLegacyParameterOffset = 44, kLegacyMediaOffset = 2092;
static_assert(kLegacyParameterOffset + kLegacyParameterSlots * kLegacyParameterSlotSize ==
              kLegacyMediaOffset);
static_assert(kLegacyMediaOffset + kLegacyMediaSlots * kLegacyMediaSlotSize ==
              kLegacyBackupHeaderSize);
static_assert(kBackupNameSize + kBackupLabelSize + 8 == kBackupEntrySize);

struct BackupItem {
  std::string name;   // "[TITLE]"/"[COLUMN]" or a file path
  std::string label;
};

struct BackupEntry {
  std::string name;
  std::string label;
  uint32_t time = 0;
  uint32_t size = 0;
  bool marker() const { return !name.empty() && name[0] == '['; }
};

// A backup read and uncompressed (older layout already converted).
struct Backup {
  int16_t version = kBackupVersion;
  std::string title;
  uint32_t created = 0;
  uint32_t uncompressed_size = 0;
  uint32_t compressed_size = 0;
  std::vector<BackupEntry> entries;
  std::vector<uint8_t> data;
};

// The backup image (bytes of a ".tqfbk" file). Files are named relative to `folder` ("" =
// working dir). Missing (or unreadable, or non-regular) files are left out; so is a file that
// would take the data beyond kBackupMaxData, and any item past kBackupMaxEntries.
std::vector<uint8_t> WriteBackup(std::string_view title, std::span<const BackupItem> items,
                                 const std::string& folder = "");

// Read a backup; on failure nullopt and *error (may be null) holds the quoted error text.
std::optional<Backup> ReadBackupFile(const std::string& path, std::string* error);
std::optional<Backup> ReadBackupMemory(std::span<const uint8_t> bytes, std::string* error);

// selection[i] true = restore entry i (missing flags: not selected). Files are written relative
// to `folder`. All or nothing: every selected name and the entry sizes are checked first, each
// file is written to a temporary beside its target, and only when all are written are they
// renamed into place and committed through the write filter. "admins.dat" is never written.
bool RestoreBackup(const std::string& path, std::span<const bool> selection, std::string* error,
                   const std::string& folder = "");

// Helpers (also used by RestoreBackup and the fuzzer).

// Whether `backup` can be restored with `selection`: the file entries' sizes add up to the data
// length and every selected file entry (except "admins.dat" ones, which are skipped) has a safe
// name. Touches no file. On failure *error holds the reason.
bool CheckBackupForRestore(const Backup& backup, std::span<const bool> selection,
                           std::string* error);

// Whether `name` is a safe relative file name for a restore: not empty, not absolute ("/", "\\",
// "X:"), no backslash, no "..", no empty or "." component, it names a file (no trailing "/"),
// and it does not end like the restore's temporaries (".bkpart", ".bkorig").
bool IsSafeBackupName(std::string_view name);

}  // namespace vellora
