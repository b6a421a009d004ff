/*
 * Writes and reads backup images made of a header, a list of fixed-size entries that name files,
 * and one zlib stream holding those files' contents back to back in entry order. WriteBackup
 * builds an image from files under a folder. ReadBackupMemory and ReadBackupFile parse an image,
 * convert the older 3884-byte-header layout into the same Backup form, and refuse declared sizes
 * beyond fixed bounds before any buffer is allocated. RestoreBackup reads a file and checks it
 * with CheckBackupForRestore; it then writes the selected entries to temporaries, links the
 * originals aside and renames everything into place, undoing earlier steps when a later one fails.
 * Entries whose name contains "admins.dat" are never restored.
 */
#include "framework/backup.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>

#include "framework/write_filter.h"
#include "platform/file.h"
#include "platform/file_system.h"

namespace vellora {

namespace {

// The current layout's messages are in angle brackets; the older layout's failures use the plain
// texts below them.
constexpr char kErrNotFound[] = "<Backup file not found>";
constexpr char kErrHeader[] = "<Invalid backup file header>";
constexpr char kErrList[] = "<Invalid backup file list>";
constexpr char kErrData[] = "<Invalid backup file data>";
constexpr char kErrInflate[] = "<Backup file decompression error>";
constexpr char kErrName[] = "<Invalid backup file name>";
constexpr char kErrLegacySize[] = "Invalid parameter file!";
constexpr char kErrLegacyLength[] = "Invalid parameter file length!";
constexpr char kErrLegacyOpen[] = "Can't open parameter file!";
constexpr char kErrLegacyAlloc[] = "Invalid parameter file length (Allocation failed)!";
constexpr char kErrLegacyInflate[] = "Parameter file decompression error!";

// The first bytes read of a file: the header and the room of one entry (the spare one when the
// list is empty).
constexpr size_t kBackupPrefixSize = kBackupHeaderSize + kBackupEntrySize;  // 136
// The header is 48 bytes (kOffCompressed + 4) and an entry 88 (kOffSize + 4), so ReadBackupFile's
// first read is 136 bytes.
static_assert(kBackupPrefixSize == 136);

// Header field offsets.
constexpr size_t kOffVersion = 0, kOffCount = 2, kOffTitle = 4, kOffCreated = 36,
                 kOffUncompressed = 40, kOffCompressed = 44;
// These asserts tie the offsets to the field sizes, so a title of 32, a name of 36 and a label of
// 44 bytes cannot overlap the next field.
static_assert(kOffTitle + kBackupTitleSize == kOffCreated);
static_assert(kOffCompressed + 4 == kBackupHeaderSize);
// Entry field offsets.
constexpr size_t kOffName = 0, kOffLabel = 36, kOffTime = 80, kOffSize = 84;
static_assert(kOffName + kBackupNameSize == kOffLabel);
static_assert(kOffLabel + kBackupLabelSize == kOffTime);
static_assert(kOffSize + 4 == kBackupEntrySize);

// A deflate stream yields at most 1032 bytes per input byte; a declared size beyond that bound
// cannot come from the stream, so it is refused before the buffer is allocated.
constexpr uint64_t kMaxInflateRatio = 1032;
// The slack lets very small streams pass: a compressed size of 0 still allows 1024 bytes, and one
// of 100 allows 103224.
constexpr uint64_t kInflateSlack = 1024;

constexpr size_t kReadChunk = 65536;

void SetError(std::string* error, const char* text) {
  if (error != nullptr) *error = text;
}

// The fields are little-endian whatever the host's byte order.
uint32_t LoadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The 16-bit fields are signed, so a count of 0xFFFF reads as -1 and HeaderInBounds refuses it.
int16_t LoadLe16(const uint8_t* p) {
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
}

void StoreLe32(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

void StoreLe16(uint8_t* p, int16_t value) {
  uint16_t v = static_cast<uint16_t>(value);
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// A text of at most `limit` characters from a field (stops at the first NUL).
std::string LoadText(const uint8_t* p, size_t limit) {
  const char* text = reinterpret_cast<const char*>(p);
  return std::string(text, strnlen(text, limit));
}

// Copies `text` into a field of `size` bytes, cut to size - 1 characters; the rest is zero.
void StoreText(uint8_t* p, size_t size, std::string_view text) {
  size_t n = std::min(text.size(), size - 1);
  std::memcpy(p, text.data(), n);
  std::memset(p + n, 0, size - n);
}

// This cuts the same way StoreText does, so the in-memory entry matches what is written; a
// 40-character name becomes 35.
std::string Cut(std::string_view text, size_t size) {
  return std::string(text.substr(0, std::min(text.size(), size - 1)));
}

// A slash is added only when the folder does not already end in one.
std::string Join(const std::string& folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string path = folder;
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

struct Header {
  int16_t version = 0;
  int16_t count = 0;
  std::string title;
  uint32_t created = 0;
  uint32_t uncompressed = 0;
  uint32_t compressed = 0;
};

// No field is checked here; HeaderInBounds or LegacyHeaderOk follows before any size is trusted.
Header DecodeHeader(const uint8_t* p) {
  Header h;
  h.version = LoadLe16(p + kOffVersion);
  h.count = LoadLe16(p + kOffCount);
  h.title = LoadText(p + kOffTitle, kBackupTitleSize - 1);
  h.created = LoadLe32(p + kOffCreated);
  h.uncompressed = LoadLe32(p + kOffUncompressed);
  h.compressed = LoadLe32(p + kOffCompressed);
  return h;
}

// A backup with the header's fields and no entries or data yet.
Backup FromHeader(const Header& h) {
  Backup backup;
  backup.version = h.version;
  backup.title = h.title;
  backup.created = h.created;
  backup.uncompressed_size = h.uncompressed;
  backup.compressed_size = h.compressed;
  return backup;
}

BackupEntry DecodeEntry(const uint8_t* p) {
  BackupEntry e;
  e.name = LoadText(p + kOffName, kBackupNameSize - 1);
  e.label = LoadText(p + kOffLabel, kBackupLabelSize - 1);
  e.time = LoadLe32(p + kOffTime);
  e.size = LoadLe32(p + kOffSize);
  return e;
}

// Whether the header's own fields are within bounds (version >= 100 layout).
bool HeaderInBounds(const Header& h) {
  return h.count >= 0 && static_cast<size_t>(h.count) <= kBackupMaxEntries &&
         h.uncompressed <= kBackupMaxData;
}

// The arithmetic is 64-bit, so the 32-bit sizes cannot overflow the product.
bool RatioPlausible(uint64_t compressed, uint64_t uncompressed) {
  return uncompressed <= compressed * kMaxInflateRatio + kInflateSlack;
}

// Inflates one zlib stream into exactly `size` bytes, fed in pieces. The output buffer is
// allocated once at the declared size and never grows: a stream that would produce more, or
// ends with fewer bytes, fails.
class BoundedInflater {
 public:
  enum class State { kMore, kDone, kError };

  // The whole declared size is allocated here. For a size of 0, zlib gets `dummy_` with no room,
  // so it still has a non-null pointer; a failed inflateInit leaves `ok_` false and every Feed
  // returns kError.
  explicit BoundedInflater(size_t size) : out_(size) {
    ok_ = inflateInit(&stream_) == Z_OK;
    stream_.next_out = out_.empty() ? &dummy_ : out_.data();
    stream_.avail_out = static_cast<uInt>(out_.size());
  }
  ~BoundedInflater() {
    if (ok_) inflateEnd(&stream_);
  }
  BoundedInflater(const BoundedInflater&) = delete;
  BoundedInflater& operator=(const BoundedInflater&) = delete;

  // Feeds the next piece of input; kMore asks for more input.
  State Feed(const uint8_t* data, size_t size) {
    // Once the stream has ended, later input is ignored and kDone is repeated.
    if (!ok_ || done_) return done_ ? State::kDone : State::kError;
    while (size > 0) {
      // `avail_in` is a uInt, so the input is fed in pieces of at most 1 GiB.
      uInt piece = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
      stream_.next_in = const_cast<Bytef*>(data);
      stream_.avail_in = piece;
      for (;;) {
        uInt in_before = stream_.avail_in, out_before = stream_.avail_out;
        int rc = inflate(&stream_, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
          done_ = true;
          // Example: a declared 1000 bytes with a stream that ends after 900 gives kError.
          return stream_.total_out == out_.size() ? State::kDone : State::kError;
        }
        // Z_BUF_ERROR only means that no progress was possible on this call; the progress check
        // below decides whether that is fatal.
        if (rc != Z_OK && rc != Z_BUF_ERROR) return State::kError;
        // The piece is used up: the next piece follows, or kMore is returned.
        if (stream_.avail_in == 0) break;
        // Input is left: without progress, the stream wants more room than declared.
        if (stream_.avail_in == in_before && stream_.avail_out == out_before) return State::kError;
      }
      data += piece;
      size -= piece;
    }
    return State::kMore;
  }

  // The buffer is moved out; the callers take it only after kDone.
  std::vector<uint8_t> Take() { return std::move(out_); }

 private:
  z_stream stream_{};
  std::vector<uint8_t> out_;
  uint8_t dummy_ = 0;
  bool ok_ = false;
  bool done_ = false;
};

// The whole span is fed at once, so a stream that has not ended (kMore) counts as a failure.
bool InflateMemory(const uint8_t* data, size_t size, size_t out_size, std::vector<uint8_t>* out) {
  BoundedInflater inflater(out_size);
  if (inflater.Feed(data, size) != BoundedInflater::State::kDone) return false;
  *out = inflater.Take();
  return true;
}

// `read_failed` is only ever set to true here, so callers start it as false; it lets them tell an
// I/O error from a bad stream.
bool InflateFile(platform::File& file, uint64_t offset, uint64_t length, size_t out_size,
                 std::vector<uint8_t>* out, bool* read_failed) {
  BoundedInflater inflater(out_size);
  // The chunk is at most 64 KiB, or smaller when the data is shorter; for a length of 0 the loop
  // does not run and the result is false.
  std::vector<uint8_t> chunk(static_cast<size_t>(std::min<uint64_t>(length, kReadChunk)));
  uint64_t position = 0;
  while (position < length) {
    size_t piece = static_cast<size_t>(std::min<uint64_t>(length - position, kReadChunk));
    if (!file.ReadAt(offset + position, chunk.data(), piece)) {
      *read_failed = true;
      return false;
    }
    position += piece;
    switch (inflater.Feed(chunk.data(), piece)) {
      case BoundedInflater::State::kMore:
        break;
      // kDone returns at once, so any bytes after the end of the stream are never read.
      case BoundedInflater::State::kDone:
        *out = inflater.Take();
        return true;
      case BoundedInflater::State::kError:
        return false;
    }
  }
  return false;  // the stream did not end within the data
}

// Converts the older layout's 3884-byte header and its data into version 100.
Backup ConvertLegacy(const uint8_t* header, std::vector<uint8_t> data, uint64_t file_length) {
  Backup backup;
  backup.version = kBackupVersion;
  backup.title = LoadText(header + kOffTitle, kBackupTitleSize - 1);
  backup.created = LoadLe32(header + kOffCreated);
  backup.uncompressed_size = LoadLe32(header + kOffUncompressed);
  // Callers have checked that the length is at least 3884, so the subtraction cannot wrap; the
  // result is clamped to fit 32 bits.
  backup.compressed_size = static_cast<uint32_t>(
      std::min<uint64_t>(file_length - kLegacyBackupHeaderSize, UINT32_MAX));
  backup.entries.push_back({"[TITLE]", "Parameters", 0, 0});
  for (size_t i = 0; i < kLegacyParameterSlots; ++i) {
    const uint8_t* slot = header + kLegacyParameterOffset + i * kLegacyParameterSlotSize;
    std::string name = LoadText(slot, kLegacyNameSize);
    if (name.empty()) break;
    backup.entries.push_back({name, LoadText(slot + kLegacyNameSize, kLegacyLabelSize),
                              backup.created,
                              LoadLe32(slot + kLegacyNameSize + kLegacyLabelSize)});
  }
  backup.entries.push_back({"[COLUMN]", "", 0, 0});
  backup.entries.push_back({"[TITLE]", "Media Settings", 0, 0});
  for (size_t i = 0; i < kLegacyMediaSlots; ++i) {
    const uint8_t* slot = header + kLegacyMediaOffset + i * kLegacyMediaSlotSize;
    std::string name = LoadText(slot, kLegacyNameSize);
    if (name.empty()) break;
    backup.entries.push_back(
        {"Media/" + name, name, backup.created, LoadLe32(slot + kLegacyNameSize)});
  }
  backup.data = std::move(data);
  return backup;
}

// Checks of the older layout's header common to file and memory; the data starts at 3884.
bool LegacyHeaderOk(const uint8_t* header, uint64_t length, std::string* error) {
  uint32_t uncompressed = LoadLe32(header + kOffUncompressed);
  if (uncompressed > kBackupMaxData) {
    SetError(error, kErrLegacyAlloc);
    return false;
  }
  // This check runs before the inflater allocates `uncompressed` bytes.
  if (!RatioPlausible(length - kLegacyBackupHeaderSize, uncompressed)) {
    SetError(error, kErrLegacyInflate);
    return false;
  }
  return true;
}

}  // namespace

// Items beyond kBackupMaxEntries are dropped. A file entry whose path is empty, missing, not a
// regular file or unreadable is left out entirely, while entries for which marker() is true are
// kept with a time and size of 0.
std::vector<uint8_t> WriteBackup(std::string_view title, std::span<const BackupItem> items,
                                 const std::string& folder) {
  std::vector<BackupEntry> entries;
  std::vector<uint8_t> data;
  for (const BackupItem& item : items) {
    if (entries.size() >= kBackupMaxEntries) break;
    BackupEntry entry;
    entry.name = Cut(item.name, kBackupNameSize);
    entry.label = Cut(item.label, kBackupLabelSize);
    if (!entry.marker()) {
      std::string path = Join(folder, entry.name);
      platform::FileSystem& fs = platform::TheFileSystem();
      // Links are followed, so a link to a regular file is stored with its target's contents under
      // the link's name.
      auto info = entry.name.empty() ? std::nullopt : fs.Stat(path, /*follow_links=*/true);
      if (!info || !info->is_regular) continue;
      // The room left shrinks as data grows, so the total passed to the reads never exceeds
      // kBackupMaxData.
      size_t room = kBackupMaxData - data.size();
      auto contents = fs.ReadFile(path, room);
      if (!contents) continue;  // unreadable, or beyond the data bound
      // The modification time is cut to 32 bits.
      entry.time = static_cast<uint32_t>(info->mtime);
      entry.size = static_cast<uint32_t>(contents->size());
      data.insert(data.end(), contents->begin(), contents->end());
    }
    entries.push_back(std::move(entry));
  }

  // The data starts one entry's room past the last entry: the entries begin at 48 and the data at
  // 136 + 88 × count, so 88 zero bytes lie between them. Example: 2 entries put the data at 312.
  const size_t list_end = kBackupPrefixSize + kBackupEntrySize * entries.size();
  // The capacity is never below compressBound; with no data it is 10000.
  uLongf capacity = std::max<uLongf>(data.size() + 10000, compressBound(data.size()));
  std::vector<uint8_t> image(list_end + capacity, 0);
  uint8_t* header = image.data();
  StoreLe16(header + kOffVersion, kBackupVersion);
  // The count fits 16 bits because the loop stops at kBackupMaxEntries.
  StoreLe16(header + kOffCount, static_cast<int16_t>(entries.size()));
  StoreText(header + kOffTitle, kBackupTitleSize, title);
  StoreLe32(header + kOffCreated, static_cast<uint32_t>(std::time(nullptr)));
  StoreLe32(header + kOffUncompressed, static_cast<uint32_t>(data.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    uint8_t* p = image.data() + kBackupHeaderSize + i * kBackupEntrySize;
    StoreText(p + kOffName, kBackupNameSize, entries[i].name);
    StoreText(p + kOffLabel, kBackupLabelSize, entries[i].label);
    StoreLe32(p + kOffTime, entries[i].time);
    StoreLe32(p + kOffSize, entries[i].size);
  }
  uLongf compressed = capacity;
  // compress2 is given a non-null source even when there is no data.
  static const uint8_t kEmpty = 0;
  if (compress2(image.data() + list_end, &compressed, data.empty() ? &kEmpty : data.data(),
                data.size(), 9) != Z_OK) {
    compressed = 0;  // cannot happen: the capacity is at least compressBound
  }
  StoreLe32(header + kOffCompressed, static_cast<uint32_t>(compressed));
  // The unused capacity is cut off, so the image ends exactly where the stream ends.
  image.resize(list_end + compressed);
  return image;
}

std::optional<Backup> ReadBackupMemory(std::span<const uint8_t> bytes, std::string* error) {
  if (bytes.size() < kBackupPrefixSize) {
    SetError(error, kErrHeader);
    return std::nullopt;
  }
  Header h = DecodeHeader(bytes.data());
  // Any version below 100, negative ones included, is read as the older layout.
  if (h.version < kBackupVersion) {
    if (bytes.size() < kLegacyBackupHeaderSize) {
      SetError(error, kErrLegacyLength);
      return std::nullopt;
    }
    if (!LegacyHeaderOk(bytes.data(), bytes.size(), error)) return std::nullopt;
    std::vector<uint8_t> data;
    if (!InflateMemory(bytes.data() + kLegacyBackupHeaderSize,
                       bytes.size() - kLegacyBackupHeaderSize, h.uncompressed, &data)) {
      SetError(error, kErrLegacyInflate);
      return std::nullopt;
    }
    return ConvertLegacy(bytes.data(), std::move(data), bytes.size());
  }
  if (!HeaderInBounds(h)) {
    SetError(error, kErrHeader);
    return std::nullopt;
  }
  // The count is already bounded by HeaderInBounds, so this sum cannot overflow.
  const size_t list_end = kBackupPrefixSize + kBackupEntrySize * static_cast<size_t>(h.count);
  if (bytes.size() < list_end) {
    SetError(error, kErrList);
    return std::nullopt;
  }
  // The compressed size is compared with what remains after the list, which cannot wrap; bytes
  // after the stream are allowed.
  if (h.compressed > bytes.size() - list_end) {
    SetError(error, kErrData);
    return std::nullopt;
  }
  Backup backup = FromHeader(h);
  for (int i = 0; i < h.count; ++i) {
    // Entry i lies at 48 + 88 × i, so entry 0 sits inside the 136-byte prefix.
    backup.entries.push_back(DecodeEntry(bytes.data() + kBackupHeaderSize + kBackupEntrySize * i));
  }
  // The ratio is checked before InflateMemory allocates `h.uncompressed` bytes.
  if (!RatioPlausible(h.compressed, h.uncompressed) ||
      !InflateMemory(bytes.data() + list_end, h.compressed, h.uncompressed, &backup.data)) {
    SetError(error, kErrInflate);
    return std::nullopt;
  }
  return backup;
}

// The file is read in parts rather than whole: the prefix, then the rest of the list, then the
// stream in 64 KiB chunks.
std::optional<Backup> ReadBackupFile(const std::string& path, std::string* error) {
  auto file = platform::File::Open(path, platform::File::Mode::kRead);
  if (!file) {
    SetError(error, kErrNotFound);
    return std::nullopt;
  }
  uint8_t prefix[kBackupPrefixSize];
  // A file shorter than 136 bytes fails here with the header error, even one in the older layout.
  if (!file->ReadAt(0, prefix, sizeof prefix)) {
    SetError(error, kErrHeader);
    return std::nullopt;
  }
  Header h = DecodeHeader(prefix);
  if (h.version < kBackupVersion) {
    auto length = file->Size();
    if (!length) {
      SetError(error, kErrLegacySize);
      return std::nullopt;
    }
    if (*length == 0 || *length < kLegacyBackupHeaderSize) {
      SetError(error, kErrLegacyLength);
      return std::nullopt;
    }
    // The whole older header is read again from offset 0, because the prefix covers only its first
    // 136 bytes.
    std::vector<uint8_t> header(kLegacyBackupHeaderSize);
    if (!file->ReadAt(0, header.data(), header.size())) {
      SetError(error, kErrLegacyOpen);
      return std::nullopt;
    }
    if (!LegacyHeaderOk(header.data(), *length, error)) return std::nullopt;
    std::vector<uint8_t> data;
    bool read_failed = false;
    if (!InflateFile(*file, kLegacyBackupHeaderSize, *length - kLegacyBackupHeaderSize,
                     h.uncompressed, &data, &read_failed)) {
      SetError(error, read_failed ? kErrLegacyOpen : kErrLegacyInflate);
      return std::nullopt;
    }
    return ConvertLegacy(header.data(), std::move(data), *length);
  }
  if (!HeaderInBounds(h)) {
    SetError(error, kErrHeader);
    return std::nullopt;
  }
  const size_t list_bytes = kBackupEntrySize * static_cast<size_t>(h.count);
  std::vector<uint8_t> list(list_bytes);
  // Reading from 136 gets entries 1 to count - 1 and the spare room, because entry 0 is already in
  // the prefix; for a count of 0 nothing more is read.
  if (list_bytes > 0 && !file->ReadAt(kBackupPrefixSize, list.data(), list_bytes)) {
    SetError(error, kErrList);
    return std::nullopt;
  }
  const uint64_t list_end = kBackupPrefixSize + list_bytes;
  auto length = file->Size();
  // The length is checked before any stream byte is read, so a stream cut short is refused here
  // and not partway through inflating.
  if (!length || *length < list_end || h.compressed > *length - list_end) {
    SetError(error, kErrData);
    return std::nullopt;
  }
  Backup backup = FromHeader(h);
  // The entries are the header's bytes 48.. followed by the list just read (the prefix holds the
  // first entry, or the spare one).
  std::vector<uint8_t> entries(prefix + kBackupHeaderSize, prefix + kBackupPrefixSize);
  entries.insert(entries.end(), list.begin(), list.end());
  for (int i = 0; i < h.count; ++i) {
    backup.entries.push_back(DecodeEntry(entries.data() + kBackupEntrySize * i));
  }
  bool read_failed = false;
  // This check comes before InflateFile allocates the declared size.
  if (!RatioPlausible(h.compressed, h.uncompressed)) {
    SetError(error, kErrInflate);
    return std::nullopt;
  }
  if (!InflateFile(*file, list_end, h.compressed, h.uncompressed, &backup.data, &read_failed)) {
    SetError(error, read_failed ? kErrData : kErrInflate);
    return std::nullopt;
  }
  return backup;
}

// Refuses empty names, absolute names, drive letters, backslashes, any "..", NULs, empty or "."
// components and the restore's own suffixes. "dir/file.txt" passes, while "C:x" and "a..b" are
// refused.
bool IsSafeBackupName(std::string_view name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    return false;
  }
  if (name.find('\\') != std::string_view::npos) return false;
  if (name.find("..") != std::string_view::npos) return false;
  if (name.find('\0') != std::string_view::npos) return false;
  size_t start = 0;
  // The loop runs once more after the last slash, so a trailing empty component such as the one in
  // "a/" is seen.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == ".") return false;  // "a//b", "a/", "./a"
    start = end + 1;
  }
  // The restore's own temporary names: such an entry could stand in for another's temporary.
  for (std::string_view suffix : {std::string_view(".bkpart"), std::string_view(".bkorig")}) {
    if (name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix) {
      return false;
    }
  }
  return true;
}

namespace {

// This is a substring test, so any name containing "admins.dat", in any folder, is treated the
// same way.
bool IsAdmins(const BackupEntry& entry) {
  return entry.name.find("admins.dat") != std::string::npos;
}

// A selection shorter than the entry list leaves the remaining entries unselected.
bool Selected(std::span<const bool> selection, size_t i) {
  return i < selection.size() && selection[i];
}

// Whether `path` (resolved) lies within `root` (resolved).
bool Within(const std::string& path, const std::string& root) {
  // The character after the prefix must be '/', so "/data2" does not count as within "/data".
  if (root == "/") return true;
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

// Whether the existing part of the folder chain of `name` stays within `root` once links are
// followed. Components that do not exist yet are created inside the folder later.
bool ParentsStayInside(const std::string& folder, const std::string& root,
                       const std::string& name) {
  // Only the folder components of the name are checked, not its last part.
  size_t slash = name.find('/');
  while (slash != std::string::npos) {
    std::string path = Join(folder, name.substr(0, slash));
    platform::FileSystem& fs = platform::TheFileSystem();
    // Once a component is missing, every deeper one is missing too, so the rest need no check.
    if (!fs.Stat(path, /*follow_links=*/false)) return true;  // missing: created inside later
    auto real = fs.RealPath(path);
    if (!real || !Within(*real, root)) return false;
    slash = name.find('/', slash + 1);
  }
  return true;
}

// Creates the missing folders of `name` under `folder`, remembering those it created.
bool MakeParents(const std::string& folder, const std::string& name,
                 std::vector<std::string>* created) {
  // Folders are created from the top down, which is why the undo steps remove them in reverse,
  // children before parents.
  size_t slash = name.find('/');
  while (slash != std::string::npos) {
    std::string path = Join(folder, name.substr(0, slash));
    platform::FileSystem& fs = platform::TheFileSystem();
    if (!fs.IsDirectory(path)) {
      if (!fs.MakeDirectory(path).ok()) return false;
      created->push_back(path);
    }
    slash = name.find('/', slash + 1);
  }
  return true;
}

// Writes `size` bytes to a new file `path` (an existing one is replaced; links not followed),
// synced.
bool WriteNewFile(const std::string& path, const uint8_t* data, size_t size) {
  platform::FileSystem& fs = platform::TheFileSystem();
  std::unique_ptr<platform::WritableFile> file;
  if (!fs.NewWritableFile(path, platform::WriteMode::kNewNoFollow, &file).ok()) return false;
  bool ok = file->Append(data, size).ok() && file->Sync().ok();
  ok = file->Close().ok() && ok;
  // A partly written file is removed, so a failed write leaves no temporary behind.
  if (!ok) fs.RemoveFile(path);
  return ok;
}

// A restored file being written, and the original kept while files are renamed (names with
// these endings are refused by IsSafeBackupName).
constexpr char kTempSuffix[] = ".bkpart";
constexpr char kAsideSuffix[] = ".bkorig";

}  // namespace

// The entry sizes must add up to exactly the data's length, so every offset RestoreBackup computes
// stays inside the data. Example: sizes 10 and 20 with 25 data bytes fail with the list error.
// Names are checked only for selected entries that are not admins files.
bool CheckBackupForRestore(const Backup& backup, std::span<const bool> selection,
                           std::string* error) {
  uint64_t sum = 0;
  for (const BackupEntry& entry : backup.entries) {
    if (!entry.marker()) sum += entry.size;
  }
  if (sum != backup.data.size()) {
    SetError(error, kErrList);
    return false;
  }
  for (size_t i = 0; i < backup.entries.size(); ++i) {
    const BackupEntry& entry = backup.entries[i];
    if (entry.marker() || IsAdmins(entry) || !Selected(selection, i)) continue;
    if (!IsSafeBackupName(entry.name)) {
      SetError(error, kErrName);
      return false;
    }
  }
  return true;
}

bool RestoreBackup(const std::string& path, std::span<const bool> selection, std::string* error,
                   const std::string& folder) {
  auto backup = ReadBackupFile(path, error);
  if (!backup) return false;
  if (!CheckBackupForRestore(*backup, selection, error)) return false;

  // The files to write: the last selected entry of each name wins, as if written in order.
  struct Target {
    std::string name;
    size_t offset = 0;
    size_t size = 0;
    std::string path, temp, aside;
    bool had_original = false;
  };
  std::map<std::string, size_t> index_of;
  std::vector<Target> targets;
  size_t position = 0;
  // `position` grows for every file entry, selected or not, so each offset is the sum of the
  // earlier sizes: with sizes 10, 20 and 5, the third entry starts at 30.
  for (size_t i = 0; i < backup->entries.size(); ++i) {
    const BackupEntry& entry = backup->entries[i];
    if (entry.marker()) continue;
    if (!IsAdmins(entry) && Selected(selection, i)) {
      Target t{entry.name, position, entry.size, Join(folder, entry.name), "", "", false};
      t.temp = t.path + kTempSuffix;
      t.aside = t.path + kAsideSuffix;
      auto [it, inserted] = index_of.emplace(entry.name, targets.size());
      if (inserted) {
        targets.push_back(std::move(t));
      } else {
        // A later entry with the same name takes over the earlier one's slot, so the targets keep
        // the order of first appearance.
        targets[it->second] = std::move(t);
      }
    }
    position += entry.size;
  }
  // When nothing is selected, the result is true and no file is touched.
  if (targets.empty()) return true;

  platform::FileSystem& fs = platform::TheFileSystem();
  // No existing folder on the way may lead outside `folder`.
  auto root = fs.RealPath(folder.empty() ? "." : folder);
  if (!root) {
    SetError(error, kErrNotFound);
    return false;
  }
  for (const Target& t : targets) {
    if (!ParentsStayInside(folder, *root, t.name)) {
      SetError(error, kErrName);
      return false;
    }
  }

  // Every file goes to its temporary first; nothing is replaced until all are written.
  std::vector<std::string> created_folders;
  size_t written = 0;
  // Only the first `written` temporaries exist at that point. A temporary that failed part way is
  // already removed by WriteNewFile.
  auto undo_temps = [&] {
    for (size_t k = 0; k < written; ++k) fs.RemoveFile(targets[k].temp);
    for (auto it = created_folders.rbegin(); it != created_folders.rend(); ++it) {
      fs.RemoveDirectory(*it);
    }
  };
  for (Target& t : targets) {
    if (!MakeParents(folder, t.name, &created_folders) ||
        !WriteNewFile(t.temp, backup->data.data() + t.offset, t.size)) {
      undo_temps();
      if (error != nullptr) *error = "<Can't write " + t.name + ">";
      return false;
    }
    ++written;
  }

  // Keep each original under a second name (a hard link: the target itself stays in place).
  size_t kept = 0;
  auto undo_asides = [&] {
    for (size_t k = 0; k < kept; ++k) {
      if (targets[k].had_original) fs.RemoveFile(targets[k].aside);
    }
  };
  for (Target& t : targets) {
    // The stat does not follow links, so a link at the target path is itself linked aside. A stale
    // aside name is removed first, so LinkFile can create it.
    if (fs.Stat(t.path, /*follow_links=*/false)) {
      fs.RemoveFile(t.aside);
      if (!fs.LinkFile(t.path, t.aside).ok()) {
        undo_asides();
        undo_temps();
        if (error != nullptr) *error = "<Can't write " + t.name + ">";
        return false;
      }
      t.had_original = true;
    }
    // `kept` counts every target processed, those with no original included; undo_asides checks
    // `had_original` for each of them.
    ++kept;
  }

  // Rename all into place; should one fail, put the earlier ones back.
  for (size_t k = 0; k < targets.size(); ++k) {
    // When rename k fails: earlier targets get their originals back from the asides (or are
    // removed when they were new), temporaries and asides from k on are removed, and so are the
    // folders created for the restore.
    if (!fs.RenameFile(targets[k].temp, targets[k].path).ok()) {
      for (size_t j = 0; j < k; ++j) {
        if (targets[j].had_original) {
          fs.RenameFile(targets[j].aside, targets[j].path);
        } else {
          fs.RemoveFile(targets[j].path);
        }
      }
      for (size_t j = k; j < targets.size(); ++j) {
        fs.RemoveFile(targets[j].temp);
        if (targets[j].had_original) fs.RemoveFile(targets[j].aside);
      }
      for (auto it = created_folders.rbegin(); it != created_folders.rend(); ++it) {
        fs.RemoveDirectory(*it);
      }
      if (error != nullptr) *error = "<Can't write " + targets[k].name + ">";
      return false;
    }
  }
  // Past this point nothing is undone: a failed commit makes the result false and names only the
  // last file that failed, while the restored files stay in place.
  bool ok = true;
  for (const Target& t : targets) {
    if (t.had_original) fs.RemoveFile(t.aside);
    fs.SyncFolderOf(t.path);
    if (CommitFile(t.path) != 0) {
      ok = false;
      if (error != nullptr) *error = "<Can't commit " + t.name + ">";
    }
  }
  return ok;
}

}  // namespace vellora
