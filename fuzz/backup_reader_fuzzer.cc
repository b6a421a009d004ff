// Reads arbitrary bytes as a parameter backup (".tqfbk", either layout) from memory, and checks
// what was read: the data has the declared size within the bounds, and the restore's checks of
// sizes and names run on it. Links vellora_framework; touches no file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "framework/backup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  auto backup = vellora::ReadBackupMemory(std::span<const uint8_t>(data, size), &error);
  if (!backup) {
    if (error.empty()) {
      std::fprintf(stderr, "refused without an error text\n");
      std::abort();
    }
    return 0;
  }
  if (backup->data.size() != backup->uncompressed_size ||
      backup->data.size() > vellora::kBackupMaxData ||
      backup->entries.size() > vellora::kBackupMaxEntries ||
      backup->version < vellora::kBackupVersion) {  // above 100 is read as this layout
    std::fprintf(stderr, "read beyond bounds: %zu bytes, %zu entries\n", backup->data.size(),
                 backup->entries.size());
    std::abort();
  }
  for (const auto& entry : backup->entries) {
    if (entry.name.size() >= vellora::kBackupNameSize ||
        entry.label.size() >= vellora::kBackupLabelSize) {
      std::abort();
    }
  }
  const size_t n = backup->entries.size();
  auto all = std::make_unique<bool[]>(n + 1);
  for (size_t i = 0; i <= n; ++i) all[i] = true;
  vellora::CheckBackupForRestore(*backup, std::span<const bool>(all.get(), n), &error);
  // Half the selection: missing flags count as not selected.
  vellora::CheckBackupForRestore(*backup, std::span<const bool>(all.get(), n / 2), &error);
  return 0;
}
