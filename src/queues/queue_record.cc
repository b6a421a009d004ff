#include "queues/queue_record.h"

#include <algorithm>

namespace vellora::queues {

std::string_view RecordKey(const QueueRecord& record) {
  const char* key = reinterpret_cast<const char*>(record.bytes + kKeyOffset);
  // A key read from a file may lack its NUL: never read past the field.
  return std::string_view(key, ::strnlen(key, kKeySize));
}

void SetRecordKey(QueueRecord& record, std::string_view key) {
  std::memset(record.bytes + kKeyOffset, 0, kKeySize);
  std::memcpy(record.bytes + kKeyOffset, key.data(), std::min(key.size(), kKeySize - 1));
}

bool KeyEquals(const QueueRecord& record, std::string_view key) { return RecordKey(record) == key; }

}  // namespace vellora::queues
