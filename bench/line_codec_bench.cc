// Throughput of the line encoding, its decoding and the parity XOR on whole line records of a
// 1.8 m wide job (42520 pixels at 2 bits, 8 channels of 1 + 10630 bytes), each against memcpy
// of the same line bytes in the same run: every iteration is one pass of the codec over the
// working set, then one pass of memcpy over it. The counters are the rates of the best pass of
// each in GB/s (10^9 bytes of lines per second) and their ratio, `vs_memcpy`, the figure to
// watch; the best pass is the one least disturbed by other work on the machine. Time is the
// mean codec pass; CPU time includes the memcpy passes.
//
// Working sets: "streamed" iterates over 64 MiB of lines (VELLORA_BENCH_WORKING_SET_MIB
// overrides it), far beyond the 2 MiB per-core cache, so codec and memcpy both read from memory,
// as the print side does when it decodes from the mapped data files. "cached" iterates over 4
// lines that stay in the core's cache, as at reception, where the line has just arrived from
// the socket and the record goes to a reused disk buffer.
//
// The codec cases run once per instruction-set variant this machine can run (the last part of
// the name: baseline, avx2, avx512); the program itself uses the last of them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "storage/line_codec.h"
#include "storage/line_codec_variants.h"

namespace {

using vellora::storage::CodecVariant;
using vellora::storage::DecodeRecordWith;
using vellora::storage::EncodeRunWith;
using vellora::storage::MaxEncodedSize;
using vellora::storage::XorInto;

constexpr int kPixels = 42520;                     // 1.8 m at 600 dpi
constexpr size_t kChannelBytes = 1 + kPixels / 4;  // flag byte, then 4 pixels per byte
constexpr int kChannels = 8;
constexpr size_t kLineBytes = kChannels * kChannelBytes;  // 85048, a multiple of 8
constexpr int kDistinctLines = 64;                        // content repeats after 5 MiB
constexpr size_t kLineStride = 17;  // consecutive lines of a working set are far apart in the image
constexpr int kCachedLines = 4;

enum Content { kDiffused, kOrdered, kZero, kConstant, kNoise };
const char* const kContentNames[] = {"halftone_diffused", "halftone_ordered", "flat_zero",
                                     "flat_constant", "noise"};

// Ink amount 0..1 of channel c at pixel x of line y: broad smooth shapes that differ per
// channel, with areas where a channel is not used at all, as in a textile design.
double Tone(int c, int x, int y) {
  constexpr double kTwoPi = 2 * std::numbers::pi;
  double u = static_cast<double>(x) / kPixels;
  double v = y / 4000.0;
  double t = 0.45 + 0.7 * std::sin(kTwoPi * (u * (1 + c % 3) + 0.5 * v + 0.13 * c)) *
                        std::cos(kTwoPi * (0.7 * u - (1 + c % 4) * v));
  return std::clamp(t, 0.0, 1.0);
}

// One channel's 2-bit levels of line y by Floyd-Steinberg error diffusion over four levels;
// `error` carries the error towards the next line.
void Diffuse(int c, int y, std::vector<float>& error, std::vector<uint8_t>& levels) {
  std::vector<float> next(error.size(), 0.0f);
  float right = 0.0f;
  for (int x = 0; x < kPixels; ++x) {
    float value = static_cast<float>(Tone(c, x, y)) + error[x + 1] + right;
    int level = std::clamp(static_cast<int>(std::lround(value * 3)), 0, 3);
    float e = value - level / 3.0f;
    levels[x] = static_cast<uint8_t>(level);
    right = e * 7 / 16;
    next[x] += e * 3 / 16;
    next[x + 1] += e * 5 / 16;
    next[x + 2] += e * 1 / 16;
  }
  error.swap(next);
}

// One channel's 2-bit levels of line y by a 4x4 ordered dither over four levels.
void Dither(int c, int y, std::vector<uint8_t>& levels) {
  static constexpr int kBayer[4][4] = {
      {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  for (int x = 0; x < kPixels; ++x) {
    double threshold = (kBayer[y % 4][x % 4] + 0.5) / 16;
    levels[x] = static_cast<uint8_t>(std::min(3, static_cast<int>(Tone(c, x, y) * 3 + threshold)));
  }
}

// kDistinctLines line records of one content kind, lines sampled down a 4000-line image.
std::vector<uint8_t> DistinctLines(Content content) {
  std::vector<uint8_t> lines(kDistinctLines * kLineBytes);
  std::mt19937_64 random(42);
  std::vector<std::vector<float>> error(kChannels, std::vector<float>(kPixels + 2, 0.0f));
  std::vector<uint8_t> levels(kPixels);
  if (content == kDiffused) {  // the error of the lines above, as in the middle of an image
    for (int y = 0; y < 32; ++y) {
      for (int c = 0; c < kChannels; ++c) Diffuse(c, y, error[c], levels);
    }
  }
  for (int line = 0; line < kDistinctLines; ++line) {
    for (int c = 0; c < kChannels; ++c) {
      uint8_t* channel = lines.data() + line * kLineBytes + c * kChannelBytes;
      channel[0] = 1;
      int y = line * 61;
      if (content == kDiffused) Diffuse(c, y, error[c], levels);
      if (content == kOrdered) Dither(c, y, levels);
      for (size_t i = 1; i < kChannelBytes; ++i) {
        const uint8_t* p = &levels[(i - 1) * 4];
        uint8_t packed = static_cast<uint8_t>(p[0] << 6 | p[1] << 4 | p[2] << 2 | p[3]);
        if (content == kZero) packed = 0;
        if (content == kConstant) packed = 0x55;
        if (content == kNoise) packed = static_cast<uint8_t>(random());
        channel[i] = packed;
      }
    }
  }
  return lines;
}

size_t StreamedLines() {
  size_t mib = 64;
  if (const char* text = std::getenv("VELLORA_BENCH_WORKING_SET_MIB")) {
    mib = std::max(1, std::atoi(text));
  }
  return std::max<size_t>(1, (mib << 20) / kLineBytes);
}

// The working set of one case: raw lines, their records and a destination for copies.
struct Corpus {
  Content content;
  size_t line_count;
  std::vector<uint8_t> lines;
  std::vector<uint8_t> records;       // every line's record back to back
  std::vector<size_t> record_starts;  // line_count + 1 offsets into `records`
  std::vector<uint8_t> out;           // decoded lines, copied lines, or encoder output
  const uint8_t* Line(size_t i) const { return lines.data() + i * kLineBytes; }
  uint8_t* OutLine(size_t i) { return out.data() + i * kLineBytes; }
};

size_t EncodeLine(CodecVariant variant, const uint8_t* line, uint8_t* out) {
  size_t length = 0;
  for (int c = 0; c < kChannels; ++c) {
    length += EncodeRunWith(variant, line + c * kChannelBytes, kChannelBytes, out + length);
  }
  return length;
}

// The corpus of the running case; the cases run grouped by corpus, so each is built once.
Corpus& CorpusFor(Content content, size_t line_count) {
  static std::unique_ptr<Corpus> corpus;
  if (corpus && corpus->content == content && corpus->line_count == line_count) return *corpus;
  corpus.reset();  // free the previous one before building the next
  corpus = std::make_unique<Corpus>(Corpus{content, line_count, {}, {}, {0}, {}});
  std::vector<uint8_t> distinct = DistinctLines(content);
  corpus->lines.resize(line_count * kLineBytes);
  corpus->records.resize(line_count * kChannels * MaxEncodedSize(kChannelBytes));
  for (size_t i = 0; i < line_count; ++i) {
    std::memcpy(corpus->lines.data() + i * kLineBytes,
                distinct.data() + (i * kLineStride % kDistinctLines) * kLineBytes, kLineBytes);
    size_t start = corpus->record_starts.back();
    corpus->record_starts.push_back(start + EncodeLine(CodecVariant::kBaseline, corpus->Line(i), &corpus->records[start]));
  }
  // The encoder may write up to a channel's worst case past the end of its record.
  size_t encoded = corpus->record_starts.back();
  corpus->records.resize(encoded);
  corpus->records.shrink_to_fit();
  corpus->out.resize(std::max(corpus->lines.size(), encoded + MaxEncodedSize(kChannelBytes)));
  return *corpus;
}

double SecondsOf(auto&& pass) {
  auto start = std::chrono::steady_clock::now();
  pass();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs `pass` over the corpus once per iteration, each followed by a memcpy of the same lines.
void TimeAgainstMemcpy(benchmark::State& state, Corpus& corpus, auto&& pass) {
  auto copy = [&] {
    for (size_t i = 0; i < corpus.line_count; ++i) {
      std::memcpy(corpus.OutLine(i), corpus.Line(i), kLineBytes);
    }
    benchmark::ClobberMemory();
  };
  double best_pass = std::numeric_limits<double>::infinity();
  double best_copy = best_pass;
  for (auto _ : state) {
    double seconds = SecondsOf(pass);
    state.SetIterationTime(seconds);
    best_pass = std::min(best_pass, seconds);
    best_copy = std::min(best_copy, SecondsOf(copy));
  }
  double bytes = static_cast<double>(corpus.line_count * kLineBytes);
  state.counters["GB/s"] = bytes / best_pass / 1e9;
  state.counters["memcpy_GB/s"] = bytes / best_copy / 1e9;
  state.counters["vs_memcpy"] = best_copy / best_pass;
}

void Encode(benchmark::State& state, CodecVariant variant, Content content, size_t line_count) {
  Corpus& corpus = CorpusFor(content, line_count);
  TimeAgainstMemcpy(state, corpus, [&] {
    size_t length = 0;
    for (size_t i = 0; i < corpus.line_count; ++i) {
      length += EncodeLine(variant, corpus.Line(i), corpus.out.data() + length);
    }
    benchmark::DoNotOptimize(length);
    benchmark::ClobberMemory();
  });
  state.counters["record/line"] =
      static_cast<double>(corpus.record_starts.back()) / (corpus.line_count * kLineBytes);
}

void Decode(benchmark::State& state, CodecVariant variant, Content content, size_t line_count) {
  Corpus& corpus = CorpusFor(content, line_count);
  TimeAgainstMemcpy(state, corpus, [&] {
    for (size_t i = 0; i < corpus.line_count; ++i) {
      size_t start = corpus.record_starts[i];
      auto produced =
          DecodeRecordWith(variant, &corpus.records[start], corpus.record_starts[i + 1] - start,
                           corpus.OutLine(i), kLineBytes);
      if (produced != kLineBytes) state.SkipWithError("a record does not decode to its line");
    }
    benchmark::ClobberMemory();
  });
}

// The parity arithmetic: one line's bytes XORed into another's, as a stripe row's records are
// into its parity block.
void ParityXor(benchmark::State& state, size_t line_count) {
  Corpus& corpus = CorpusFor(kNoise, line_count);
  TimeAgainstMemcpy(state, corpus, [&] {
    for (size_t i = 0; i < corpus.line_count; ++i) {
      XorInto(corpus.OutLine(i), corpus.Line(i), kLineBytes);
    }
    benchmark::ClobberMemory();
  });
}

const bool kRegistered = [] {
  const std::pair<const char*, size_t> sets[] = {{"streamed", StreamedLines()},
                                                 {"cached", kCachedLines}};
  benchmark::AddCustomContext("streamed working set (MiB)",
                              std::to_string(StreamedLines() * kLineBytes >> 20));
  for (int content = kDiffused; content <= kNoise; ++content) {
    for (auto [set, lines] : sets) {
      std::string suffix = std::string("/") + kContentNames[content] + "/" + set;
      auto kind = static_cast<Content>(content);
      std::vector<benchmark::internal::Benchmark*> cases;
      for (CodecVariant variant : vellora::storage::RunnableCodecVariants()) {
        std::string name = suffix + "/" + vellora::storage::CodecVariantName(variant);
        cases.push_back(benchmark::RegisterBenchmark(("Encode" + name).c_str(), Encode, variant,
                                                     kind, lines));
        cases.push_back(benchmark::RegisterBenchmark(("Decode" + name).c_str(), Decode, variant,
                                                     kind, lines));
      }
      if (kind == kNoise) {  // content does not matter to the XOR; this corpus is at hand
        cases.push_back(benchmark::RegisterBenchmark((std::string("ParityXor/") + set).c_str(),
                                                     ParityXor, lines));
      }
      for (auto* c : cases) c->UseManualTime()->Unit(benchmark::kMicrosecond);
    }
  }
  return true;
}();

}  // namespace
