#pragma once

// The records the printer sends, written byte by byte (little-endian) so that the simulator does
// not share a struct layout with the system it is testing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace printer_sim {

// One entry of the print mode list (reply to status query 5), 52 bytes:
// letter @0, NUL-terminated name @1 (39 bytes), resolution X u16 @40, resolution Y u16 @42,
// drops per dot @44, selector A @45, selector B @46, direction @47, drop-size mask @48, spare @49.
constexpr size_t kModeEntrySize = 52;
constexpr size_t kModeNameSize = 39;

struct ModeSpec {
  char letter = 0;
  std::string name;  // at most kModeNameSize - 1 characters
  uint16_t resolution_x = 0;
  uint16_t resolution_y = 0;
  uint8_t drops_per_dot = 0;
  uint8_t selector_a = 0;
  uint8_t selector_b = 0;
  uint8_t direction = 0;  // 0 Uni, 1 Bidi, 2 SmartBidi
  uint8_t drop_size_mask = 0;
};

// The built-in list: "As 600x600 4 pass" (letter A, a name whose second character is "s"),
// "A 360x360" and "B 720x720 8 pass".
std::vector<ModeSpec> DefaultModes();

// The reply to query 5: one entry per mode, then a zero entry that ends the list.
std::vector<uint8_t> EncodeModes(const std::vector<ModeSpec>& modes);

// The configuration block (reply to query 7 and the data update records), 256 bytes:
// data port address @0 (32), netmask @32 (32), skin name @96 (32), link state @128,
// media width u16 @130; every other byte 0. Texts are cut to 31 characters.
constexpr size_t kInfoBlockSize = 256;
constexpr size_t kInfoTextSize = 32;
struct InfoFields {
  std::string data_port_address;
  std::string netmask;
  std::string skin;
  uint8_t link_state = 2;
  uint16_t media_width = 1600;
};
std::vector<uint8_t> EncodeInfoBlock(const InfoFields& fields);

// The status block (reply to query 1), 64 bytes: state @0 (8 ready, 9 printing), progress
// percent @39, printed length u32 mm @48. Every other byte i holds i, so that a relay that
// changes more than the state byte shows it.
constexpr size_t kStatusBlockSize = 64;
struct StatusFields {
  uint8_t state = 8;
  uint8_t progress = 0;
  uint32_t printed_mm = 0;
};
std::vector<uint8_t> EncodeStatusBlock(const StatusFields& fields);

// Fixed replies of queries 2 (ink configuration), 3 (a block longer than a 16-bit length can
// say: 70000 bytes, byte i = (i * 31 + 7) mod 256) and 4 (printer information text).
std::vector<uint8_t> InkConfiguration();
std::vector<uint8_t> LargeBlock();
std::vector<uint8_t> PrinterInformation();

void PutU16(uint8_t* at, uint16_t value);
void PutU32(uint8_t* at, uint32_t value);
uint16_t GetU16(const uint8_t* at);
uint32_t GetU32(const uint8_t* at);

}  // namespace printer_sim
