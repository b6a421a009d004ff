#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "options.h"
#include "records.h"

namespace printer_sim {

// What the simulated printer is doing: its configuration block, the job on its data port and
// the operator's overrides. Thread-safe: every member takes the one lock.
class SimState {
 public:
  explicit SimState(const Options& options);

  // The reply to status query `code` (1 to 7), empty for every other code.
  std::vector<uint8_t> StatusReply(int code);
  std::vector<uint8_t> InfoBlock();

  // The state byte: forced by "busy on|off", else 9 while a job streams (from XS to XE).
  void ForceBusy(std::optional<bool> busy);
  // Progress percent and printed length: forced, or else derived from the lines received.
  void ForceProgress(std::optional<uint8_t> percent);
  void ForceLength(std::optional<uint32_t> millimetres);

  void SetLinkState(uint8_t state);
  void SetSkin(const std::string& skin);

  // The byte the control port answers every command with.
  uint8_t reply_byte();
  void set_reply_byte(uint8_t value);

  // The job on the data port.
  void JobStarted(uint32_t total_lines);
  void JobResolution(uint16_t resolution_y);
  void JobTotalLines(uint32_t total_lines);
  void JobLine();
  void JobEnded();  // XE, or the data connection ended before it

  std::string Summary();

  const std::optional<std::array<uint8_t, 32>>& fixed_challenge() const { return challenge_; }

 private:
  StatusFields StatusNow();  // REQUIRES: mutex_ is held

  std::mutex mutex_;
  const std::vector<uint8_t> modes_;
  const std::string letters_;
  const std::optional<std::array<uint8_t, 32>> challenge_;
  InfoFields info_;                  // GUARDED_BY(mutex_)
  std::optional<bool> busy_;         // GUARDED_BY(mutex_)
  std::optional<uint8_t> progress_;  // GUARDED_BY(mutex_)
  std::optional<uint32_t> length_;   // GUARDED_BY(mutex_)
  uint8_t reply_byte_ = 1;           // GUARDED_BY(mutex_)
  bool job_active_ = false;          // GUARDED_BY(mutex_)
  uint32_t job_lines_ = 0;           // GUARDED_BY(mutex_)
  uint32_t job_total_lines_ = 0;     // GUARDED_BY(mutex_)
  uint16_t job_resolution_y_ = 0;    // GUARDED_BY(mutex_)
};

}  // namespace printer_sim
