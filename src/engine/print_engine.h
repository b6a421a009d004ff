#pragma once

// The print engine: turns a layout into the stream of print lines that the print execution sends
// to the printer. Eight composing threads work up to 32 lines ahead of the sender in a ring of
// output rows; each output line carries 8 channel buffers of a flag byte (1 = the channel has
// data in this line) followed by line_bytes() packed pixel bytes.
//
// Contract with the sender (one thread, normally the print execution on the command worker):
//
//   PrintEngine engine(layout);
//   LoadResult loaded = engine.LoadLayoutImages();       // kReceiving: wait and retry;
//   if (loaded.status != LoadStatus::kReady) ... end     // kCannotOpen, kTooMuchMemory: give up
//   for (size_t i = 0; i < engine.image_count(); ++i) engine.PrepareImage(i);
//   engine.StartEngine();
//   for (int64_t k = 0; k < copies * engine.height_px(); ++k) {
//     std::optional<OutputLine> line = engine.WaitLine(k, stop_or_abort_requested);
//     if (!line) break;                                  // stopped: the row is not there
//     ... send every channel whose flag byte is not 0 (line_bytes() bytes after the flag) ...
//     engine.ReleaseLine(k);                             // after the bytes left the buffers
//   }
//   engine.StopEngine();                                 // returns once the composers have ended
//   engine.ReleaseLayoutImages();                        // closes the images, frees the ring
//
// Output line k is layout line k mod height_px() of copy k / height_px(); copies follow one
// another without a break. Lines must be waited for in order, each released before the line 32
// further on can be waited for. The sender may stop at any point, with rows taken and not
// released: StopEngine() never waits for the sender. The destructor stops and releases what is
// still running or open.
//
// Threading: every public function is called from the sender's thread only. The composing
// threads read the images' settings (fixed from StartEngine until StopEngine) and own one row
// of the ring and of each image's decoding pool at a time, handed over by the row semaphores.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/line_composer.h"
#include "engine/output_ring.h"
#include "layout/layout_format.h"
#include "platform/thread.h"

namespace vellora::engine {

constexpr int kComposerThreads = 8;
// A layout whose images need more memory than this together is not printed.
constexpr uint64_t kMaxLayoutMemory = uint64_t{15} << 30;

// The results the print execution acts on; the values are those it reports.
enum class LoadStatus : int {
  kReceiving = 1,      // an image is still being received: try again later
  kReady = 3,          // loaded
  kCannotOpen = 4,     // an image cannot be opened
  kTooMuchMemory = 5,  // the images need more than kMaxLayoutMemory
};

struct LoadResult {
  LoadStatus status = LoadStatus::kCannotOpen;
  // The memory the print needs: every image's estimate (storage::OpenJobData) and the output
  // ring. With kTooMuchMemory, as far as it was added up: loading stops at the image that takes
  // the total past kMaxLayoutMemory.
  uint64_t bytes = 0;
  double gigabytes() const { return static_cast<double>(bytes) / static_cast<double>(1u << 30); }
};

// One output line: channels[c] points to a flag byte followed by line_bytes bytes. Valid until
// the line is released.
struct OutputLine {
  std::array<const uint8_t*, kOutputChannels> channels{};
  int32_t line_bytes = 0;
  bool has_data(int channel) const { return channels[channel][0] != 0; }
};

class PrintEngine {
 public:
  // Copies what it needs of `layout`; the layout need not outlive the engine.
  explicit PrintEngine(const layout::LayoutJob& layout);
  ~PrintEngine();
  PrintEngine(const PrintEngine&) = delete;
  PrintEngine& operator=(const PrintEngine&) = delete;

  // Opens every image of the layout and allocates the output ring. On any result but kReady,
  // whatever was opened has been released again.
  LoadResult LoadLayoutImages();
  // Sets the tiling of image `index` from its layout item and logs its width and title.
  // StartEngine prepares images that were not prepared.
  void PrepareImage(size_t index);
  // Starts the composing threads at output line 0. False when the images are not loaded or the
  // engine already runs.
  bool StartEngine();
  // Waits until output line k is composed. nullopt when the engine is stopped, or when
  // `cancelled` (checked once a second while waiting) returns true before the line is there.
  std::optional<OutputLine> WaitLine(int64_t k, const std::function<bool()>& cancelled = {});
  // Hands the row of output line k back to the composers.
  void ReleaseLine(int64_t k);
  // Ends the composing threads and returns once they have ended. Safe at any time, repeatedly.
  void StopEngine();
  // Stops the engine when it runs, closes every image and frees the ring.
  void ReleaseLayoutImages();

  // Layout facts, valid after a kReady load. The extents are those of the layout's images as
  // stored, measured from the leftmost and topmost edge.
  size_t image_count() const { return layout_.images.size(); }
  bool simple_layout() const { return simple_layout_; }
  int32_t width_px() const { return width_px_; }
  int32_t height_px() const { return height_px_; }
  int32_t line_bytes() const { return ring_ ? ring_->line_bytes() : 0; }
  bool running() const { return running_; }
  bool loaded() const { return ring_ != nullptr; }

 private:
  // Opens every image's job; kReady when all are complete and fit the layout's packing.
  LoadStatus OpenImages();
  // Opens every image's data and adds up the memory each needs.
  LoadResult OpenImageData();
  // Sizes, positions, extents and overlaps of the opened images.
  void ArrangeImages();
  void ComposerLoop(int thread_index, std::stop_token stop);

  layout::LayoutJob layout_;  // as given
  int32_t width_px_ = 0;
  int32_t height_px_ = 0;
  int pixels_per_byte_ = 4;
  int bits_per_pixel_ = 2;
  bool simple_layout_ = false;
  std::vector<std::unique_ptr<ComposeImage>> images_;
  std::unique_ptr<OutputRing> ring_;
  bool running_ = false;
  // Written by the sender (StartEngine, StopEngine), polled by the composers between lines; it
  // carries no data, so relaxed order suffices.
  std::atomic<bool> engine_stop_{false};
  std::array<platform::Thread, kComposerThreads> composers_;
};

}  // namespace vellora::engine
