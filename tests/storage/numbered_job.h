#pragma once

// Small jobs told apart by a number, for tests that store many of them and check that each
// reads back as its own.

#include <algorithm>
#include <string>
#include <vector>

#include "storage/stored_job.h"

namespace vellora::storage {

inline constexpr int32_t kNumberedJobWidth = 96;
inline constexpr int32_t kNumberedJobHeight = 9;

// Channel 1 of line `line` of job number `n`: N+1 bytes, flag first, that tell jobs apart.
inline std::vector<uint8_t> LineOf(int n, int32_t line, int32_t line_bytes) {
  std::vector<uint8_t> bytes(static_cast<size_t>(line_bytes) + 1);
  bytes[0] = 1;
  for (size_t i = 1; i < bytes.size(); ++i) {
    bytes[i] = static_cast<uint8_t>((n * 131 + line * 7 + static_cast<int>(i)) % 251 + 1);
  }
  return bytes;
}

// Receives job number `n` into `job` (kept for its state and message). False when it was not
// stored.
inline bool ReceiveNumbered(StoredJob& job, int n) {
  OpenJob(job);
  job.header = JobHeader::Blank();
  job.header.width = kNumberedJobWidth;
  job.header.height = kNumberedJobHeight;
  job.header.resolution_x = 600;
  job.header.resolution_y = 600;
  job.header.drops_per_dot = 4;
  job.header.print_mode_byte0 = 7;
  job.header.print_mode_byte3 = 9;
  if (!CreateFiles(job)) return false;
  for (int32_t line = 0; line < kNumberedJobHeight; ++line) {
    const std::vector<uint8_t> bytes = LineOf(n, line, job.line_bytes);
    const uint8_t* channels[kMaxChannels] = {};
    channels[1] = bytes.data();
    if (!StoreLine(job, channels)) return false;
  }
  return FinishJob(job);
}

// Whether every line of stored job `name` reads back as job number `n` was sent.
inline bool ReadsBackAs(const std::string& name, int n) {
  StoredJob job;
  if (!OpenJob(job, name, true) || !OpenJobData(job, 0)) return false;
  bool same = true;
  for (int32_t line = 0; line < job.header.height && same; ++line) {
    const LineChannels read = ReadJobLine(job, line, 0, 0);
    const std::vector<uint8_t> want = LineOf(n, line, job.line_bytes);
    same = std::equal(want.begin(), want.end(), read[1]);
  }
  CloseJob(job);
  return same;
}

}  // namespace vellora::storage
