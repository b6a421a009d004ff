/*
 * Splits bytes arriving in pieces of any size with a phase machine kept between calls. Feed steps
 * one byte per phase, or takes a run of line bytes at once. Finish hands each command to the sink
 * and, after an XD, arms the line data.
 */
#include "data_stream.h"

#include <algorithm>

namespace printer_sim {

void DataStream::Feed(const uint8_t* data, size_t size) {
  size_t i = 0;
  while (i < size) {
    switch (phase_) {
      case Phase::kOutOfStep:
        offset_ += size - i;
        return;
      case Phase::kLineData: {
        size_t take = std::min<size_t>(line_left_, size - i);
        if (line_sink_) line_sink_(data + i, take);
        line_left_ -= static_cast<uint32_t>(take);
        line_bytes_ += take;
        i += take;
        offset_ += take;
        if (line_left_ == 0) phase_ = Phase::kMarker;
        continue;
      }
      case Phase::kMarker:
        if (data[i] != 'X') {
          phase_ = Phase::kOutOfStep;
          // The bad byte is not consumed here, so the next pass counts it in kOutOfStep and this
          // offset is that byte's own.
          out_of_step_offset_ = offset_;
          continue;
        }
        phase_ = Phase::kLetter;
        break;
      case Phase::kLetter:
        command_.letter = static_cast<char>(data[i]);
        command_.parameters.clear();
        phase_ = Phase::kLength;
        break;
      case Phase::kLength:
        parameters_left_ = data[i];
        padding_ = parameters_left_ == 0;
        if (padding_) parameters_left_ = 1;
        phase_ = Phase::kParameters;
        break;
      case Phase::kParameters:
        if (!padding_) command_.parameters.push_back(data[i]);
        if (--parameters_left_ == 0) {
          // Counted before Finish so that offset() seen inside the sink includes this last byte.
          ++i;
          ++offset_;
          Finish();
          continue;
        }
        break;
    }
    ++i;
    ++offset_;
  }
}

void DataStream::Finish() {
  phase_ = Phase::kMarker;
  const auto& p = command_.parameters;
  if (command_.letter == 'D' && p.size() >= 5) {
    // Little-endian 24 bits: parameters 2 to 4 of 0x10 0x01 0x00 give 272 line bytes; zero leaves
    // the phase at kMarker.
    line_left_ = static_cast<uint32_t>(p[2]) | (static_cast<uint32_t>(p[3]) << 8) |
                 (static_cast<uint32_t>(p[4]) << 16);
    if (line_left_ > 0) phase_ = Phase::kLineData;
  }
  sink_(command_);
}

}  // namespace printer_sim
