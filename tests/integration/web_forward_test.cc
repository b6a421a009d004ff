// The program's web server forwards every path outside "/vellora/" to the printer's own web
// site (the printer simulator's page comes back byte for byte) and answers its own pages.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "integration/net_client.h"
#include "integration/printer_sim_run.h"
#include "integration/program_run.h"
#include "support/temp_dir.h"

namespace vellora::testing {
namespace {

constexpr char kPrinter[] = "127.0.0.2";
constexpr char kSelf[] = "127.0.0.1";

// One GET with the connection closed after the reply; the whole reply.
std::string Get(const std::string& address, int port, const std::string& path) {
  TcpClient client;
  if (!client.Connect(address, port)) return "<no connection>";
  client.Send("GET " + path + " HTTP/1.1\r\nHost: " + address + "\r\nConnection: close\r\n\r\n");
  std::string reply;
  while (auto byte = client.Receive(1, 5000)) reply.push_back(static_cast<char>((*byte)[0]));
  return reply;
}

TEST(WebForward, PathsOutsideThePrefixReachThePrintersWebSiteUnchanged) {
  TempDir dir;
  std::filesystem::create_directories(dir.File("drives/D/Vellora"));
  PrinterSimRun sim({std::string("-addr:") + kPrinter, "-web_port:80"});
  ASSERT_TRUE(sim.ready()) << sim.Output();
  ProgramRun program(StageDir() + "/vellora",
                     {"-headless", "-workdir:" + dir.path(), "-drives:" + dir.File("drives"),
                      std::string("-ip:") + kPrinter, std::string("-listen:") + kSelf,
                      std::string("-web_forward:") + kPrinter, "-http_port:8081"});
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(WaitForPort(kSelf, 8081, 20000));

  const std::string direct = Get(kPrinter, 80, "/");
  ASSERT_NE(direct.find("printer-sim"), std::string::npos) << direct;
  EXPECT_EQ(Get(kSelf, 8081, "/"), direct);
  // A page the printer does not have: its own 404 comes back.
  EXPECT_EQ(Get(kSelf, 8081, "/nothing"), Get(kPrinter, 80, "/nothing"));

  // The program's own pages stay with it.
  EXPECT_EQ(Get(kSelf, 8081, "/vellora/info").rfind("HTTP/1.1 200", 0), 0u);
  EXPECT_EQ(Get(kSelf, 8081, "/vellora/dbase-src-recent").rfind("HTTP/1.1 200", 0), 0u);
  EXPECT_EQ(Get(kSelf, 8081, "/vellora/dbase-foo").rfind("HTTP/1.1 404", 0), 0u);

  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitExit(20000).value_or(-100), 0);
}

}  // namespace
}  // namespace vellora::testing
