#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vellora {

// One entry of the printer's list of print modes (reply to status query 5), 52 bytes.
struct PrintMode {
  uint8_t letter;        // family of the mode; 0 ends the list
  char name[39];         // NUL-terminated; first character is the family letter
  uint16_t resolution_x;  // dots per inch
  uint16_t resolution_y;
  uint8_t drops_per_dot;
  uint8_t selector_a;     // must equal the job's print mode byte 0
  uint8_t selector_b;     // must equal the job's print mode byte 3
  uint8_t direction;      // 0 "Uni", 1 "Bidi", 2 "SmartBidi"
  uint8_t drop_size_mask;  // bit i: drop size i+1 allowed; 0 or 15: any
  uint8_t spare[3];
};
static_assert(sizeof(PrintMode) == 52);
static_assert(offsetof(PrintMode, name) == 1);
static_assert(offsetof(PrintMode, resolution_x) == 40);
static_assert(offsetof(PrintMode, resolution_y) == 42);
static_assert(offsetof(PrintMode, drops_per_dot) == 44);
static_assert(offsetof(PrintMode, selector_a) == 45);
static_assert(offsetof(PrintMode, selector_b) == 46);
static_assert(offsetof(PrintMode, direction) == 47);
static_assert(offsetof(PrintMode, drop_size_mask) == 48);

// The printer's configuration block for this system (reply to status query 7, and the layout of
// the data update records on the control link), 256 bytes.
constexpr size_t kInfoBlockSize = 256;
constexpr size_t kInfoDataPortAddress = 0;   // 32 bytes, NUL-terminated dotted address
constexpr size_t kInfoDataPortNetmask = 32;  // 32 bytes
constexpr size_t kInfoSkinName = 96;         // 32 bytes
constexpr size_t kInfoLinkState = 128;       // 1 byte
constexpr size_t kInfoMediaWidth = 130;      // u16, millimetres
constexpr size_t kInfoTextSize = 32;
using InfoBlock = std::array<uint8_t, kInfoBlockSize>;

// Reads a NUL-terminated text of at most `size` bytes at `offset`.
std::string InfoText(const InfoBlock& block, size_t offset, size_t size = kInfoTextSize);
uint16_t InfoMediaWidth(const InfoBlock& block);

// The printer command letters (reply to status query 6), a 10-byte field.
constexpr size_t kCommandLettersSize = 10;

// What the system knows of its printer. Written by the boot thread's link cycle; read by the
// reception threads, the responder, the print engine and the panel.
//
// Threading: every accessor is thread-safe. The print mode list is published whole: a reader
// holds its own reference, so a list being replaced is never seen half-written or freed.
class PrinterState {
 public:
  // The list as last read, terminated by an entry whose letter is 0.
  std::shared_ptr<const std::vector<PrintMode>> print_modes() const;
  // Takes a query 5 reply: copies it with 52 zero bytes appended (a terminated list even when
  // the reply is not), and turns the letter of every mode whose name has "s" as its second
  // character to lower case.
  void SetPrintModes(const uint8_t* reply, size_t length);

  std::array<uint8_t, kCommandLettersSize> command_letters() const;
  void SetCommandLetters(const uint8_t* reply, size_t length);  // cut to the field

  InfoBlock info_block() const;
  void SetInfoBlock(const uint8_t* reply, size_t length);  // cut to 256 bytes, rest zero
  void ClearInfoBlock();
  // Takes a data update record: linkState and the skin name only. True when the skin changed.
  bool ApplyDataUpdate(const InfoBlock& record);
  std::string data_port_address() const;
  std::string skin_name() const;

  uint8_t link_state() const { return link_state_.load(std::memory_order_acquire); }
  void set_link_state(uint8_t state);

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const std::vector<PrintMode>> print_modes_;  // GUARDED_BY(mutex_)
  std::array<uint8_t, kCommandLettersSize> command_letters_{};  // GUARDED_BY(mutex_)
  InfoBlock info_{};                                            // GUARDED_BY(mutex_)
  // A copy of the info block's link state byte, for readers on every tick.
  std::atomic<uint8_t> link_state_{0};
};

// The process-wide printer state.
PrinterState& ThePrinter();

}  // namespace vellora
