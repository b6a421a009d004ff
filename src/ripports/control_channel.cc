#include "ripports/control_channel.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "framework/drive_map.h"
#include "framework/log.h"
#include "framework/write_filter.h"
#include "platform/file.h"
#include "ripports/printer_status_channel.h"

namespace vellora {

namespace {

// Bodies are passed on in pieces of this size, so that no buffer of the announced length is
// ever needed.
constexpr size_t kChunkSize = 64 * 1024;
constexpr size_t kCopyFileFieldSize = 64;
constexpr size_t kSetDateFieldSize = 16;

// One RIP connection and its printer connection. The RIP side ends the connection when it
// fails; the printer side only shows its failures in the reply bytes (a lost printer is closed,
// so that later commands are answered with 0 at once).
class Relay {
 public:
  Relay(TQFsocket& rip, TQFsocket& printer, int log_channel, int idle_timeout_ms)
      : rip_(rip),
        printer_(printer),
        log_channel_(log_channel),
        idle_timeout_ms_(idle_timeout_ms) {}

  bool ReadRip(void* buffer, size_t count) {
    const int got = rip_.Read(buffer, static_cast<int>(count), true);
    if (got == 0) {
      Log(log_channel_, "ControlPort: nothing from the RIP for %d ms, connection closed",
          idle_timeout_ms_);
    }
    return got == static_cast<int>(count);
  }
  bool WriteRip(uint8_t byte) { return rip_.Write(&byte, 1) >= 0; }

  void ToPrinter(const void* data, size_t count) {
    if (!printer_.IsConnected()) return;
    if (printer_.Write(data, static_cast<int>(count)) != static_cast<int>(count)) printer_.Close();
  }

  // One reply byte; 0 when the printer is not there to answer.
  uint8_t FromPrinter() {
    uint8_t reply = 0;
    if (!printer_.IsConnected()) return 0;
    if (printer_.Read(&reply, 1, true) != 1) {
      printer_.Close();
      return 0;
    }
    return reply;
  }

  // Reads a 4-byte length from the RIP and passes it on. False when the read failed or the
  // length is refused; nothing is passed on then.
  bool RelayLength(const char* command, uint32_t* length) {
    uint8_t bytes[4];
    if (!ReadLength(command, bytes, length)) return false;
    ToPrinter(bytes, sizeof(bytes));
    return true;
  }

  bool ReadLength(const char* command, uint8_t (&bytes)[4], uint32_t* length) {
    if (!ReadRip(bytes, sizeof(bytes))) return false;
    *length = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
              (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    if (*length > ControlChannel::kMaxDataLength) {
      Log(log_channel_, "ControlPort: %s length %u refused", command, *length);
      return false;
    }
    return true;
  }

  // Passes `length` bytes from the RIP to the printer. False when the RIP's data broke off.
  bool RelayData(uint32_t length) {
    std::vector<uint8_t> chunk(std::min<size_t>(length, kChunkSize));
    while (length > 0) {
      size_t count = std::min<size_t>(length, chunk.size());
      if (!ReadRip(chunk.data(), count)) return false;
      ToPrinter(chunk.data(), count);
      length -= static_cast<uint32_t>(count);
    }
    return true;
  }

  // Reads `length` bytes from the RIP; the buffer grows as the data arrives, so a length the
  // RIP never sends costs no memory.
  bool ReadData(uint32_t length, std::string* data) {
    data->clear();
    while (data->size() < length) {
      size_t count = std::min<size_t>(length - data->size(), kChunkSize);
      size_t at = data->size();
      data->resize(at + count);
      if (!ReadRip(data->data() + at, count)) return false;
    }
    return true;
  }

  int log_channel() const { return log_channel_; }

 private:
  TQFsocket& rip_;
  TQFsocket& printer_;
  const int log_channel_;
  const int idle_timeout_ms_;
};

bool HasKeyword(const char* text, const char* keyword) {
  return std::strncmp(text, keyword, std::strlen(keyword)) == 0;
}

// Creates every missing folder on the way to `path`'s folder.
bool MakeParentFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    if (!platform::MakeDirectory(path.substr(0, slash))) return false;
  }
  return true;
}

bool WriteUpdatePackage(const std::string& package, int log_channel) {
  auto path = MapDrivePath(ControlChannel::kUpdatePath);
  if (!path) {
    Log(log_channel, "ControlPort: no place for %s", ControlChannel::kUpdatePath);
    return false;
  }
  if (!MakeParentFolders(*path)) {
    Log(log_channel, "ControlPort: can't create the folder of %s", path->c_str());
    return false;
  }
  Status status = platform::WriteFileAtomic(*path, package);
  if (!status.ok()) {
    Log(log_channel, "ControlPort: update package not stored: %s", status.message().c_str());
    return false;
  }
  Log(log_channel, "ControlPort: update package stored (%zu bytes)", package.size());
  return true;
}

}  // namespace

ControlChannel::ControlChannel() {
  NetworkLogChannel();
  set_max_connections(kMaxConnections);
}

std::unique_ptr<TQFclonable> ControlChannel::Clone() const {
  auto clone = std::make_unique<ControlChannel>();
  clone->CopySocketFields(*this);
  clone->printer_address_ = printer_address_;
  clone->printer_port_ = printer_port_;
  clone->idle_timeout_ms_ = idle_timeout_ms_;
  clone->update_received_ = update_received_;
  clone->stop_ = stop_;
  return clone;
}

void ControlChannel::Run() {
  TQFsocket printer;
  if (!printer.Connect("PrinterControl", printer_address_, printer_port_, 0, false,
                       stop_.get_token())) {
    return;  // stopped while the printer did not answer
  }
  // Commands and their one-byte replies, both ways.
  printer.SetConversational();
  SetConversational();
  SetReceiveTimeout(idle_timeout_ms_);
  Relay relay(*this, printer, log_channel() != 0 ? log_channel() : NetworkLogChannel(),
              idle_timeout_ms_);
  bool stored = false;
  for (;;) {
    // Between commands the connection may make room for another RIP's.
    SetWorking(false);
    // Byte 16 terminates a text that fills its field.
    char command[kCommandSize + 1] = {};
    if (!relay.ReadRip(command, kCommandSize)) break;
    SetWorking(true);
    relay.ToPrinter(command, kCommandSize);
    uint32_t length = 0;

    // The command's further data is read even when the printer is gone, so that it is never
    // taken for the next command.
    if (HasKeyword(command, "local")) {
      // Relayed as it stands, whatever follows the keyword.
    } else if (HasKeyword(command, "fw_update")) {
      if (relay.RelayLength("fw_update", &length) && relay.RelayData(length)) {
        relay.WriteRip(relay.FromPrinter());
      }
      break;
    } else if (HasKeyword(command, "vl_update")) {
      uint8_t length_bytes[4];
      std::string package;
      if (!relay.ReadLength("vl_update", length_bytes, &length) ||
          !relay.ReadData(length, &package)) {
        break;
      }
      stored = WriteUpdatePackage(package, relay.log_channel());
      relay.WriteRip(stored ? 1 : 0);
      break;
    } else if (HasKeyword(command, "copyfile")) {
      if (!relay.WriteRip(relay.FromPrinter())) break;
      uint8_t field[kCopyFileFieldSize];
      if (!relay.ReadRip(field, sizeof(field))) break;
      relay.ToPrinter(field, sizeof(field));
      if (!relay.RelayLength("copyfile", &length) || !relay.RelayData(length)) break;
    } else if (HasKeyword(command, "set_date")) {
      if (!relay.WriteRip(relay.FromPrinter())) break;
      uint8_t field[kSetDateFieldSize];
      if (!relay.ReadRip(field, sizeof(field))) break;
      relay.ToPrinter(field, sizeof(field));
    }
    if (!relay.WriteRip(relay.FromPrinter())) break;
  }
  if (printer.IsConnected()) printer.Close();
  if (stored) {
    CommitFile(kUpdatePath);
    if (update_received_) update_received_();
  }
}

}  // namespace vellora
