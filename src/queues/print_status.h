#pragma once

// The print status block: what the print engine and the panel tell each other about the job
// being printed. One per program.
//
// Threading: the engine writes kind, text and colour and reads request and send_pause; the panel
// writes request (with its text) and send_pause. The single bytes and counters are atomics; the
// text and colour change together under a small lock, so that a reader never sees half a text.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace vellora::queues {

enum class StatusKind : uint8_t {
  kIdle = 0,
  kStopped = 4,
  kRunning = 5,  // starting, waiting, sending, printing
  kCompleted = 7,
  kAborted = 8,
  kError = 9,
};

enum class PrintRequest : uint8_t { kNone = 0, kStop = 3, kAbort = 4 };

// Message colours: alpha, blue, green, red bytes from the high end.
inline constexpr uint32_t kColourNone = 0;
inline constexpr uint32_t kColourGreen = 0x8000ff00;
inline constexpr uint32_t kColourYellow = 0x8000ffff;
inline constexpr uint32_t kColourOrange = 0x800080ff;
inline constexpr uint32_t kColourRed = 0x800000ff;

class PrintStatus {
 public:
  static constexpr size_t kTextSize = 49;

  std::atomic<uint8_t> kind{0};  // StatusKind, or a job state copied at load
  std::atomic<PrintRequest> request{PrintRequest::kNone};
  std::atomic<bool> send_pause{false};
  // Copies: the one being sent (1-based) and the total, which the panel may raise while printing.
  std::atomic<int32_t> current_copy{0};
  std::atomic<int32_t> copy_count{0};

  void SetMessage(const std::string& text, uint32_t colour) {
    std::lock_guard lock(mutex_);
    std::snprintf(text_, sizeof text_, "%s", text.c_str());
    colour_ = colour;
  }
  std::string text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }
  uint32_t colour() const {
    std::lock_guard lock(mutex_);
    return colour_;
  }
  void Clear() {
    kind = 0;
    request = PrintRequest::kNone;
    send_pause = false;
    SetMessage("", kColourNone);
  }

 private:
  mutable std::mutex mutex_;
  char text_[kTextSize] = {};  // GUARDED_BY(mutex_)
  uint32_t colour_ = 0;        // GUARDED_BY(mutex_)
};

}  // namespace vellora::queues
