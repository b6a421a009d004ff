#include "framework/system_utils.h"

#include <algorithm>
#include <functional>
#include <limits>

#include "framework/log.h"
#include "platform/file.h"
#include "platform/machine.h"

namespace vellora {

namespace {

uint32_t ClampTime(int64_t seconds) {
  if (seconds < 0) return 0;
  if (seconds > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(seconds);
}

std::function<bool(const FileListRecord&, const FileListRecord&)> Comparison(FileListOrder order) {
  using R = const FileListRecord&;
  switch (order) {
    case FileListOrder::kNameAscending:
      return [](R a, R b) { return a.name < b.name; };
    case FileListOrder::kNameDescending:
      return [](R a, R b) { return a.name > b.name; };
    case FileListOrder::kTimeAscending:
      return [](R a, R b) { return a.mtime != b.mtime ? a.mtime < b.mtime : a.name < b.name; };
    case FileListOrder::kTimeDescending:
      return [](R a, R b) { return a.mtime != b.mtime ? a.mtime > b.mtime : a.name < b.name; };
    case FileListOrder::kSizeAscending:
      return [](R a, R b) { return a.size != b.size ? a.size < b.size : a.name < b.name; };
    case FileListOrder::kSizeDescending:
      return [](R a, R b) { return a.size != b.size ? a.size > b.size : a.name < b.name; };
    case FileListOrder::kNone:
      break;
  }
  return nullptr;
}

}  // namespace

std::vector<FileListRecord> FileList(const std::string& patterns, FileListOrder order) {
  std::vector<FileListRecord> records;
  size_t start = 0;
  while (start <= patterns.size()) {
    size_t end = patterns.find('|', start);
    if (end == std::string::npos) end = patterns.size();
    std::string pattern = patterns.substr(start, end - start);
    start = end + 1;
    if (pattern.empty()) continue;
    auto [folder, name_pattern] = platform::SplitPattern(pattern);
    for (auto& entry : platform::ListDirectory(folder, name_pattern)) {
      if (entry.is_directory || entry.name.empty() || entry.name[0] == '.') continue;
      FileListRecord record;
      record.name = entry.name.substr(0, kFileListNameMax);
      record.size = entry.size;
      record.mtime = ClampTime(entry.mtime);
      records.push_back(std::move(record));
    }
  }
  if (auto compare = Comparison(order)) std::stable_sort(records.begin(), records.end(), compare);
  return records;
}

uint32_t FindAdapterIn(const std::vector<platform::NetAdapter>& adapters, const std::string& name,
                       std::string* name_out) {
  bool prefix = !name.empty() && name.back() == '*';
  std::string_view wanted(name.data(), prefix ? name.size() - 1 : name.size());
  for (const auto& adapter : adapters) {
    if (!adapter.has_ipv4) continue;
    bool match =
        prefix ? std::string_view(adapter.name).starts_with(wanted) : adapter.name == wanted;
    if (!match) continue;
    if (name_out != nullptr) *name_out = adapter.name;
    const auto& mac = adapter.hardware_address;
    return static_cast<uint32_t>(mac[2]) << 24 | static_cast<uint32_t>(mac[3]) << 16 |
           static_cast<uint32_t>(mac[4]) << 8 | static_cast<uint32_t>(mac[5]);
  }
  return 0;
}

uint32_t FindAdapter(const std::string& name, std::string* name_out) {
  return FindAdapterIn(platform::ListNetAdapters(), name, name_out);
}

bool RestartMachine(bool reboot) {
  Log(kLogChannelTQF, "RestartMachine: %s", reboot ? "reboot" : "power off");
  TheLog().FlushLog(true);
  Status status = platform::RebootMachine(reboot);
  Log(kLogChannelTQF, "RestartMachine: %s", status.message().c_str());
  return false;
}

}  // namespace vellora
