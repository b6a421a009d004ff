/*
 * Relays one-byte status requests to the printer and reads back length-prefixed replies, or reads
 * the same replies from files named by keyword in file mode. Every network exchange holds
 * query_mutex_ from the request byte to the last reply byte. Any failure midway closes the link
 * through DropLink, so that later askers do not read leftover bytes. Open connects without the
 * lock, then applies the reply time-out and conversational mode under it.
 */
#include "ripports/printer_status_channel.h"

#include <algorithm>
#include <limits>

#include "framework/log.h"
#include "platform/file.h"

namespace vellora {

// The static is initialised on the first call only; later calls return the same channel.
int NetworkLogChannel() {
  static const int channel = RegisterChannel("Network");
  return channel;
}

// Called here only for its side effect of registering the channel.
PrinterStatusChannel::PrinterStatusChannel() { NetworkLogChannel(); }

const char* PrinterStatusChannel::Keyword(int code) {
  // Codes outside 0..7 never index kKeywords, including its trailing nullptr.
  if (code < 0 || code > 7) return "";
  return kKeywords[code];
}

std::optional<std::vector<uint8_t>> PrinterStatusChannel::Query(uint8_t code) {
  // File mode takes no lock and never touches the socket.
  if (file_mode()) return QueryFile(code);
  std::lock_guard lock(query_mutex_);
  if (!IsConnected()) return std::nullopt;
  if (Write(&code, 1) != 1) {
    DropLink();
    return std::nullopt;
  }
  uint8_t length_bytes[2];
  if (!ReadExact(length_bytes, sizeof(length_bytes))) {
    DropLink();
    return std::nullopt;
  }
  // At most 65535 bytes: the length field bounds the allocation.
  std::vector<uint8_t> reply(length_bytes[0] | (length_bytes[1] << 8));
  // A zero length is a valid empty reply and reads nothing further.
  if (!reply.empty() && !ReadExact(reply.data(), reply.size())) {
    DropLink();
    return std::nullopt;
  }
  return reply;
}

std::optional<std::vector<uint8_t>> PrinterStatusChannel::QueryLong(uint8_t code) {
  // There is no reply file for the 32-bit exchange.
  if (file_mode()) return std::nullopt;
  std::lock_guard lock(query_mutex_);
  if (!IsConnected()) return std::nullopt;
  if (Write(&code, 1) != 1) {
    DropLink();
    return std::nullopt;
  }
  uint8_t length_bytes[4];
  if (!ReadExact(length_bytes, sizeof(length_bytes))) {
    DropLink();
    return std::nullopt;
  }
  // Little-endian, e.g. bytes 00 00 01 00 give 65536.
  uint32_t length = static_cast<uint32_t>(length_bytes[0]) |
                    (static_cast<uint32_t>(length_bytes[1]) << 8) |
                    (static_cast<uint32_t>(length_bytes[2]) << 16) |
                    (static_cast<uint32_t>(length_bytes[3]) << 24);
  // Checked before allocating, so a bad length cannot cause a large allocation.
  if (length > kMaxLongReply) {
    Log(NetworkLogChannel(), "StatusQuery: xrq=%d length %u refused", code, length);
    DropLink();
    return std::nullopt;
  }
  std::vector<uint8_t> reply(length);
  if (!reply.empty() && !ReadExact(reply.data(), reply.size())) {
    DropLink();
    return std::nullopt;
  }
  return reply;
}

std::optional<std::vector<uint8_t>> PrinterStatusChannel::QueryFile(uint8_t code) const {
  const std::string keyword = Keyword(code);
  if (keyword.empty()) return std::nullopt;
  // With no folder, the keyword alone is used as a path relative to the working directory.
  const std::string path = file_folder_.empty() ? keyword : file_folder_ + "/" + keyword;
  auto size = platform::FileSize(path);
  if (!size) return std::nullopt;
  // The size check comes before the read, so an oversized file is refused without reading it.
  if (*size > kMaxReply) {
    Log(NetworkLogChannel(), "StatusQuery: %s too large (%llu bytes)", keyword.c_str(),
        static_cast<unsigned long long>(*size));
    return std::nullopt;
  }
  auto data = platform::ReadWholeFile(path, kMaxReply);
  if (!data) return std::nullopt;
  return std::vector<uint8_t>(data->begin(), data->end());
}

bool PrinterStatusChannel::Open(const std::string& address, int port, std::stop_token stop) {
  Disconnect();
  // Not under the lock: a connect without a time limit may wait for long, and queries made
  // meanwhile must fail at once rather than wait for it. They see the link as not connected.
  if (!Connect("PrinterStatus", address, port, 0, false, stop)) return false;
  // Settings are changed under the lock, so no exchange is running while they change.
  std::lock_guard lock(query_mutex_);
  SetReceiveTimeout(reply_timeout_ms_);
  SetConversational();
  return true;
}

void PrinterStatusChannel::Disconnect() {
  std::lock_guard lock(query_mutex_);
  if (IsConnected()) Close();
}

bool PrinterStatusChannel::ReadExact(void* buffer, size_t count) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    // Each Read call is capped at INT_MAX bytes, so counts larger than an int are read in several
    // calls.
    int chunk = static_cast<int>(std::min<size_t>(count, std::numeric_limits<int>::max()));
    // Any shorter count, whether from a time-out, a closed link or an error, fails the whole read.
    if (Read(bytes, chunk, true) != chunk) return false;
    bytes += chunk;
    count -= static_cast<size_t>(chunk);
  }
  return true;
}

void PrinterStatusChannel::DropLink() {
  // Does nothing when the link is already closed.
  if (IsConnected()) Close();
}

}  // namespace vellora
