#include "engine/print_engine.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstring>
#include <string>

#include "framework/log.h"
#include "storage/disk_array.h"

namespace vellora::engine {

namespace {

using namespace std::chrono_literals;

// How long a wait on a row lasts before the stop flags are looked at again. Stopping does not
// rely on it: StopEngine wakes every waiter at once.
constexpr auto kWaitStep = 1000ms;

// Byte 44 of a print mode record: drops per dot, which selects the pixel packing.
constexpr size_t kModeDropsPerDot = 44;

int Channel() {
  static const int channel = RegisterChannel("Vellora");
  return channel;
}

std::string ItemName(const layout::LayoutImage& item) {
  return std::string(item.name, strnlen(item.name, sizeof item.name));
}

// A job under reception keeps its job info in the receiving folder until its last line has
// arrived, so opening it by name fails; this tells that case from a job that is not there.
bool IsBeingReceived(const std::string& name) {
  char letter = storage::TheDiskArray().letters[storage::InfoDiskIndex()];
  if (letter == 0) return false;
  storage::StoredJob probe;
  std::string path = storage::VelloraPath(letter, "receiving/" + name + ".image");
  return storage::ReadJobInfo(probe, path, /*quiet=*/true) &&
         probe.state == storage::JobState::kReceiving;
}

int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

}  // namespace

PrintEngine::PrintEngine(const layout::LayoutJob& layout) : layout_(layout) {
  layout_.thumbnail.clear();  // not needed here
  uint8_t drops_per_dot = layout_.print_mode[kModeDropsPerDot];
  pixels_per_byte_ = storage::PixelsPerByte(drops_per_dot);
  bits_per_pixel_ = storage::BitsPerPixel(drops_per_dot);
}

PrintEngine::~PrintEngine() { ReleaseLayoutImages(); }

LoadResult PrintEngine::LoadLayoutImages() {
  ReleaseLayoutImages();
  LoadResult result;
  result.status = OpenImages();
  if (result.status == LoadStatus::kReady) result = OpenImageData();
  if (result.status == LoadStatus::kReady) {
    ArrangeImages();
    // The ring counts as well: a layout that claims an absurd width must be refused here rather
    // than fail to allocate.
    auto line_bytes = static_cast<int32_t>((int64_t{width_px_} * bits_per_pixel_ + 7) / 8);
    result.bytes += OutputRing::MemoryFor(line_bytes);
    if (result.bytes > kMaxLayoutMemory) {
      result.status = LoadStatus::kTooMuchMemory;
    } else {
      // A one-image layout may decode its lines straight into the rows.
      ring_ = std::make_unique<OutputRing>(line_bytes, simple_layout_);
    }
  }
  if (result.status == LoadStatus::kTooMuchMemory) {
    Log(Channel(), "LoadLayoutImages: the images need %.1f GB", result.gigabytes());
  }
  if (result.status != LoadStatus::kReady) ReleaseLayoutImages();
  return result;
}

LoadStatus PrintEngine::OpenImages() {
  for (const layout::LayoutImage& item : layout_.images) {
    auto image = std::make_unique<ComposeImage>();
    std::string name = ItemName(item);
    bool opened = storage::OpenJob(image->job, name, /*quiet=*/false);
    if (image->job.state == storage::JobState::kReceiving || (!opened && IsBeingReceived(name))) {
      Log(Channel(), "LoadLayoutImages: image %s is still being received", name.c_str());
      return LoadStatus::kReceiving;
    }
    if (!opened || image->job.state == storage::JobState::kFailed) {
      Log(Channel(), "LoadLayoutImages: cannot open image %s (%s)", name.c_str(),
          image->job.message);
      return LoadStatus::kCannotOpen;
    }
    // Lines are copied as packed bytes: an image packed otherwise than the layout's print mode
    // would come out as noise.
    if (storage::PixelsPerByte(image->job.header.drops_per_dot) != pixels_per_byte_) {
      Log(Channel(), "LoadLayoutImages: image %s does not fit the layout's print mode",
          name.c_str());
      return LoadStatus::kCannotOpen;
    }
    image->item = item;
    images_.push_back(std::move(image));
  }
  return LoadStatus::kReady;
}

LoadResult PrintEngine::OpenImageData() {
  LoadResult result;
  result.status = LoadStatus::kReady;
  for (auto& image : images_) {
    auto bytes = storage::OpenJobData(image->job, image->item.tiled_width);
    if (!bytes) {
      Log(Channel(), "LoadLayoutImages: cannot open the data of %s (%s)", image->job.name,
          image->job.message);
      result.status = LoadStatus::kCannotOpen;
      continue;
    }
    result.bytes += *bytes;
    // Every opened image holds its decoding pool already; opening more would only take memory
    // that the print cannot have anyway.
    if (result.bytes > kMaxLayoutMemory) {
      result.status = LoadStatus::kTooMuchMemory;
      break;
    }
  }
  return result;
}

void PrintEngine::ArrangeImages() {
  // The stored image's size is the one its lines have, whatever the layout file says.
  int32_t left = 0;
  int32_t top = 0;
  for (auto& image : images_) {
    layout::LayoutImage& item = image->item;
    const storage::JobHeader& h = image->job.header;
    if (item.width != h.width || item.height != h.height) {
      Log(Channel(), "LoadLayoutImages: %s is %dx%d, not %dx%d as in the layout", image->job.name,
          h.width, h.height, item.width, item.height);
      item.width = h.width;
      item.height = h.height;
    }
    left = std::min(left, item.x);
    top = std::min(top, item.y);
  }
  simple_layout_ = images_.size() == 1 && images_[0]->item.x == 0 && images_[0]->item.y == 0;
  // The layout's extent starts at its leftmost and topmost edge (as its extents are measured),
  // so that no image is placed before the start of an output line.
  layout::LayoutJob arranged;
  arranged.print_mode = layout_.print_mode;
  arranged.thumbnail.clear();
  for (auto& image : images_) {
    image->item.x -= left;
    image->item.y -= top;
    image->x_bytes = image->item.x / pixels_per_byte_;
    arranged.images.push_back(image->item);
  }
  layout::ComputeLayoutExtents(arranged);
  width_px_ = arranged.width_px;
  height_px_ = arranged.height_px;
  for (size_t i = 0; i < images_.size(); ++i) {
    for (size_t k = i + 1; k < images_.size(); ++k) {
      if (SpansIntersect(images_[i]->item, images_[k]->item)) {
        images_[i]->overlaps = true;
        images_[k]->overlaps = true;
      }
    }
  }
}

void PrintEngine::PrepareImage(size_t index) {
  if (index >= images_.size() || !ring_ || running_) return;
  ComposeImage& image = *images_[index];
  const layout::LayoutImage& item = image.item;
  int64_t width = item.width;
  int64_t repeats = item.tiled_width > 0 ? CeilDiv(item.tiled_width, width) : 1;
  image.repeats_across = static_cast<int32_t>(std::min<int64_t>(repeats, INT32_MAX));
  image.image_bytes = image.job.line_bytes;
  int64_t span =
      item.tiled_width > 0 ? CeilDiv(item.tiled_width, pixels_per_byte_) : image.image_bytes;
  // Extents cover every span, so this cut only matters for a layout that contradicts itself.
  image.tiled_bytes = static_cast<int32_t>(
      std::clamp<int64_t>(span, 0, ring_->line_bytes() - int64_t{image.x_bytes}));
  image.step_x = item.step_x;
  image.prepared = true;
  Log(Channel(), "Image width %dpx (%.20s)", item.width, image.job.header.title);
}

bool PrintEngine::StartEngine() {
  if (!ring_ || running_) return false;
  for (size_t i = 0; i < images_.size(); ++i) {
    if (!images_[i]->prepared) PrepareImage(i);
  }
  engine_stop_.store(false, std::memory_order_relaxed);
  ring_->ResetSemaphores();
  for (int j = 0; j < kComposerThreads; ++j) {
    composers_[j].Start("Prefetch#" + std::to_string(j),
                        [this, j](std::stop_token stop) { ComposerLoop(j, stop); });
  }
  running_ = true;
  return true;
}

void PrintEngine::ComposerLoop(int thread_index, std::stop_token stop) {
  const Packing packing{pixels_per_byte_, bits_per_pixel_};
  const int64_t height = height_px_;
  const int32_t line_bytes = ring_->line_bytes();
  // Thread j composes lines j, j + 8, j + 16, ...: with 32 rows no two threads share a row.
  int64_t n = thread_index;
  for (;;) {
    const int row = static_cast<int>(n % kRingRows);
    bool taken = false;
    while (!taken) {
      if (engine_stop_.load(std::memory_order_relaxed) || stop.stop_requested()) break;
      WakeSemaphore::WaitResult wait = ring_->free(row).WaitFor(kWaitStep);
      if (wait == WakeSemaphore::WaitResult::kClosed) break;
      taken = wait == WakeSemaphore::WaitResult::kSignalled;
    }
    if (!taken) break;
    std::array<uint8_t*, kOutputChannels> out;
    for (int c = 0; c < kOutputChannels; ++c) out[c] = ring_->channel(row, c);
    if (height > 0) {
      ComposeLine(images_, simple_layout_, packing, line_bytes, n % height, row, out);
    } else {
      for (uint8_t* channel : out) std::memset(channel, 0, static_cast<size_t>(line_bytes) + 1);
    }
    ring_->filled(row).Signal();
    n += kComposerThreads;
  }
  Log(Channel(), "Prefetch_ThreadFunction#%d end (%" PRId64 " lines)", thread_index, n);
}

std::optional<OutputLine> PrintEngine::WaitLine(int64_t k, const std::function<bool()>& cancelled) {
  if (!running_ || k < 0) return std::nullopt;
  const int row = static_cast<int>(k % kRingRows);
  for (;;) {
    WakeSemaphore::WaitResult wait = ring_->filled(row).WaitFor(kWaitStep);
    if (wait == WakeSemaphore::WaitResult::kSignalled) break;
    if (wait == WakeSemaphore::WaitResult::kClosed) return std::nullopt;
    if (engine_stop_.load(std::memory_order_relaxed)) return std::nullopt;
    if (cancelled && cancelled()) return std::nullopt;
  }
  OutputLine line;
  line.line_bytes = ring_->line_bytes();
  for (int c = 0; c < kOutputChannels; ++c) line.channels[c] = ring_->channel(row, c);
  return line;
}

void PrintEngine::ReleaseLine(int64_t k) {
  if (!running_ || k < 0) return;
  ring_->free(static_cast<int>(k % kRingRows)).Signal();
}

void PrintEngine::StopEngine() {
  if (!running_) return;
  engine_stop_.store(true, std::memory_order_relaxed);
  ring_->CloseSemaphores();
  for (platform::Thread& composer : composers_) composer.Join();
  running_ = false;
}

void PrintEngine::ReleaseLayoutImages() {
  // The composers read the images and write the ring: they end first.
  StopEngine();
  for (auto& image : images_) storage::CloseJob(image->job);
  images_.clear();
  ring_.reset();
  simple_layout_ = false;
  width_px_ = 0;
  height_px_ = 0;
}

}  // namespace vellora::engine
