// Reads arbitrary bytes as a queue database file, works on the list, saves it and reads it back:
// what was saved must read back byte for byte. Links vellora_queues.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "framework/drive_map.h"
#include "platform/file.h"
#include "queues/queue_database.h"
#include "queues/source_image.h"

namespace {

using vellora::queues::QueueDatabase;
using vellora::queues::QueueDisks;
using vellora::queues::QueueEnvironment;

const std::string& Root() {
  static const std::string root = [] {
    std::string path = (std::filesystem::temp_directory_path() /
                        ("vellora-queue-fuzz-" + std::to_string(::getpid())))
                           .string();
    std::filesystem::create_directories(path + "/D/Vellora");
    vellora::SetDrivesRoot(path);
    return path;
  }();
  return root;
}

const QueueEnvironment& Environment() {
  static const QueueEnvironment env = [] {
    QueueEnvironment e;
    e.disks = [] { return QueueDisks{'D', 0, false}; };
    e.raise_alarm = [](int) {};
    e.flush_volume = [](char) { return true; };
    e.now = [] { return int64_t{1700000000}; };
    return e;
  }();
  return env;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = Root() + "/D/Vellora/Fuzz.db";
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (!vellora::platform::WriteFileAtomic(path, input).ok()) return 0;

  QueueDatabase list(&Environment());
  QueueDatabase other(&Environment());
  list.Open("Fuzz.db", /*clear=*/size % 2 == 0);
  other.Open("", false);
  const size_t expected =
      size % vellora::queues::kRecordSize == 0 ? size / vellora::queues::kRecordSize : 0;
  if (static_cast<size_t>(list.count()) != expected) std::abort();

  // Every reading of a record must stay within it, whatever its bytes.
  for (int i = 0; i < list.count(); ++i) {
    const vellora::queues::QueueRecord& record = *list.Get(i);
    vellora::queues::SourceImage image = vellora::queues::FromRecord(record);
    vellora::queues::JobNameText(image);
    vellora::queues::ProfileNameText(image);
    vellora::queues::MarkDropSizes(image);
    list.IndexOf(vellora::queues::RecordKey(record));
  }
  list.SetOrder(1);
  list.MoveToPosition(0, list.count() - 1);
  list.MoveSelected(0, list.count() - 1, other, false);
  if (!list.Save().ok()) return 0;

  QueueDatabase reread(&Environment());
  reread.Open("Fuzz.db", false);
  reread.SetOrder(1);
  if (reread.count() != list.count()) std::abort();
  for (int i = 0; i < list.count(); ++i) {
    if (std::memcmp(reread.Get(i), list.Get(i), vellora::queues::kRecordSize) != 0) std::abort();
  }
  return 0;
}
