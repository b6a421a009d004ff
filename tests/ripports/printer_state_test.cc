#include "ripports/printer_state.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vellora {
namespace {

std::vector<uint8_t> Mode(char letter, const char* name) {
  PrintMode mode{};
  mode.letter = static_cast<uint8_t>(letter);
  std::strncpy(mode.name, name, sizeof mode.name - 1);
  mode.resolution_x = 600;
  std::vector<uint8_t> bytes(sizeof mode);
  std::memcpy(bytes.data(), &mode, sizeof mode);
  return bytes;
}

TEST(PrinterState, PrintModeListIsTerminatedAndSmartModesFormTheirOwnFamily) {
  // Two modes and no terminating entry, then half an entry: the list still ends.
  std::vector<uint8_t> reply = Mode('A', "As 600x600 smart");
  auto plain = Mode('A', "A 600x600");
  reply.insert(reply.end(), plain.begin(), plain.end());
  reply.insert(reply.end(), 20, 0x7F);
  PrinterState state;
  state.SetPrintModes(reply.data(), reply.size());
  auto list = state.print_modes();
  ASSERT_GE(list->size(), 4u);
  EXPECT_EQ((*list)[0].letter, 'a');  // the name's second character is "s"
  EXPECT_EQ((*list)[1].letter, 'A');  // a blank there keeps the letter
  EXPECT_EQ((*list)[0].resolution_x, 600);
  EXPECT_EQ((*list)[2].letter, 0x7F);  // the partial entry is kept as it came
  EXPECT_EQ(list->back().letter, 0);

  // A reader keeps its list while the boot thread replaces it.
  state.SetPrintModes(plain.data(), plain.size());
  EXPECT_EQ((*list)[0].letter, 'a');
  EXPECT_EQ((*state.print_modes())[0].letter, 'A');
  EXPECT_EQ((*state.print_modes())[1].letter, 0);
}

TEST(PrinterState, RepliesAreCutToTheirFields) {
  PrinterState state;
  std::vector<uint8_t> letters(40, 'U');
  state.SetCommandLetters(letters.data(), letters.size());
  auto field = state.command_letters();
  EXPECT_EQ(std::string(field.begin(), field.end()), std::string(10, 'U'));

  std::vector<uint8_t> info(300, 0);
  std::memcpy(info.data(), "10.0.0.5", 8);
  std::memcpy(info.data() + kInfoSkinName, "Blue", 4);
  info[kInfoLinkState] = 3;
  info[kInfoMediaWidth] = 0x40;  // 1600 = 0x0640
  info[kInfoMediaWidth + 1] = 0x06;
  info[299] = 1;
  state.SetInfoBlock(info.data(), info.size());
  EXPECT_EQ(state.data_port_address(), "10.0.0.5");
  EXPECT_EQ(state.skin_name(), "Blue");
  EXPECT_EQ(state.link_state(), 3);
  EXPECT_EQ(InfoMediaWidth(state.info_block()), 1600);

  // A short reply leaves the rest of the block zero.
  state.SetInfoBlock(info.data(), 4);
  EXPECT_EQ(state.data_port_address(), "10.0");
  EXPECT_EQ(state.link_state(), 0);
}

TEST(PrinterState, DataUpdatesTakeTheLinkStateAndTheSkinOnly) {
  PrinterState state;
  InfoBlock block{};
  std::memcpy(block.data(), "10.0.0.5", 8);
  std::memcpy(block.data() + kInfoSkinName, "Default", 7);
  state.SetInfoBlock(block.data(), block.size());

  InfoBlock update{};
  std::memcpy(update.data(), "192.168.1.1", 11);
  std::memcpy(update.data() + kInfoSkinName, "Default", 7);
  update[kInfoLinkState] = 2;
  EXPECT_FALSE(state.ApplyDataUpdate(update));  // same skin: nothing to tell the panel
  EXPECT_EQ(state.link_state(), 2);
  EXPECT_EQ(state.data_port_address(), "10.0.0.5");

  std::memcpy(update.data() + kInfoSkinName, "Night\0\0", 7);
  EXPECT_TRUE(state.ApplyDataUpdate(update));
  EXPECT_EQ(state.skin_name(), "Night");
  EXPECT_FALSE(state.ApplyDataUpdate(update));
}

}  // namespace
}  // namespace vellora
