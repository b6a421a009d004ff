// The print engine: how fast its eight composing threads fill output lines, and how much memory
// a print takes against the estimate the images' OpenJobData gives.
//
// The layout is 1.8 m at 600 dpi (42520 pixels), 8 channels: three images of 2001 x 256 pixels
// tiled across the width (an odd width, so that successive repeats start at every bit offset),
// the second with a vertical step between repeats, the third with a horizontal step down.
// Channel lines are noise with blank stretches, so that they decode as long literal runs: the
// stored form is about as large as the decoded one. The argument is the drops per dot: 3 (2 bits
// per pixel, 10630 bytes per channel line) or 4 (4 bits, 21260 bytes).
//
// BM_Compose: every iteration runs the engine over 16384 output lines, the sender releasing each
// line at once, then copies the same number of output bytes (8 channels x line bytes per line)
// with two threads by memcpy from a 64 MiB source into a ring of 32 lines, the reference. The
// counters are the rates of the best pass of each, in MB/s (10^6 bytes of output lines),
// `ratio` = compose / memcpy (goal 0.25) and `vs_310MBps` = compose / 310 MB/s (goal 3). Time
// is the mean compose pass.
//
// BM_PrintMemory: one print of 2048 lines; a sampling thread reads the resident size every
// millisecond. `peak_MB` is the highest resident size less the one before the images were
// loaded; `estimate_MB` the sum of OpenJobData's estimates; `ring_MB` the output ring, which the
// estimate leaves out. Registered first, so that it runs before the process has grown.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/print_engine.h"
#include "framework/drive_map.h"
#include "layout/layout_format.h"
#include "platform/file.h"
#include "platform/thread.h"
#include "storage/disk_array.h"
#include "storage/stored_job.h"
#include "support/job_stream.h"
#include "support/temp_dir.h"

namespace {

namespace engine = vellora::engine;
namespace layout = vellora::layout;
namespace platform = vellora::platform;
namespace storage = vellora::storage;

using Clock = std::chrono::steady_clock;

constexpr int32_t kLayoutWidth = 42520;  // 1.8 m at 600 dpi
constexpr int32_t kImageWidth = 2001;
constexpr int32_t kImageHeight = 256;
constexpr int64_t kComposeLines = 16384;
constexpr int64_t kMemoryLines = 2048;
constexpr size_t kSourceBytes = size_t{64} << 20;
constexpr int kRingRows = engine::kRingRows;

uint64_t Noise(uint64_t z) {
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// A three-disk array D, E, F in a temporary drives root holding the layout's images for both
// packings.
class Rig {
 public:
  Rig() {
    vellora::SetDrivesRoot(root_.path());
    for (char letter : {'D', 'E', 'F'}) {
      std::filesystem::create_directories(storage::VelloraPath(letter));
    }
    storage::ArrayHooks hooks;
    hooks.print_modes = [] {
      return std::vector<storage::PrintModeBytes>{
          vellora::testing::MatchingPrintMode(3), vellora::testing::MatchingPrintMode(4), {}};
    };
    storage::SetArrayHooks(std::move(hooks));
    storage::DiscoverOptions options;
    options.start_rebuild = false;
    storage::DiscoverArray(options);
    for (uint8_t drops_per_dot : {3, 4}) {
      layout::LayoutJob& job = layouts_[drops_per_dot];
      job.print_mode = vellora::testing::MatchingPrintMode(drops_per_dot);
      // Three spans side by side: 14007 + 14007 + 14506 pixels.
      const int32_t spans[3] = {7 * kImageWidth, 7 * kImageWidth, kLayoutWidth - 14 * kImageWidth};
      int32_t x = 0;
      for (int i = 0; i < 3; ++i) {
        layout::LayoutImage item = layout::MakeLayoutImage(StoreImage(drops_per_dot, i));
        item.width = kImageWidth;
        item.height = kImageHeight;
        item.x = x;
        item.tiled_width = spans[i];
        item.step_y = i == 1 ? 37 : 0;
        item.step_x = i == 2 ? 501 : 0;
        item.tiled_height = 4 * kImageHeight;
        job.images.push_back(item);
        x += spans[i];
      }
      layout::ComputeLayoutExtents(job);
    }
  }
  ~Rig() { storage::SetArrayHooks({}); }

  const layout::LayoutJob& Layout(uint8_t drops_per_dot) { return layouts_[drops_per_dot]; }

 private:
  std::string StoreImage(uint8_t drops_per_dot, int seed) {
    storage::StoredJob job;
    storage::OpenJob(job);
    job.header.width = kImageWidth;
    job.header.height = kImageHeight;
    job.header.resolution_x = 600;
    job.header.resolution_y = 600;
    job.header.drops_per_dot = drops_per_dot;
    job.header.print_mode_byte0 = 7;
    job.header.print_mode_byte3 = 9;
    if (!storage::CreateFiles(job)) return "";
    const size_t n = static_cast<size_t>(job.line_bytes);
    std::array<std::vector<uint8_t>, storage::kMaxChannels> channels;
    for (int32_t line = 0; line < kImageHeight; ++line) {
      const uint8_t* pointers[storage::kMaxChannels];
      for (int c = 0; c < storage::kMaxChannels; ++c) {
        std::vector<uint8_t>& bytes = channels[c];
        bytes.assign(n + 1, 0);
        bytes[0] = 1;
        for (size_t i = 1; i <= n; ++i) {
          // Blank stretches of 256 bytes, a sixth of the line, at places that differ per channel.
          bool blank = (i / 256 + static_cast<size_t>(c + line / 16)) % 6 == 0;
          uint64_t z = Noise(uint64_t(seed) << 48 ^ uint64_t(line) << 24 ^ uint64_t(c) << 20 ^ i);
          bytes[i] = blank ? 0 : static_cast<uint8_t>(z);
        }
        pointers[c] = bytes.data();
      }
      if (!storage::StoreLine(job, pointers)) return "";
    }
    return storage::FinishJob(job) ? std::string(job.name) : "";
  }

  vellora::testing::TempDir root_;
  std::map<uint8_t, layout::LayoutJob> layouts_;
};

Rig& TheRig() {
  static Rig rig;
  return rig;
}

struct PrintRun {
  double seconds = -1;  // from start to the last line; negative when the print did not run
  engine::LoadResult loaded;
  int32_t line_bytes = 0;
};

// A print of `lines` output lines, the sender releasing each line at once.
PrintRun RunPrint(const layout::LayoutJob& job, int64_t lines) {
  PrintRun run;
  engine::PrintEngine print(job);
  run.loaded = print.LoadLayoutImages();
  run.line_bytes = print.line_bytes();
  if (run.loaded.status != engine::LoadStatus::kReady) return run;
  const auto start = Clock::now();
  if (!print.StartEngine()) return run;
  for (int64_t k = 0; k < lines; ++k) {
    auto line = print.WaitLine(k);
    if (!line) return run;
    benchmark::DoNotOptimize(line->channels[k % storage::kMaxChannels][1]);
    print.ReleaseLine(k);
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return run;
}

// Two threads copy `lines` lines of `line_size` bytes from a large source into a ring of 32.
double RunMemcpy(const std::vector<uint8_t>& source, std::vector<uint8_t>& ring, size_t line_size,
                 int64_t lines) {
  const auto start = Clock::now();
  {
    std::array<platform::Thread, 2> threads;
    for (int t = 0; t < 2; ++t) {
      threads[t].Start("bench-copy", [&, t](std::stop_token) {
        size_t offset = static_cast<size_t>(t) * (source.size() / 2);
        for (int64_t k = t; k < lines; k += 2) {
          if (offset + line_size > source.size()) offset = 0;
          std::memcpy(ring.data() + static_cast<size_t>(k % kRingRows) * line_size,
                      source.data() + offset, line_size);
          offset += line_size;
        }
      });
    }
  }  // joined
  benchmark::DoNotOptimize(ring.data());
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_Compose(benchmark::State& state) {
  const auto drops_per_dot = static_cast<uint8_t>(state.range(0));
  const layout::LayoutJob& job = TheRig().Layout(drops_per_dot);
  const size_t line_size =
      storage::kMaxChannels *
      static_cast<size_t>((job.width_px * (drops_per_dot >= 4 ? 4 : 2) + 7) / 8);
  std::vector<uint8_t> source(kSourceBytes);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(Noise(i));
  std::vector<uint8_t> ring(kRingRows * line_size);
  const double bytes = static_cast<double>(line_size) * kComposeLines;
  double best_compose = 0;
  double best_memcpy = 0;
  for (auto _ : state) {
    PrintRun run = RunPrint(job, kComposeLines);
    if (run.seconds <= 0) {
      state.SkipWithError("the print did not run");
      return;
    }
    state.SetIterationTime(run.seconds);
    best_compose = std::max(best_compose, bytes / run.seconds / 1e6);
    best_memcpy =
        std::max(best_memcpy, bytes / RunMemcpy(source, ring, line_size, kComposeLines) / 1e6);
  }
  state.counters["compose_MBps"] = best_compose;
  state.counters["memcpy_MBps"] = best_memcpy;
  state.counters["ratio"] = best_compose / best_memcpy;
  state.counters["vs_310MBps"] = best_compose / 310;
}

// The process's resident size in bytes, from /proc/self/status; 0 when it cannot be read.
uint64_t ResidentBytes() {
  auto file = platform::File::Open("/proc/self/status", platform::File::Mode::kRead);
  if (!file) return 0;
  std::string text(8192, '\0');
  size_t got = 0;
  for (int64_t n;
       got < text.size() && (n = file->Read(text.data() + got, text.size() - got)) > 0;) {
    got += static_cast<size_t>(n);
  }
  text.resize(got);
  size_t at = text.find("VmRSS:");
  return at == std::string::npos ? 0 : std::strtoull(text.c_str() + at + 6, nullptr, 10) * 1024;
}

void BM_PrintMemory(benchmark::State& state) {
  const auto drops_per_dot = static_cast<uint8_t>(state.range(0));
  const layout::LayoutJob& job = TheRig().Layout(drops_per_dot);
  for (auto _ : state) {
    const uint64_t before = ResidentBytes();
    std::atomic<uint64_t> peak{before};
    std::atomic<bool> done{false};
    platform::Thread sampler;
    sampler.Start("bench-rss", [&](std::stop_token) {
      while (!done.load()) {
        peak.store(std::max(peak.load(), ResidentBytes()));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    PrintRun run = RunPrint(job, kMemoryLines);
    done.store(true);
    sampler.Join();
    if (run.seconds <= 0) {
      state.SkipWithError("the print did not run");
      return;
    }
    state.SetIterationTime(run.seconds);
    const double peak_bytes = static_cast<double>(peak.load() - before);
    state.counters["estimate_MB"] = static_cast<double>(run.loaded.bytes) / 1e6;
    state.counters["peak_MB"] = peak_bytes / 1e6;
    state.counters["ring_MB"] = kRingRows * storage::kMaxChannels * (run.line_bytes + 1.0) / 1e6;
    state.counters["peak_vs_estimate"] = peak_bytes / static_cast<double>(run.loaded.bytes);
  }
}

BENCHMARK(BM_PrintMemory)->ArgName("dpd")->Arg(3)->Arg(4)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Compose)
    ->ArgName("dpd")
    ->Arg(3)
    ->Arg(4)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
