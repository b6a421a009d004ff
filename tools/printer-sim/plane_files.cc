/*
 * Writes one job's lines to a raw file per channel. Each file is opened lazily at the channel's
 * first line with data and padded with zero lines for the lines before it. Finish closes the files
 * and truncates them to the printed count.
 */
#include "plane_files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace printer_sim {

PlaneFiles::PlaneFiles(std::string dir, uint32_t job) : dir_(std::move(dir)), job_(job) {}

PlaneFiles::~PlaneFiles() {
  for (std::FILE* f : files_) {
    if (f != nullptr) std::fclose(f);
  }
}

std::string PlaneFiles::Path(int channel) const {
  return dir_ + "/job" + std::to_string(job_) + "-c" + std::to_string(channel) + ".plane";
}

void PlaneFiles::Fail(const std::string& path) {
  // Only the first failure is kept; errno must still hold the failing call's error.
  if (error_.empty()) error_ = "cannot write " + path + ": " + std::strerror(errno);
}

bool PlaneFiles::Open(int channel) {
  std::error_code ignored;  // a folder that cannot be made shows as the file's failure
  std::filesystem::create_directories(dir_, ignored);
  const std::string path = Path(channel);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    Fail(path);
    return false;
  }
  files_[channel] = f;
  const std::vector<uint8_t> zeros(line_bytes_, 0);
  for (uint64_t i = 0; i < lines_; ++i) {
    if (std::fwrite(zeros.data(), 1, zeros.size(), f) != zeros.size()) {
      Fail(path);
      break;
    }
  }
  return true;
}

void PlaneFiles::AddLine(const std::array<std::vector<uint8_t>, kChannels>& lines,
                         std::bitset<kChannels> present, size_t line_bytes) {
  // The first nonzero size sticks; later values are ignored.
  if (line_bytes_ == 0) line_bytes_ = line_bytes;
  const std::vector<uint8_t> zeros(line_bytes_, 0);
  for (int c = 0; c < kChannels; ++c) {
    if (files_[c] == nullptr) {
      // A channel whose file could not be made is not tried again on every line.
      if (!present[c] || unwritable_[c]) continue;
      if (!Open(c)) {
        unwritable_[c] = true;
        continue;
      }
    }
    // A channel with a file but no data on this line gets a zero line, which keeps all files the
    // same length.
    const std::vector<uint8_t>& bytes = present[c] ? lines[c] : zeros;
    if (std::fwrite(bytes.data(), 1, line_bytes_, files_[c]) != line_bytes_) Fail(Path(c));
  }
  ++lines_;
}

std::vector<PlaneFiles::Written> PlaneFiles::Finish(uint64_t lines) {
  std::vector<Written> written;
  for (int c = 0; c < kChannels; ++c) {
    if (files_[c] == nullptr) continue;
    const bool closed = std::fclose(files_[c]) == 0;
    files_[c] = nullptr;
    std::error_code failed;
    // Lines received after the last one printed (a cut) are no part of the print.
    if (lines < lines_) std::filesystem::resize_file(Path(c), lines * line_bytes_, failed);
    if (!closed || failed) {
      // Lets Fail's strerror report the resize error.
      if (failed) errno = failed.value();
      Fail(Path(c));
    }
    written.push_back({c, Path(c)});
  }
  return written;
}

}  // namespace printer_sim
