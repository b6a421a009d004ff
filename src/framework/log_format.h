#pragma once

#include <cstddef>
#include <cstdint>

namespace vellora {

constexpr int kLogChannels = 64;
constexpr int kLogChannelNameSize = 16;  // 15 characters and a NUL
constexpr uint32_t kLogRingSize = 8192;
constexpr int kLogTextSize = 120;  // 119 characters and a NUL
// The writer is woken once more than this many entries wait (three quarters of the ring).
constexpr uint64_t kLogWakeThreshold = 6144;
// A log file is closed and continued in a new one past this size.
constexpr uint64_t kLogSplitBytes = 10485760;
// Budgets of CleanLog: the folder keeps the newest files up to this many bytes.
constexpr uint64_t kLogBudgetSmall = 10485760;
constexpr uint64_t kLogBudgetLarge = 104857600;
// CleanLog looks at no more than this many files.
constexpr size_t kLogCleanMaxFiles = 1000;

// One entry of the log ring, 128 bytes.
struct LogEntry {
  uint32_t time;    // seconds since 1970-01-01 00:00 UTC when queued
  int16_t millis;   // 0..999
  int8_t channel;   // 0..63
  uint8_t spare;
  char text[kLogTextSize];  // at most 119 characters, always NUL-terminated
};
static_assert(sizeof(LogEntry) == 128);
static_assert(offsetof(LogEntry, time) == 0);
static_assert(offsetof(LogEntry, millis) == 4);
static_assert(offsetof(LogEntry, channel) == 6);
static_assert(offsetof(LogEntry, text) == 8);

}  // namespace vellora
