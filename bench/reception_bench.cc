// Reception throughput of the data port: a 1.8 m wide halftoned job (three drop sizes, eight
// channels) sent over loopback into a three-disk array (two data disks and parity), against a
// framed transfer of the same bytes to a receiver that parses the frames the same way but stores
// nothing (the reference). Both run in every iteration, one after the other, so that they share
// the machine's state. The argument picks the screen: 0 error diffusion, 1 ordered dither.
//
// Counters (MB = 10^6 bytes of the stream as sent):
//   raw_MBps                 the reference, connect to close
//   reception_MBps           connect to the last line stored (the files' bytes are then in the
//                            page cache; the manual time of the benchmark)
//   reception_to_close_MBps  connect to close, which adds what XE does: index files, renames,
//                            fsync of the data files and the flush of every array volume
//   ratio, ratio_to_close    reception over raw
//   disk_fraction            bytes on the disks (run-length coded lines, parity, index and info
//                            files) over bytes sent
//
// The drives root is a temporary folder (TMPDIR); all three disks share its file system.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "net/socket.h"
#include "platform/clock.h"
#include "platform/volume.h"
#include "queues/queue_record.h"
#include "queues/source_image.h"
#include "queues/source_queue.h"
#include "ripports/data_receiver.h"
#include "ripports/job_commands.h"
#include "storage/disk_array.h"
#include "storage/stored_job.h"
#include "support/job_stream.h"
#include "support/temp_array.h"
#include "support/temp_dir.h"

namespace {

using vellora::TQFclonable;
using vellora::TQFsocket;
using vellora::testing::Bytes;
using vellora::testing::JobStream;
namespace queues = vellora::queues;
namespace storage = vellora::storage;

constexpr int32_t kWidth = 42520;  // 1.8 m at 600 dpi
constexpr int32_t kHeight = 3600;  // 15 cm: about 300 MB on the wire
constexpr int kDropsPerDot = 3;    // three drop sizes: 2 bits per pixel, 4 pixels per byte
constexpr int kLevels = 3;         // the largest level a pixel takes
constexpr int32_t kLineBytes = (kWidth + 3) / 4;
constexpr int kChannels = 8;
// The data port reads through a buffer of this size; the reference does the same.
constexpr int kReadBufferBytes = 524288;
constexpr int kTimeoutMs = 60000;
// Each job writes about 1.5 times its wire bytes (parity); keep room for a few of them.
constexpr uint64_t kNeededFreeBytes = 4ull << 30;

// The job as the RIP sends it: everything up to the last line, then XE on its own, so that the
// time to the last stored line can be told apart from the work XE starts.
struct Job {
  Bytes body;
  Bytes end;
  size_t wire_bytes() const { return body.size() + end.size(); }
};

// How the RIP turns densities into drop levels.
enum class Screen {
  // Floyd-Steinberg: noisy in mid-tones, the case that compresses least.
  kErrorDiffusion = 0,
  // An 8 x 8 Bayer matrix: with four pixels to a byte, neighbouring bytes of an even tone
  // repeat, so that the run-length coding shortens it much more.
  kOrdered = 1,
};

// The eight channels of the image, line by line from the top. Each channel's density is smooth:
// a wave across the width modulated down the length, a slow random field (cells of 512 x 512
// pixels, bilinear) and fine grain, less a per-channel offset so that light and spot channels
// leave wide areas blank while others saturate.
class HalftoneImage {
 public:
  explicit HalftoneImage(Screen screen) : screen_(screen) {
    for (int c = 0; c < kChannels; ++c) {
      Channel& channel = channels_[c];
      std::mt19937 random(1234u + static_cast<uint32_t>(c));
      std::uniform_real_distribution<float> unit(0.0f, 1.0f);
      const float period_x = 3000.0f + 1700.0f * c;
      const float phase = unit(random) * kTwoPi;
      channel.wave.resize(kWidth);
      for (int32_t x = 0; x < kWidth; ++x) {
        channel.wave[x] = 0.45f * std::sin(kTwoPi * x / period_x + phase);
      }
      channel.period_y = 900.0f + 350.0f * c;
      channel.grid.resize(static_cast<size_t>(kGridColumns) * (kHeight / kCell + 2));
      for (float& value : channel.grid) value = unit(random) - 0.5f;
      // Whole bytes of pixels: the pixels past the width stay 0.
      channel.levels.assign(static_cast<size_t>(kLineBytes) * 4, 0.0f);
      channel.error.assign(kWidth + 2, 0.0f);
      channel.next_error.assign(kWidth + 2, 0.0f);
    }
  }

  // Packs line `y` of every channel into `out[c]` (kLineBytes each), first pixel in the high
  // bits. Lines must come in order, 0, 1, 2, ...
  void Line(int32_t y, std::array<Bytes, kChannels>& out) {
    for (int c = 0; c < kChannels; ++c) Densities(c, y);
    if (screen_ == Screen::kOrdered) {
      for (Channel& channel : channels_) Order(channel, y);
    } else {
      Diffuse();
    }
    for (int c = 0; c < kChannels; ++c) {
      const float* levels = channels_[c].levels.data();
      out[c].resize(kLineBytes);
      for (int32_t byte = 0; byte < kLineBytes; ++byte) {
        const float* p = levels + 4 * byte;
        out[c][byte] =
            static_cast<uint8_t>(static_cast<int>(p[0]) << 6 | static_cast<int>(p[1]) << 4 |
                                 static_cast<int>(p[2]) << 2 | static_cast<int>(p[3]));
      }
    }
  }

 private:
  static constexpr float kTwoPi = 6.2831853f;
  static constexpr int32_t kCell = 512;
  static constexpr int32_t kGridColumns = kWidth / kCell + 2;
  static constexpr float kOffsets[kChannels] = {0.0f, 0.1f, 0.05f, 0.25f, 0.2f, 0.3f, 0.45f, 0.55f};

  struct Channel {
    std::vector<float> wave;
    float period_y = 1;
    std::vector<float> grid;
    std::vector<float> levels;  // the line being made: a density in [0, kLevels], then a level
    // Diffused error for the line being made and the next one, shifted by one pixel so that
    // x - 1 and x + 1 stay inside.
    std::vector<float> error;
    std::vector<float> next_error;
  };

  void Densities(int c, int32_t y) {
    Channel& channel = channels_[c];
    const float across = std::cos(kTwoPi * y / channel.period_y);
    const float fy = static_cast<float>(y % kCell) / kCell;
    const float* top = &channel.grid[static_cast<size_t>(y / kCell) * kGridColumns];
    const float* bottom = top + kGridColumns;
    for (int32_t column = 0; column * kCell < kWidth; ++column) {
      const float left = top[column] + (bottom[column] - top[column]) * fy;
      const float right = top[column + 1] + (bottom[column + 1] - top[column + 1]) * fy;
      const float slope = (right - left) / kCell;
      const int32_t first = column * kCell;
      const int32_t end = std::min(kWidth, first + kCell);
      for (int32_t x = first; x < end; ++x) {
        const float density = 0.5f + channel.wave[x] * across +
                              0.8f * (left + slope * static_cast<float>(x - first)) +
                              0.04f * Grain(c, x, y) - kOffsets[c];
        channel.levels[x] = std::clamp(density, 0.0f, 1.0f) * kLevels;
      }
    }
  }

  // Levels by an 8 x 8 Bayer matrix.
  static void Order(Channel& channel, int32_t y) {
    static constexpr uint8_t kBayer[8][8] = {
        {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
        {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
        {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
        {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
    for (int32_t x = 0; x < kWidth; ++x) {
      const float threshold = (kBayer[y & 7][x & 7] + 0.5f) / 64.0f;
      channel.levels[x] =
          static_cast<float>(std::min(kLevels, static_cast<int>(channel.levels[x] + threshold)));
    }
  }

  // Levels by error diffusion (7/16 right, 3/16 below left, 5/16 below, 1/16 below right).
  // The channels go through a line side by side: each pixel depends on the one before it, and
  // eight independent chains keep the processor busy where one would wait.
  void Diffuse() {
    std::array<float, kChannels> carry{};
    for (int c = 0; c < kChannels; ++c) {
      std::fill(channels_[c].next_error.begin(), channels_[c].next_error.end(), 0.0f);
      carry[c] = channels_[c].error[1];
    }
    for (int32_t x = 0; x < kWidth; ++x) {
      for (int c = 0; c < kChannels; ++c) {
        Channel& channel = channels_[c];
        const float wanted = channel.levels[x] + carry[c];
        const int rounded = std::clamp(static_cast<int>(wanted + 0.5f), 0, kLevels);
        const float error = wanted - static_cast<float>(rounded);
        channel.levels[x] = static_cast<float>(rounded);
        carry[c] = channel.error[x + 2] + error * (7.0f / 16);
        channel.next_error[x] += error * (3.0f / 16);
        channel.next_error[x + 1] += error * (5.0f / 16);
        channel.next_error[x + 2] += error * (1.0f / 16);
      }
    }
    for (Channel& channel : channels_) channel.error.swap(channel.next_error);
  }

  // In [-0.5, 0.5), from a hash of the pixel's place.
  static float Grain(int c, int32_t x, int32_t y) {
    uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
                 static_cast<uint32_t>(c) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return static_cast<float>(h & 0xFFFF) / 65536.0f - 0.5f;
  }

  Screen screen_;
  std::array<Channel, kChannels> channels_;
};

// The image repeats a band of this many lines (one inch) down its length: what the data port
// does with a line does not depend on the lines before it, and the band keeps the making of the
// job to a few seconds.
constexpr int32_t kBandLines = 600;

Job MakeJob(Screen screen) {
  HalftoneImage image(screen);
  std::vector<std::array<Bytes, kChannels>> band(kBandLines);
  for (int32_t y = 0; y < kBandLines; ++y) image.Line(y, band[y]);
  JobStream stream;
  stream.Header(kWidth, kHeight, kDropsPerDot).Text('J', "reception bench");
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int c = 0; c < kChannels; ++c) stream.Pixels(c, band[y % kBandLines][c]);
    stream.LineEnd();
  }
  return Job{stream.bytes(), JobStream().End().bytes()};
}

// Made once per screen, on first use.
const Job& TheJob(Screen screen) {
  static const Job diffused = MakeJob(Screen::kErrorDiffusion);
  if (screen == Screen::kErrorDiffusion) return diffused;
  static const Job ordered = MakeJob(Screen::kOrdered);
  return ordered;
}

// The reference: the data port's framing (4-byte header, the other parameters, XD pixels read
// exactly into a channel buffer) through the same socket class and read buffer, nothing stored.
class FramedDrain : public TQFsocket {
 public:
  static constexpr size_t kChannelBuffer = vellora::JobCommandParser::kChannelBufferSize;

  std::unique_ptr<TQFclonable> Clone() const override {
    auto clone = std::make_unique<FramedDrain>();
    clone->CopySocketFields(*this);
    return clone;
  }

  void Run() override {
    SetReadBuffer(kReadBufferBytes);
    SetReceiveTimeout(kTimeoutMs);
    const uint8_t challenge[32] = {};
    Write(challenge, sizeof challenge);
    auto channels = std::make_unique<uint8_t[]>(kChannels * kChannelBuffer);
    std::array<uint8_t, 256> p{};
    uint8_t frame[4];
    while (Read(frame, 4, true) == 4 && frame[0] == 'X') {
      p[0] = frame[3];
      const int rest = frame[2] > 1 ? frame[2] - 1 : 0;
      if (rest > 0 && Read(&p[1], rest, true) != rest) return;
      if (frame[1] == 'E') return;
      if (frame[1] != 'D') continue;
      const int n = p[2] | p[3] << 8 | p[4] << 16;
      if (p[0] >= kChannels || n >= static_cast<int>(kChannelBuffer)) return;
      uint8_t* target = channels.get() + p[0] * kChannelBuffer;
      target[0] = 1;
      if (n > 0 && Read(target + 1, n, true) != n) return;
    }
  }
};

// The RIP's side: connects, takes the challenge and sends.
class Rip {
 public:
  explicit Rip(int port) { connected_ = socket_.Connect("RIP", "127.0.0.1", port, 5, false); }
  bool Start() {
    uint8_t challenge[32];
    return connected_ && socket_.Read(challenge, sizeof challenge, true) == 32;
  }
  bool Send(const Bytes& bytes) {
    return socket_.Write(bytes.data(), static_cast<int>(bytes.size())) ==
           static_cast<int>(bytes.size());
  }
  // Blocks until the server has closed the connection.
  void WaitForServerEnd() {
    socket_.SetReceiveTimeout(kTimeoutMs);
    uint8_t byte;
    while (socket_.Read(&byte, 1, false) > 0) {
    }
  }

 private:
  TQFsocket socket_;
  bool connected_ = false;
};

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// A three-disk array D, E, F in a temporary drives root, the source queue and both servers.
class Rig {
 public:
  Rig() {
    storage::ArrayHooks hooks;
    hooks.print_modes = [] {
      return std::vector<storage::PrintModeBytes>{vellora::testing::MatchingPrintMode(kDropsPerDot),
                                                  {}};
    };
    vellora::testing::StartTempArray(root_.path(), "DEF", std::move(hooks));
    environment_.disks = [] {
      const storage::DiskArray& array = storage::TheDiskArray();
      return queues::QueueDisks{array.letters[0], array.letters[1], array.has_parity()};
    };
    queues::SourceQueueHooks queue_hooks;
    queue_hooks.check_files = [](const std::string& key) {
      auto check = storage::CheckJobFiles(key);
      return queues::SourceQueueHooks::FilesCheck{check.complete, check.bytes};
    };
    queue_hooks.delete_files = [](const std::string& key) { storage::DeleteJobFiles(key); };
    queue_ = std::make_unique<queues::SourceQueue>(&environment_, std::move(queue_hooks));
    queue_->Load();
    TQFsocket::SetListenAddress("127.0.0.1");
    receiver_.set_source_queue(queue_.get());
    listening_ = receiver_.Listen("VL-DataPort", 0, true, false) &&
                 drain_.Listen("Bench-Drain", 0, true, false);
  }
  ~Rig() {
    receiver_.Close();
    drain_.Close();
    storage::StopArrayRebuild();
    storage::SetArrayHooks({});
  }

  // Empty when the rig can run, else why not.
  std::string Problem() const {
    if (!listening_) return "cannot listen on loopback";
    if (storage::TheDiskArray().data_disk_count != 2 || !storage::TheDiskArray().has_parity()) {
      return "the array is not two data disks and parity";
    }
    auto space = vellora::platform::QueryVolumeSpace(root_.path());
    if (!space || space->free_bytes < kNeededFreeBytes) return "less than 4 GiB free in TMPDIR";
    return {};
  }

  // Seconds from connect to the reference's close; negative on failure.
  double SendRaw(const Job& job) {
    const auto start = Clock::now();
    Rip rip(drain_.local_port());
    if (!rip.Start() || !rip.Send(job.body) || !rip.Send(job.end)) return -1;
    rip.WaitForServerEnd();
    return Seconds(start, Clock::now());
  }

  struct Reception {
    double stored_s = -1;  // to the last line stored
    double closed_s = -1;  // to the server's close, after XE
    uint64_t disk_bytes = 0;
  };
  // Sends the job to the data port; the received job is deleted again before returning.
  Reception SendToDataPort(const Job& job) {
    Reception result;
    const auto start = Clock::now();
    Rip rip(receiver_.local_port());
    if (!rip.Start() || !rip.Send(job.body)) return result;
    if (!WaitForAllLines()) return result;
    const auto stored = Clock::now();
    if (!rip.Send(job.end)) return result;
    rip.WaitForServerEnd();
    const auto closed = Clock::now();
    std::string key;
    {
      std::lock_guard lock(queue_->recent());
      if (queue_->recent().count() != 1) return result;
      key = queues::FromRecord(*queue_->recent().Get(0)).key;
    }
    const storage::JobFilesCheck check = storage::CheckJobFiles(key);
    storage::DeleteJobFiles(key);
    queue_->recent().Clear(true);
    if (!check.complete) return result;
    result.stored_s = Seconds(start, stored);
    result.closed_s = Seconds(start, closed);
    result.disk_bytes = check.bytes;
    return result;
  }

 private:
  // Polls the reception's progress every millisecond until it has stored every line.
  bool WaitForAllLines() {
    const int64_t give_up = vellora::platform::MonotonicMs() + kTimeoutMs;
    std::shared_ptr<queues::ReceptionStatus> status;
    while (vellora::platform::MonotonicMs() < give_up) {
      if (!status) {
        std::lock_guard lock(queue_->receiving());
        if (queue_->receiving().count() == 1) {
          status = queue_->links().Find(
              queues::GetField<uint64_t>(*queue_->receiving().Get(0), queues::kLiveLinkOffset));
        }
      }
      if (status && status->lines_stored() == kHeight) return true;
      if (status && status->state() == storage::JobState::kFailed) return false;
      vellora::platform::SleepMs(1);
    }
    return false;
  }

  vellora::testing::TempDir root_;
  queues::QueueEnvironment environment_;
  std::unique_ptr<queues::SourceQueue> queue_;
  vellora::DataReceiver receiver_;
  FramedDrain drain_;
  bool listening_ = false;
};

void BM_Reception(benchmark::State& state) {
  const Job& job = TheJob(static_cast<Screen>(state.range(0)));
  Rig rig;
  if (const std::string problem = rig.Problem(); !problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  double raw_s = 0;
  double stored_s = 0;
  double closed_s = 0;
  uint64_t disk_bytes = 0;
  for (auto _ : state) {
    const double raw = rig.SendRaw(job);
    const Rig::Reception reception = rig.SendToDataPort(job);
    if (raw < 0 || reception.stored_s < 0) {
      state.SkipWithError("a transfer failed");
      return;
    }
    state.SetIterationTime(reception.stored_s);
    raw_s += raw;
    stored_s += reception.stored_s;
    closed_s += reception.closed_s;
    disk_bytes += reception.disk_bytes;
  }
  const double megabytes = static_cast<double>(job.wire_bytes()) * state.iterations() / 1e6;
  state.counters["raw_MBps"] = megabytes / raw_s;
  state.counters["reception_MBps"] = megabytes / stored_s;
  state.counters["reception_to_close_MBps"] = megabytes / closed_s;
  state.counters["ratio"] = raw_s / stored_s;
  state.counters["ratio_to_close"] = raw_s / closed_s;
  state.counters["disk_fraction"] = static_cast<double>(disk_bytes) / 1e6 / megabytes;
}
BENCHMARK(BM_Reception)
    ->ArgName("ordered")
    ->Arg(static_cast<int>(Screen::kErrorDiffusion))
    ->Arg(static_cast<int>(Screen::kOrdered))
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
