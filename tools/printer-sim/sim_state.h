#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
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

  // The state byte: forced by "busy on|off", else 9 while a job prints (from XS until its last
  // line is printed).
  void ForceBusy(std::optional<bool> busy);
  // Progress percent and printed length: forced, or else derived from the lines printed.
  void ForceProgress(std::optional<uint8_t> percent);
  void ForceLength(std::optional<uint32_t> millimetres);

  void SetLinkState(uint8_t state);
  void SetSkin(const std::string& skin);

  // The byte the control port answers every command with.
  uint8_t reply_byte();
  void set_reply_byte(uint8_t value);

  // The job on the data port. Its lines print as they arrive, or at the speed of SetSpeed when
  // that is not 0, never ahead of the lines received. One job at a time.
  uint32_t JobStarted(uint32_t total_lines);  // XS; the job's number, 1 for the first
  void JobResolution(uint16_t resolution_y);
  void JobTotalLines(uint32_t total_lines);
  void JobLine();
  void JobStreamEnded();  // XE: the lines received so far are all there is to print
  struct Printed {
    uint64_t lines = 0;
    bool cut = false;  // the operator cut the job before its last line was printed
  };
  // After JobStreamEnded: blocks until every line received is printed or the job is cut.
  Printed WaitPrinted();
  // Ends the job now (its connection ended without XE, or was cut): the lines printed by then.
  uint64_t JobCut();

  // Lines per second; 0: every line prints as it arrives.
  void SetSpeed(uint32_t lines_per_second);
  // The operator's cut: a job still printing after XE stops; the caller closes the connections.
  void CutJob();
  // Before the simulator goes: the current job and every later one stop as at a cut.
  void Stop();
  // Cut the current job, or the next one, once it has received `lines` lines; nullopt cancels.
  // Besides the cut of every job that "-cut:" asks for.
  void CutNextAfter(std::optional<uint64_t> lines);
  // True when a job that has received `lines` lines is to be cut; uses up a CutNextAfter.
  bool CutDue(uint64_t lines);
  // Reset every job's data connection once at most `bytes` of its stream are left; nullopt:
  // never. What is left is never read, as by a printer that gives up near the end of a job.
  void SetCloseEarly(std::optional<uint64_t> bytes);
  std::optional<uint64_t> close_early();

  // Where each job's planes and preview go; empty: nowhere.
  const std::string& out_dir() const { return out_dir_; }

  std::string Summary();

  const std::optional<std::array<uint8_t, 32>>& fixed_challenge() const { return challenge_; }

 private:
  using Clock = std::chrono::steady_clock;

  StatusFields StatusNow();  // REQUIRES: mutex_ is held
  // Prints what the time since the last call allows; ends the job when all is printed after XE.
  // REQUIRES: mutex_ is held
  void Advance(Clock::time_point now);

  std::mutex mutex_;
  const std::vector<uint8_t> modes_;
  const std::string letters_;
  const std::optional<std::array<uint8_t, 32>> challenge_;
  const std::string out_dir_;
  std::condition_variable printed_;  // signalled when a job ends or is cut
  InfoFields info_;                  // GUARDED_BY(mutex_)
  std::optional<bool> busy_;         // GUARDED_BY(mutex_)
  std::optional<uint8_t> progress_;  // GUARDED_BY(mutex_)
  std::optional<uint32_t> length_;   // GUARDED_BY(mutex_)
  uint8_t reply_byte_ = 1;           // GUARDED_BY(mutex_)
  bool job_active_ = false;          // GUARDED_BY(mutex_); from XS until printed or cut
  bool job_stream_ended_ = false;    // GUARDED_BY(mutex_)
  uint32_t job_number_ = 0;          // GUARDED_BY(mutex_)
  uint64_t job_lines_ = 0;           // GUARDED_BY(mutex_); received
  double job_printed_ = 0;           // GUARDED_BY(mutex_); lines, a fraction while one prints
  Clock::time_point job_clock_;      // GUARDED_BY(mutex_); when job_printed_ was last advanced
  uint32_t job_total_lines_ = 0;     // GUARDED_BY(mutex_)
  uint16_t job_resolution_y_ = 0;    // GUARDED_BY(mutex_)
  uint64_t cuts_ = 0;                // GUARDED_BY(mutex_); operator cuts so far
  uint64_t job_cuts_ = 0;            // GUARDED_BY(mutex_); cuts_ when the job started
  bool stopping_ = false;            // GUARDED_BY(mutex_)
  uint32_t speed_ = 0;               // GUARDED_BY(mutex_)
  const std::optional<uint64_t> cut_every_;
  std::optional<uint64_t> cut_next_;  // GUARDED_BY(mutex_)
  std::optional<uint64_t> close_early_;  // GUARDED_BY(mutex_)
};

}  // namespace printer_sim
