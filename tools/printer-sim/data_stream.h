#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace printer_sim {

// Splits the data port's command stream into commands: "X", a letter, a length byte n and n
// parameter bytes (with n = 0 one byte all the same: no command is shorter than 4 bytes); XD is
// followed by as many line bytes as its 24-bit length (parameter bytes 2 to 4) says. The stream
// may arrive in pieces of any size. Not thread-safe; one per connection.
class DataStream {
 public:
  struct Command {
    char letter = 0;
    std::vector<uint8_t> parameters;
  };
  // Called for every complete command; for XD before its line bytes.
  using Sink = std::function<void(const Command&)>;
  // Called with the line bytes of the last XD, in as many pieces as they arrived in.
  using LineSink = std::function<void(const uint8_t* data, size_t size)>;

  explicit DataStream(Sink sink, LineSink line_sink = nullptr)
      : sink_(std::move(sink)), line_sink_(std::move(line_sink)) {}

  // Takes the next bytes. Once a byte where "X" belongs is something else, the stream is out
  // of step and the rest is only counted.
  void Feed(const uint8_t* data, size_t size);

  bool out_of_step() const { return phase_ == Phase::kOutOfStep; }
  // The offset of the byte that put the stream out of step.
  uint64_t out_of_step_offset() const { return out_of_step_offset_; }
  uint64_t line_bytes() const { return line_bytes_; }
  // The bytes taken so far; in a sink, those up to the end of the command given to it.
  uint64_t offset() const { return offset_; }

 private:
  enum class Phase { kMarker, kLetter, kLength, kParameters, kLineData, kOutOfStep };

  void Finish();

  Sink sink_;
  LineSink line_sink_;
  bool padding_ = false;  // the one byte of an n = 0 command is no parameter
  Phase phase_ = Phase::kMarker;
  Command command_;
  size_t parameters_left_ = 0;
  uint32_t line_left_ = 0;
  uint64_t offset_ = 0;
  uint64_t out_of_step_offset_ = 0;
  uint64_t line_bytes_ = 0;
};

}  // namespace printer_sim
