/*
 * Holds the printer's last-read replies (print mode list, command letters and the 256-byte info
 * block) behind one mutex, each setter copying a raw reply into a zero-filled, fixed-size buffer.
 * The print mode list is swapped in as a new shared vector, so earlier readers keep theirs. The
 * info block's link state byte is mirrored in an atomic on every write that touches it, so
 * link_state() never takes the lock.
 */
#include "ripports/printer_state.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace vellora {

// Returns "" when offset lies past the block; otherwise the text stops at the first NUL or after
// min(size, bytes left), e.g. offset 96 reads at most 32 bytes.
std::string InfoText(const InfoBlock& block, size_t offset, size_t size) {
  if (offset >= block.size()) return {};
  size = std::min(size, block.size() - offset);
  const char* text = reinterpret_cast<const char*>(block.data() + offset);
  return std::string(text, strnlen(text, size));
}

uint16_t InfoMediaWidth(const InfoBlock& block) {
  // Little-endian: byte 130 is the low byte, byte 131 the high byte.
  return static_cast<uint16_t>(block[kInfoMediaWidth] | (block[kInfoMediaWidth + 1] << 8));
}

std::shared_ptr<const std::vector<PrintMode>> PrinterState::print_modes() const {
  std::lock_guard lock(mutex_);
  if (!print_modes_) {
    // Before any reply is stored, readers get one shared list of a single zero entry, so it is
    // still terminated.
    static const auto empty = std::make_shared<const std::vector<PrintMode>>(1, PrintMode{});
    return empty;
  }
  return print_modes_;
}

void PrinterState::SetPrintModes(const uint8_t* reply, size_t length) {
  // Whole entries, plus one zero entry: a list that ends mid-entry still ends.
  size_t count = length / sizeof(PrintMode) + 1;
  // At least one whole zero entry always follows the reply's bytes. Example: length 60 gives count
  // 2 and 156 bytes, three entries; entry 1 holds 8 reply bytes and zeros.
  std::vector<uint8_t> bytes(count * sizeof(PrintMode) + sizeof(PrintMode), 0);
  std::memcpy(bytes.data(), reply, std::min(length, bytes.size()));
  auto list = std::make_shared<std::vector<PrintMode>>(bytes.size() / sizeof(PrintMode));
  std::memcpy(list->data(), bytes.data(), list->size() * sizeof(PrintMode));
  // Stops at the first entry whose letter is 0, so zero padding and anything after the terminator
  // are left as they are.
  for (PrintMode& mode : *list) {
    if (mode.letter == 0) break;
    if (mode.name[1] == 's') mode.letter = static_cast<uint8_t>(std::tolower(mode.letter));
  }
  // The list is built outside the lock; only the pointer swap is guarded.
  std::lock_guard lock(mutex_);
  print_modes_ = std::move(list);
}

std::array<uint8_t, kCommandLettersSize> PrinterState::command_letters() const {
  std::lock_guard lock(mutex_);
  return command_letters_;
}

void PrinterState::SetCommandLetters(const uint8_t* reply, size_t length) {
  std::lock_guard lock(mutex_);
  command_letters_.fill(0);
  std::memcpy(command_letters_.data(), reply, std::min(length, command_letters_.size()));
}

InfoBlock PrinterState::info_block() const {
  std::lock_guard lock(mutex_);
  return info_;
}

void PrinterState::SetInfoBlock(const uint8_t* reply, size_t length) {
  std::lock_guard lock(mutex_);
  // Zeroed first, so a short reply leaves no bytes of the previous block.
  info_.fill(0);
  std::memcpy(info_.data(), reply, std::min(length, info_.size()));
  link_state_.store(info_[kInfoLinkState], std::memory_order_release);
}

void PrinterState::ClearInfoBlock() {
  std::lock_guard lock(mutex_);
  info_.fill(0);
  link_state_.store(0, std::memory_order_release);
}

bool PrinterState::ApplyDataUpdate(const InfoBlock& record) {
  std::lock_guard lock(mutex_);
  info_[kInfoLinkState] = record[kInfoLinkState];
  link_state_.store(record[kInfoLinkState], std::memory_order_release);
  // Returns false only when the 32 skin name bytes match exactly; the link state has already been
  // taken either way.
  if (std::memcmp(info_.data() + kInfoSkinName, record.data() + kInfoSkinName, kInfoTextSize) ==
      0) {
    return false;
  }
  std::memcpy(info_.data() + kInfoSkinName, record.data() + kInfoSkinName, kInfoTextSize);
  return true;
}

std::string PrinterState::data_port_address() const {
  // The block is copied under the lock and the text read from that copy.
  return InfoText(info_block(), kInfoDataPortAddress);
}

std::string PrinterState::skin_name() const { return InfoText(info_block(), kInfoSkinName); }

void PrinterState::set_link_state(uint8_t state) {
  std::lock_guard lock(mutex_);
  info_[kInfoLinkState] = state;
  link_state_.store(state, std::memory_order_release);
}

PrinterState& ThePrinter() {
  // Created on first use and never deleted, so no destructor runs at exit.
  static auto* state = new PrinterState();
  return *state;
}

}  // namespace vellora
