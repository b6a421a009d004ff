// A fault in the running program, seen as the operator and the log see it: the report in the
// log file, the red error screen on the remote view, and a double click ending the process with
// exit code 3. The program is the test build with a fault hook (fault_hook_main.cc).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "framework/accounts.h"
#include "gfx/image_file.h"
#include "integration/net_client.h"
#include "integration/program_run.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace vellora::testing {
namespace {

constexpr char kSelf[] = "127.0.0.1";
constexpr int kWebPort = 8081;
// Base64 of "tq:secret", the level-4 account the remote view needs.
constexpr char kCredentials[] = "dHE6c2VjcmV0";

// One GET with the connection closed after the reply; the reply's body ("" when none came).
std::string GetBody(const std::string& path) {
  TcpClient client;
  if (!client.Connect(kSelf, kWebPort)) return "";
  client.Send("GET " + path + " HTTP/1.1\r\nHost: " + kSelf + "\r\nAuthorization: Basic " +
              kCredentials + "\r\nConnection: close\r\n\r\n");
  std::string reply;
  while (auto byte = client.Receive(1, 5000)) reply.push_back(static_cast<char>((*byte)[0]));
  const size_t body = reply.find("\r\n\r\n");
  return body == std::string::npos ? "" : reply.substr(body + 4);
}

// The remote view's current frame.
gfx::Surface RemoteFrame() {
  const std::string jpeg = GetBody("/vellora/remote?frame");
  std::string error;
  return gfx::DecodeImage(std::vector<uint8_t>(jpeg.begin(), jpeg.end()), &error);
}

struct Rgb {
  int r, g, b;
};
Rgb PixelAt(const gfx::Surface& frame, int x, int y) {
  const uint32_t p = frame.Row(y)[x];
  return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
          static_cast<int>(p & 0xFF)};
}
std::string PixelText(Rgb c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}
// The JPEG of the remote view is lossy: colours are compared loosely.
bool IsScreenRed(Rgb c) { return c.r > 130 && c.r < 190 && c.g < 40 && c.b < 40; }
bool IsWhite(Rgb c) { return c.r > 200 && c.g > 200 && c.b > 200; }
// Whether some pixel of the band of rows [top, top + 18) between x0 and x1 is white text.
bool BandHasText(const gfx::Surface& frame, int top, int x0, int x1) {
  for (int y = top; y < top + 18; ++y) {
    for (int x = x0; x < x1; ++x) {
      if (IsWhite(PixelAt(frame, x, y))) return true;
    }
  }
  return false;
}

struct FaultCase {
  const char* name;
  const char* request;
};

class FaultScreen : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultScreen, ReportInLogRedScreenOnRemoteViewDoubleClickEndsWithCode3) {
  TempDir dir;
  AccountStore accounts(dir.path());
  ASSERT_EQ(accounts.CreateAccount(AccountList::kAdmins, "tq", "secret", "secret", 4), 0);
  ProgramRun run(VELLORA_FAULT_HOOK_PROGRAM,
                 {"-headless", "-no_printer", "-workdir:" + dir.path(), "-ip:127.0.0.1",
                  "-web_forward:127.0.0.1", std::string("-listen:") + kSelf,
                  "-http_port:" + std::to_string(kWebPort)});
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(WaitForPort(kSelf, kWebPort, 20000));
  ASSERT_TRUE(run.WriteLine(GetParam().request));

  const std::string fault_line = "TQF: FATAL ERROR: EXCEPTION_ACCESS_VIOLATION (WRITE)";
  ASSERT_TRUE(WaitFor([&] {
    return ProgramLogs(dir.path()).find(fault_line) != std::string::npos;
  })) << ProgramLogs(dir.path());
  const std::string log = ProgramLogs(dir.path());
  const size_t at = log.find(fault_line);
  EXPECT_NE(log.find("WriteThroughBadPointer", at), std::string::npos) << log;

  gfx::Surface frame;
  ASSERT_TRUE(WaitFor([&] {
    frame = RemoteFrame();
    return !frame.empty() && IsScreenRed(PixelAt(frame, 960, 540));
  })) << "the remote view does not show the error screen: "
      << (frame.empty() ? std::string("no frame") : PixelText(PixelAt(frame, 960, 540))) << "\n"
      << ProgramLogs(dir.path());
  EXPECT_TRUE(IsScreenRed(PixelAt(frame, 1900, 20)));
  EXPECT_TRUE(BandHasText(frame, 0, 0, 400)) << "no report line at the top";
  EXPECT_TRUE(BandHasText(frame, 1080 - 18, 1600, 1920)) << "no instruction at the bottom";
  EXPECT_FALSE(run.WaitExit(0).has_value()) << "ended before the double click";

  // Two touch-downs in quick succession; repeated in case a busy machine spread a pair beyond
  // the double-tap time.
  std::optional<int> code;
  ASSERT_TRUE(WaitFor([&] {
    GetBody("/vellora/remote?mouse=down&x=500&y=500");
    GetBody("/vellora/remote?mouse=down&x=500&y=500");
    code = run.WaitExit(200);
    return code.has_value() || run.signal() != 0;
  }));
  EXPECT_EQ(code.value_or(-100), 3) << "signal " << run.signal();
}

INSTANTIATE_TEST_SUITE_P(Threads, FaultScreen,
                         ::testing::Values(FaultCase{"Worker", "fault worker"},
                                           FaultCase{"WindowThread", "fault window"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vellora::testing
