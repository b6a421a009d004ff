// The print stream: engine::Print printing a layout from a three-disk array into a printer's
// data port over loopback, against a framed loopback transfer of the same lines (the reference).
// Both run in every iteration, one after the other, so that they share the machine's state.
//
// The layout is 1.8 m at 600 dpi (42520 pixels), four drops per dot (4 bits per pixel, 21260
// bytes per channel line), 8 channels, one inch (600 lines) printed in 3 copies: about 306 MB
// on the wire. The argument picks the layout: 0 one image as wide as the layout, 1 a repeat of
// 2001 pixels tiled across it (an odd width, so that the repeats start at both nibble offsets).
// The channels are smooth tones screened by an 8 x 8 ordered dither into drop levels 0 to 3;
// light channels leave wide areas blank and a channel line that is blank throughout is neither
// stored nor sent.
//
// The printer is a fake in this process: its status port reports "ready" (state 8) to every
// query, so that waiting for the printer before the print and following it after XE cost one
// query each, and its data port reads the stream frame by frame through a 512 KiB read buffer
// and only counts it. The reference connects to the same data port and sends XA, every line as
// XD headers, channel bytes and XL (the writes the print makes, for the channels the print sends
// in that line) and XE from one thread through TQFsocket with 8 MiB send buffers, as the print
// does: the same bytes but for the print's few announcement commands.
//
// Counters (MB = 10^6 bytes the printer read):
//   print_MBps    the call of Print: loading the images, the status query, connecting, the
//                 lines, XE, following the printer and filing the outcome (the manual time)
//   stream_MBps   the print's data connection, from the printer's accept to XE
//   raw_MBps      the reference, from connect to XE at the printer
//   ratio         print over raw (goal 0.8); stream_ratio: stream over raw
// With argument 0 the first print of the process also gives its memory: `peak_growth_MB` is
// how far that print raised the process's peak resident size (ru_maxrss), against
// `estimate_MB`, what LoadLayoutImages reports for the layout. The peak only ever grows, so
// this is measured once, before the reference's lines are made; the growth includes the 16 MiB
// of the print's two send buffers and the fake printer's buffers, which the estimate leaves out.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/print_engine.h"
#include "engine/print_job.h"
#include "layout/layout_file.h"
#include "layout/layout_format.h"
#include "net/socket.h"
#include "queues/job_queue.h"
#include "ripports/job_commands.h"
#include "storage/disk_array.h"
#include "storage/stored_job.h"
#include "support/job_stream.h"
#include "support/temp_array.h"
#include "support/temp_dir.h"

namespace vellora {
namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr int32_t kLayoutWidth = 42520;  // 1.8 m at 600 dpi
constexpr int32_t kRepeatWidth = 2001;
constexpr int32_t kHeight = 600;  // one inch
constexpr int kCopies = 3;
constexpr uint8_t kDropsPerDot = 4;  // 4 bits per pixel, 2 pixels per byte
constexpr int kChannels = storage::kMaxChannels;
constexpr int kMaxLevel = 3;  // three drop sizes
constexpr int kSendBufferBytes = 8 * 1024 * 1024;
constexpr int kReadBufferBytes = 512 * 1024;
constexpr int kTimeoutMs = 60000;
// More than the commands the print sends besides XA, the lines and XE (XS, XR, XP, XG, XJ).
constexpr int64_t kAnnouncementBytes = 512;

enum class Kind { kFullWidth = 0, kRepeat = 1 };

// One line of every channel as the engine hands it over: a flag byte (1 = the channel has data
// in this line) followed by the packed pixel bytes.
using Line = std::array<std::vector<uint8_t>, kChannels>;

// Eight channels of a halftoned image. Each channel's tone (in drop levels) is a wave across the
// width swelling and fading down the length, plus a second, finer wave, less a per-channel
// offset; an 8 x 8 ordered dither turns it into levels 0 to kMaxLevel.
class Halftone {
 public:
  explicit Halftone(int32_t width) : width_(width) {
    for (int c = 0; c < kChannels; ++c) {
      across_[c].resize(static_cast<size_t>(width));
      fine_[c].resize(static_cast<size_t>(width));
      for (int32_t x = 0; x < width; ++x) {
        across_[c][x] = std::sin(x / (900.0 + 170 * c) + c);
        fine_[c][x] = std::sin(x / (37.0 + 5 * c));
      }
    }
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) threshold_[y][x] = (Bayer(x, y) + 0.5f) / 64;
    }
  }

  int32_t line_bytes() const { return (width_ + 1) / 2; }

  // Fills `line` with image line y.
  void Fill(int32_t y, Line& line) const {
    // Tone offsets: the first channels are dark, the last ones light or spot colours.
    static constexpr float kMid[kChannels] = {1.7f, 1.5f, 1.3f, 1.6f, 0.6f, 0.4f, 0.9f, -0.3f};
    const auto n = static_cast<size_t>(line_bytes());
    for (int c = 0; c < kChannels; ++c) {
      std::vector<uint8_t>& bytes = line[c];
      bytes.assign(n + 1, 0);
      const float swell = 1.2f * static_cast<float>(std::cos(y / (150.0 + 40 * c)));
      const float grain = 0.4f * static_cast<float>(std::sin(y / (23.0 + 3 * c)));
      const float* row = threshold_[y % 8];
      uint8_t any = 0;
      for (int32_t x = 0; x < width_; ++x) {
        const float tone = std::max(kMid[c] + swell * across_[c][x] + grain * fine_[c][x], 0.0f);
        const int whole = static_cast<int>(tone);
        const int level = std::min(whole + (tone - whole > row[x % 8] ? 1 : 0), kMaxLevel);
        bytes[1 + x / 2] |= static_cast<uint8_t>(level << (x % 2 == 0 ? 4 : 0));
        any |= static_cast<uint8_t>(level);
      }
      bytes[0] = any != 0 ? 1 : 0;
    }
  }

 private:
  // The 8 x 8 Bayer index of (x, y): the low bits of x and y weigh most.
  static int Bayer(int x, int y) {
    int v = 0;
    for (int bit = 0; bit < 3; ++bit) {
      const int xb = (x >> bit) & 1;
      const int yb = (y >> bit) & 1;
      v = v << 2 | (xb ^ yb) << 1 | yb;
    }
    return v;
  }

  int32_t width_;
  std::array<std::vector<float>, kChannels> across_;
  std::array<std::vector<float>, kChannels> fine_;
  float threshold_[8][8] = {};
};

// What the printer's data port read from one connection.
struct Arrival {
  int64_t bytes = 0;
  int32_t lines = 0;
  bool ended = false;  // XE came
  Clock::time_point accepted;
  Clock::time_point finished;
};

// The printer's status port and data port on loopback ports of the system's choice.
class FakePrinter {
 public:
  FakePrinter() : data_(this) {
    TQFsocket::SetListenAddress("127.0.0.1");
    listening_ = status_.Listen("FakeStatus", 0, true, false) &&
                 data_.Listen("FakeData", 0, true, false);
  }
  ~FakePrinter() {
    data_.Close();
    status_.Close();
  }

  bool listening() const { return listening_; }
  int status_port() const { return status_.local_port(); }
  int data_port() const { return data_.local_port(); }

  // Forgets the last connection, before the next one.
  void Expect() {
    std::lock_guard lock(mutex_);
    arrival_.reset();
  }
  // Waits until a connection has ended; nullopt when none did within the time-out.
  std::optional<Arrival> Wait() {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, std::chrono::milliseconds(kTimeoutMs),
                      [this] { return arrival_.has_value(); });
    return arrival_;
  }

 private:
  // Every query is answered with a 64-byte reply whose first byte is the state "ready" and whose
  // byte 39 reports progress: a print is filed as completed only once the printer has shown
  // some.
  class StatusPort : public TQFsocket {
   public:
    std::unique_ptr<TQFclonable> Clone() const override { return std::make_unique<StatusPort>(); }
    void Run() override {
      uint8_t reply[2 + 64] = {64, 0, 8};
      reply[2 + 39] = 100;
      for (uint8_t code; Read(&code, 1, true) == 1;) Write(reply, sizeof reply);
    }
  };

  // Sends a challenge, then reads command frames ("X", letter, n, n parameter bytes, and for
  // XD the channel bytes) exactly, counting them, until XE.
  class DataPort : public TQFsocket {
   public:
    explicit DataPort(FakePrinter* printer) : printer_(printer) {}
    std::unique_ptr<TQFclonable> Clone() const override {
      return std::make_unique<DataPort>(printer_);
    }
    void Run() override {
      Arrival seen;
      seen.accepted = Clock::now();
      SetReadBuffer(kReadBufferBytes);
      SetReceiveTimeout(kTimeoutMs);
      const uint8_t challenge[32] = {};
      Write(challenge, sizeof challenge);
      std::vector<uint8_t> channel(JobCommandParser::kChannelBufferSize);
      uint8_t head[3];
      uint8_t p[255];
      while (!seen.ended && Read(head, 3, true) == 3 && head[0] == 'X') {
        if (head[2] > 0 && Read(p, head[2], true) != head[2]) break;
        seen.bytes += 3 + head[2];
        if (head[1] == 'L') ++seen.lines;
        seen.ended = head[1] == 'E';
        if (head[1] != 'D' || head[2] < 5) continue;
        const int n = p[2] | p[3] << 8 | p[4] << 16;
        if (n > static_cast<int>(channel.size()) || Read(channel.data(), n, true) != n) break;
        seen.bytes += n;
      }
      seen.finished = Clock::now();
      printer_->Arrived(seen);
    }

   private:
    FakePrinter* printer_;
  };

  void Arrived(const Arrival& seen) {
    {
      std::lock_guard lock(mutex_);
      arrival_ = seen;
    }
    arrived_.notify_all();
  }

  // Declared before the ports, whose connection threads use them until the ports are gone.
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::optional<Arrival> arrival_;  // GUARDED_BY(mutex_); written by the data port's thread
  StatusPort status_;
  DataPort data_;
  bool listening_ = false;
};

struct Transfer {
  double seconds = -1;         // negative when it failed
  double stream_seconds = -1;  // the data connection alone (the print)
  int64_t bytes = 0;
};

// A three-disk array D, E, F in a temporary drives root with both layouts' images, the job
// queue and the fake printer.
class Rig {
 public:
  Rig() {
    storage::ArrayHooks hooks;
    hooks.print_modes = [] {
      return std::vector<storage::PrintModeBytes>{
          testing::MatchingPrintMode(kDropsPerDot), {}};
    };
    testing::StartTempArray(root_.path(), "DEF", std::move(hooks));
    environment_.disks = [] { return queues::QueueDisks{'D', 'E', true}; };
    queue_ = std::make_unique<queues::JobQueue>(&environment_, queues::JobQueueHooks{});
    queue_->Load();
    layouts_[0] = MakeLayout("1-1", StoreImage(kLayoutWidth), kLayoutWidth, 0);
    layouts_[1] = MakeLayout("1-2", StoreImage(kRepeatWidth), kRepeatWidth, kLayoutWidth);
    stored_ = layout::WriteLayoutFile(layouts_[0]) && layout::WriteLayoutFile(layouts_[1]);
  }
  ~Rig() {
    storage::StopArrayRebuild();
    storage::SetArrayHooks({});
  }

  // Empty when the rig can run, else why not.
  std::string Problem() const {
    if (!printer_.listening()) return "cannot listen on loopback";
    if (!stored_) return "the images or layouts could not be stored";
    return {};
  }

  // Prints layout `kind` as the command worker does: an entry in Active, state play.
  Transfer Print(Kind kind) {
    const layout::LayoutJob& job = layouts_[static_cast<int>(kind)];
    queue_->printed().Clear(false);
    queue_->status().Clear();
    queues::LayoutSummary summary;
    summary.key = job.name;
    summary.copies = kCopies;
    queue_->active().AppendCopy(
        queues::JobEntryToRecord(queues::NewJobEntry(summary, queues::JobState::kPlay)), false);
    engine::PrintSettings settings;
    settings.printer_address = "127.0.0.1";
    settings.status_port = printer_.status_port();
    settings.data_port = printer_.data_port();
    printer_.Expect();
    const auto start = Clock::now();
    engine::Print(*queue_, settings);
    const auto returned = Clock::now();
    const std::optional<Arrival> arrival = printer_.Wait();
    Transfer result;
    if (!arrival || !arrival->ended || arrival->lines != kCopies * kHeight ||
        queue_->status().kind.load() != static_cast<uint8_t>(queues::StatusKind::kCompleted)) {
      return result;
    }
    result.seconds = Seconds(std::max(returned, arrival->finished) - start).count();
    result.stream_seconds = Seconds(arrival->finished - arrival->accepted).count();
    result.bytes = arrival->bytes;
    return result;
  }

  // Sends every copy of the full-width image's lines as the print writes them, each channel
  // where layout `kind` has data in that line, so that the bytes are as many as the print's.
  Transfer SendRaw(Kind kind) {
    const std::vector<Line>& lines = RawLines();
    const std::vector<uint8_t>& present = Present(kind);
    printer_.Expect();
    const auto start = Clock::now();
    TQFsocket socket;
    uint8_t challenge[32];
    if (!socket.Connect("Bench-RIP", "127.0.0.1", printer_.data_port(), 5, false) ||
        socket.Read(challenge, sizeof challenge, true) != 32) {
      return {};
    }
    const std::vector<uint8_t> xa = testing::JobStream()
                                        .Command('A', testing::Bytes(16, 0))
                                        .bytes();
    socket.Write(xa.data(), static_cast<int>(xa.size()));
    socket.EnableSendBuffers(kSendBufferBytes);
    const uint32_t n = static_cast<uint32_t>(lines.front()[0].size() - 1);
    for (int copy = 0; copy < kCopies; ++copy) {
      for (int32_t y = 0; y < kHeight; ++y) {
        const Line& line = lines[y];
        for (int c = 0; c < kChannels; ++c) {
          if ((present[y] >> c & 1) == 0) continue;
          const uint8_t header[8] = {'X', 'D', 5, static_cast<uint8_t>(c), 0,
                                     static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                                     static_cast<uint8_t>(n >> 16)};
          socket.Write(header, sizeof header);
          socket.Write(line[c].data() + 1, static_cast<int>(n));
        }
        const uint8_t xl[4] = {'X', 'L', 1, 0};
        socket.Write(xl, sizeof xl);
      }
    }
    const uint8_t xe[4] = {'X', 'E', 1, 0};
    socket.Write(xe, sizeof xe);
    if (socket.Flush() < 0) return {};
    const std::optional<Arrival> arrival = printer_.Wait();
    if (!arrival || !arrival->ended || arrival->lines != kCopies * kHeight) return {};
    Transfer result;
    result.seconds = Seconds(arrival->finished - start).count();
    result.bytes = arrival->bytes;
    return result;
  }

  // What LoadLayoutImages reports for layout `kind`, in bytes (0 when it cannot load).
  uint64_t Estimate(Kind kind) {
    engine::PrintEngine print(layouts_[static_cast<int>(kind)]);
    const engine::LoadResult loaded = print.LoadLayoutImages();
    return loaded.status == engine::LoadStatus::kReady ? loaded.bytes : 0;
  }

 private:
  // Stores a halftoned image `width` pixels wide and kHeight lines long; returns its name.
  static std::string StoreImage(int32_t width) {
    storage::StoredJob job;
    storage::OpenJob(job);
    storage::JobHeader& h = job.header;
    h.width = width;
    h.height = kHeight;
    h.resolution_x = 600;
    h.resolution_y = 600;
    h.drops_per_dot = kDropsPerDot;
    h.print_mode_byte0 = 7;
    h.print_mode_byte3 = 9;
    if (!storage::CreateFiles(job)) return "";
    const Halftone image(width);
    Line line;
    for (int32_t y = 0; y < kHeight; ++y) {
      image.Fill(y, line);
      const uint8_t* channels[kChannels] = {};
      for (int c = 0; c < kChannels; ++c) channels[c] = line[c][0] != 0 ? line[c].data() : nullptr;
      if (!storage::StoreLine(job, channels)) return "";
    }
    return storage::FinishJob(job) ? std::string(job.name) : "";
  }

  // One image at the origin, repeated across `span` pixels when not 0.
  static layout::LayoutJob MakeLayout(const char* key, const std::string& image, int32_t width,
                                      int32_t span) {
    layout::LayoutJob job;
    job.name = key;
    job.title = "print stream bench";
    job.copies = kCopies;
    job.print_mode = testing::MatchingPrintMode(kDropsPerDot);
    layout::LayoutImage item = layout::MakeLayoutImage(image);
    item.width = width;
    item.height = kHeight;
    item.tiled_width = span;
    job.images.push_back(item);
    layout::ComputeLayoutExtents(job);
    return job;
  }

  // The reference's lines, made on first use: after the first print, whose memory is measured.
  const std::vector<Line>& RawLines() {
    if (raw_lines_.empty()) {
      const Halftone image(kLayoutWidth);
      raw_lines_.resize(kHeight);
      for (int32_t y = 0; y < kHeight; ++y) image.Fill(y, raw_lines_[y]);
    }
    return raw_lines_;
  }

  // For every line of layout `kind`, a bit for each channel that has data in it.
  const std::vector<uint8_t>& Present(Kind kind) {
    std::vector<uint8_t>& present = present_[static_cast<int>(kind)];
    if (present.empty()) {
      const Halftone image(kind == Kind::kFullWidth ? kLayoutWidth : kRepeatWidth);
      Line line;
      for (int32_t y = 0; y < kHeight; ++y) {
        const Line* made = &RawLines()[y];
        if (kind != Kind::kFullWidth) {
          image.Fill(y, line);
          made = &line;
        }
        uint8_t bits = 0;
        for (int c = 0; c < kChannels; ++c) bits |= static_cast<uint8_t>((*made)[c][0] << c);
        present.push_back(bits);
      }
    }
    return present;
  }

  testing::TempDir root_;
  queues::QueueEnvironment environment_;
  std::unique_ptr<queues::JobQueue> queue_;
  std::array<layout::LayoutJob, 2> layouts_;
  bool stored_ = false;
  FakePrinter printer_;
  std::vector<Line> raw_lines_;
  std::array<std::vector<uint8_t>, 2> present_;
};

Rig& TheRig() {
  static Rig rig;
  return rig;
}

// The process's peak resident size so far, in bytes (the kernel reports kilobytes).
uint64_t PeakResidentBytes() {
  rusage usage{};
  return getrusage(RUSAGE_SELF, &usage) == 0 ? static_cast<uint64_t>(usage.ru_maxrss) * 1024 : 0;
}

// The memory of the process's first print, taken once.
struct FirstPrintMemory {
  bool taken = false;
  double growth_bytes = 0;
  double estimate_bytes = 0;
};

void BM_PrintStream(benchmark::State& state) {
  const auto kind = static_cast<Kind>(state.range(0));
  Rig& rig = TheRig();
  if (const std::string problem = rig.Problem(); !problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  static FirstPrintMemory memory;
  double print_s = 0;
  double stream_s = 0;
  double raw_s = 0;
  double print_bytes = 0;
  double raw_bytes = 0;
  for (auto _ : state) {
    const bool measure_memory = kind == Kind::kFullWidth && !memory.taken;
    const uint64_t peak_before = PeakResidentBytes();
    const Transfer print = rig.Print(kind);
    if (measure_memory && print.seconds > 0) {
      memory.taken = true;
      memory.growth_bytes = static_cast<double>(PeakResidentBytes() - peak_before);
      memory.estimate_bytes = static_cast<double>(rig.Estimate(kind));
    }
    const Transfer raw = rig.SendRaw(kind);
    if (print.seconds <= 0 || raw.seconds <= 0) {
      state.SkipWithError("a transfer failed");
      return;
    }
    if (std::abs(print.bytes - raw.bytes) > kAnnouncementBytes) {
      state.SkipWithError("the print and the reference sent different lines");
      return;
    }
    state.SetIterationTime(print.seconds);
    print_s += print.seconds;
    stream_s += print.stream_seconds;
    raw_s += raw.seconds;
    print_bytes += static_cast<double>(print.bytes);
    raw_bytes += static_cast<double>(raw.bytes);
  }
  const double print_rate = print_bytes / print_s / 1e6;
  const double stream_rate = print_bytes / stream_s / 1e6;
  const double raw_rate = raw_bytes / raw_s / 1e6;
  state.counters["MB_sent"] = print_bytes / static_cast<double>(state.iterations()) / 1e6;
  state.counters["print_MBps"] = print_rate;
  state.counters["stream_MBps"] = stream_rate;
  state.counters["raw_MBps"] = raw_rate;
  state.counters["ratio"] = print_rate / raw_rate;
  state.counters["stream_ratio"] = stream_rate / raw_rate;
  if (kind == Kind::kFullWidth && memory.taken) {
    state.counters["peak_growth_MB"] = memory.growth_bytes / 1e6;
    state.counters["estimate_MB"] = memory.estimate_bytes / 1e6;
  }
}
BENCHMARK(BM_PrintStream)
    ->ArgName("repeat")
    ->Arg(static_cast<int>(Kind::kFullWidth))
    ->Arg(static_cast<int>(Kind::kRepeat))
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellora
