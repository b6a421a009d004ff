#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

// The byte layout that every queue record shares, whatever list it lives in (source images or
// layout jobs). A database file is a plain concatenation of these records, little-endian, with no
// header; the typed readings (SourceImage, the job entry) overlay the same 40960 bytes.
namespace vellora::queues {

static_assert(std::endian::native == std::endian::little,
              "records are stored as they lie in memory; the file format is little-endian");

inline constexpr size_t kRecordSize = 40960;

// Offsets common to every reading of a record.
inline constexpr size_t kKeyOffset = 0;
inline constexpr size_t kKeySize = 24;
inline constexpr size_t kThumbnailOffset = 24;
inline constexpr int kThumbnailSide = 100;  // pixels, 32 bits each
inline constexpr size_t kThumbnailSize = kThumbnailSide * kThumbnailSide * 4;
inline constexpr size_t kTimeOffset = 40024;     // int32, seconds since 1970
inline constexpr size_t kEndTimeOffset = 40028;  // int32, job records only
inline constexpr size_t kStateOffset = 40416;    // uint8, job records only
inline constexpr size_t kPrintModeOffset = 40544;
inline constexpr size_t kPrintModeSize = 52;
inline constexpr size_t kSizeMbOffset = 40596;   // float32
inline constexpr size_t kInvalidOffset = 40600;  // uint8
// Bytes cleared when a list is loaded with its clear flag: reserved area and run-time fields.
inline constexpr size_t kLoadClearBegin = 40601;
inline constexpr size_t kLoadClearEnd = 40952;  // exclusive
// Run-time fields (live link, swipe offset, button codes, dimmed and selected flags), cleared
// whenever a record is copied into another list.
inline constexpr size_t kRunTimeBegin = 40936;
inline constexpr size_t kRunTimeEnd = 40952;      // exclusive
inline constexpr size_t kLiveLinkOffset = 40936;  // 8 bytes
inline constexpr size_t kSwipeOffset = 40944;     // int16
inline constexpr size_t kButtonsOffset = 40946;   // uint8[4]
inline constexpr size_t kDimmedOffset = 40950;    // uint8
inline constexpr size_t kSelectedOffset = 40951;  // uint8

static_assert(kThumbnailOffset + kThumbnailSize == kTimeOffset);
static_assert(kPrintModeOffset + kPrintModeSize == kSizeMbOffset);
static_assert(kSelectedOffset + 1 == kRunTimeEnd);
static_assert(kRunTimeEnd + 8 == kRecordSize);

// One record as raw bytes. Lists own their records by value.
struct alignas(8) QueueRecord {
  uint8_t bytes[kRecordSize];
};
static_assert(sizeof(QueueRecord) == kRecordSize);

// Field access by offset; explicit little-endian copies so that no aliasing rules are bent.
template <typename T>
T GetField(const QueueRecord& record, size_t offset) {
  static_assert(std::is_trivially_copyable_v<T>);
  T value;
  std::memcpy(&value, record.bytes + offset, sizeof(T));
  return value;
}

template <typename T>
void SetField(QueueRecord& record, size_t offset, T value) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(record.bytes + offset, &value, sizeof(T));
}

// The key as text, up to its NUL (at most 23 characters are kept by SetKey).
std::string_view RecordKey(const QueueRecord& record);
// Stores `key` NUL-terminated, cut to fit, the rest of the field zero.
void SetRecordKey(QueueRecord& record, std::string_view key);
// True when the record's key equals `key` (the key field compared as a C string).
bool KeyEquals(const QueueRecord& record, std::string_view key);

inline float RecordSizeMb(const QueueRecord& r) { return GetField<float>(r, kSizeMbOffset); }
inline int32_t RecordTime(const QueueRecord& r) { return GetField<int32_t>(r, kTimeOffset); }
inline bool RecordSelected(const QueueRecord& r) { return r.bytes[kSelectedOffset] != 0; }
inline bool RecordInvalid(const QueueRecord& r) { return r.bytes[kInvalidOffset] != 0; }

inline void ClearRunTime(QueueRecord& r) {
  std::memset(r.bytes + kRunTimeBegin, 0, kRunTimeEnd - kRunTimeBegin);
}

}  // namespace vellora::queues
