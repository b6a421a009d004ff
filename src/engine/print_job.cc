/*
 * Runs one print of the first entry in the active queue, from reading its layout file to filing
 * the outcome. Print builds a PrintRun whose Run goes through LoadImages, WaitForPrinter,
 * ConnectData and Announce; each of these files its own outcome before returning false, so Run
 * just stops at the first false. SendCopies then takes the PrintEngine's output lines in order and
 * writes each channel to the data connection. After that the end-of-data command goes out, and
 * FollowPrinter polls the status connection until the printer has finished. The shared status
 * block carries stop, abort and pause requests, the copy counts and the text shown to the user;
 * FileOutcome turns these into the queue's outcome and closes everything.
 */
#include "engine/print_job.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdarg>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "engine/print_engine.h"
#include "framework/log.h"
#include "layout/layout_file.h"
#include "net/socket.h"
#include "platform/clock.h"
#include "ripports/printer_state.h"
#include "ripports/printer_status_channel.h"
#include "storage/stored_job.h"

namespace vellora::engine {
namespace {

using queues::PrintOutcome;
using queues::PrintRequest;
using queues::StatusKind;

constexpr int kConnectLimitS = 5;
constexpr int kChallengeSize = 32;
constexpr int kSendBufferSize = 8 * 1024 * 1024;
// The first byte of a status reply is the printer state: 9 while printing, 8 when ready to start a
// job.
constexpr uint8_t kStatePrinting = 9;
constexpr uint8_t kStateReady = 8;
// Offset of the percent progress in a status reply. The 4-byte printed length at
// kStatusLengthOffset is copied with memcpy, so it is read in host byte order.
constexpr size_t kStatusProgressByte = 39;
constexpr size_t kStatusLengthOffset = 48;
// Once the printer has finished, the time it may take to close the data connection.
constexpr int kPrinterCloseWaitMs = 30000;
constexpr int kFollowIntervalMs = 1000;

int Channel() {
  static const int channel = RegisterChannel("Vellora");
  return channel;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a 128-byte buffer; vsnprintf cuts longer text to 127 characters and still
// terminates it.
std::string Format(const char* format, ...) {
  char text[128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// A printer data command: "X", the letter, n, then n parameter bytes.
std::vector<uint8_t> Command(char letter, std::vector<uint8_t> params) {
  // Example: Command('E', {0}) gives the 4 bytes 'X', 'E', 1, 0, which is why Run writes exactly 4
  // bytes for it.
  std::vector<uint8_t> frame(3 + params.size());
  frame[0] = 'X';
  frame[1] = static_cast<uint8_t>(letter);
  frame[2] = static_cast<uint8_t>(params.size());
  // Byte by byte: GCC 12 misjudges the bounds of a vector insert here.
  for (size_t i = 0; i < params.size(); ++i) frame[3 + i] = params[i];
  return frame;
}

// Appends the low `bytes` bytes of value, lowest first: Put(out, 0x01020304, 2) appends 0x04,
// 0x03.
void Put(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

bool HasLetter(char letter) {
  // Looks the letter up in the list returned by ThePrinter().command_letters(); Announce sends 'U'
  // only when it is listed.
  const auto letters = ThePrinter().command_letters();
  return std::find(letters.begin(), letters.end(), static_cast<uint8_t>(letter)) != letters.end();
}

// One print: the steps share the queue, the connections and what was learnt on the way.
class PrintRun {
 public:
  // The settings are held by reference, so they must outlive the run; Print keeps them alive for
  // the whole call.
  PrintRun(queues::JobQueue& queue, const PrintSettings& settings)
      : queue_(queue), status_(queue.status()), settings_(settings) {}

  void Run();

 private:
  // True once a stop or abort was requested. Every step checks it, and FileOutcome files it in
  // place of completion.
  bool Requested() const { return status_.request.load() != PrintRequest::kNone; }
  void Show(StatusKind kind, uint32_t colour, const std::string& text) {
    status_.SetMessage(text, colour);
    status_.kind = static_cast<uint8_t>(kind);
  }
  // Ends the print before any data went out: red status, entry kept in Active.
  void Fail(const std::string& message) {
    Close();
    PrintOutcome outcome;
    outcome.kind = PrintOutcome::Kind::kErrorBeforeSending;
    outcome.message = message;
    queue_.FileOutcome(outcome);
  }
  // The engine is stopped first, so the composing threads have ended before the connections close.
  // The status link is disconnected only when a printer is in use; in file mode it was never
  // connected.
  void Close() {
    if (engine_) engine_->StopEngine();
    data_.Close();
    if (!settings_.no_printer) status_link_.Disconnect();
    engine_.reset();
  }
  // Sleeps `ms` in steps of `step` ms, ending early on a request.
  void WaitUnlessRequested(int ms, int step) {
    // Example: WaitUnlessRequested(3000, 500) sleeps at most six times and checks the request
    // before each sleep.
    for (int waited = 0; waited < ms && !Requested(); waited += step) platform::SleepMs(step);
  }

  bool LoadImages();
  bool WaitForPrinter();
  bool ConnectData();
  bool Announce();
  bool SendCopies();
  bool SendLine(const OutputLine& line);
  // What a status reply tells of the job.
  struct PrinterProgress {
    bool printing = false;
    int progress = 0;  // percent
    int32_t length_mm = 0;
  };
  // Follows the printer until it has finished; true when it confirmed the job complete: it
  // closed the data connection in order after the end of data, and showed some progress.
  bool FollowPrinter(bool complete);
  // Reads a status reply; the copies the printer finished go to the status block.
  PrinterProgress TakeStatus(const std::vector<uint8_t>& reply);
  void ShowPrinting(int progress);
  bool PrinterConfirmed(TQFsocket::PeerEnd end, bool progress_seen);
  void FileOutcome(bool complete);

  queues::JobQueue& queue_;
  queues::PrintStatus& status_;
  const PrintSettings& settings_;
  queues::JobEntry entry_{};
  layout::LayoutJob layout_;
  std::unique_ptr<PrintEngine> engine_;
  PrinterStatusChannel status_link_;
  TQFsocket data_;
  int32_t copies_ = 1;
  int64_t start_time_ = 0;  // 0 until data flows
  int64_t end_time_ = 0;
};

void PrintRun::Run() {
  {
    // Only a copy of the first active entry is taken under the database lock; the lock is released
    // before the long print starts.
    queues::QueueDatabase& active = queue_.active();
    std::lock_guard lock(active);
    if (active.count() == 0) return;
    entry_ = queues::JobEntryFromRecord(*active.Get(0));
  }
  // An entry not in the play state ends the run without an outcome.
  if (entry_.state != static_cast<uint8_t>(queues::JobState::kPlay)) return;
  // A request left over from an earlier print is cleared, so it cannot stop this one.
  status_.request = PrintRequest::kNone;
  Show(StatusKind::kRunning, queues::kColourGreen, "<Starting job>...");
  const std::string key(entry_.key, strnlen(entry_.key, sizeof entry_.key));
  std::optional<layout::LayoutJob> layout = layout::ReadLayoutFile(key);
  if (!layout) return Fail("<Error loading images>");
  layout_ = std::move(*layout);
  Log(Channel(), "Start new print");
  // The entry's copy count overrides the layout's when it is not 0. With both 0, the clamp gives 1
  // copy.
  copies_ = std::clamp<int32_t>(entry_.copies != 0 ? entry_.copies : layout_.copies, 1,
                                queues::kMaxCopies);
  // Each step has already filed an outcome when it returns false, so nothing more is done here.
  if (!LoadImages() || !WaitForPrinter() || !ConnectData() || !Announce()) return;
  bool complete = SendCopies();
  Log(Channel(), "Print end %s", complete ? "(completed)" : "(not completed)");
  // Bytes the system took are not bytes the printer took: the end of the sending side is sent
  // too, and the job counts as complete only once the printer has closed the connection in
  // order after it (FollowPrinter).
  const bool ended = data_.Write(Command('E', {static_cast<uint8_t>(complete ? 0 : 1)}).data(),
                                 4) == 4 &&
                     data_.FinishSending() == 0;
  if (complete && !ended) {
    Log(Channel(), "Print: the end of data did not reach the printer (not completed)");
    complete = false;
  }
  // Sending has ended; FileOutcome reports this time rather than the time following ends.
  end_time_ = platform::NowWall().seconds;
  complete = FollowPrinter(complete);
  FileOutcome(complete);
}

bool PrintRun::LoadImages() {
  engine_ = std::make_unique<PrintEngine>(layout_);
  // kReceiving is retried every 3 seconds, for as long as no request arrives.
  while (!Requested()) {
    const LoadResult loaded = engine_->LoadLayoutImages();
    switch (loaded.status) {
      case LoadStatus::kReady:
        return true;
      case LoadStatus::kReceiving:
        Show(StatusKind::kRunning, queues::kColourYellow, "<Waiting images data>...");
        WaitUnlessRequested(3000, 500);
        break;
      case LoadStatus::kCannotOpen:
        Fail("<Error loading images>");
        return false;
      case LoadStatus::kTooMuchMemory:
        Log(Channel(), "Print END (layout out of memory)");
        Fail(Format("<Too many images in the layout> (%.1fGB)", loaded.gigabytes()));
        return false;
    }
  }
  // The loop only ends on a request, so this files a stop or abort outcome.
  FileOutcome(false);
  return false;
}

bool PrintRun::WaitForPrinter() {
  if (settings_.no_printer) {
    // Without a printer, the status link answers queries in file mode and is never connected.
    status_link_.set_file_mode(true);
  } else if (!status_link_.Connect("PrinterStatus", settings_.printer_address,
                                   settings_.status_port, kConnectLimitS, false)) {
    Fail("<Printer offline!>");
    return false;
  }
  if (!settings_.no_printer) status_link_.SetConversational();
  Log(Channel(), "Print: check printer status");
  while (!Requested()) {
    // A missing or empty reply ends the print, because the printer state cannot be known.
    const auto reply = status_link_.Query(1);
    if (!reply || reply->empty()) {
      Log(Channel(), "Print END (reading status error)");
      Fail("<Can't get printer status!>");
      return false;
    }
    if ((*reply)[0] == kStateReady) {
      Log(Channel(), "Print: printer ready to start");
      return true;
    }
    Show(StatusKind::kRunning, queues::kColourYellow, "<Waiting printer>...");
    platform::SleepMs(500);
  }
  Close();
  FileOutcome(false);
  return false;
}

bool PrintRun::ConnectData() {
  // A request made while waiting for the printer ends the run before the data connection is
  // opened.
  if (Requested()) {
    Close();
    FileOutcome(false);
    return false;
  }
  uint8_t challenge[kChallengeSize];
  if (!data_.Connect("PrinterData", settings_.printer_address, settings_.data_port,
                     kConnectLimitS, true)) {
    Fail("<Connection rejected!>");
    return false;
  }
  Show(StatusKind::kRunning, queues::kColourGreen, "<Printing>...");
  data_.SetReceiveTimeout(10000);
  // The printer first sends a 32-byte challenge; anything short of the full 32 bytes is taken as a
  // refusal.
  if (data_.Read(challenge, kChallengeSize, true) != kChallengeSize) {
    Fail("<Connection rejected!>");
    return false;
  }
  std::vector<uint8_t> digest(16);
  PrinterDigest(challenge, digest.data());
  // From here on start_time_ is not 0, so any outcome filed later counts as sending started.
  start_time_ = platform::NowWall().seconds;
  Log(Channel(), "Print: init job");
  // A failed write shows at the announcement, which goes through the same connection.
  const auto xa = Command('A', digest);
  data_.Write(xa.data(), static_cast<int>(xa.size()));
  return true;
}

bool PrintRun::Announce() {
  // The announcement commands are collected into one buffer and written once, so one write result
  // tells whether the printer is still there.
  std::vector<uint8_t> bytes;
  auto append = [&bytes](const std::vector<uint8_t>& frame) {
    for (uint8_t byte : frame) bytes.push_back(byte);
  };
  // 'U' carries the stored job's printer text. It is sent only for a layout with one image whose
  // job opens and has non-empty text.
  if (HasLetter('U') && layout_.images.size() == 1) {
    storage::StoredJob image;
    const std::string name(layout_.images[0].name,
                           strnlen(layout_.images[0].name, sizeof layout_.images[0].name));
    if (storage::OpenJob(image, name, true)) {
      const char* text = image.header.printer_text;
      const size_t length = strnlen(text, sizeof image.header.printer_text);
      if (length > 0) append(Command('U', std::vector<uint8_t>(text, text + length)));
    }
  }
  const layout::PrintModeBytes& mode = layout_.print_mode;
  std::vector<uint8_t> xs;
  // 'S' holds 14 bytes: width, total lines, wall-clock seconds and a 2-byte copy count. Example:
  // height 500 and 3 copies announce 1500 lines.
  Put(xs, static_cast<uint32_t>(engine_->width_px()), 4);
  Put(xs, static_cast<uint32_t>(engine_->height_px() * copies_), 4);
  Put(xs, static_cast<uint32_t>(platform::NowWall().seconds), 4);
  Put(xs, static_cast<uint32_t>(copies_), 2);
  append(Command('S', xs));
  // Bytes 42 and 43 of the print mode, sent within 'R', are also read by TakeStatus as the
  // vertical resolution, low byte first.
  append(Command('R', {mode[40], mode[41], mode[42], mode[43]}));
  append(Command('P', {mode[45], mode[47], 0, mode[46]}));
  // Print modes starting with 'A' or 'a' send a fixed 'G' parameter list. All others send byte 44,
  // the byte the engine reads as drops per dot.
  if (mode[0] == 'A' || mode[0] == 'a') {
    append(Command('G', {3, 1, 2, 3}));
  } else {
    append(Command('G', {mode[44]}));
  }
  std::vector<uint8_t> name(layout_.title.begin(), layout_.title.end());
  name.push_back(0);
  append(Command('J', name));
  if (data_.Write(bytes.data(), static_cast<int>(bytes.size())) < 0) {
    // The printer went away before a line was sent.
    Log(Channel(), "Print end (not completed)");
    Close();
    FileOutcome(false);
    return false;
  }
  data_.EnableSendBuffers(kSendBufferSize);
  Log(Channel(), "Print: start multi core engine");
  // Preparing and starting are only valid after LoadLayoutImages returned kReady, which LoadImages
  // ensured.
  for (size_t i = 0; i < engine_->image_count(); ++i) engine_->PrepareImage(i);
  engine_->StartEngine();
  Log(Channel(), "Printing %s", engine_->simple_layout() ? "simple_image layout" : "multi image layout");
  return true;
}

bool PrintRun::SendLine(const OutputLine& line) {
  // For each channel with data: an 8-byte header 'X', 'D', 5, the channel, 0, then the 24-bit
  // length lowest byte first (0x012345 gives 0x45 0x23 0x01), then the pixel bytes after the flag
  // byte. 'X', 'L' ends the line even when no channel had data.
  const uint32_t n = static_cast<uint32_t>(line.line_bytes);
  for (int c = 0; c < kOutputChannels; ++c) {
    if (!line.has_data(c)) continue;
    const uint8_t header[8] = {'X', 'D', 5, static_cast<uint8_t>(c), 0, static_cast<uint8_t>(n),
                               static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16)};
    if (data_.Write(header, sizeof header) < 0) return false;
    if (data_.Write(line.channels[c] + 1, static_cast<int>(n)) < 0) return false;
  }
  const uint8_t xl[4] = {'X', 'L', 1, 0};
  return data_.Write(xl, sizeof xl) >= 0;
}

bool PrintRun::SendCopies() {
  const int32_t height = engine_->height_px();
  status_.current_copy = 0;
  status_.copy_count = copies_;
  int32_t copies = copies_;
  // k counts output lines across all copies, as the engine numbers them; it is never reset between
  // copies.
  int64_t k = 0;
  const auto requested = [this] { return Requested(); };
  // `copies` may change in the middle of a copy, when a new copy count is taken below.
  while (status_.current_copy.load() < copies) {
    const int32_t copy = status_.current_copy.load();
    Log(Channel(), "Sending copy %d of %d", copy + 1, copies);
    for (int32_t i = 0; i < height; ++i, ++k) {
      const std::optional<OutputLine> line = engine_->WaitLine(k, requested);
      if (!line) return false;
      if (!SendLine(*line)) return false;
      const std::string progress =
          copies == 1 ? Format("<Sending> %d%%", static_cast<int>(int64_t{i} * 100 / height))
                      : Format("<Sending> %d%% - <Copies> %d <of> %d",
                               static_cast<int>((int64_t{copy} * height + i) * 100 /
                                                (int64_t{height} * copies)),
                               copy + 1, copies);
      // On a request, the line stays taken and unreleased. That is allowed, since StopEngine does
      // not wait for the sender.
      if (Requested()) return false;
      while (status_.send_pause.load() && !Requested()) platform::SleepMs(100);
      // A changed copy count is sent to the printer as 'Y' with the new total line count. Example:
      // 4 copies of height 500 gives 2000 lines.
      const int32_t wanted = std::clamp(status_.copy_count.load(), 1, queues::kMaxCopies);
      if (wanted != copies) {
        std::vector<uint8_t> lines;
        Put(lines, static_cast<uint32_t>(int64_t{wanted} * height), 4);
        const auto xy = Command('Y', lines);
        if (data_.Write(xy.data(), static_cast<int>(xy.size())) < 0) return false;
        Log(Channel(), "Change number of copies from %d to %d (XYcmd lines=%d)", copies, wanted,
            static_cast<int>(int64_t{wanted} * height));
        copies = wanted;
      }
      Show(StatusKind::kRunning, queues::kColourGreen, progress);
      // The row goes back to the composers only after its bytes were written, because the engine
      // reuses it for line k + 32.
      engine_->ReleaseLine(k);
    }
    status_.current_copy = copy + 1;
  }
  // ShowPrinting and FileOutcome report the copy count in force at the end.
  copies_ = copies;
  return true;
}

bool PrintRun::FollowPrinter(bool complete) {
  // A printer that never leaves state 9 must not hold the worker for ever: a request made
  // while following ends it.
  const bool requested_before = Requested();
  TQFsocket::PeerEnd end = TQFsocket::PeerEnd::kOpen;
  bool progress_seen = false;
  int64_t idle_since_ms = -1;  // the printer not printing while the connection stays open
  for (;;) {
    if (!requested_before && Requested()) return false;
    const auto reply = status_link_.Query(1);
    if (!reply || reply->empty()) {
      // Without a status only the connection can tell, with what progress was seen before.
      if (complete && end == TQFsocket::PeerEnd::kOpen) {
        end = data_.WaitPeerEnd(kPrinterCloseWaitMs);
      }
      break;
    }
    const PrinterProgress now = TakeStatus(*reply);
    progress_seen = progress_seen || now.progress != 0 || now.length_mm != 0;
    // Until the printer's end of the data connection is known, a printer that is not printing
    // may still be reading the job's lines, or writing what it printed.
    if (!now.printing) {
      // A printer that is not printing while the connection stays open gets kPrinterCloseWaitMs in
      // total before following gives up.
      if (!complete || end != TQFsocket::PeerEnd::kOpen) break;
      if (idle_since_ms < 0) idle_since_ms = platform::MonotonicMs();
      if (platform::MonotonicMs() - idle_since_ms >= kPrinterCloseWaitMs) break;
    } else {
      idle_since_ms = -1;
      if (complete) ShowPrinting(now.progress);
    }
    // Once the job is incomplete or the connection's end is known, only the state is polled, once
    // per interval.
    if (!complete || end != TQFsocket::PeerEnd::kOpen) {
      platform::SleepMs(kFollowIntervalMs);
      continue;
    }
    // The pause between queries watches the data connection: a printer that cuts the job
    // breaks it while it still prints what it has; one that has finished closes it.
    const int64_t started = platform::MonotonicMs();
    end = data_.WaitPeerEnd(kFollowIntervalMs);
    // A broken connection makes the job incomplete at once and is logged. Later rounds take the
    // polling branch above.
    if (end == TQFsocket::PeerEnd::kBroken) complete = PrinterConfirmed(end, progress_seen);
    // WaitPeerEnd may return early. While printing, the rest of the interval is slept, so queries
    // stay about a second apart.
    const int64_t left = kFollowIntervalMs - (platform::MonotonicMs() - started);
    if (now.printing && left > 0) platform::SleepMs(left);
  }
  return complete && PrinterConfirmed(end, progress_seen);
}

PrintRun::PrinterProgress PrintRun::TakeStatus(const std::vector<uint8_t>& r) {
  // Callers pass only non-empty replies, so r[0] can be read without a check.
  PrinterProgress now;
  now.printing = r[0] == kStatePrinting;
  now.progress = r.size() > kStatusProgressByte ? r[kStatusProgressByte] : 0;
  if (r.size() >= kStatusLengthOffset + 4) std::memcpy(&now.length_mm, &r[kStatusLengthOffset], 4);
  const int32_t height = engine_->height_px();
  const int resolution_y = layout_.print_mode[42] | layout_.print_mode[43] << 8;
  // Copies done come from the printed length. Example: resolution 600, length 254 mm gives 6000
  // lines; with height 2000 that is 3 copies, clamped to copy_count. A length of 0 leaves
  // current_copy as it was.
  if (now.length_mm != 0 && height != 0) {
    // Whole millimetres may round past the end of the last copy: never more than were sent.
    const int32_t done =
        static_cast<int32_t>(resolution_y * int64_t{now.length_mm} / 25.4) / height;
    status_.current_copy = std::clamp(done, 0, status_.copy_count.load());
  }
  return now;
}

void PrintRun::ShowPrinting(int progress) {
  Show(StatusKind::kRunning, queues::kColourGreen,
       copies_ == 1 ? Format("<Printing> %d%%", progress)
                    : Format("<Printing> %d%% - <Copies> %d <of> %d", progress,
                             status_.current_copy.load(), copies_));
}

bool PrintRun::PrinterConfirmed(TQFsocket::PeerEnd end, bool progress_seen) {
  // Only an end that is neither broken nor open, with some progress seen, confirms the job. The
  // first failing check is the one logged.
  const char* doubt = nullptr;
  if (end == TQFsocket::PeerEnd::kBroken) {
    doubt = "the data connection broke after the end of data";
  } else if (end == TQFsocket::PeerEnd::kOpen) {
    doubt = "the printer did not close the data connection";
  } else if (!progress_seen) {
    doubt = "the printer reported no progress";
  }
  if (doubt == nullptr) return true;
  Log(Channel(), "Print: %s (not completed)", doubt);
  return false;
}

void PrintRun::FileOutcome(bool complete) {
  PrintOutcome outcome;
  // A stop or abort request outranks completion: a print that completed while a stop was requested
  // is filed as stopped.
  switch (status_.request.load()) {
    case PrintRequest::kStop:
      outcome.kind = PrintOutcome::Kind::kStopRequest;
      break;
    case PrintRequest::kAbort:
      outcome.kind = PrintOutcome::Kind::kAbortRequest;
      break;
    default:
      outcome.kind = complete ? PrintOutcome::Kind::kCompleted : PrintOutcome::Kind::kPrinterAborted;
      break;
  }
  outcome.sending_started = start_time_ != 0;
  outcome.start_time = start_time_;
  // Runs that ended before sending finished have no end_time_ and use the current time.
  outcome.end_time = end_time_ != 0 ? end_time_ : platform::NowWall().seconds;
  outcome.copies_total = status_.copy_count.load();
  outcome.copies_done = status_.current_copy.load();
  // Everything is closed before the queue learns the outcome.
  Close();
  queue_.FileOutcome(outcome);
}

}  // namespace

void PrinterDigest(const uint8_t challenge[32], uint8_t digest[16]) {
  // MD5 of the 32-byte challenge followed by kPrinterKeyDigestLength bytes of kPrinterKey, giving
  // the 16-byte answer sent with 'A'.
  uint8_t input[kChallengeSize + kPrinterKeyDigestLength];
  std::memcpy(input, challenge, kChallengeSize);
  std::memcpy(input + kChallengeSize, kPrinterKey, kPrinterKeyDigestLength);
  unsigned int length = 0;
  EVP_Digest(input, sizeof input, digest, &length, EVP_md5(), nullptr);
}

void Print(queues::JobQueue& queue, const PrintSettings& settings) {
  // One PrintRun per call. It returns once an outcome is filed, or at once when there is nothing
  // to print.
  PrintRun run(queue, settings);
  run.Run();
}

}  // namespace vellora::engine
