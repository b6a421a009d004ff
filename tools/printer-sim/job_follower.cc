/*
 * Interprets the commands a DataStream delivers for one job. Take refuses everything until an XA
 * matches, then sends XD to LineCommand, XL to LineEnd and other letters to Header. TakeLineBytes
 * copies each XD's bytes into the channel buffer LineCommand selected. LineEnd passes the
 * assembled line to the plane files and SimState, then checks the cut and close-early limits;
 * leaving kStreaming stops further reading. Finish reports the printed count, and WriteFiles turns
 * the planes into a preview.
 */
#include "job_follower.h"

#include <algorithm>
#include <cstring>

#include "events.h"
#include "preview.h"
#include "records.h"
#include "sock_io.h"

namespace printer_sim {
namespace {

int32_t I32(const std::vector<uint8_t>& p, size_t at) {
  return static_cast<int32_t>(GetU32(p.data() + at));
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) text += ' ';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

std::string Decimal(const uint8_t* bytes, size_t size) {
  std::string text;
  for (size_t i = 0; i < size; ++i) text += (i > 0 ? " " : "") + std::to_string(bytes[i]);
  return text;
}

std::string Name(char letter) {
  // Anything but a printable, non-space ASCII character shows as "X?".
  return std::string("X") + (letter > 0x20 && letter < 0x7f ? letter : '?');
}

}  // namespace

void JobFollower::Take(const DataStream::Command& c, uint64_t offset) {
  // Whatever was read in the same piece after the end is no part of the job.
  if (phase_ != Phase::kStreaming) return;
  // A line is reckoned from its first XD: header commands before it are no part of its size.
  if (c.letter != 'D' && c.letter != 'L') line_start_ = offset;
  const auto& p = c.parameters;
  // Until an XA matches, any other command refuses the job, and done_reading() then ends reading.
  if (!authenticated_ && c.letter != 'A') {
    Emit("data: " + Name(c.letter) + " before XA");
    phase_ = Phase::kRefused;
    return;
  }
  switch (c.letter) {
    case 'A':
      // A digest must be exactly 16 bytes; a later XA is checked again, and a wrong one still
      // refuses.
      authenticated_ = p.size() == 16 && std::memcmp(p.data(), expected_.data(), 16) == 0;
      Emit(std::string("data: XA digest ") + (authenticated_ ? "ok" : "wrong"));
      if (!authenticated_) phase_ = Phase::kRefused;
      return;
    case 'D':
      LineCommand(p);
      return;
    case 'L':
      LineEnd(offset);
      return;
    case 'E':
      phase_ = Phase::kEnded;
      if (job_ != 0) state_.JobStreamEnded();
      Emit("data: XE " + std::to_string(p.empty() ? -1 : p[0]) + " after " +
           std::to_string(lines_) + " lines, " + std::to_string(line_commands_) + " XD");
      return;
    default:
      Header(c);
  }
}

void JobFollower::Header(const DataStream::Command& c) {
  const auto& p = c.parameters;
  switch (c.letter) {
    case 'S':
      if (p.size() >= 8) return Start(p);
      break;
    case 'R':
      if (p.size() == 4) {
        state_.JobResolution(GetU16(p.data() + 2));
        Emit("data: XR " + std::to_string(GetU16(p.data())) + " x " +
             std::to_string(GetU16(p.data() + 2)));
        return;
      }
      break;
    case 'P':
      Emit("data: XP " + Decimal(p.data(), p.size()));
      return;
    case 'G':
      if (!p.empty()) {
        drops_per_dot_ = p[0];
        Emit("data: XG dpd " + std::to_string(p[0]) +
             (p.size() > 1 ? ", levels " + Decimal(p.data() + 1, p.size() - 1) : ""));
        return;
      }
      break;
    case 'U':
    case 'J':
      Emit("data: " + Name(c.letter) + " " + FieldText(p.data(), p.size()));
      return;
    case 'Y':
      if (p.size() == 4) return Resize(static_cast<uint32_t>(std::max(0, I32(p, 0))));
      break;
  }
  // Reached by unknown letters, and by XS, XR, XG or XY commands whose parameter counts do not
  // fit.
  Emit("data: " + Name(c.letter) + " " + Hex(p));
}

void JobFollower::Start(const std::vector<uint8_t>& p) {
  const int32_t lines = I32(p, 4);
  // Copies, when present, are a signed 16-bit value in parameter bytes 12 and 13; otherwise 1.
  const int copies = p.size() >= 14 ? static_cast<int16_t>(GetU16(p.data() + 12)) : 1;
  Emit("data: XS width " + std::to_string(I32(p, 0)) + ", lines " + std::to_string(lines) +
       ", copies " + std::to_string(copies));
  if (job_ != 0) {
    Emit("data: second XS ignored");
    return;
  }
  width_ = std::max(0, I32(p, 0));
  total_lines_ = static_cast<uint32_t>(std::max(0, lines));
  // Lines per copy: 1000 lines and 4 copies give 250; zero or negative copies count the whole job
  // as one copy.
  copy_lines_ = copies > 0 ? total_lines_ / static_cast<uint32_t>(copies) : total_lines_;
  job_ = state_.JobStarted(total_lines_);
  // Plane files, and with them the preview, exist only when an output folder is set.
  if (!state_.out_dir().empty()) planes_ = std::make_unique<PlaneFiles>(state_.out_dir(), job_);
}

void JobFollower::Resize(uint32_t total_lines) {
  total_lines_ = total_lines;
  state_.JobTotalLines(total_lines);
  // Copies are recomputed from the new total: 750 lines at 250 per copy give 3.
  Emit("data: XY lines " + std::to_string(total_lines) + ", copies " +
       std::to_string(copy_lines_ > 0 ? total_lines / copy_lines_ : 0) + " after " +
       std::to_string(lines_) + " lines");
}

size_t JobFollower::PackedBytes(int bits_per_pixel) const {
  const int per_byte = 8 / bits_per_pixel;
  // Rounds up: width 1001 gives 251 bytes at 2 bits a pixel and 501 bytes at 4.
  return static_cast<size_t>((width_ + per_byte - 1) / per_byte);
}

int JobFollower::BitsPerPixel() const {
  // XG need not tell: a mode announced with three fixed drop levels may still pack 4 bits a
  // pixel. The line length against the width does, unless both packings give the same.
  const bool four = line_bytes_ == PackedBytes(4);
  // A match with exactly one packing decides. When both or neither match, four or more drop levels
  // pick 4 bits. Width 1 gives 1 byte for both packings, so drops_per_dot_ decides.
  if (four != (line_bytes_ == PackedBytes(2))) return four ? 4 : 2;
  return drops_per_dot_ >= 4 ? 4 : 2;
}

void JobFollower::FixLineBytes(size_t first_xd) {
  if (line_bytes_ != 0) return;
  // Every XD of a print carries the whole line.
  line_bytes_ = first_xd > 0 ? first_xd : PackedBytes(drops_per_dot_ >= 4 ? 4 : 2);
  for (auto& line : line_) line.assign(line_bytes_, 0);
  if (width_ > 0 && line_bytes_ != PackedBytes(4) && line_bytes_ != PackedBytes(2)) {
    Emit("data: lines of " + std::to_string(line_bytes_) + " bytes fit no packing of width " +
         std::to_string(width_));
  }
}

void JobFollower::LineCommand(const std::vector<uint8_t>& p) {
  ++line_commands_;
  // Reset first so that, on every early return below, TakeLineBytes discards this XD's bytes.
  channel_ = -1;
  filled_ = 0;
  // Without five parameters the stream takes no line bytes either; before XS nothing prints.
  if (p.size() < 5 || job_ == 0) return;
  // The same 24-bit little-endian length DataStream uses to count the line bytes that follow.
  const size_t size = p[2] | (p[3] << 8) | (p[4] << 16);
  FixLineBytes(size);
  // Channels from kChannels up have no buffer; only the first such XD is reported.
  if (p[0] >= kChannels) {
    if (!reported_channel_) Emit("data: XD channel " + std::to_string(p[0]) + " dropped");
    reported_channel_ = true;
    return;
  }
  // A longer XD is truncated to line_bytes_ by TakeLineBytes; this is reported once per job.
  if (size > line_bytes_ && !reported_long_) {
    Emit("data: XD of " + std::to_string(size) + " bytes kept to the line's " +
         std::to_string(line_bytes_));
    reported_long_ = true;
  }
  channel_ = p[0];
  present_[channel_] = true;
  // A short XD leaves the rest of its line blank.
  std::fill(line_[channel_].begin(), line_[channel_].end(), 0);
}

void JobFollower::TakeLineBytes(const uint8_t* data, size_t size) {
  if (phase_ != Phase::kStreaming || channel_ < 0) return;
  // filled_ keeps counting past the line's end, so later pieces of an overlong XD copy nothing.
  if (filled_ < line_bytes_) {
    std::memcpy(line_[channel_].data() + filled_, data, std::min(size, line_bytes_ - filled_));
  }
  filled_ += size;
}

void JobFollower::LineEnd(uint64_t offset) {
  ++lines_;
  if (job_ == 0) return;  // no printing before XS
  if (planes_) planes_->AddLine(line_, present_, line_bytes_);
  present_.reset();
  state_.JobLine();
  // A cut takes precedence; close-early is checked only when no cut is due.
  if (state_.CutDue(lines_)) {
    Emit("data: cut after " + std::to_string(lines_) + " lines");
    phase_ = Phase::kCut;
  } else if (CloseEarlyDue(offset)) {
    phase_ = Phase::kCut;
  }
  line_start_ = offset;
}

bool JobFollower::CloseEarlyDue(uint64_t offset) {
  const std::optional<uint64_t> limit = state_.close_early();
  // Never once every line has arrived, and never without a limit.
  if (!limit || lines_ >= total_lines_) return false;
  // The lines to come as large as this one, then XE.
  const uint64_t left = (total_lines_ - lines_) * (offset - line_start_) + 4;
  if (left > *limit) return false;
  Emit("data: closed early after " + std::to_string(lines_) + " lines, " + std::to_string(left) +
       " bytes before the end");
  closed_early_ = true;
  return true;
}

void JobFollower::Finish() {
  if (job_ == 0) return;
  uint64_t printed = 0;
  bool cut = true;
  // Only a job that reached XE waits for printing; otherwise JobCut ends it at once and it counts
  // as cut.
  if (phase_ == Phase::kEnded) {
    SimState::Printed result = state_.WaitPrinted();
    printed = result.lines;
    cut = result.cut;
  } else {
    printed = state_.JobCut();
  }
  if (cut) Emit("data: job cut short");
  Emit("data: job " + std::to_string(job_) + " printed " + std::to_string(printed) + " of " +
       std::to_string(total_lines_) + " lines, " +
       std::to_string(copy_lines_ > 0 ? printed / copy_lines_ : 0) + " copies");
  WriteFiles(printed);
}

void JobFollower::WriteFiles(uint64_t printed) {
  // Without plane files, no preview is written either.
  if (!planes_) return;
  PrintedRaster raster;
  for (const PlaneFiles::Written& w : planes_->Finish(printed)) {
    raster.planes[w.channel] = w.path;
    Emit("data: wrote " + w.path + ", " + std::to_string(printed) + " lines of " +
         std::to_string(line_bytes_) + " bytes");
  }
  if (!planes_->error().empty()) Emit("data: " + planes_->error());
  FixLineBytes(0);  // a print without any XD is blank but has its size all the same
  raster.line_bytes = line_bytes_;
  raster.lines = printed;
  raster.width = static_cast<uint32_t>(width_);
  // Decided after FixLineBytes, since the packing test compares line_bytes_ with the width.
  raster.bits_per_pixel = BitsPerPixel();
  raster.top_level = drops_per_dot_;
  const std::string path = state_.out_dir() + "/job" + std::to_string(job_) + ".png";
  std::string why;
  if (auto size = WritePreview(raster, path, &why)) {
    Emit("data: wrote " + path + ", " + std::to_string(size->width) + " x " +
         std::to_string(size->height));
  } else {
    Emit("data: no preview " + path + ": " + why);
  }
  planes_.reset();
}

}  // namespace printer_sim
