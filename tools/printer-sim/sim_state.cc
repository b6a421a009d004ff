/*
 * Keeps the simulated printer's shared state behind one mutex: replies fixed at construction, the
 * operator's overrides, and a clock-driven model of the current job. The data port reports
 * JobStarted, JobLine and JobStreamEnded, then blocks in WaitPrinted. Advance moves the printed
 * count forward from elapsed time and ends the job once every line received before XE has printed,
 * waking the waiter through printed_. Status queries read the same counters through StatusNow, so
 * progress and length follow the model unless forced. SetSpeed, CutJob and Stop also notify
 * printed_, so a waiting job re-evaluates at once.
 */
#include "sim_state.h"

#include <algorithm>

namespace printer_sim {

SimState::SimState(const Options& options)
    : modes_(EncodeModes(options.modes)),
      letters_(options.letters),
      challenge_(options.challenge),
      out_dir_(options.out_dir),
      info_(options.info),
      speed_(options.speed),
      cut_every_(options.cut_after) {
  // close_early_ starts from the option and SetCloseEarly may replace it later; cut_every_ stays
  // fixed for the simulator's life.
  if (options.close_early) close_early_ = *options.close_early;
}

std::vector<uint8_t> SimState::StatusReply(int code) {
  std::lock_guard<std::mutex> lock(mutex_);
  switch (code) {
    case 1:
      // Advances the job model first, so the reply includes the printing done since the last
      // event.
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
  Advance(Clock::now());
  const auto printed = static_cast<uint64_t>(job_printed_);
  StatusFields s;
  // A forced busy wins. Otherwise the byte follows job_active_, so it turns to 8 as soon as the
  // last line has printed after XE.
  s.state = busy_.value_or(job_active_) ? 9 : 8;
  if (progress_) {
    s.progress = *progress_;
  } else if (job_total_lines_ > 0) {
    // 150 of 600 lines printed gives 25; the result is capped at 100 if more lines arrive than
    // were announced.
    s.progress = static_cast<uint8_t>(std::min<uint64_t>(100, printed * 100 / job_total_lines_));
  }
  // 254 / 10 is millimetres per inch: 720 lines at 720 per inch give 182880 / 7200 = 25.4,
  // reported as 26.
  if (length_) {
    s.printed_mm = *length_;
  } else if (job_resolution_y_ > 0) {
    // Rounded up: a whole copy printed must never read as a little less than one.
    s.printed_mm = static_cast<uint32_t>((printed * 254 + uint64_t{job_resolution_y_} * 10 - 1) /
                                         (uint64_t{job_resolution_y_} * 10));
  }
  return s;
}

void SimState::Advance(Clock::time_point now) {
  // Between jobs nothing prints and job_clock_ is left as it was.
  if (!job_active_) return;
  const auto received = static_cast<double>(job_lines_);
  if (speed_ == 0) {
    // At speed 0 every received line counts as printed at once.
    job_printed_ = received;
  } else {
    const double seconds = std::chrono::duration<double>(now - job_clock_).count();
    // Never ahead of the lines received: a printer starved of data stands still.
    job_printed_ = std::min(received, job_printed_ + seconds * speed_);
  }
  // The clock moves on even when the cap held the count back, so time spent starved of lines is
  // never made up later.
  job_clock_ = now;
  if (job_stream_ended_ && job_printed_ >= received) {
    job_active_ = false;
    printed_.notify_all();
  }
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

// Resets the job model. job_cuts_ records the cuts made so far, so only a cut after this call ends
// this job; job numbers start at 1.
uint32_t SimState::JobStarted(uint32_t total_lines) {
  std::lock_guard<std::mutex> lock(mutex_);
  job_active_ = true;
  job_stream_ended_ = false;
  job_lines_ = 0;
  job_printed_ = 0;
  job_clock_ = Clock::now();
  job_total_lines_ = total_lines;
  job_cuts_ = cuts_;
  return ++job_number_;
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
  // Lines arriving after the job has ended, printed or cut, are not counted.
  if (!job_active_) return;
  // Advancing before the increment credits the elapsed time against the lines already there, so
  // the new line is not printed retroactively. The second call lets speed 0 print the new line at
  // once.
  Advance(Clock::now());
  ++job_lines_;
  Advance(Clock::now());
}

void SimState::JobStreamEnded() {
  std::lock_guard<std::mutex> lock(mutex_);
  job_stream_ended_ = true;
  Advance(Clock::now());
}

SimState::Printed SimState::WaitPrinted() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    Advance(Clock::now());
    // The loop ends when the job is finished, when any cut has happened since JobStarted, or on
    // Stop.
    if (!job_active_ || cuts_ != job_cuts_ || stopping_) break;
    // Woken early by a cut; otherwise when the rest should have printed.
    const double left = (static_cast<double>(job_lines_) - job_printed_) / std::max(1u, speed_);
    printed_.wait_for(lock, std::chrono::duration<double>(left + 0.001));
  }
  // If job_active_ is still true here, the loop ended by a cut or Stop and the result reports a
  // cut; the job is ended either way.
  Printed result{static_cast<uint64_t>(job_printed_), job_active_};
  job_active_ = false;
  return result;
}

uint64_t SimState::JobCut() {
  std::lock_guard<std::mutex> lock(mutex_);
  Advance(Clock::now());
  job_active_ = false;
  return static_cast<uint64_t>(job_printed_);
}

void SimState::SetSpeed(uint32_t lines_per_second) {
  std::lock_guard<std::mutex> lock(mutex_);
  Advance(Clock::now());  // the lines so far at the old speed
  speed_ = lines_per_second;
  printed_.notify_all();  // a waiting job recomputes its end
}

void SimState::CutJob() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++cuts_;
  printed_.notify_all();
}

void SimState::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopping_ = true;
  printed_.notify_all();
}

void SimState::CutNextAfter(std::optional<uint64_t> lines) {
  std::lock_guard<std::mutex> lock(mutex_);
  cut_next_ = lines;
}

bool SimState::CutDue(uint64_t lines) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A CutNextAfter threshold fires once and is then cleared; the cut_every_ threshold applies to
  // every job and is never used up.
  if (cut_next_ && lines >= *cut_next_) {
    cut_next_.reset();
    return true;
  }
  return cut_every_ && lines >= *cut_every_;
}

void SimState::SetCloseEarly(std::optional<uint64_t> bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  close_early_ = bytes;
}

std::optional<uint64_t> SimState::close_early() {
  std::lock_guard<std::mutex> lock(mutex_);
  return close_early_;
}

std::string SimState::Summary() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Called with the lock already held, as StatusNow requires.
  StatusFields s = StatusNow();
  return "state " + std::to_string(s.state) + ", progress " + std::to_string(s.progress) +
         ", length " + std::to_string(s.printed_mm) + ", lines " + std::to_string(job_lines_) +
         " of " + std::to_string(job_total_lines_) + ", printed " +
         std::to_string(static_cast<uint64_t>(job_printed_)) + ", speed " + std::to_string(speed_) +
         ", linkstate " + std::to_string(info_.link_state) + ", skin " + info_.skin + ", reply " +
         std::to_string(reply_byte_);
}

}  // namespace printer_sim
