#pragma once

// Source image records for the source view's tests and benchmark: a title, a print mode letter,
// a thumbnail and a fixed date.

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "queues/source_image.h"
#include "queues/source_queue.h"

namespace vellora::testing {

// 09/06/26 13:00 UTC.
inline constexpr int32_t kSourceImageTime = 1781010000;

struct SourceImageSpec {
  std::string title = "image";
  char letter = 'A';  // the print mode's letter; its name is "<letter> 600"
  bool invalid = false;
  int copies = 0;
  uint8_t drop_mask = 0;  // byte 48 of the print mode
};

inline queues::SourceImage MakeSourceImage(const std::string& key, const SourceImageSpec& spec) {
  storage::JobHeader header = storage::JobHeader::Blank();
  std::strncpy(header.title, spec.title.c_str(), sizeof header.title - 1);
  std::strncpy(header.profile, "Cotton 600", sizeof header.profile - 1);
  header.width = 3000;
  header.height = 12000;
  header.resolution_x = 600;
  header.resolution_y = 600;
  header.copies = static_cast<int16_t>(spec.copies);
  // A small preview, so that the thumbnail shows something: a diagonal gradient.
  header.preview_width = 20;
  header.preview_height = 10;
  std::string preview;
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 20; ++x) {
      preview += static_cast<char>(x * 12);
      preview += static_cast<char>(y * 25);
      preview += static_cast<char>(spec.letter == 'A' ? 200 : 60);
    }
  }
  uint8_t mode[52] = {};
  mode[0] = static_cast<uint8_t>(spec.letter);
  mode[1] = static_cast<uint8_t>(spec.letter);
  std::memcpy(&mode[2], " 600", 4);
  mode[queues::kPrintModeDropMaskByte] = spec.drop_mask;
  queues::SourceImage image = queues::NewSourceImage(key, header, mode, preview, kSourceImageTime);
  image.invalid = spec.invalid ? 1 : 0;
  return image;
}

// Appends the record of `image` to `list`, dated kSourceImageTime.
inline void AppendSourceRecord(queues::QueueDatabase& list, const queues::SourceImage& image) {
  std::lock_guard lock(list);
  const int index = list.AppendCopy(queues::ToRecord(image), false);
  // Appending dates the record now; pictures need a fixed date.
  queues::QueueRecord* record =
      list.order() == 1 ? list.Get(list.count() - 1 - index) : list.Get(index);
  queues::SetField<int32_t>(*record, queues::kTimeOffset, kSourceImageTime);
}

// A reception under way (or ended by `status`) in the receiving list.
inline std::shared_ptr<queues::ReceptionStatus> AddReceiving(queues::SourceQueue& sources,
                                                             const SourceImageSpec& spec) {
  auto status = std::make_shared<queues::ReceptionStatus>();
  const queues::SourceImage image = MakeSourceImage("recv-" + spec.title, spec);
  sources.ReceptionBegins(image.key, image.header, std::span<const uint8_t, 52>(image.print_mode),
                          "", status);
  std::lock_guard lock(sources.receiving());
  queues::SetField<int32_t>(*sources.receiving().Get(sources.receiving().count() - 1),
                            queues::kTimeOffset, kSourceImageTime);
  return status;
}

}  // namespace vellora::testing
