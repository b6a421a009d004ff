// The program linked to the printer simulator: the RIP-facing ports, their answers, and what a
// lost printer does to them. Each test runs in its own private network namespace: the
// simulator is the printer at 127.0.0.2, the program serves on 127.0.0.1.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "integration/net_client.h"
#include "integration/printer_sim_run.h"
#include "integration/program_run.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace vellora::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kPrinter[] = "127.0.0.2";
constexpr char kSelf[] = "127.0.0.1";

std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// The program, linked to a simulator, in a fresh working folder.
class LinkedProgram : public ::testing::Test {
 protected:
  void StartSimulator(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {std::string("-addr:") + kPrinter, "-dataport:10.0.0.5",
                                     "-netmask:255.255.255.0", "-media:1600", "-web_port:0"};
    args.insert(args.end(), extra.begin(), extra.end());
    sim_ = std::make_unique<PrinterSimRun>(args);
    ASSERT_TRUE(sim_->ready()) << sim_->Output();
  }

  void StartProgram(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"-headless",
                                     "-workdir:" + dir_.path(),
                                     "-drives:" + dir_.File("drives"),
                                     std::string("-ip:") + kPrinter,
                                     std::string("-listen:") + kSelf,
                                     "-web_forward:127.0.0.1",
                                     "-http_port:8081"};
    args.insert(args.end(), extra.begin(), extra.end());
    program_ = std::make_unique<ProgramRun>(StageDir() + "/vellora", args);
    ASSERT_TRUE(program_->started());
  }

  // Waits until the program has opened its RIP-facing ports (data port last).
  bool WaitLinked() { return WaitForPort(kSelf, 9100, 20000); }

  int Stop() {
    program_->Signal(SIGTERM);
    auto code = program_->WaitExit(20000);
    return code.value_or(-100);
  }

  std::string Log() { return ProgramLogs(dir_.path()); }

  // One status query as a RIP sends it: the code, then a 16-bit length and that many bytes.
  static std::optional<std::string> StatusQuery(TcpClient& client, uint8_t code) {
    if (!client.Send(std::vector<uint8_t>{code})) return std::nullopt;
    auto length = client.Receive(2);
    if (!length) return std::nullopt;
    size_t n = (*length)[0] | ((*length)[1] << 8);
    if (n == 0) return std::string();
    auto body = client.Receive(n);
    if (!body) return std::nullopt;
    return Bytes(*body);
  }

  TempDir dir_;
  std::unique_ptr<PrinterSimRun> sim_;
  std::unique_ptr<ProgramRun> program_;
};

TEST_F(LinkedProgram, StatusPortRelaysAnswersItselfAndKeepsOrder) {
  StartSimulator();
  StartProgram();
  ASSERT_TRUE(WaitLinked()) << program_->output();
  TcpClient rip;
  ASSERT_TRUE(rip.Connect(kSelf, 9101));

  // Answered by the program itself.
  EXPECT_EQ(StatusQuery(rip, 6), std::optional<std::string>("NUOCI"));

  // The printer's status block reaches the RIP with byte 0 set to "ready" (8); the simulator
  // puts i in every byte i it has no other use for, so any other change shows.
  ASSERT_EQ(sim_->Command("busy on"), "ok");
  auto status = StatusQuery(rip, 1);
  ASSERT_TRUE(status.has_value());
  ASSERT_EQ(status->size(), 64u);
  EXPECT_EQ((*status)[0], 8);
  for (size_t i = 1; i < status->size(); ++i) {
    if (i == 39 || (i >= 48 && i < 52)) continue;
    EXPECT_EQ(static_cast<uint8_t>((*status)[i]), i) << i;
  }

  // Three requests in one packet get three replies in order.
  ASSERT_TRUE(rip.Send(std::vector<uint8_t>{1, 4, 1}));
  auto first = rip.Receive(2 + 64);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ((*first)[0], 64);
  EXPECT_EQ((*first)[2], 8);
  auto info_length = rip.Receive(2);
  ASSERT_TRUE(info_length.has_value());
  size_t n = (*info_length)[0] | ((*info_length)[1] << 8);
  auto info = rip.Receive(n);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(Bytes(*info), "printer-sim 1.0");
  auto third = rip.Receive(2 + 64);
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ((*third)[2], 8);

  // The printer goes away: the connection goes on; relayed requests answer nothing, the
  // program's own answer stays.
  ASSERT_EQ(sim_->Command("offline"), "ok");  // closes every connection, refuses new ones
  EXPECT_EQ(StatusQuery(rip, 2), std::optional<std::string>(""));
  EXPECT_EQ(StatusQuery(rip, 6), std::optional<std::string>("NUOCI"));
  EXPECT_EQ(Stop(), 0);
}

TEST_F(LinkedProgram, FileModeAnswersFromTheReplyFiles) {
  const std::string modes = std::string(52, 'm') + std::string(52, '\0');
  Spit(dir_.File("XR_PRINTMODE_LIST"), modes);
  StartProgram({"-no_printer"});
  ASSERT_TRUE(WaitLinked()) << program_->output();
  TcpClient rip;
  ASSERT_TRUE(rip.Connect(kSelf, 9101));
  EXPECT_EQ(StatusQuery(rip, 5), std::optional<std::string>(modes));
  EXPECT_EQ(StatusQuery(rip, 2), std::optional<std::string>(""));  // no such file
  EXPECT_EQ(StatusQuery(rip, 9), std::optional<std::string>(""));  // no keyword at all
  EXPECT_EQ(Stop(), 0);
}

TEST_F(LinkedProgram, DiscoveryAnswersWithTheDataPortAddressOnly) {
  StartSimulator();
  StartProgram();
  ASSERT_TRUE(WaitLinked()) << program_->output();
  auto request = Field("ZOVuded", 8);
  auto who = Field("WhoRU", 8);
  request.insert(request.end(), who.begin(), who.end());
  request.resize(64, 0xAA);
  auto reply = DatagramExchange(kSelf, 9101, request);
  ASSERT_TRUE(reply.has_value());
  ASSERT_EQ(reply->size(), 64u);
  EXPECT_EQ(Bytes(*reply).substr(0, 8), Bytes(Field("ZOVuded", 8)));
  EXPECT_EQ(Bytes(*reply).substr(8, 8), Bytes(Field("HereIM", 8)));
  EXPECT_EQ(Bytes(*reply).substr(16, 10), std::string("10.0.0.5\0", 9) + '\xAA');

  auto near_miss = request;
  near_miss[7] = 'X';  // "ZOVudedX": no terminator where it belongs
  EXPECT_FALSE(DatagramExchange(kSelf, 9101, near_miss, 300).has_value());
  auto short_one = std::vector<uint8_t>(request.begin(), request.begin() + 12);
  EXPECT_FALSE(DatagramExchange(kSelf, 9101, short_one, 300).has_value());
  EXPECT_EQ(Stop(), 0);
}

TEST_F(LinkedProgram, ControlPortRelaysAndTakesItsOwnUpdate) {
  StartSimulator();
  StartProgram();
  ASSERT_TRUE(WaitLinked()) << program_->output();
  {
    TcpClient rip;
    ASSERT_TRUE(rip.Connect(kSelf, 9102));
    auto command = Field("localfw_update");
    ASSERT_TRUE(rip.Send(command));
    auto reply = rip.Receive(1);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ((*reply)[0], 1);
  }
  TcpClient rip;
  ASSERT_TRUE(rip.Connect(kSelf, 9102));
  std::string package = "a package for the program itself";
  auto command = Field("vl_update");
  uint32_t n = static_cast<uint32_t>(package.size());
  for (int i = 0; i < 4; ++i) command.push_back(static_cast<uint8_t>(n >> (8 * i)));
  command.insert(command.end(), package.begin(), package.end());
  ASSERT_TRUE(rip.Send(command));
  auto reply = rip.Receive(1);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ((*reply)[0], 1);
  // The program ends with exit code 1 (after its 5 s pause), the package stored on drive C.
  auto code = program_->WaitExit(30000);
  EXPECT_EQ(code, std::optional<int>(1));
  EXPECT_EQ(Slurp(dir_.File("drives/C/Updates/fw_update.pkg")), package);
  // The command field is relayed as every command is, the package itself is not.
  EXPECT_EQ(sim_->Output().find("a package"), std::string::npos);
  EXPECT_NE(sim_->Output().find("control: localfw_update"), std::string::npos);
}

TEST_F(LinkedProgram, LostControlLinkClosesTheRipPortsUntilThePrinterIsBack) {
  StartSimulator();
  StartProgram();
  ASSERT_TRUE(WaitLinked()) << program_->output();
  ASSERT_TRUE(sim_->WaitForEvent("control: boot link connected, version 2.30")) << sim_->Output();
  ASSERT_EQ(sim_->Command("refuse on"), "ok");
  ASSERT_EQ(sim_->Command("drop"), "ok");
  // The ports close once the program sees the link is gone.
  bool closed = false;
  for (int i = 0; i < 200 && !closed; ++i) {
    closed = PortRefuses(kSelf, 9100) && PortRefuses(kSelf, 9101) && PortRefuses(kSelf, 9102);
    if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(closed);
  auto request = Field("ZOVuded", 8);
  auto who = Field("WhoRU", 8);
  request.insert(request.end(), who.begin(), who.end());
  request.resize(64, 0);
  EXPECT_FALSE(DatagramExchange(kSelf, 9101, request, 300).has_value());

  ASSERT_EQ(sim_->Command("refuse off"), "ok");
  EXPECT_TRUE(WaitForPort(kSelf, 9100, 20000));
  EXPECT_TRUE(WaitForPort(kSelf, 9101, 1000));
  EXPECT_TRUE(WaitForPort(kSelf, 9102, 1000));
  EXPECT_TRUE(DatagramExchange(kSelf, 9101, request, 1000).has_value());
  EXPECT_EQ(Stop(), 0);
}

TEST_F(LinkedProgram, APortThatCannotBeOpenedRaisesItsAlarmAndTheOthersOpen) {
  StartSimulator();
  // Something else holds the control port.
  int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(9102);
  inet_pton(AF_INET, kSelf, &where.sin_addr);
  ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
  ASSERT_EQ(::listen(blocker, 1), 0);
  StartProgram();
  EXPECT_TRUE(WaitLinked()) << program_->output();
  EXPECT_TRUE(WaitForPort(kSelf, 9101, 1000));
  EXPECT_EQ(Stop(), 0);
  ::close(blocker);
  std::string log = Log();
  EXPECT_NE(log.find("VL-ControlPort: bind() failed"), std::string::npos) << log;
  EXPECT_NE(log.find("TQF: Alarm #245,9102: <Can't open control port>"), std::string::npos)
      << log;
}

TEST_F(LinkedProgram, PrintModesAreListedAndTheMediaWidthFollowsThePrinter) {
  StartSimulator({"-media:1500"});
  // A media width set before keeps its value; only its limits follow the printer.
  Spit(dir_.File("Settings.par"), "Settings.Grid.Xspacing=12\r\n");
  StartProgram();
  ASSERT_TRUE(WaitLinked()) << program_->output();
  EXPECT_EQ(Stop(), 0);
  std::string log = Log();
  EXPECT_NE(log.find("Vellora: List of printing modes:"), std::string::npos) << log;
  EXPECT_NE(log.find("Vellora: - As 600x600 4 pass"), std::string::npos);
  EXPECT_NE(log.find("Vellora: - B 720x720 8 pass"), std::string::npos);
  // The width was the default, the widest media: it became the printer's.
  EXPECT_NE(Slurp(dir_.File("Settings.par")).find("Settings.Layout.MediaWidth=1500\r\n"),
            std::string::npos);

  // A stored width within the new limits stays.
  Spit(dir_.File("Settings.par"), "Settings.Layout.MediaWidth=1200\r\n");
  StartProgram();
  ASSERT_TRUE(WaitLinked()) << program_->output();
  EXPECT_EQ(Stop(), 0);
  EXPECT_NE(Slurp(dir_.File("Settings.par")).find("Settings.Layout.MediaWidth=1200\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace vellora::testing
