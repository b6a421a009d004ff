#pragma once

// Source images for the source view's tests: a job received onto the array and its record in a
// source list.

#include <string>

#include "storage/array_fixture.h"
#include "support/source_records.h"

namespace vellora::testing {

// Receives a small job onto the array and appends its record to `list`; the image's name.
inline std::string AddSourceImage(queues::QueueDatabase& list, const SourceImageSpec& spec = {}) {
  const std::string key = storage::ReceiveTestJob(300, 12);
  if (!key.empty()) AppendSourceRecord(list, MakeSourceImage(key, spec));
  return key;
}

}  // namespace vellora::testing
