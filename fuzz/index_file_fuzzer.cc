// Opens a stored job whose index and data files are arbitrary bytes and reads every line, on a
// whole one-disk array and on a three-disk array that lost a data disk (lines rebuilt through
// parity). Nothing may be read outside the files or the line buffers.
// Links vellora_storage (and through it vellora_framework and vellora_platform).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "framework/drive_map.h"
#include "platform/file.h"
#include "storage/disk_array.h"
#include "storage/stored_job.h"

namespace {

using namespace vellora::storage;
namespace platform = vellora::platform;

constexpr int32_t kHeight = 8;
constexpr const char* kName = "1-1";

std::string Root(const char* kind) {
  return (std::filesystem::temp_directory_path() /
          ("vellora-index-fuzz-" + std::to_string(::getpid()) + "-" + kind))
      .string();
}

void Prepare(const std::string& root, const char* letters) {
  vellora::SetDrivesRoot(root);
  for (const char* l = letters; *l; ++l) std::filesystem::create_directories(VelloraPath(*l));
  DiscoverOptions options;
  options.start_rebuild = false;
  DiscoverArray(options);
  JobInfo info;
  std::snprintf(info.name, sizeof info.name, "%s", kName);
  info.state = JobState::kComplete;
  info.header.width = 40;
  info.header.height = kHeight;
  info.header.drops_per_dot = 4;
  info.header.preview_width = 1;  // a stored preview, so that none is made at every open
  info.header.preview_height = 1;
  info.preview = {1, 2, 3};
  for (const char* l = letters; *l; ++l) {
    platform::WriteFileAtomic(VelloraPath(*l, std::string("source/") + kName + ".image"),
                              EncodeJobInfo(info));
  }
}

void ReadEveryLine() {
  StoredJob job;
  if (OpenJob(job, kName, true) && OpenJobData(job, 0)) {
    for (int32_t line = -1; line <= kHeight; ++line) {
      LineChannels channels = ReadJobLine(job, line, line & 31, 0);
      volatile uint8_t sink = 0;
      for (const uint8_t* channel : channels) {
        for (int32_t i = 0; i <= job.line_bytes; ++i) sink = sink + channel[i];
      }
    }
  }
  CloseJob(job);
}

// A plain write: the fuzzer needs no durability, and syncing would slow it a hundredfold.
void Put(char letter, const char* ext, std::string_view bytes) {
  auto file = platform::File::Open(VelloraPath(letter, std::string("data/") + kName + ext),
                                   platform::File::Mode::kCreate);
  if (file) file->Write(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string whole = Root("whole");
  static const std::string degraded = Root("degraded");
  static bool prepared = [] {
    Prepare(degraded, "DEF");
    std::filesystem::remove_all(degraded + "/E");  // disk 1 lost: its lines come from parity
    Prepare(whole, "D");
    return true;
  }();
  (void)prepared;
  if (size < 1) return 0;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The index takes its exact size when the input holds it, so that lines get read.
  size_t index_size = std::min<size_t>(input.size(), kHeight * sizeof(LineIndexRecord));
  std::string_view index = input.substr(0, index_size);
  std::string_view rest = input.substr(index_size);
  if (data[0] & 1) {
    vellora::SetDrivesRoot(whole);
    DiscoverOptions options;
    options.start_rebuild = false;
    DiscoverArray(options);
    Put('D', ".index", index);
    Put('D', ".data", rest);
  } else {
    vellora::SetDrivesRoot(degraded);
    DiscoverOptions options;
    options.start_rebuild = false;
    DiscoverArray(options);
    size_t parity_index = std::min<size_t>(rest.size(), kHeight * sizeof(LineIndexRecord));
    size_t half = (rest.size() - parity_index) / 2;
    Put('D', ".index", index);
    Put('F', ".index", rest.substr(0, parity_index));
    Put('D', ".data", rest.substr(parity_index, half));
    Put('F', ".data", rest.substr(std::min(rest.size(), parity_index + half)));
  }
  ReadEveryLine();
  return 0;
}
