#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "net/socket.h"

namespace vellora {

// The log channel "Network", shared by the RIP-facing handlers. The first call registers it;
// make that call while the process starts (the handlers' constructors do), before other
// threads log.
int NetworkLogChannel();

// The client side of the printer's status port: one request code byte, answered by a 16-bit
// little-endian length and that many bytes (code 3 alone answers with a 32-bit length). In file
// mode the answers come from files named after the code's keyword instead.
//
// Threading: one channel is shared by the boot thread and every status port connection. Each
// query holds the channel's lock from its request to the end of its reply, so that replies never
// go to the wrong asker. Use Open/Disconnect (not Connect/Close) while other threads may query.
class PrinterStatusChannel : public TQFsocket {
 public:
  // The printer's status port.
  static constexpr int kPort = 9101;
  // The keyword of every code (the name of its reply file in file mode); codes 0 and 3 have
  // none, and the table ends with an empty pointer.
  static constexpr const char* kKeywords[9] = {"",
                                               "XR_STATUS",
                                               "XR_INKCONFIG",
                                               "",
                                               "XR_PRINTERINFO",
                                               "XR_PRINTMODE_LIST",
                                               "XR_EXTENDED_COMMANDS",
                                               "XR_VELLORA_INFO",
                                               nullptr};
  // The largest 32-bit reply (code 3) taken from the printer; a longer one is refused.
  static constexpr uint32_t kMaxLongReply = 16u * 1024 * 1024;
  // The largest reply file in file mode: its length must fit the 16-bit length field.
  static constexpr size_t kMaxReply = 65535;

  PrinterStatusChannel();

  // The keyword of `code`: "" for codes without one (0, 3 and above 7).
  static const char* Keyword(int code);

  // One query: the reply's bytes, or nullopt when no reply came (link down, short or failed
  // reply, missing file). A failed network exchange closes the link: bytes of a half-read
  // reply would otherwise be taken as the next asker's reply.
  std::optional<std::vector<uint8_t>> Query(uint8_t code);
  // The same with a 32-bit reply length (code 3). Never answered in file mode; a length above
  // kMaxLongReply is refused (and the link closed, since the block was not read).
  std::optional<std::vector<uint8_t>> QueryLong(uint8_t code);

  // Connects the link (closing it first when open): name "PrinterStatus", no time limit, no
  // logging. Returns false only when `stop` was requested. Queries made meanwhile fail at once.
  // A reply that stops for longer than the reply time-out fails its query (and closes the
  // link), so that a printer that hangs cannot hold every asker and the boot thread for ever.
  bool Open(const std::string& address, int port = kPort, std::stop_token stop = {});
  static constexpr int kReplyTimeoutMs = 10000;
  // Set before Open.
  void set_reply_timeout_ms(int ms) { reply_timeout_ms_ = ms; }
  // Closes the link once no query is running.
  void Disconnect();

  // File mode answers queries from files (no printer). Off after construction.
  void set_file_mode(bool on) { file_mode_.store(on, std::memory_order_release); }
  bool file_mode() const { return file_mode_.load(std::memory_order_acquire); }
  // The folder of the reply files; empty (the default) is the working directory. Set once,
  // before queries.
  void set_file_folder(std::string folder) { file_folder_ = std::move(folder); }

 private:
  std::optional<std::vector<uint8_t>> QueryFile(uint8_t code) const;
  // REQUIRES: query_mutex_ is held.
  bool ReadExact(void* buffer, size_t count);
  // REQUIRES: query_mutex_ is held. Closes a link whose exchange failed midway.
  void DropLink();

  // Held for every exchange on the link and for closing it.
  std::mutex query_mutex_;
  std::atomic<bool> file_mode_{false};
  std::string file_folder_;
  int reply_timeout_ms_ = kReplyTimeoutMs;
};

}  // namespace vellora
