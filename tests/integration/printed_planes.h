#pragma once

// What the printer simulator wrote for a printed job (-out: folder, one file per channel and
// job) against the lines the RIP sent.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "support/files.h"
#include "support/job_stream.h"

namespace vellora::testing {

// Each channel's printed plane of the simulator's job `job` (numbered from 1) in `folder`
// against `lines` lines of `image` (its lines over again for further copies).
inline void ExpectPrintedPlanes(const std::string& folder, int job, const TestImage& image,
                                int lines) {
  for (int c = 0; c < 8; ++c) {
    SCOPED_TRACE("channel " + std::to_string(c));
    std::string want;
    bool any = false;
    for (int k = 0; k < lines; ++k) {
      Bytes line = image.Expected(k % image.height, c);
      // The composer clears the last byte of every image's span: the right edge loses the
      // pixels of one byte.
      line.back() = 0;
      for (uint8_t b : line) any = any || b != 0;
      want.append(line.begin(), line.end());
    }
    const std::string plane =
        folder + "/job" + std::to_string(job) + "-c" + std::to_string(c) + ".plane";
    if (!std::filesystem::exists(plane)) {
      EXPECT_FALSE(any) << "a channel with data was not sent";
      continue;
    }
    const std::string got = Slurp(plane);
    size_t differs = 0;
    while (differs < std::min(got.size(), want.size()) && got[differs] == want[differs]) {
      ++differs;
    }
    EXPECT_TRUE(got == want) << "the printed plane differs from the sent lines: " << got.size()
                             << " bytes for " << want.size() << ", first difference at byte "
                             << differs << " (line " << differs / image.line_bytes() << ")";
  }
}

}  // namespace vellora::testing
