#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/net_adapters.h"

// Small system utilities used across the program. Every function is thread-safe.
namespace vellora {

constexpr size_t kFileListNameMax = 255;

struct FileListRecord {
  std::string name;    // the file's name within its folder, at most 255 bytes
  uint64_t size = 0;   // bytes
  uint32_t mtime = 0;  // last modification, seconds since 1970
};

enum class FileListOrder {
  kNone,  // the order of the patterns, then of the folder listing
  kNameAscending,
  kNameDescending,  // names compared byte-wise
  kTimeAscending,
  kTimeDescending,
  kSizeAscending,
  kSizeDescending,
};

// The files matching any of `patterns`, separated by "|" ("Logs/*.log|Backups/*.tqfbk").
// Folders and names beginning with "." are left out. Ties of the chosen order are broken by
// name, ascending, so that the result does not depend on the folder listing.
std::vector<FileListRecord> FileList(const std::string& patterns,
                                     FileListOrder order = FileListOrder::kNone);

// The last four bytes of the hardware address of the first IPv4 adapter named `name`, byte 2
// in the high byte; 0 when none matches. A name ending in "*" matches every adapter whose name
// begins with the characters before it. With `name_out`, the adapter's full name is copied
// there.
uint32_t FindAdapter(const std::string& name, std::string* name_out = nullptr);
// The same over a given list, in its order.
uint32_t FindAdapterIn(const std::vector<platform::NetAdapter>& adapters, const std::string& name,
                       std::string* name_out = nullptr);

// Reboots (`reboot` true) or powers off the machine at once. Returns only on failure, false,
// after logging why.
bool RestartMachine(bool reboot);

}  // namespace vellora
