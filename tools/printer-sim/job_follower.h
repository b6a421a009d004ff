#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data_stream.h"
#include "plane_files.h"
#include "sim_state.h"

namespace printer_sim {

// Follows one data connection's job: checks the XA digest, reports the header, assembles every
// line from its XD commands, feeds the printing state and the plane files, and ends the job.
// Every event goes to standard output. Not thread-safe; one per connection, on its thread.
class JobFollower {
 public:
  // `expected` is the digest XA must carry; `state` must outlive the follower.
  JobFollower(SimState& state, const std::array<uint8_t, 16>& expected)
      : state_(state), expected_(expected) {}

  // The stream's sinks: one command (`offset`: the stream's bytes up to its end), then for an
  // XD its line bytes in pieces.
  void Take(const DataStream::Command& command, uint64_t offset);
  void TakeLineBytes(const uint8_t* data, size_t size);

  // True once the connection has nothing more to give: XE, a refused digest or a cut.
  bool done_reading() const { return phase_ != Phase::kStreaming; }
  // True when the job gave up near its end ("close_early"): the connection is to be reset.
  bool closed_early() const { return closed_early_; }

  // Ends the job when the connection is done with: after XE waits until its lines are printed
  // (or the operator cuts it), else ends it at once as cut short; then writes the files.
  void Finish();

 private:
  enum class Phase { kStreaming, kEnded, kRefused, kCut };

  void Header(const DataStream::Command& command);
  void Start(const std::vector<uint8_t>& p);
  void LineCommand(const std::vector<uint8_t>& p);
  void LineEnd(uint64_t offset);
  // Whether the stream's end is near enough for "close_early", after a line ending at `offset`.
  bool CloseEarlyDue(uint64_t offset);
  void Resize(uint32_t total_lines);
  size_t PackedBytes(int bits_per_pixel) const;  // a line of the XS width
  int BitsPerPixel() const;
  void FixLineBytes(size_t first_xd);
  void WriteFiles(uint64_t printed);

  SimState& state_;
  const std::array<uint8_t, 16> expected_;
  Phase phase_ = Phase::kStreaming;
  bool authenticated_ = false;
  uint32_t job_ = 0;  // the state's job number from XS; 0 before
  int32_t width_ = 0;
  uint32_t total_lines_ = 0;  // all copies
  uint32_t copy_lines_ = 0;   // one copy
  int drops_per_dot_ = 0;
  uint64_t lines_ = 0;
  uint64_t line_commands_ = 0;
  uint64_t line_start_ = 0;  // the stream offset where the current line's commands begin
  bool closed_early_ = false;

  // The line being assembled.
  size_t line_bytes_ = 0;  // fixed by the first XD; 0 before
  std::array<std::vector<uint8_t>, kChannels> line_;
  std::bitset<kChannels> present_;
  int channel_ = -1;  // the channel the last XD's bytes go to; -1: dropped
  size_t filled_ = 0;
  bool reported_long_ = false;
  bool reported_channel_ = false;
  std::unique_ptr<PlaneFiles> planes_;
};

}  // namespace printer_sim
