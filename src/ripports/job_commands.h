#pragma once

// The data port's command stream, parsed without a socket: a RIP's bytes go in (fed in pieces
// of any size, or read straight into the place the parser names), parsed commands and their
// outcomes come out, and the job header fields each command sets are written as it completes.
//
// Frame: "X", a letter, a length byte L, then parameter byte 0 always and, when L > 1, the
// other L-1 parameter bytes. XD is followed by its channel's pixel bytes, XI by the preview.
// Parameter bytes beyond L read as 0, so a short command sets its missing fields to 0. An XL
// beyond the header's height (when one is set) fails the stream with "<Parameter error!>".

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "storage/job_format.h"

namespace vellora {

// Job messages of a failed reception (translation keys, shown on the receiving list).
inline constexpr char kJobAbortedByRip[] = "<Job aborted by RIP!>";
inline constexpr char kRipConnectionTimeout[] = "<RIP connection timeout!>";
inline constexpr char kCommandError[] = "<Command error!>";
inline constexpr char kParameterError[] = "<Parameter error!>";
inline constexpr char kInvalidDataCompression[] = "<Invalid data compression!>";
inline constexpr char kReceivingPreviewError[] = "<Receiving preview error!>";

// One command as it arrived.
struct JobCommand {
  char letter = 0;     // header byte 1
  uint8_t length = 0;  // L, header byte 2
  uint8_t byte3 = 0;   // header byte 3: parameter 0 when L >= 1, consumed all the same when L = 0
  std::array<uint8_t, 256> p{};  // parameters p[0..L-1]; every byte from L on reads 0
};

enum class JobEventKind : uint8_t {
  kNone,         // more bytes are needed
  kCommand,      // a command that set header fields (or XA, whose data is not examined)
  kIgnored,      // a letter without a meaning here; its parameters were consumed
  kChannelData,  // XD: the channel's line bytes are in its buffer
  kLineEnd,      // XL: the line in the channel buffers is complete; store it now
  kEndOfData,    // XE; nothing more is parsed
  kFailure,      // the connection must end; nothing more is parsed
};

struct JobEvent {
  JobEventKind kind = JobEventKind::kNone;
  JobCommand command;  // the command the event belongs to (kFailure: as far as it arrived)
  // A log line to write before acting on the event ("XG: dpd=3 levels=1,2,3", or for an XE
  // before the header's height in lines "XE: job cut short after 3 of 5 lines"); may be empty.
  std::string note;
  // kFailure: the log line and the job's message (state 4).
  std::string failure_log;
  const char* failure_message = nullptr;
  // kChannelData: the channel and the byte count n.
  int channel = -1;
  uint32_t count = 0;
  // kLineEnd: the number of lines ended before this one (0 for the first line).
  // kEndOfData: the number of lines ended; 0 means no XL came, so no record exists.
  int lines = 0;
};

// Parses one connection's command stream.
//
// Two ways to give it bytes, which may be mixed:
//  - Feed: bytes in pieces of any size; it stops after the first event so that the caller can
//    act (store a line) before the channel buffers change.
//  - NextRead/Received: the caller reads exactly NextRead().size() bytes into NextRead() (one
//    exact socket read) and reports the read's result: line bytes go straight into the channel
//    buffers with no further copy.
// A read result of 0 (time-out) or below (connection closed or broken) is reported with
// Received(result); the failure then depends on what the stream was waiting for.
//
// Owns the 8 channel buffers (262144 bytes each: byte 0 the channel's presence flag, then the
// packed pixels) and the preview. After a kLineEnd the flags stay set until the next call of
// Feed, NextRead or Received, which clears them first. The channel buffers are made (zeroed) at
// the first XD or XL, so that a connection that never sends a line costs no more than its
// header; channel() and channels() are for after the first kChannelData or kLineEnd.
//
// Threading: one per connection, used by the connection's thread only. `header` must outlive
// the parser and is written by it alone while it parses.
class JobCommandParser {
 public:
  static constexpr int kChannels = storage::kMaxChannels;
  static constexpr size_t kChannelBufferSize = 262144;
  // The most pixel bytes one XD may carry: the channel buffer less its flag byte.
  static constexpr uint32_t kMaxLineBytes = kChannelBufferSize - 1;
  static constexpr uint64_t kMaxPreviewBytes = 64ull * 1024 * 1024;
  // The preview is taken in pieces of this size, so that memory follows the bytes that came.
  static constexpr size_t kPreviewPiece = 1024 * 1024;
  static constexpr size_t kTitleLimit = 120;
  static constexpr size_t kPrinterTextLimit = 39;

  explicit JobCommandParser(storage::JobHeader* header);

  // Copies up to `size` bytes into the stream and returns how many it took. It stops after the
  // first event (*event set, kind other than kNone); then the rest must be fed again. After
  // kEndOfData or kFailure it takes nothing.
  size_t Feed(const uint8_t* data, size_t size, JobEvent* event);

  // Where the next bytes of the stream belong; empty once parsing has ended.
  std::span<uint8_t> NextRead();
  // Reports a read into NextRead(): `result` > 0 bytes arrived there (at most its size),
  // 0 the read timed out, < 0 the connection was closed or broke.
  JobEvent Received(int result);

  bool ended() const { return phase_ == Phase::kEnded; }
  // N, the bytes of one channel line; 0 until the first XD, then fixed.
  int line_length() const { return line_length_; }
  int lines_ended() const { return lines_ended_; }

  // Channel c's buffer (flag byte first), as StoreLine takes it.
  uint8_t* channel(int c) { return buffers_.get() + c * kChannelBufferSize; }
  const uint8_t* channel(int c) const { return buffers_.get() + c * kChannelBufferSize; }
  std::array<const uint8_t*, kChannels> channels() const;

  // After a kLineEnd: takes the line's channel buffers (as channels() showed them) and puts
  // `fresh` (made by MakeChannelSet, any contents) in their place, so that the line can be
  // stored while the next one arrives. Of the first `line_read` bytes of each channel buffer
  // (what the store reads), those that the next line's XD need not write (beyond N) are carried
  // over, so that every line reads exactly as with one set of buffers.
  std::unique_ptr<uint8_t[]> ExchangeChannelBuffers(std::unique_ptr<uint8_t[]> fresh,
                                                    size_t line_read);
  // A set of kChannels x kChannelBufferSize bytes, not cleared: only the pages a line touches
  // take memory.
  static std::unique_ptr<uint8_t[]> MakeChannelSet() {
    return std::make_unique_for_overwrite<uint8_t[]>(kChannels * kChannelBufferSize);
  }

  // The preview of XI (preview_width x preview_height x 3 bytes, R, G, B); empty without one.
  const std::vector<uint8_t>& preview() const { return preview_; }
  std::vector<uint8_t> TakePreview() { return std::move(preview_); }

 private:
  enum class Phase { kHeader, kParameters, kLineData, kPreview, kEnded };

  // The current read target completed: move on, maybe with an event.
  JobEvent Complete();
  JobEvent Dispatch();
  JobEvent ReadFailed(int result);
  JobEvent Fail(std::string log, const char* message);
  JobEvent Event(JobEventKind kind);
  void StartHeader();
  void ClearFlagsIfPending();
  void MakeChannelBuffers();

  JobEvent TakeText(char* field, size_t field_size, size_t limit);
  JobEvent TakeDropLevels();
  JobEvent StartLineData();
  JobEvent FinishLineData();
  JobEvent StartPreview();
  JobEvent NextPreviewPiece();

  storage::JobHeader* header_;  // not owned
  Phase phase_ = Phase::kHeader;
  std::array<uint8_t, 4> frame_{};
  JobCommand command_;
  uint8_t* target_ = nullptr;  // where the current read goes
  size_t wanted_ = 0;          // its size
  size_t filled_ = 0;          // bytes of it that arrived
  std::unique_ptr<uint8_t[]> buffers_;  // null until the first line begins
  int32_t begun_height_ = 0;            // the header's height when the first line began
  int line_length_ = 0;
  int lines_ended_ = 0;
  bool flags_pending_clear_ = false;
  int data_channel_ = 0;
  uint32_t data_count_ = 0;
  bool preview_seen_ = false;
  int16_t preview_w_ = 0;
  int16_t preview_h_ = 0;
  size_t preview_total_ = 0;
  std::vector<uint8_t> preview_;
};

}  // namespace vellora
