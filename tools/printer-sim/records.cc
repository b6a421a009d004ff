/*
 * Builds the byte replies the simulated printer serves, at the fixed offsets that records.h gives.
 * Integers are written little-endian by PutU16 and PutU32 and read back by GetU16 and GetU32. Text
 * fields go into zero-filled buffers, so each text keeps a terminating NUL.
 */
#include "records.h"

#include <algorithm>
#include <cstring>

namespace printer_sim {
namespace {

// Copies at most field_size - 1 bytes and writes no terminator itself. Each caller's buffer starts
// zeroed, so the field's last byte stays 0; a 40-character text in a 32-byte field keeps its first
// 31.
void PutText(uint8_t* at, size_t field_size, const std::string& text) {
  std::memcpy(at, text.data(), std::min(text.size(), field_size - 1));
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

std::vector<ModeSpec> DefaultModes() {
  // Values follow ModeSpec's field order: letter, name, X and Y resolution, drops per dot,
  // selector A, selector B, direction, drop-size mask.
  return {
      {'A', "As 600x600 4 pass", 600, 600, 4, 1, 4, 1, 15},
      {'A', "A 360x360", 360, 360, 2, 1, 1, 2, 0},
      {'B', "B 720x720 8 pass", 720, 720, 3, 2, 8, 0, 7},
  };
}

std::vector<uint8_t> EncodeModes(const std::vector<ModeSpec>& modes) {
  // The extra all-zero entry after the modes ends the list; the three default modes take 4 x 52 =
  // 208 bytes.
  std::vector<uint8_t> out((modes.size() + 1) * kModeEntrySize, 0);
  for (size_t i = 0; i < modes.size(); ++i) {
    const ModeSpec& m = modes[i];
    uint8_t* e = out.data() + i * kModeEntrySize;
    e[0] = static_cast<uint8_t>(m.letter);
    PutText(e + 1, kModeNameSize, m.name);
    PutU16(e + 40, m.resolution_x);
    PutU16(e + 42, m.resolution_y);
    e[44] = m.drops_per_dot;
    e[45] = m.selector_a;
    e[46] = m.selector_b;
    e[47] = m.direction;
    e[48] = m.drop_size_mask;
  }
  return out;
}

std::vector<uint8_t> EncodeInfoBlock(const InfoFields& fields) {
  std::vector<uint8_t> out(kInfoBlockSize, 0);
  PutText(out.data() + 0, kInfoTextSize, fields.data_port_address);
  PutText(out.data() + 32, kInfoTextSize, fields.netmask);
  PutText(out.data() + 96, kInfoTextSize, fields.skin);
  out[128] = fields.link_state;
  PutU16(out.data() + 130, fields.media_width);
  return out;
}

std::vector<uint8_t> EncodeStatusBlock(const StatusFields& fields) {
  std::vector<uint8_t> out(kStatusBlockSize);
  // Every byte first holds its own index; the fields then overwrite bytes 0, 39 and 48 to 51.
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i);
  out[0] = fields.state;
  out[39] = fields.progress;
  PutU32(out.data() + 48, fields.printed_mm);
  return out;
}

std::vector<uint8_t> InkConfiguration() { return Bytes("KCMYcmOG"); }

std::vector<uint8_t> LargeBlock() {
  std::vector<uint8_t> out(70000);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 31 + 7);
  return out;
}

std::vector<uint8_t> PrinterInformation() { return Bytes("printer-sim 1.0"); }

// Low byte first: 1600 (0x0640) is stored as 0x40, 0x06.
void PutU16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void PutU32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Reverses PutU16; the bytes are promoted to int before the shift, so the high byte is kept.
uint16_t GetU16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

uint32_t GetU32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
         (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

}  // namespace printer_sim
