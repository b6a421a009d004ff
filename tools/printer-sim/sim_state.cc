#include "sim_state.h"

#include <algorithm>

namespace printer_sim {

SimState::SimState(const Options& options)
    : modes_(EncodeModes(options.modes)),
      letters_(options.letters),
      challenge_(options.challenge),
      info_(options.info) {}

std::vector<uint8_t> SimState::StatusReply(int code) {
  std::lock_guard<std::mutex> lock(mutex_);
  switch (code) {
    case 1:
      return EncodeStatusBlock(StatusNow());
    case 2:
      return InkConfiguration();
    case 3:
      return LargeBlock();
    case 4:
      return PrinterInformation();
    case 5:
      return modes_;
    case 6:
      return {letters_.begin(), letters_.end()};
    case 7:
      return EncodeInfoBlock(info_);
    default:
      return {};
  }
}

std::vector<uint8_t> SimState::InfoBlock() {
  std::lock_guard<std::mutex> lock(mutex_);
  return EncodeInfoBlock(info_);
}

StatusFields SimState::StatusNow() {
  StatusFields s;
  s.state = busy_.value_or(job_active_) ? 9 : 8;
  if (progress_) {
    s.progress = *progress_;
  } else if (job_total_lines_ > 0) {
    s.progress = static_cast<uint8_t>(
        std::min<uint64_t>(100, uint64_t{job_lines_} * 100 / job_total_lines_));
  }
  if (length_) {
    s.printed_mm = *length_;
  } else if (job_resolution_y_ > 0) {
    // Rounded up: a whole copy printed must never read as a little less than one.
    s.printed_mm =
        static_cast<uint32_t>((uint64_t{job_lines_} * 254 + uint64_t{job_resolution_y_} * 10 - 1) /
                              (uint64_t{job_resolution_y_} * 10));
  }
  return s;
}

void SimState::ForceBusy(std::optional<bool> busy) {
  std::lock_guard<std::mutex> lock(mutex_);
  busy_ = busy;
}

void SimState::ForceProgress(std::optional<uint8_t> percent) {
  std::lock_guard<std::mutex> lock(mutex_);
  progress_ = percent;
}

void SimState::ForceLength(std::optional<uint32_t> millimetres) {
  std::lock_guard<std::mutex> lock(mutex_);
  length_ = millimetres;
}

void SimState::SetLinkState(uint8_t state) {
  std::lock_guard<std::mutex> lock(mutex_);
  info_.link_state = state;
}

void SimState::SetSkin(const std::string& skin) {
  std::lock_guard<std::mutex> lock(mutex_);
  info_.skin = skin;
}

uint8_t SimState::reply_byte() {
  std::lock_guard<std::mutex> lock(mutex_);
  return reply_byte_;
}

void SimState::set_reply_byte(uint8_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  reply_byte_ = value;
}

void SimState::JobStarted(uint32_t total_lines) {
  std::lock_guard<std::mutex> lock(mutex_);
  job_active_ = true;
  job_lines_ = 0;
  job_total_lines_ = total_lines;
}

void SimState::JobResolution(uint16_t resolution_y) {
  std::lock_guard<std::mutex> lock(mutex_);
  job_resolution_y_ = resolution_y;
}

void SimState::JobTotalLines(uint32_t total_lines) {
  std::lock_guard<std::mutex> lock(mutex_);
  job_total_lines_ = total_lines;
}

void SimState::JobLine() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (job_active_) ++job_lines_;
}

void SimState::JobEnded() {
  std::lock_guard<std::mutex> lock(mutex_);
  job_active_ = false;
}

std::string SimState::Summary() {
  std::lock_guard<std::mutex> lock(mutex_);
  StatusFields s = StatusNow();
  return "state " + std::to_string(s.state) + ", progress " + std::to_string(s.progress) +
         ", length " + std::to_string(s.printed_mm) + ", lines " + std::to_string(job_lines_) +
         " of " + std::to_string(job_total_lines_) + ", linkstate " +
         std::to_string(info_.link_state) + ", skin " + info_.skin + ", reply " +
         std::to_string(reply_byte_);
}

}  // namespace printer_sim
