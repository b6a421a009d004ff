// Clients and printers that misbehave must not shut the program's ports or wear it down: idle
// data and control connections, and a printer that drops every control link at once. The costs
// are read from /proc of the program, with the margins the requirements give.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "integration/net_client.h"
#include "integration/printer_sim_run.h"
#include "integration/program_run.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace vellora::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kPrinter[] = "127.0.0.2";
constexpr char kSelf[] = "127.0.0.1";
// The data port's documented limit of connections served at once.
constexpr int kDataConnectionLimit = 32;

// The process whose command line holds `-workdir:<workdir>`; -1 when there is none.
pid_t FindProgram(const std::string& workdir) {
  const std::string wanted = "-workdir:" + workdir;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::stringstream args(cmdline);
    for (std::string arg; std::getline(args, arg, '\0');) {
      if (arg == wanted) return static_cast<pid_t>(std::stol(name));
    }
  }
  return -1;
}

// A number field of /proc/<pid>/status ("VmRSS" in kB, "Threads"); -1 when not there.
long StatusField(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// The CPU time the process has used so far (user and system), in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return -1;
  // After the name in parentheses: state is field 3, utime 14 and stime 15.
  std::stringstream fields(stat.substr(name_end + 1));
  std::vector<std::string> values;
  for (std::string value; fields >> value;) values.push_back(value);
  if (values.size() < 13) return -1;
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  return (std::stod(values[11]) + std::stod(values[12])) / ticks;
}

uintmax_t LogBytes(const std::string& workdir) {
  uintmax_t bytes = 0;
  if (!fs::exists(workdir + "/Logs")) return 0;
  for (const auto& entry : fs::directory_iterator(workdir + "/Logs")) bytes += entry.file_size();
  return bytes;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// Waits until `done` holds or `timeout_ms` passed.
template <typename Done>
bool WaitUntil(Done done, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Many connections to one port that never send anything. Tells how many the far side closed.
class IdleClients {
 public:
  ~IdleClients() {
    for (int fd : fds_) ::close(fd);
  }

  // Opens `count` connections one after the other, each once the one before was taken (its
  // challenge arrived), so that the program's short queue of pending connections never
  // overflows; false when one cannot be made.
  bool Open(const std::string& address, int port, int count) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &where.sin_addr);
    for (int i = 0; i < count; ++i) {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (fd < 0) return false;
      fds_.push_back(fd);
      closed_.push_back(false);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
        if (errno != EINPROGRESS) return false;
        // A full accept queue drops the first SYN: the retry comes after a second.
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        if (::poll(&p, 1, 10000) != 1 ||
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
          return false;
        }
      }
      char challenge[32];
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 10000) != 1 || ::recv(fd, challenge, sizeof challenge, MSG_WAITALL) != 32) {
        return false;
      }
    }
    return true;
  }

  // Reads what arrived (the challenges) and counts the connections the far side has closed.
  int Closed() {
    char buffer[256];
    for (size_t i = 0; i < fds_.size(); ++i) {
      while (!closed_[i]) {
        ssize_t got = ::recv(fds_[i], buffer, sizeof buffer, 0);
        if (got > 0) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        closed_[i] = true;
      }
    }
    return static_cast<int>(std::count(closed_.begin(), closed_.end(), true));
  }

 private:
  std::vector<int> fds_;
  std::vector<bool> closed_;
};

class ResilienceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* disk : {"D", "E", "F"}) fs::create_directories(Disk(disk));
  }

  std::string Disk(const std::string& letter) { return dir_.File("drives/" + letter + "/Vellora"); }

  void StartSimulator() {
    sim_ = std::make_unique<PrinterSimRun>(
        std::vector<std::string>{std::string("-addr:") + kPrinter, "-web_port:0"});
    ASSERT_TRUE(sim_->ready()) << sim_->Output();
  }

  // Linked to the simulator, or without a printer (answers from the stage's reply files).
  // Waits until the data port is open unless the printer keeps it from staying open.
  void StartProgram(bool no_printer, bool wait_for_ports = true) {
    std::vector<std::string> args = {"-headless",
                                     "-workdir:" + dir_.path(),
                                     "-drives:" + dir_.File("drives"),
                                     std::string("-listen:") + kSelf,
                                     "-web_forward:127.0.0.1",
                                     "-http_port:8081"};
    if (no_printer) {
      for (const auto& entry : fs::directory_iterator(StageDir())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("XR_", 0) == 0) fs::copy_file(entry.path(), dir_.File(name));
      }
      args.push_back("-no_printer");
      args.push_back("-ip:127.0.0.1");
    } else {
      args.push_back(std::string("-ip:") + kPrinter);
    }
    program_ = std::make_unique<ProgramRun>(StageDir() + "/vellora", args);
    ASSERT_TRUE(program_->started());
    if (wait_for_ports) {
      ASSERT_TRUE(WaitForPort(kSelf, 9100, 20000)) << ProgramLogs(dir_.path());
    }
    ASSERT_TRUE(WaitUntil([&] { return (pid_ = FindProgram(dir_.path())) > 0; }, 10000));
  }

  void StopProgram() {
    program_->Signal(SIGTERM);
    EXPECT_EQ(program_->WaitExit(20000).value_or(-100), 0);
  }

  TempDir dir_;
  std::unique_ptr<PrinterSimRun> sim_;
  std::unique_ptr<ProgramRun> program_;
  pid_t pid_ = -1;
};

// Idle connections cost no job buffers, and beyond the limit they make room for new ones: a
// RIP's job still goes through while 300 idle connections are held open.
TEST_F(ResilienceTest, IdleDataConnectionsCostLittleAndAJobStillGoesThrough) {
  StartProgram(true);
  const long rss_before_kb = StatusField(pid_, "VmRSS");
  const long threads_before = StatusField(pid_, "Threads");
  ASSERT_GT(rss_before_kb, 0);

  IdleClients idle;
  ASSERT_TRUE(idle.Open(kSelf, 9100, 300));
  // Every connection beyond the limit took the place of an older idle one.
  EXPECT_TRUE(WaitUntil([&] { return idle.Closed() == 300 - kDataConnectionLimit; }, 30000))
      << idle.Closed();
  const long rss_after_kb = StatusField(pid_, "VmRSS");
  const long threads_after = StatusField(pid_, "Threads");
  EXPECT_LT(rss_after_kb - rss_before_kb, 100 * 1024)
      << rss_before_kb << " kB before, " << rss_after_kb << " kB after";
  EXPECT_LE(threads_after - threads_before, kDataConnectionLimit + 2)
      << threads_before << " threads before, " << threads_after << " after";
  std::printf("300 idle data connections: VmRSS %ld kB -> %ld kB, threads %ld -> %ld\n",
              rss_before_kb, rss_after_kb, threads_before, threads_after);

  // A job in the reply files' first print mode (360 dpi, one drop size, selectors 1 and 1).
  ProgramRun sender(StageDir() + "/rip-send",
                    {"-title:through the crowd", "-res:360", "-drops:1", "-levels:1",
                     "-mode:1,0,1", "-size:800,60", kSelf});
  ASSERT_TRUE(sender.started());
  EXPECT_EQ(sender.WaitExit(60000), std::optional<int>(0)) << sender.output();
  const std::string database = Disk("D") + "/Source.db";
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(database) && fs::file_size(database) > 0; },
                        20000));
  EXPECT_EQ(idle.Closed(), 300 - kDataConnectionLimit + 1);
  StopProgram();
  const std::string logs = ProgramLogs(dir_.path());
  EXPECT_NE(logs.find("XE: end of data"), std::string::npos) << logs;
  EXPECT_NE(logs.find("VL-DataPort: connection limit 32 reached: idle connection from 127.0.0.1 "
                      "closed to make room for 127.0.0.1"),
            std::string::npos);
}

// A RIP that connects to the control port and goes quiet, before a command or in the middle of
// one, keeps nobody waiting.
TEST_F(ResilienceTest, ASecondControlClientIsAnsweredWhileOneIsIdle) {
  StartSimulator();
  StartProgram(false);
  TcpClient silent;
  ASSERT_TRUE(silent.Connect(kSelf, 9102));
  TcpClient half;
  ASSERT_TRUE(half.Connect(kSelf, 9102));
  ASSERT_TRUE(half.Send(std::vector<uint8_t>(7, 'x')));
  TcpClient rip;
  ASSERT_TRUE(rip.Connect(kSelf, 9102));
  ASSERT_TRUE(rip.Send(Field("status")));
  const auto reply = rip.Receive(1, 10000);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ((*reply)[0], 1);
  EXPECT_TRUE(sim_->WaitForEvent("control: command status")) << sim_->Output();
  StopProgram();
}

// A printer that accepts the control link and drops it at once: the program waits longer and
// longer before it tries again, and is back as soon as the printer keeps its link.
TEST_F(ResilienceTest, APrinterThatDropsEveryControlLinkCostsLittleAndThePortsComeBack) {
  StartSimulator();
  ASSERT_EQ(sim_->Command("drop on"), "ok");
  StartProgram(false, false);
  const std::string linked = "control: boot link connected, version 2.30";
  ASSERT_TRUE(sim_->WaitForEvent(linked, 20000)) << sim_->Output();

  // Ten seconds of it, as the requirement measures it.
  const double cpu_before = CpuSeconds(pid_);
  const size_t links_before = Count(sim_->Output(), linked);
  const auto window_end = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < window_end) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const double cpu = CpuSeconds(pid_) - cpu_before;
  const size_t links = Count(sim_->Output(), linked) - links_before;
  EXPECT_LT(cpu, 1.0);
  // Pauses of 1, 2, 4 and 8 s leave room for four more links; without them it was a hundred.
  EXPECT_LE(links, 5u) << sim_->Output();
  std::printf("10 s of dropped control links: %.2f s of CPU, %zu links\n", cpu, links);

  // The printer keeps its next link: the ports are open within 30 s and stay open.
  ASSERT_EQ(sim_->Command("drop off"), "ok");
  const auto kept_at = Clock::now();
  const size_t links_so_far = Count(sim_->Output(), linked);
  ASSERT_TRUE(WaitUntil([&] { return Count(sim_->Output(), linked) > links_so_far; }, 30000))
      << sim_->Output();
  for (int port : {9100, 9101, 9102}) EXPECT_TRUE(WaitForPort(kSelf, port, 2000)) << port;
  EXPECT_LT(Clock::now() - kept_at, std::chrono::seconds(30));
  EXPECT_NE(sim_->Command("status").find("boot link yes"), std::string::npos);
  StopProgram();

  const std::string logs = ProgramLogs(dir_.path());
  EXPECT_LT(LogBytes(dir_.path()), 200u * 1000) << logs.size();
  EXPECT_NE(logs.find("Network: Printer control link lost after"), std::string::npos) << logs;
  EXPECT_NE(logs.find("(short links in a row: 4): next try in 8 s"), std::string::npos) << logs;
  std::printf("log of the whole run: %ju bytes\n", LogBytes(dir_.path()));
}

}  // namespace
}  // namespace vellora::testing
