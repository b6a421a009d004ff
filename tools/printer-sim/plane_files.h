#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace printer_sim {

constexpr int kChannels = 8;

// The raster of one job as it prints: one raw file per channel that carried data,
// "DIR/jobJ-cC.plane", holding every line of every copy in order, each line the channel's packed
// bytes (zeros where the channel got no XD, or a short one). Lines go to the files as they
// arrive, so that a long job never has to fit in memory. Not thread-safe; owned by the job's
// connection.
class PlaneFiles {
 public:
  PlaneFiles(std::string dir, uint32_t job);
  ~PlaneFiles();  // closes what is still open, as it stands
  PlaneFiles(const PlaneFiles&) = delete;
  PlaneFiles& operator=(const PlaneFiles&) = delete;

  // Appends one line of `line_bytes` bytes (the same for every line of the job; 0 while no line
  // had data) to each channel's file. A channel's file is made at its first line with data and
  // starts with zero lines for the lines before it.
  void AddLine(const std::array<std::vector<uint8_t>, kChannels>& lines,
               std::bitset<kChannels> present, size_t line_bytes);

  struct Written {
    int channel = 0;
    std::string path;
  };
  // Keeps the first `lines` lines of every file and closes it; the files, by channel. Failures
  // are in error().
  std::vector<Written> Finish(uint64_t lines);

  std::string Path(int channel) const;
  // The first failure to make or write a file; empty when none.
  const std::string& error() const { return error_; }

 private:
  bool Open(int channel);
  void Fail(const std::string& path);

  const std::string dir_;
  const uint32_t job_;
  std::array<std::FILE*, kChannels> files_{};
  std::bitset<kChannels> unwritable_;
  size_t line_bytes_ = 0;
  uint64_t lines_ = 0;  // lines added so far
  std::string error_;
};

}  // namespace printer_sim
