// The printer simulator that the other integration tests stand on, checked byte by byte against
// the printer's side of the ports: status replies, the control handshake and its relay, the
// data port's challenge, and its operator commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integration/net_client.h"
#include "integration/printer_sim_run.h"

namespace vellora::testing {
namespace {

constexpr char kAddress[] = "127.0.0.2";

// A text NUL-padded to `size` bytes.
std::string Pad(const std::string& text, size_t size) {
  // Takes at most `size` characters and fills the rest with NULs, so the field is always exactly
  // `size` bytes; a text that fills it has no terminating NUL.
  std::string field = text.substr(0, size);
  field.resize(size, '\0');
  return field;
}

// Little-endian, least significant byte first: for example, 5 becomes "\x05\0\0\0". It is used for
// the length prefixes of relayed files and the XS fields.
std::string U32(uint32_t value) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(value >> (8 * i));
  return out;
}

// Reads `width` bytes from `at`, least significant first. For example, the bytes b0 04 give 0x04b0
// = 1200.
uint32_t GetLe(const std::string& bytes, size_t at, int width) {
  uint32_t value = 0;
  for (int i = 0; i < width; ++i) {
    value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
  }
  return value;
}

// Exactly `size` bytes, or a marker text that no test expects.
std::string Read(TcpClient& client, size_t size) {
  // A short read or a timeout yields "<nothing>", whose size matches no expected reply size, so
  // the size assertions fail instead of indexing missing bytes.
  auto bytes = client.Receive(size, 10000);
  return bytes ? std::string(bytes->begin(), bytes->end()) : "<nothing>";
}

// Everything until the peer closes.
std::string ReadToEnd(TcpClient& client) {
  std::string out;
  while (auto byte = client.Receive(1, 10000)) out += static_cast<char>((*byte)[0]);
  return out;
}

std::string Text(const std::string& bytes, size_t at, size_t size) {
  // Cuts the slice at its first NUL, or keeps the whole slice when there is none.
  std::string field = bytes.substr(at, size);
  return field.substr(0, field.find('\0'));
}

// One status reply: a 16-bit length (32-bit for code 3), then the bytes.
std::string ReadReply(TcpClient& client, int code) {
  // Only code 3 has a 4-byte length, which lets its 70000-byte reply exceed the 16-bit limit of
  // the others.
  size_t width = code == 3 ? 4 : 2;
  std::string length = Read(client, width);
  // If the length read failed, Read returned "<nothing>", whose 9 characters never equal 2 or 4,
  // so the marker "<no length>" is returned.
  if (length.size() != width) return "<no length>";
  return Read(client, GetLe(length, 0, static_cast<int>(width)));
}

std::string Query(TcpClient& client, int code) {
  // A status request is the single code byte with nothing after it.
  if (!client.Send(std::string(1, static_cast<char>(code)))) return "<write failed>";
  return ReadReply(client, code);
}

std::string Command(char letter, const std::string& parameters) {
  // Data-port framing is "X", the letter, one length byte, then the parameters. For example, XA
  // with a 16-byte digest is 19 bytes.
  return std::string("X") + letter + static_cast<char>(parameters.size()) + parameters;
}

std::vector<std::string> BaseArguments(std::vector<std::string> extra = {}) {
  // `extra` follows the fixed address and web port, so the options a test adds come after them.
  std::vector<std::string> args = {std::string("-addr:") + kAddress, "-web_port:0"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

TEST(PrinterSim, StatusRepliesFollowTheRequestsInOrder) {
  // Each option is chosen to show in a reply: dataport, netmask, skin, link state and media in the
  // code 7 block, and the letters as the code 6 reply.
  PrinterSimRun sim(BaseArguments({"-dataport:10.0.0.9", "-netmask:255.255.255.0", "-skin:Blue",
                                   "-linkstate:3", "-media:1800", "-letters:UY"}));
  ASSERT_TRUE(sim.ready()) << sim.Output();
  // Only the given address is bound.
  EXPECT_TRUE(PortRefuses("127.0.0.1", 9101));

  TcpClient status;
  ASSERT_TRUE(status.Connect(kAddress, 9101));
  // The codes are deliberately out of numeric order, so a reply served in the wrong order would
  // land in the wrong slot of `replies`, which follows `codes` index by index.
  const int codes[] = {5, 6, 7, 1, 3, 0, 8, 2, 4};
  std::string requests;
  for (int code : codes) requests += static_cast<char>(code);
  ASSERT_TRUE(status.Send(requests));  // one packet; the replies must keep its order
  std::vector<std::string> replies;
  for (int code : codes) replies.push_back(ReadReply(status, code));

  const std::string& modes = replies[0];
  // Each entry is 52 bytes: the letter, a 39-byte NUL-padded name from offset 1, and resX at 40
  // and resY at 42. Three entries plus the zero entry make 208 bytes.
  ASSERT_EQ(modes.size(), 4u * 52) << "three modes and the zero entry";
  EXPECT_EQ(modes[0], 'A');
  EXPECT_EQ(Text(modes, 1, 39), "As 600x600 4 pass");
  // Byte 2 is the second character of the name "As", a check that the name starts at offset 1.
  EXPECT_EQ(modes[2], 's');
  EXPECT_EQ(GetLe(modes, 40, 2), 600u);
  EXPECT_EQ(GetLe(modes, 42, 2), 600u);
  // The second entry begins at offset 52.
  EXPECT_EQ(modes[52], 'A');
  EXPECT_EQ(Text(modes, 53, 39), "A 360x360");
  EXPECT_EQ(modes.substr(3 * 52), std::string(52, '\0'));

  EXPECT_EQ(replies[1], "UY");

  const std::string& info = replies[2];
  ASSERT_EQ(info.size(), 256u);
  EXPECT_EQ(Text(info, 0, 32), "10.0.0.9");
  EXPECT_EQ(Text(info, 32, 32), "255.255.255.0");
  EXPECT_EQ(Text(info, 96, 32), "Blue");
  // The code 7 block holds the data port address at 0, the netmask at 32, the skin at 96, the link
  // state at byte 128 and the media width as a u16 at 130.
  EXPECT_EQ(info[128], 3);
  EXPECT_EQ(GetLe(info, 130, 2), 1800u);

  const std::string& state = replies[3];
  ASSERT_EQ(state.size(), 64u);
  // The state is 8 when ready, 9 when busy; progress is at byte 39 and the printed length is the
  // u32 at 48.
  EXPECT_EQ(state[0], 8) << "ready";
  EXPECT_EQ(state[39], 0);
  EXPECT_EQ(GetLe(state, 48, 4), 0u);
  EXPECT_EQ(state[1], 1) << "unnamed bytes carry their offset";

  ASSERT_EQ(replies[4].size(), 70000u) << "code 3 has a 32-bit length";
  // Byte i of the code 3 reply is (i * 31 + 7) mod 256. For the last byte, 69999 * 31 + 7 =
  // 2169976, which is 120 mod 256.
  EXPECT_EQ(static_cast<uint8_t>(replies[4][69999]), static_cast<uint8_t>(69999 * 31 + 7));
  EXPECT_EQ(replies[5], "") << "code 0";
  EXPECT_EQ(replies[6], "") << "code 8";
  // Codes 2 and 4 are only required to answer something.
  EXPECT_FALSE(replies[7].empty());
  EXPECT_FALSE(replies[8].empty());

  // The operator's overrides of the status block.
  EXPECT_EQ(sim.Command("busy on"), "ok");
  EXPECT_EQ(sim.Command("progress 42"), "ok");
  EXPECT_EQ(sim.Command("length 1234"), "ok");
  // The out-of-range value is rejected with the usage text, and the earlier 42 stays, as the query
  // below shows.
  EXPECT_EQ(sim.Command("progress 101"), "error: progress 0..100|auto");
  std::string busy = Query(status, 1);
  ASSERT_EQ(busy.size(), 64u);
  EXPECT_EQ(busy[0], 9);
  EXPECT_EQ(busy[39], 42);
  EXPECT_EQ(GetLe(busy, 48, 4), 1234u);
  EXPECT_EQ(sim.Command("busy off"), "ok");
  EXPECT_EQ(Query(status, 1)[0], 8);

  // SIGTERM must give exit code 0. The zero timeout still checks the output once, because
  // WaitForEvent loops with do/while.
  sim.run().Signal(SIGTERM);
  EXPECT_EQ(sim.run().WaitExit(10000), std::optional<int>(0));
  EXPECT_TRUE(sim.WaitForEvent("stopped", 0)) << sim.Output();
}

TEST(PrinterSim, ModesFileReplacesTheBuiltInListAndABadOneStopsTheStart) {
  TempDir dir;
  // The comment line, the blank line and the CRLF ending are all accepted. The single mode
  // replaces the built-in three.
  Spit(dir.File("good.txt"),
       "# letter,name,resX,resY,drops,selA,selB,dir,mask\n"
       "\n"
       "C,Cs 1200x600,1200,600,2,3,5,1,3\r\n");
  PrinterSimRun sim(BaseArguments({"-modes:" + dir.File("good.txt")}));
  ASSERT_TRUE(sim.ready()) << sim.Output();
  TcpClient status;
  ASSERT_TRUE(status.Connect(kAddress, 9101));
  std::string modes = Query(status, 5);
  // The one mode from the file plus the zero entry.
  ASSERT_EQ(modes.size(), 2u * 52);
  // 1200 = 0x04b0 gives b0 04 and 600 = 0x0258 gives 58 02. Drops, selA, selB, dir and mask follow
  // as single bytes, then three NULs fill the entry to 1 + 39 + 12 = 52 bytes.
  const std::string entry = std::string("C") + Pad("Cs 1200x600", 39) +
                            std::string("\xb0\x04\x58\x02\x02\x03\x05\x01\x03\0\0\0", 12);
  EXPECT_EQ(modes.substr(0, 52), entry);

  const std::vector<std::string> bad_files = {
      "C,Cs 1200x600,1200,600,2,3,5,1\n",                // a field short
      "C,Cs 1200x600,70000,600,2,3,5,1,3\n",             // resolution beyond 16 bits
      "CC,Cs 1200x600,1200,600,2,3,5,1,3\n",             // two letters
      "C," + std::string(39, 'n') + ",1,1,1,1,1,1,1\n",  // name without room for its NUL
  };
  for (const std::string& content : bad_files) {
    Spit(dir.File("bad.txt"), content);
    // Uses another address so the rejected start cannot collide with the simulator running at
    // 127.0.0.2. The process is run directly because it never reports ready; a bad file must end
    // it with exit code 2.
    ProgramRun bad(StageDir() + "/printer-sim",
                   {"-addr:127.0.0.3", "-modes:" + dir.File("bad.txt")});
    EXPECT_EQ(bad.WaitExit(10000), std::optional<int>(2)) << content;
  }
}

TEST(PrinterSim, BootLinkCarriesUpdatesUntilDropped) {
  PrinterSimRun sim(BaseArguments({"-skin:Default", "-linkstate:2"}));
  ASSERT_TRUE(sim.ready()) << sim.Output();
  // Until a boot link exists, the operator command is refused.
  EXPECT_EQ(sim.Command("update"), "error: no boot link");

  TcpClient link;
  ASSERT_TRUE(link.Connect(kAddress, 9102));
  // The handshake is a 16-byte "vl_connect" field and then a 16-byte version field.
  ASSERT_TRUE(link.Send(Pad("vl_connect", 16) + Pad("2.30", 16)));
  ASSERT_TRUE(sim.WaitForEvent("control: boot link connected, version 2.30")) << sim.Output();

  // Every operator change pushes a 256-byte record to the boot link, laid out like the code 7
  // block. With no -media option the width reads 1600.
  EXPECT_EQ(sim.Command("linkstate 4"), "ok");
  std::string record = Read(link, 256);
  ASSERT_EQ(record.size(), 256u);
  EXPECT_EQ(record[128], 4);
  EXPECT_EQ(Text(record, 96, 32), "Default");
  EXPECT_EQ(GetLe(record, 130, 2), 1600u);

  // The record repeats the link state set before, so each record carries the whole current state.
  EXPECT_EQ(sim.Command("skin Blue"), "ok");
  record = Read(link, 256);
  ASSERT_EQ(record.size(), 256u);
  EXPECT_EQ(record[128], 4);
  EXPECT_EQ(Text(record, 96, 32), "Blue");

  // Drop closes the link without sending a record; a second drop finds nothing to close.
  EXPECT_EQ(sim.Command("drop"), "ok");
  EXPECT_TRUE(link.WaitClosed(10000)) << "the link ends without a further record";
  EXPECT_TRUE(sim.WaitForEvent("control: boot link closed")) << sim.Output();
  EXPECT_EQ(sim.Command("drop"), "error: no boot link");

  // The system connects again: a new boot link, and the state the commands left.
  TcpClient again;
  ASSERT_TRUE(again.Connect(kAddress, 9102));
  ASSERT_TRUE(again.Send(Pad("vl_connect", 16) + Pad("2.30", 16)));
  ASSERT_TRUE(sim.WaitForEvent("control: boot link connected, version 2.30", 10000, 2))
      << sim.Output();
  // The new link sees the state left by the earlier commands: link state 4 and skin Blue.
  EXPECT_EQ(sim.Command("update"), "ok");
  record = Read(again, 256);
  ASSERT_EQ(record.size(), 256u);
  EXPECT_EQ(record[128], 4);
  EXPECT_EQ(Text(record, 96, 32), "Blue");
}

TEST(PrinterSim, RelayedCommandsGetOneReplyOrTwo) {
  PrinterSimRun sim(BaseArguments());
  ASSERT_TRUE(sim.ready()) << sim.Output();
  TcpClient relay;
  ASSERT_TRUE(relay.Connect(kAddress, 9102));

  // Relayed commands are 16-byte fields, each answered with one byte, which is 1 by default.
  ASSERT_TRUE(relay.Send(Pad("localfw_update", 16)));
  EXPECT_EQ(Read(relay, 1), "\x01") << "local is never a firmware update";
  // copyfile is answered twice: once for the command, then once more after its 64-byte name, u32
  // length and body.
  ASSERT_TRUE(relay.Send(Pad("copyfile", 16)));
  EXPECT_EQ(Read(relay, 1), "\x01");
  ASSERT_TRUE(relay.Send(Pad("skins/a.png", 64) + U32(5) + "hello"));
  EXPECT_EQ(Read(relay, 1), "\x01");
  // set_date is likewise answered once for the command and once for the 16-byte date field that
  // follows.
  ASSERT_TRUE(relay.Send(Pad("set_date", 16)));
  EXPECT_EQ(Read(relay, 1), "\x01");
  ASSERT_TRUE(relay.Send(Pad("20240102", 16)));
  EXPECT_EQ(Read(relay, 1), "\x01");
  // Sets the reply byte for the commands that follow.
  EXPECT_EQ(sim.Command("reply 7"), "ok");
  ASSERT_TRUE(relay.Send(Pad("head_clean", 16)));
  EXPECT_EQ(Read(relay, 1), "\x07");
  // The firmware name, its u32 length and its body are sent together and get a single reply.
  ASSERT_TRUE(relay.Send(Pad("fw_update.bin", 16) + U32(1234) + std::string(1234, 'f')));
  EXPECT_EQ(Read(relay, 1), "\x07");

  // Each relayed command leaves one event line. These waits check that each line appears, not
  // their order.
  for (const char* line : {"control: localfw_update", "control: copyfile skins/a.png 5 bytes",
                           "control: set_date 20240102", "control: command head_clean",
                           "control: fw_update 1234 bytes"}) {
    EXPECT_TRUE(sim.WaitForEvent(line)) << line << "\n" << sim.Output();
  }
}

TEST(PrinterSim, DataPortSendsAFreshChallengeToEveryConnection) {
  PrinterSimRun sim(BaseArguments());
  ASSERT_TRUE(sim.ready()) << sim.Output();
  TcpClient first;
  ASSERT_TRUE(first.Connect(kAddress, 9100));
  TcpClient second;
  ASSERT_TRUE(second.Connect(kAddress, 9100));
  // Both connections get a challenge before sending anything, and the two must differ.
  std::string challenge = Read(first, 32);
  ASSERT_EQ(challenge.size(), 32u);
  EXPECT_NE(Read(second, 32), challenge);
  // An all-zero digest is refused.
  ASSERT_TRUE(first.Send(Command('A', std::string(16, '\0'))));
  EXPECT_TRUE(sim.WaitForEvent("data: XA digest wrong")) << sim.Output();
}

// A job as the print engine streams it, against a fixed challenge whose digest is known:
// MD5 of the bytes 0..31 followed by the first 22 characters of the printer key.
class PrinterSimDataJob : public ::testing::Test {
 protected:
  // With this option the challenge is fixed, so the bytes Announce expects and the digest below
  // stay the same on every run.
  static constexpr char kChallenge[] =
      "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
  const std::string kDigest{"\x81\xf1\xd3\x21\x4c\xac\xf8\xc8\xde\x29\x92\x28\xdf\x59\x95\x14", 16};
  // A line of 3 bytes on channel 2, then its end.
  const std::string kLine = Command('D', std::string("\x02\x00\x03\x00\x00", 5)) + "abc" +
                            Command('L', std::string(1, '\0'));

  // Checks the challenge and announces a job of 4 lines, 1 copy, 600 dpi.
  const std::string kAnnouncement =
      Command('A', kDigest) +
      Command('S', U32(100) + U32(4) + U32(0) + std::string("\x01\x00", 2)) +
      Command('R', std::string("\x58\x02\x58\x02", 4)) + Command('J', std::string("layout\0", 7));
  // Must be the first exchange on a data connection. A failed ASSERT returns only from this
  // helper, and the calling test goes on.
  void Announce(TcpClient& data) {
    std::string expected;
    for (int i = 0; i < 32; ++i) expected += static_cast<char>(i);
    ASSERT_EQ(Read(data, 32), expected);
    ASSERT_TRUE(data.Send(kAnnouncement));
  }

  // Each test starts its own simulator when the fixture is constructed.
  PrinterSimRun sim_{BaseArguments({std::string("-challenge:") + kChallenge})};
};

TEST_F(PrinterSimDataJob, ProgressAndLengthFollowTheLinesUntilTheEnd) {
  ASSERT_TRUE(sim_.ready()) << sim_.Output();
  TcpClient status;
  ASSERT_TRUE(status.Connect(kAddress, 9101));
  {
    TcpClient data;
    ASSERT_TRUE(data.Connect(kAddress, 9100));
    Announce(data);
    // Three of the four announced lines.
    ASSERT_TRUE(data.Send(kLine + kLine + kLine));
    // Any other command is only logged: once it shows, the lines before it are counted.
    ASSERT_TRUE(data.Send(Command('N', std::string(1, '\x01'))));
    for (const char* line : {"data: XA digest ok", "data: XS width 100, lines 4, copies 1",
                             "data: XR 600 x 600", "data: XJ layout", "data: XN 01"}) {
      EXPECT_TRUE(sim_.WaitForEvent(line)) << line << "\n" << sim_.Output();
    }
    std::string printing = Query(status, 1);
    ASSERT_EQ(printing.size(), 64u);
    EXPECT_EQ(printing[0], 9);
    // 3 of 4 lines gives 3 * 100 / 4 = 75.
    EXPECT_EQ(printing[39], 75);
    // 3 lines at 600 dpi are 0.127 mm: rounded up, so that a whole copy never reads as less.
    EXPECT_EQ(GetLe(printing, 48, 4), 1u);

    ASSERT_TRUE(data.Send(kLine + Command('E', std::string(1, '\0'))));
    // XE reports the 4 lines and the 4 XD commands that carried them.
    ASSERT_TRUE(sim_.WaitForEvent("data: XE 0 after 4 lines, 4 XD")) << sim_.Output();
    std::string done = Query(status, 1);
    EXPECT_EQ(done[0], 8);
    EXPECT_EQ(done[39], 100);
  }
  // XN and XE are each 4 bytes: "X", the letter, the length byte and one parameter. Leaving the
  // scope closes the connection, which logs the byte total.
  const size_t sent = kAnnouncement.size() + 4 * kLine.size() + 4 + 4;  // and XN, XE
  EXPECT_TRUE(sim_.WaitForEvent("data: connection closed, " + std::to_string(sent) + " bytes"))
      << sim_.Output();
}

TEST_F(PrinterSimDataJob, CutEndsTheConnectionAndTheJob) {
  ASSERT_TRUE(sim_.ready()) << sim_.Output();
  TcpClient status;
  ASSERT_TRUE(status.Connect(kAddress, 9101));
  TcpClient data;
  ASSERT_TRUE(data.Connect(kAddress, 9100));
  Announce(data);
  ASSERT_TRUE(sim_.WaitForEvent("data: XJ layout")) << sim_.Output();
  // The state is busy from the announcement on, even before any line.
  EXPECT_EQ(Query(status, 1)[0], 9);
  EXPECT_EQ(sim_.Command("cut"), "ok");
  // The cut closes the data connection and brings the state back to ready.
  EXPECT_TRUE(data.WaitClosed(10000));
  EXPECT_TRUE(sim_.WaitForEvent("data: job cut short")) << sim_.Output();
  EXPECT_EQ(Query(status, 1)[0], 8);
}

TEST(PrinterSim, RefusedPortsComeBackAndTheWebPortAnswers) {
  // A fixed web port so the test can connect to the page.
  PrinterSimRun sim({std::string("-addr:") + kAddress, "-web_port:8080"});
  ASSERT_TRUE(sim.ready()) << sim.Output();
  // Refusal covers the status and control ports only.
  EXPECT_EQ(sim.Command("refuse on"), "ok");
  EXPECT_TRUE(PortRefuses(kAddress, 9101));
  EXPECT_TRUE(PortRefuses(kAddress, 9102));
  EXPECT_FALSE(PortRefuses(kAddress, 9100)) << "the data port is not refused";
  EXPECT_EQ(sim.Command("refuse off"), "ok");
  EXPECT_FALSE(PortRefuses(kAddress, 9101));
  EXPECT_FALSE(PortRefuses(kAddress, 9102));

  TcpClient page;
  ASSERT_TRUE(page.Connect(kAddress, 8080));
  ASSERT_TRUE(page.Send("GET / HTTP/1.0\r\n\r\n"));
  std::string reply = ReadToEnd(page);
  // rfind with position 0 tests for the prefix.
  EXPECT_EQ(reply.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << reply;
  EXPECT_NE(reply.find("printer-sim"), std::string::npos);
  TcpClient missing;
  ASSERT_TRUE(missing.Connect(kAddress, 8080));
  ASSERT_TRUE(missing.Send("GET /other HTTP/1.0\r\n\r\n"));
  // Any other path answers 404.
  EXPECT_EQ(ReadToEnd(missing).rfind("HTTP/1.0 404", 0), 0u);
}

}  // namespace
}  // namespace vellora::testing
