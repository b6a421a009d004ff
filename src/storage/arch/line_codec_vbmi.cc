// The AVX-512 VBMI variant of the line codec. Byte compress and permute across a whole 64-byte
// register encode all runs of a block at once, with no step per run: error-diffused halftone
// starts a run every few bytes, where the per-run steps of the other variants cost the most.
// The decoder finds where every control byte of 64 record bytes lies by composing byte
// permutes, so that no run waits for the control byte of the one before. Built for the baseline
// x86-64 like the other variants; these functions run only once the CPU is known to support their
// instruction sets.
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <utility>

#include "storage/arch/line_codec_kernels.h"
#include "storage/line_codec.h"

namespace vellora::storage {

namespace avx512vbmi {

#define VELLORA_CODEC_TARGET                                                   \
  __attribute__((                                                              \
      target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,avx2,bmi,bmi2," \
             "popcnt,lzcnt")))

namespace {

// Byte tables, built once at compile time and loaded as one register each.
struct ByteTable {
  alignas(64) uint8_t bytes[64];
};

constexpr ByteTable kIota = [] {
  ByteTable table{};
  for (int k = 0; k < 64; ++k) table.bytes[k] = static_cast<uint8_t>(k);
  return table;
}();

// Two-table permute indices that pair byte k of the first table (a control byte) with byte k of
// the second (the data byte), for k from `first` to first + 31.
constexpr ByteTable Pairs(int first) {
  ByteTable table{};
  for (int slot = 0; slot < 64; ++slot) {
    table.bytes[slot] = static_cast<uint8_t>(first + slot / 2 + (slot % 2) * 64);
  }
  return table;
}
constexpr ByteTable kPairs[2] = {Pairs(0), Pairs(32)};

// The all-lanes mask: the masked forms of the permutes, unlike the plain ones in GCC 12's
// headers, take no undefined register that its -Wmaybe-uninitialized would report.
constexpr __mmask64 kAll = ~__mmask64{0};

VELLORA_CODEC_TARGET inline __m512i Load(const ByteTable& table) {
  return _mm512_load_si512(table.bytes);
}

// The byte in the first lane of `v`.
VELLORA_CODEC_TARGET inline size_t FirstByte(__m512i v) {
  return static_cast<uint8_t>(_mm_cvtsi128_si32(_mm512_maskz_extracti32x4_epi32(0xF, v, 0)));
}

// The byte of `v` in lane `lane`.
VELLORA_CODEC_TARGET inline size_t ByteOfLane(__m512i v, int lane) {
  return FirstByte(_mm512_maskz_compress_epi8(__mmask64{1} << lane, v));
}

// `v` as a value the compiler cannot see through, so that it stays in a register. A window's
// constants go through this once per record: otherwise GCC builds every byte splat again in every
// window, from a general register, two uops each on the ports that the permutes need as well.
VELLORA_CODEC_TARGET inline __m512i Opaque(__m512i v) {
  asm("" : "+v"(v));
  return v;
}

// Index tables that move every lane k up to lane k + s, for s = 1, 2, 4, 8, 16; lanes below s
// read lane 63, which is 0 in the prefix sum of RunEnds (as every lane from 32 is: a window has
// 32 runs at most), so no mask is needed.
constexpr ByteTable ShiftUp(int s) {
  ByteTable table{};
  for (int k = 0; k < 64; ++k) table.bytes[k] = static_cast<uint8_t>(k >= s ? k - s : 63);
  return table;
}
constexpr ByteTable kShiftUp[5] = {ShiftUp(1), ShiftUp(2), ShiftUp(4), ShiftUp(8), ShiftUp(16)};

// Lane k reads lane k + 1.
constexpr ByteTable kShiftDown = [] {
  ByteTable table{};
  for (int k = 0; k < 64; ++k) table.bytes[k] = static_cast<uint8_t>((k + 1) % 64);
  return table;
}();

// The output byte each lane writes in the third 64-byte part, and that byte + 1 in each part.
constexpr ByteTable IotaPlus(int offset) {
  ByteTable table{};
  for (int k = 0; k < 64; ++k) table.bytes[k] = static_cast<uint8_t>(k + offset);
  return table;
}
constexpr ByteTable kPartOutput2 = IotaPlus(128);
constexpr ByteTable kPartNext[3] = {IotaPlus(1), IotaPlus(65), IotaPlus(129)};

// The decoder's window: 64 record bytes whose control bytes are found all at once.
constexpr size_t kWindowOut = 192;  // output bytes a window may write, three registers

struct WindowRuns {
  __m512i record;      // the window's 64 bytes
  __m512i at;          // lane k: where the k-th control byte lies, for the lanes of `lanes`
  __m512i length;      // lane k: the output bytes of run k, 0 past the last run (and from 32)
  __mmask64 lanes;     // a run per lane, from lane 0
  __mmask64 literals;  // the lanes of literal runs
  size_t taken;        // where the run after the last one starts; 127 for 127 or further
};

// Decodes the runs of a window at once. Built once per record, as it holds the constants.
class WindowDecoder {
 public:
  VELLORA_CODEC_TARGET WindowDecoder()
      : iota_(Opaque(Load(kIota))),
        beyond_(Opaque(_mm512_add_epi8(Load(kIota), _mm512_set1_epi8(64)))),
        iota_plus_two_(Opaque(_mm512_add_epi8(Load(kIota), _mm512_set1_epi8(2)))),
        max_position_(Opaque(_mm512_set1_epi8(127))),
        one_(Opaque(_mm512_set1_epi8(1))),
        low_seven_(Opaque(_mm512_set1_epi8(0x7F))),
        sixty_four_(Opaque(_mm512_set1_epi8(64))),
        all_ones_(Opaque(_mm512_set1_epi8(-1))),
        search_steps_{Opaque(_mm512_set1_epi8(16)), Opaque(_mm512_set1_epi8(8)),
                      Opaque(_mm512_set1_epi8(4)), Opaque(_mm512_set1_epi8(2))} {}

  // Decodes the runs whose control bytes lie in the 64 record bytes at `in`, with no run
  // waiting for the one before: all of them, or where they end past 126 record bytes or
  // kWindowOut output bytes, those before the first that does. Returns {bytes taken, bytes
  // written}, {0, 0} having written nothing when not even the first run fits.
  // REQUIRES: 192 bytes readable at `in` and writable at `out`.
  VELLORA_CODEC_TARGET std::pair<size_t, size_t> operator()(const uint8_t* in, uint8_t* out) const {
    const WindowRuns runs = FindRuns(_mm512_loadu_si512(in));
    const __m512i end = RunEnds(runs.length);
    // Lane 31 holds the sum of all lengths, as the lanes past the last run add 0.
    const size_t written =
        static_cast<uint8_t>(_mm_extract_epi8(_mm512_maskz_extracti32x4_epi32(0xF, end, 1), 15));
    if (runs.taken >= 127 || written > kWindowOut) [[unlikely]] {
      return TakeRunsThatFit(runs, end, in, out);
    }
    WriteRuns(runs, end, in, out, written);
    return {runs.taken, written};
  }

 private:
  // About one window in eleven of error-diffused halftone reaches too far. Taking its runs up
  // to there costs a few steps off the chain from one window to the next; the run-by-run path
  // that such windows went to cost more than a window.
  VELLORA_CODEC_TARGET std::pair<size_t, size_t> TakeRunsThatFit(const WindowRuns& runs,
                                                                 __m512i end, const uint8_t* in,
                                                                 uint8_t* out) const {
    // Lane k: where run k + 1 starts, for all but the last run (lane 31 reads lane 32, where
    // no run is found); where the last one ends, the window's runs end. Both bounds, as the
    // runs' ends grow, hold for a prefix of them.
    const __m512i next = _mm512_maskz_permutexvar_epi8(kAll, Load(kShiftDown), runs.at);
    const __mmask64 all_but_last = runs.lanes >> 1;
    const __mmask64 fit =
        (runs.taken < 127 ? runs.lanes : all_but_last) &
        (_mm512_cmplt_epu8_mask(next, max_position_) | ~all_but_last) &
        _mm512_cmple_epu8_mask(end, _mm512_set1_epi8(static_cast<char>(kWindowOut)));
    // A window that would take fewer runs than this costs more than they do one by one (on
    // noise, short runs before a long literal: 5 to 7 % slower in the cache with any count).
    constexpr int kFewestRuns = 4;
    const int count = std::countr_one(fit);
    if (count < kFewestRuns) return {0, 0};
    const size_t written = ByteOfLane(end, count - 1);
    WriteRuns(runs, end, in, out, written);
    return {ByteOfLane(runs.at, count), written};
  }

  // f(j), where the run after a control byte at j would start, is j + 2 after a repeat and
  // j + n + 1 after a literal of n, for j < 64; beyond the window f(j) = j, and 127 stands for
  // 127 and anything further. Doubling f gives f^k(0), the k-th control byte, for every k at
  // once. A run takes 2 record bytes at least, so the 32nd lies past the window: f^32(0), where
  // the next window starts, comes from lane 0 of a table, as early as the tables allow.
  VELLORA_CODEC_TARGET WindowRuns FindRuns(__m512i record) const {
    // As signed bytes, a repeat's control byte is negative and a literal's is n - 1: the larger
    // of it and 0 is what the run adds to 2, in one operation on the chain to the next window.
    const __m512i literal_extra = _mm512_max_epi8(record, _mm512_setzero_si512());
    __m512i jump = _mm512_min_epu8(_mm512_add_epi8(iota_plus_two_, literal_extra), max_position_);
    __m512i at = _mm512_setzero_si512();
    // The lanes k whose bit 0, 1, ... 4 is set.
    constexpr __mmask64 kLanesWithBit[5] = {0xAAAAAAAAAAAAAAAA, 0xCCCCCCCCCCCCCCCC,
                                            0xF0F0F0F0F0F0F0F0, 0xFF00FF00FF00FF00,
                                            0xFFFF0000FFFF0000};
    for (int bit = 0; bit < 5; ++bit) {
      at = _mm512_mask2_permutex2var_epi8(jump, at, kLanesWithBit[bit], beyond_);
      jump = _mm512_permutex2var_epi8(jump, jump, beyond_);  // f^(2^(bit + 1))
    }
    const __mmask64 lanes = _mm512_cmplt_epu8_mask(at, sixty_four_) & 0xFFFFFFFF;
    const __m512i control = _mm512_maskz_permutexvar_epi8(lanes, at, record);
    const __m512i length =
        _mm512_maskz_add_epi8(lanes, _mm512_and_si512(control, low_seven_), one_);
    return {record, at, length, lanes, lanes & ~_mm512_movepi8_mask(control), FirstByte(jump)};
  }

  // Lane k: the output position after run k, a prefix sum over lanes 0..31 that saturates at
  // 255; lanes from 32 hold what lanes 32 and up of `length` add, 0.
  VELLORA_CODEC_TARGET static __m512i RunEnds(__m512i length) {
    __m512i end = length;
    for (const ByteTable& shift : kShiftUp) {
      end = _mm512_adds_epu8(end, _mm512_maskz_permutexvar_epi8(kAll, Load(shift), end));
    }
    return end;
  }

  // Writes the window's runs, `written` bytes and up to 63 more, 64 at a time. Output byte o
  // belongs to run k(o), the number of runs that end at or before it: a binary search in every
  // lane for k(o) - 1, the last run that ends at or before o. It copies record byte at[k] + 1 of
  // a repeat and at[k] + 1 + o - start[k] of a literal; `source` holds what does not depend on
  // o. Two parts are written whatever `written` is: on halftone it lies on either side of 64 at
  // random, where a branch would mispredict, and the window's room covers them.
  VELLORA_CODEC_TARGET void WriteRuns(const WindowRuns& runs, __m512i end, const uint8_t* in,
                                      uint8_t* out, size_t written) const {
    const __m512i record_next = _mm512_loadu_si512(in + 64);
    const __m512i start = _mm512_sub_epi8(end, runs.length);
    const __m512i source = _mm512_sub_epi8(_mm512_add_epi8(runs.at, one_),
                                           _mm512_maskz_mov_epi8(runs.literals, start));
    const __m512i literal_bytes = _mm512_movm_epi8(runs.literals);
    const auto write_part = [&](int part, __m512i o) VELLORA_CODEC_TARGET {
      const __m512i o_next = Load(kPartNext[part]);
      __m512i before = all_ones_;  // -1: the first probe wraps to 15
      for (const __m512i step : search_steps_) {
        const __m512i probe = _mm512_add_epi8(before, step);
        const __mmask64 ends_before =
            _mm512_cmplt_epu8_mask(_mm512_maskz_permutexvar_epi8(kAll, probe, end), o_next);
        before = _mm512_mask_mov_epi8(before, ends_before, probe);
      }
      const __m512i probe = _mm512_add_epi8(before, one_);  // the last step, 1, gives k
      const __mmask64 ends_before =
          _mm512_cmplt_epu8_mask(_mm512_maskz_permutexvar_epi8(kAll, probe, end), o_next);
      const __m512i k = _mm512_mask_add_epi8(probe, ends_before, probe, one_);
      const __m512i from = _mm512_add_epi8(
          _mm512_maskz_permutexvar_epi8(kAll, k, source),
          _mm512_and_si512(_mm512_maskz_permutexvar_epi8(kAll, k, literal_bytes), o));
      _mm512_storeu_si512(out + 64 * part,
                          _mm512_permutex2var_epi8(runs.record, from, record_next));
    };
    write_part(0, iota_);
    write_part(1, beyond_);
    if (written > 128) write_part(2, Load(kPartOutput2));
  }

  __m512i iota_;
  __m512i beyond_;  // iota + 64: f on 64..127, and the output bytes of the second part
  __m512i iota_plus_two_;
  __m512i max_position_;
  __m512i one_;
  __m512i low_seven_;
  __m512i sixty_four_;
  __m512i all_ones_;
  __m512i search_steps_[4];  // 16, 8, 4, 2; the last, 1, is one_
};

}  // namespace

struct Ops {
  static constexpr size_t kScan = 64;
  static constexpr size_t kChunk = 32;
  // Below this many runs in a block, taking them one by one from the masks is cheaper.
  static constexpr int kDenseRuns = 4;

  VELLORA_CODEC_TARGET static uint64_t EqualBits(const uint8_t* p) {
    return _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p), _mm512_loadu_si512(p + 1));
  }

  // Every byte of the block gets two output slots, its control byte (if a run starts there) and
  // itself (unless it repeats the byte before); one compress per 32 bytes keeps the slots used.
  // REQUIRES: `starts` != 0; 65 bytes readable at `p`; 128 bytes writable at `out`.
  VELLORA_CODEC_TARGET static std::pair<size_t, size_t> EmitRuns(const uint8_t* p, uint8_t* out,
                                                                 uint64_t equal, uint64_t starts) {
    const int last = 63 - std::countl_zero(starts);  // the open run, left for the next block
    const uint64_t before_last = (uint64_t{1} << last) - 1;
    const uint64_t emitted = (starts | 1) & before_last;
    const uint64_t kept = ~(equal << 1) & before_last;
    const uint64_t repeats = equal & emitted;
    const __m512i iota = Load(kIota);
    // Control byte of the run at k: the next start - k - 1, with the high bit for a repeat.
    __m512i start_at = _mm512_maskz_compress_epi8(starts | 1, iota);
    __m512i next_start =
        _mm512_maskz_permutexvar_epi8(kAll, _mm512_add_epi8(iota, _mm512_set1_epi8(1)), start_at);
    __m512i control = _mm512_sub_epi8(_mm512_maskz_expand_epi8(emitted, next_start),
                                      _mm512_add_epi8(iota, _mm512_set1_epi8(1)));
    control =
        _mm512_mask_blend_epi8(repeats, control, _mm512_or_si512(control, _mm512_set1_epi8(-128)));
    const __m512i data = _mm512_loadu_si512(p);
    size_t written = 0;
    for (int half = 0; half < 2; ++half) {
      const int shift = 32 * half;
      uint64_t slots = _pdep_u64((emitted >> shift) & 0xFFFFFFFF, 0x5555555555555555) |
                       _pdep_u64((kept >> shift) & 0xFFFFFFFF, 0xAAAAAAAAAAAAAAAA);
      __m512i pairs = _mm512_permutex2var_epi8(control, Load(kPairs[half]), data);
      _mm512_storeu_si512(out + written, _mm512_maskz_compress_epi8(slots, pairs));
      written += static_cast<size_t>(std::popcount(slots));
    }
    return {static_cast<size_t>(last), written};
  }

  // The decoder takes a window of 64 record bytes when all of its runs end within 128 record
  // bytes and kWindowOut output bytes: what short runs do, and only they need it.
  static constexpr size_t kWindowRoom = 192;  // record bytes readable, output bytes writable
  static constexpr unsigned kShortRun = 32;   // a window is not tried at a run this long
  using WindowDecoder = avx512vbmi::WindowDecoder;
};

namespace {
#include "storage/line_codec_runs.inc"
}  // namespace
#undef VELLORA_CODEC_TARGET

}  // namespace avx512vbmi

const CodecKernels& Avx512VbmiKernels() {
  static constexpr CodecKernels kKernels = {avx512vbmi::EncodeRunImpl,
                                            avx512vbmi::DecodeRecordImpl};
  return kKernels;
}

}  // namespace vellora::storage
