#include "ripports/job_commands.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace vellora {
namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  return text;
}

int32_t Int32At(const JobCommand& command, size_t i) {
  const auto& p = command.p;
  return static_cast<int32_t>(static_cast<uint32_t>(p[i]) | static_cast<uint32_t>(p[i + 1]) << 8 |
                              static_cast<uint32_t>(p[i + 2]) << 16 |
                              static_cast<uint32_t>(p[i + 3]) << 24);
}

int16_t Int16At(const JobCommand& command, size_t i) {
  return static_cast<int16_t>(command.p[i] | command.p[i + 1] << 8);
}

}  // namespace

JobCommandParser::JobCommandParser(storage::JobHeader* header) : header_(header) {
  StartHeader();
}

void JobCommandParser::MakeChannelBuffers() {
  if (buffers_) return;
  buffers_ = std::make_unique<uint8_t[]>(kChannels * kChannelBufferSize);
  begun_height_ = header_->height;
}

std::unique_ptr<uint8_t[]> JobCommandParser::ExchangeChannelBuffers(
    std::unique_ptr<uint8_t[]> fresh, size_t line_read) {
  // Flags are cleared before the next line's XD, which writes (or zero-fills) bytes 1..N of its
  // channel; the rest of what is read comes from the lines before, as in a single set.
  const size_t kept_from = 1 + static_cast<size_t>(line_length_);
  if (line_read > kept_from) {
    const size_t end = std::min(line_read, kChannelBufferSize);
    for (int c = 0; c < kChannels; ++c) {
      const size_t at = static_cast<size_t>(c) * kChannelBufferSize;
      std::memcpy(fresh.get() + at + kept_from, buffers_.get() + at + kept_from, end - kept_from);
    }
  }
  std::swap(fresh, buffers_);
  return fresh;
}

std::array<const uint8_t*, JobCommandParser::kChannels> JobCommandParser::channels() const {
  std::array<const uint8_t*, kChannels> result;
  for (int c = 0; c < kChannels; ++c) result[c] = channel(c);
  return result;
}

size_t JobCommandParser::Feed(const uint8_t* data, size_t size, JobEvent* event) {
  *event = JobEvent();
  size_t taken = 0;
  while (taken < size && !ended()) {
    std::span<uint8_t> target = NextRead();
    size_t piece = std::min(target.size(), size - taken);
    std::memcpy(target.data(), data + taken, piece);
    taken += piece;
    *event = Received(static_cast<int>(piece));
    if (event->kind != JobEventKind::kNone) break;
  }
  return taken;
}

std::span<uint8_t> JobCommandParser::NextRead() {
  ClearFlagsIfPending();
  if (ended()) return {};
  return {target_ + filled_, wanted_ - filled_};
}

JobEvent JobCommandParser::Received(int result) {
  ClearFlagsIfPending();
  if (ended()) return JobEvent();
  if (result <= 0) return ReadFailed(result);
  filled_ += std::min(static_cast<size_t>(result), wanted_ - filled_);
  if (filled_ < wanted_) return JobEvent();
  return Complete();
}

void JobCommandParser::ClearFlagsIfPending() {
  if (!flags_pending_clear_ || !buffers_) return;
  // The pixel bytes stay: a channel without XD in the next line is only marked absent.
  for (int c = 0; c < kChannels; ++c) channel(c)[0] = 0;
  flags_pending_clear_ = false;
}

void JobCommandParser::StartHeader() {
  phase_ = Phase::kHeader;
  target_ = frame_.data();
  wanted_ = frame_.size();
  filled_ = 0;
}

JobEvent JobCommandParser::Event(JobEventKind kind) {
  JobEvent event;
  event.kind = kind;
  event.command = command_;
  if (kind == JobEventKind::kEndOfData) {
    phase_ = Phase::kEnded;
  } else {
    StartHeader();
  }
  return event;
}

JobEvent JobCommandParser::Fail(std::string log, const char* message) {
  JobEvent event;
  event.kind = JobEventKind::kFailure;
  event.command = command_;
  event.failure_log = std::move(log);
  event.failure_message = message;
  phase_ = Phase::kEnded;
  return event;
}

JobEvent JobCommandParser::ReadFailed(int result) {
  switch (phase_) {
    case Phase::kHeader:
      if (result < 0) return Fail("DataReceiver connection closed by RIP", kJobAbortedByRip);
      return Fail("DataReceiver read timeout", kRipConnectionTimeout);
    case Phase::kParameters:
      // The length byte is printed as a character, as the header bytes stand.
      return Fail(Format("DataReceiver read error (%d), command %c%c%c", result, frame_[0],
                         frame_[1], frame_[2]),
                  kParameterError);
    case Phase::kLineData:
      if (result < 0) return Fail("DataPort read line error", kJobAbortedByRip);
      return Fail("Dataport read line timeout", kRipConnectionTimeout);
    case Phase::kPreview:
      preview_.clear();
      return Fail("XI: read error", kReceivingPreviewError);
    case Phase::kEnded:
      break;
  }
  return JobEvent();
}

JobEvent JobCommandParser::Complete() {
  switch (phase_) {
    case Phase::kHeader:
      command_ = JobCommand();
      command_.letter = static_cast<char>(frame_[1]);
      command_.length = frame_[2];
      command_.byte3 = frame_[3];
      if (command_.length >= 1) command_.p[0] = frame_[3];
      if (frame_[0] != 'X') return Fail("DataReceiver command error", kCommandError);
      if (command_.length > 1) {
        phase_ = Phase::kParameters;
        target_ = command_.p.data() + 1;
        wanted_ = command_.length - 1u;
        filled_ = 0;
        return JobEvent();
      }
      return Dispatch();
    case Phase::kParameters:
      return Dispatch();
    case Phase::kLineData:
      return FinishLineData();
    case Phase::kPreview:
      if (preview_.size() < preview_total_) return NextPreviewPiece();
      header_->preview_width = preview_w_;
      header_->preview_height = preview_h_;
      return Event(JobEventKind::kCommand);
    case Phase::kEnded:
      break;
  }
  return JobEvent();
}

JobEvent JobCommandParser::Dispatch() {
  const JobCommand& c = command_;
  storage::JobHeader& h = *header_;
  switch (c.letter) {
    case 'A':
      // The digest is not checked: the RIP's key is not known here.
      if (c.length != 16) {
        return Fail("DataReceiver authentication data len error", kParameterError);
      }
      break;
    case 'C':
      return TakeText(h.profile, sizeof(h.profile), sizeof(h.profile) - 1);
    case 'D':
      return StartLineData();
    case 'E': {
      JobEvent event = Event(JobEventKind::kEndOfData);
      event.lines = lines_ended_;
      if (lines_ended_ < h.height) {
        event.note = Format("XE: job cut short after %d of %d lines", lines_ended_, h.height);
      }
      return event;
    }
    case 'G':
      return TakeDropLevels();
    case 'I':
      return StartPreview();
    case 'J':
      return TakeText(h.title, sizeof(h.title), kTitleLimit);
    case 'L': {
      // The job's files hold exactly its height in lines; a RIP that sends more than it
      // announced sent another image than the one described.
      if (h.height > 0 && lines_ended_ >= h.height) {
        return Fail(
            Format("XL: line %d beyond the job's height of %d lines", lines_ended_ + 1, h.height),
            kParameterError);
      }
      // A line without any XD is stored as an empty line all the same.
      MakeChannelBuffers();
      JobEvent event = Event(JobEventKind::kLineEnd);
      event.lines = lines_ended_++;
      flags_pending_clear_ = true;
      return event;
    }
    case 'N':
      h.copies = Int16At(c, 0);
      break;
    case 'O':
      h.position_x = Int32At(c, 0);
      h.position_y = Int32At(c, 4);
      break;
    case 'P':
      h.print_mode_byte0 = c.p[0];
      if (c.length > 1) h.print_mode_byte1 = c.p[1];
      if (c.length > 3) h.print_mode_byte3 = c.p[3];
      break;
    case 'R':
      h.resolution_x = Int16At(c, 0);
      h.resolution_y = Int16At(c, 2);
      break;
    case 'S': {
      const int32_t height = Int32At(c, 4);
      // The job's files and line index are made for the height the data began with: a taller
      // image after that would have lines stored past the end of the index.
      if (buffers_ && height > begun_height_) {
        return Fail(Format("XS: height %d after the first line; the job's files hold %d lines",
                           height, begun_height_),
                    kParameterError);
      }
      h.width = Int32At(c, 0);
      h.height = height;
      break;
    }
    case 'T':
      h.repeat_width_mm = Int32At(c, 0);
      h.repeat_height_mm = Int32At(c, 4);
      h.extra_value1 = Int32At(c, 8);
      h.extra_value2 = Int32At(c, 12);
      break;
    case 'U':
      return TakeText(h.printer_text, sizeof(h.printer_text), kPrinterTextLimit);
    default:
      return Event(JobEventKind::kIgnored);
  }
  return Event(JobEventKind::kCommand);
}

JobEvent JobCommandParser::TakeText(char* field, size_t field_size, size_t limit) {
  size_t length = std::min<size_t>({command_.length, limit, field_size - 1});
  // The whole field is cleared, so that no text of an earlier command shows after the NUL.
  std::memset(field, 0, field_size);
  const char* text = reinterpret_cast<const char*>(command_.p.data());
  std::memcpy(field, text, strnlen(text, length));
  return Event(JobEventKind::kCommand);
}

JobEvent JobCommandParser::TakeDropLevels() {
  const JobCommand& c = command_;
  int drops = c.p[0];
  header_->drops_per_dot = c.p[0];
  if (c.length != drops + 1) {
    JobEvent event = Event(JobEventKind::kCommand);
    event.note = Format("XG: dpd=%d", drops);
    return event;
  }
  std::string note = Format("XG: dpd=%d levels=%d,%d,%d", drops, c.p[1], c.p[2], c.p[3]);
  // Every level is checked, but the header holds only the first three (the ones that take
  // part in matching a print mode).
  for (int j = 0; j < drops; ++j) {
    uint8_t level = c.p[j + 1];
    if (level == 0 || level > 4) {
      JobEvent event = Fail("XG: invalid parameters", kParameterError);
      event.note = std::move(note);
      return event;
    }
    if (j < 3) header_->levels[j] = level;
  }
  JobEvent event = Event(JobEventKind::kCommand);
  event.note = std::move(note);
  return event;
}

JobEvent JobCommandParser::StartLineData() {
  const JobCommand& c = command_;
  if (c.p[1] != 0) return Fail("XD: invalid parameters", kInvalidDataCompression);
  data_channel_ = c.p[0];
  data_count_ = c.p[2] | c.p[3] << 8 | c.p[4] << 16;
  // Both must fit the channel buffers.
  if (data_channel_ >= kChannels || data_count_ > kMaxLineBytes) {
    return Fail("XD: invalid parameters", kParameterError);
  }
  if (line_length_ == 0) {
    // The line length is fixed by the first XD; the image width must give one that fits.
    int64_t per_byte = storage::PixelsPerByte(header_->drops_per_dot);
    int64_t length = (static_cast<int64_t>(header_->width) + per_byte - 1) / per_byte;
    if (header_->width <= 0 || length > kMaxLineBytes) {
      return Fail(Format("XD: invalid image width %d", header_->width), kParameterError);
    }
    line_length_ = static_cast<int>(length);
  }
  MakeChannelBuffers();
  channel(data_channel_)[0] = 1;
  // An exact read of no bytes delivers nothing, which a receiver takes for a time-out.
  if (data_count_ == 0) return Fail("Dataport read line timeout", kRipConnectionTimeout);
  phase_ = Phase::kLineData;
  target_ = channel(data_channel_) + 1;
  wanted_ = data_count_;
  filled_ = 0;
  return JobEvent();
}

JobEvent JobCommandParser::FinishLineData() {
  // A short line is zero-filled up to the line length.
  if (data_count_ < static_cast<uint32_t>(line_length_)) {
    std::memset(channel(data_channel_) + 1 + data_count_, 0, line_length_ - data_count_);
  }
  JobEvent event = Event(JobEventKind::kChannelData);
  event.channel = data_channel_;
  event.count = data_count_;
  return event;
}

JobEvent JobCommandParser::StartPreview() {
  int16_t width = Int16At(command_, 0);
  int16_t height = Int16At(command_, 2);
  uint64_t size = 0;
  if (width >= 0 && height >= 0) size = uint64_t{3} * width * height;
  // One preview per job, with sizes that fit its header and a sane amount of memory.
  if (preview_seen_ || width < 0 || height < 0 || size > kMaxPreviewBytes) {
    return Fail(Format("XI: invalid parameters %d x %d", width, height), kParameterError);
  }
  preview_seen_ = true;
  preview_w_ = width;
  preview_h_ = height;
  preview_total_ = size;
  preview_.clear();
  // An exact read of no bytes delivers nothing: the preview counts as not received.
  if (size == 0) return Fail("XI: read error", kReceivingPreviewError);
  return NextPreviewPiece();
}

JobEvent JobCommandParser::NextPreviewPiece() {
  size_t done = preview_.size();
  size_t piece = std::min(kPreviewPiece, preview_total_ - done);
  preview_.resize(done + piece);
  phase_ = Phase::kPreview;
  target_ = preview_.data() + done;
  wanted_ = piece;
  filled_ = 0;
  return JobEvent();
}

}  // namespace vellora
