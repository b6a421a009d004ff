/*
 * Unpacks update packages. Open reads the 128-byte trailer at the end of the file, checks its
 * signature and loads the directory into entries_. TargetPath checks an entry's path and maps it
 * into the target folder. Extract checks that the entry's stream lies before the trailer, inflates
 * it into a ".pkgpart" file and renames that over the target. InstallAll checks every kind-7 entry
 * before extracting any of them. Extract and InstallAll need a successful Open, which sets file_,
 * data_end_, entries_ and the two 64 KiB buffers they share.
 */
#include "framework/package_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "framework/log.h"
#include "framework/write_filter.h"

namespace vellora {

namespace {

// Builds the value byte by byte, so it does not depend on host byte order: bytes 10 00 00 00 give
// 16.
uint32_t LoadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The result is signed, so bytes FF FF give -1, which Open refuses as a negative entry count.
int16_t LoadLe16(const uint8_t* p) {
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
}

// Extracted files are written under this suffix and renamed over the target when complete.
constexpr char kPartialSuffix[] = ".pkgpart";

}  // namespace

bool PackageReader::Open(const std::string& file_name) {
  // Closing first means a failed Open leaves no file and no entries, not those of the previous
  // package.
  Close();
  file_name_ = file_name;
  const char* name = file_name_.c_str();
  auto file = platform::File::Open(file_name_, platform::File::Mode::kRead);
  if (!file) {
    Log(kLogChannelTQF, "%s: can't open update package!", name);
    return false;
  }
  // Checking the size before subtracting the trailer size keeps a file shorter than 128 bytes from
  // wrapping the unsigned offset.
  auto size = file->Size();
  PackageTrailer trailer;
  if (!size || *size < kPackageTrailerSize ||
      !file->ReadAt(*size - kPackageTrailerSize, &trailer, sizeof trailer) ||
      std::memcmp(trailer.signature, kPackageSignature, sizeof kPackageSignature) != 0) {
    Log(kLogChannelTQF, "%s: invalid update package!", name);
    return false;
  }
  const uint64_t data_end = *size - kPackageTrailerSize;
  const uint64_t directory_offset = LoadLe32(trailer.directory_offset);
  const int count = LoadLe16(trailer.entry_count);
  if (directory_offset > data_end) {
    Log(kLogChannelTQF, "%s: seek failed!", name);
    return false;
  }
  // The directory must lie wholly between its offset and the trailer.
  const uint64_t directory_bytes = static_cast<uint64_t>(std::max(count, 0)) * kPackageEntrySize;
  std::vector<PackageEntry> entries(static_cast<size_t>(std::max(count, 0)));
  if (count < 0 || directory_offset + directory_bytes > data_end ||
      (count > 0 && !file->ReadAt(directory_offset, entries.data(), directory_bytes))) {
    Log(kLogChannelTQF, "%s: can't read directory!", name);
    return false;
  }
  // Members are set only after every check has passed.
  file_ = std::move(file);
  data_end_ = data_end;
  entries_ = std::move(entries);
  in_buffer_.resize(kPackageBufferSize);
  out_buffer_.resize(kPackageBufferSize);
  return true;
}

void PackageReader::Close() {
  file_.reset();
  entries_.clear();
  data_end_ = 0;
  in_buffer_ = {};
  out_buffer_ = {};
}

bool PackageReader::StreamInBounds(const PackageEntry& entry) const {
  uint64_t offset = LoadLe32(entry.stream_offset);
  uint64_t length = LoadLe32(entry.stream_length);
  // Both fields are widened to 64 bits before adding, so the sum cannot wrap. Offset 4000000000
  // plus length 500000000 is 4500000000, which is refused for any smaller file.
  return offset + length <= data_end_;
}

std::optional<std::string> PackageReader::TargetPath(int index) const {
  if (index < 0 || index >= entry_count()) return std::nullopt;
  const PackageEntry& entry = entries_[static_cast<size_t>(index)];
  const char* reason = nullptr;
  // strnlen looks at most 500 bytes, so a length of 500 means the field holds no NUL.
  size_t length = strnlen(entry.path, kPackagePathSize);
  std::string_view path(entry.path, length);
  if (length == kPackagePathSize) {
    reason = "is not terminated";
  } else if (path.empty()) {
    reason = "is empty";
  } else if (path[0] == '/' || path[0] == '\\') {
    reason = "is absolute";
  } else {
    // Both separators count, so that no spelling of ".." can leave the target folder.
    size_t start = 0;
    // "a/../b" splits into "a", "..", "b" and is refused. With a trailing separator, the last pass
    // sees an empty component, which is harmless.
    while (start <= path.size()) {
      size_t end = path.find_first_of("/\\", start);
      if (end == std::string_view::npos) end = path.size();
      if (path.substr(start, end - start) == "..") reason = "holds \"..\"";
      start = end + 1;
    }
  }
  std::string target;
  if (reason == nullptr && !target_folder_.empty()) {
    // Only the last "/"-separated component is kept, so "bin/tool.exe" with folder "Update"
    // becomes "Update/tool.exe". A path ending in "/" or "/." names no file.
    size_t slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last.empty() || last == ".") {
      reason = "names no file";
    } else {
      target = target_folder_;
      if (target.back() != '/') target += '/';
      target += last;
    }
  } else if (reason == nullptr) {
    target = std::string(path);
  }
  if (reason != nullptr) {
    Log(kLogChannelTQF, "%s: entry %d refused, its path %s", file_name_.c_str(), index, reason);
    return std::nullopt;
  }
  return target;
}

bool PackageReader::Inflate(const PackageEntry& entry, platform::File* out,
                            const std::string& output_path) {
  // Zero-initialising leaves zalloc, zfree and opaque null, which selects zlib's default
  // allocator. avail_in starts at 0, so the first pass reads input.
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) {
    Log(kLogChannelTQF, "inflate error");
    return false;
  }
  bool ok = false;
  uint64_t remaining = LoadLe32(entry.stream_length);
  zs.next_out = out_buffer_.data();
  zs.avail_out = kPackageBufferSize;
  if (!file_->Seek(LoadLe32(entry.stream_offset))) {
    Log(kLogChannelTQF, "can't seek");
  } else {
    for (;;) {
      if (zs.avail_in == 0) {
        // remaining limits reads to this entry's stream. Once it reaches 0 and inflate still wants
        // input, got is 0, so a truncated stream fails as "can't read" instead of reading into the
        // next stream.
        size_t want = static_cast<size_t>(std::min<uint64_t>(kPackageBufferSize, remaining));
        int64_t got = want > 0 ? file_->Read(in_buffer_.data(), want) : 0;
        if (got <= 0) {
          Log(kLogChannelTQF, "can't read");
          break;
        }
        remaining -= static_cast<uint64_t>(got);
        zs.next_in = in_buffer_.data();
        zs.avail_in = static_cast<uInt>(got);
      }
      int ret = inflate(&zs, Z_NO_FLUSH);
      // With input and room for output, no progress means a damaged stream.
      bool stuck = ret == Z_BUF_ERROR && zs.avail_in > 0 && zs.avail_out > 0;
      if ((ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR) || stuck) {
        Log(kLogChannelTQF, "inflate error");
        break;
      }
      // Output is written when the buffer is full and at stream end: 150000 bytes go out as 65536,
      // 65536 and 18928.
      if (zs.avail_out == 0 || ret == Z_STREAM_END) {
        size_t produced = kPackageBufferSize - zs.avail_out;
        if (!out->Write(out_buffer_.data(), produced)) {
          Log(kLogChannelTQF, "%s write error", output_path.c_str());
          break;
        }
        zs.next_out = out_buffer_.data();
        zs.avail_out = kPackageBufferSize;
      }
      // ok is set only on Z_STREAM_END; any bytes after the end of the stream, within its length,
      // are ignored.
      if (ret == Z_STREAM_END) {
        ok = true;
        break;
      }
    }
  }
  // Every path that got past inflateInit reaches inflateEnd.
  inflateEnd(&zs);
  return ok;
}

bool PackageReader::Extract(int index, const std::string& output_path) {
  if (!file_ || index < 0 || index >= entry_count()) {
    Log(kLogChannelTQF, "%s: no entry %d", file_name_.c_str(), index);
    return false;
  }
  const PackageEntry& entry = entries_[static_cast<size_t>(index)];
  if (!StreamInBounds(entry)) {
    Log(kLogChannelTQF, "%s: entry %d lies outside the package", file_name_.c_str(), index);
    return false;
  }
  const std::string partial = output_path + kPartialSuffix;
  auto out = platform::File::Open(partial, platform::File::Mode::kCreate);
  if (!out) {
    Log(kLogChannelTQF, "can't open %s for write", output_path.c_str());
    return false;
  }
  bool ok = Inflate(entry, &*out, output_path);
  // A failed Sync counts as a failure, so the target is replaced only when the flush succeeded.
  if (ok && !out->Sync()) {
    Log(kLogChannelTQF, "%s write error", output_path.c_str());
    ok = false;
  }
  out->Close();
  if (ok && !platform::RenameFile(partial, output_path)) {
    Log(kLogChannelTQF, "can't open %s for write", output_path.c_str());
    ok = false;
  }
  // On any failure the partial file is removed and the target is left untouched.
  if (!ok) {
    platform::RemoveFile(partial);
    return false;
  }
  platform::SyncFolderOf(output_path);
  return true;
}

bool PackageReader::InstallAll(bool commit) {
  if (!file_) return false;
  // Every entry is checked before the first file is touched, so that an unsafe package
  // installs nothing.
  std::vector<std::pair<int, std::string>> plan;
  // Entries of other kinds are neither checked nor installed.
  for (int i = 0; i < entry_count(); ++i) {
    if (entries_[static_cast<size_t>(i)].kind != kPackageKindInstall) continue;
    auto target = TargetPath(i);
    if (!target) return false;
    if (!StreamInBounds(entries_[static_cast<size_t>(i)])) {
      Log(kLogChannelTQF, "%s: entry %d lies outside the package", file_name_.c_str(), i);
      return false;
    }
    plan.emplace_back(i, std::move(*target));
  }
  // Files extracted before a failure stay in place. Each one is committed before the next is
  // extracted.
  for (const auto& [index, target] : plan) {
    if (!Extract(index, target)) return false;
    if (commit) CommitFile(target, true);
  }
  return true;
}

// A refused path is logged and counts as absent. Before Open there are no entries, so the result
// is false.
bool PackageReader::AnyPresent() const {
  for (int i = 0; i < entry_count(); ++i) {
    if (entries_[static_cast<size_t>(i)].kind != kPackageKindPresence) continue;
    auto target = TargetPath(i);
    if (target && platform::FileExists(*target)) return true;
  }
  return false;
}

}  // namespace vellora
