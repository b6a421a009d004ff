// The web server under load, for bench/web_load.sh: a TQFhttp on a loopback port with the
// application pages over a fixture state (a three-disk array in a temporary drives root, queue
// lists holding a few dozen records) and a 20 KiB style sheet in its web folder.
//
//   web_load_server <port file>
//
// Listens on a free port of 127.0.0.1, writes that port into <port file> once it serves, and
// runs until its standard input ends; then prints to standard error what the server logged
// meanwhile (refusals, the connection bound), one line each.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "framework/accounts.h"
#include "framework/drive_map.h"
#include "framework/log.h"
#include "framework/parameter.h"
#include "framework/parameter_registry.h"
#include "queues/job_entry.h"
#include "queues/job_queue.h"
#include "queues/source_image.h"
#include "queues/source_queue.h"
#include "storage/disk_array.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "web/http_server.h"
#include "webpages/application_pages.h"

namespace vellora {
namespace {

constexpr int64_t kFixtureTime = 1700000000;
constexpr size_t kStyleSheetBytes = 20 * 1024;

// A style sheet of `bytes` bytes of plausible rules.
std::string StyleSheet(size_t bytes) {
  std::string text;
  for (int rule = 0; text.size() < bytes; ++rule) {
    char line[96];
    std::snprintf(line, sizeof line, ".bench-rule-%04d { margin: %dpx; color: #%06x; }\n", rule,
                  rule % 17, rule * 2654435 & 0xffffff);
    text += line;
  }
  text.resize(bytes);
  return text;
}

queues::QueueRecord SourceRecord(int n) {
  queues::SourceImage image{};
  std::snprintf(image.key, sizeof image.key, "k-%d", n);
  std::snprintf(image.header.title, sizeof image.header.title, "Design %d", n);
  std::snprintf(image.header.profile, sizeof image.header.profile, "Silk");
  image.size_mb = 100.0f + n;
  return queues::ToRecord(image);
}

queues::QueueRecord JobRecord(int n) {
  queues::JobEntry entry{};
  std::snprintf(entry.key, sizeof entry.key, "L-%d", n);
  std::snprintf(entry.layout_name, sizeof entry.layout_name, "Layout %d", n);
  entry.print_mode[0] = 'B';
  std::snprintf(reinterpret_cast<char*>(entry.print_mode) + 1, 39, "Fine");
  return queues::JobEntryToRecord(entry);
}

int Serve(const std::string& port_file) {
  testing::TempDir dir;
  const std::string web_folder = dir.File("http");
  const std::string drives = dir.File("drives");
  std::filesystem::create_directories(web_folder);
  std::ofstream(web_folder + "/bench.css") << StyleSheet(kStyleSheetBytes);

  SetDrivesRoot(drives);
  for (char letter : std::string("EFG")) {
    std::filesystem::create_directories(storage::VelloraPath(letter));
  }
  storage::DiscoverOptions discover;
  discover.start_rebuild = false;
  storage::DiscoverArray(discover);

  queues::QueueEnvironment environment{
      .disks = [] { return queues::QueueDisks{}; },
      .raise_alarm = {},
      .flush_volume = {},
      .now = [] { return kFixtureTime; },
  };
  queues::SourceQueue sources(&environment, {});
  queues::JobQueue jobs(&environment, {});
  for (int n = 0; n < 20; ++n) sources.recent().AppendCopy(SourceRecord(n), false);
  for (int n = 0; n < 30; ++n) jobs.queued().AppendCopy(JobRecord(n), false);
  RegisterApplicationPages({&storage::TheDiskArray(), &sources, &jobs});

  AccountStore accounts(dir.path());
  ParameterRegistry parameters(dir.path());
  TQFparameter disable_authentication("TQF.DisableHTTPAuthentication", 0, 0, 1, kUnbound<uint8_t>,
                                      0, "%.0lf", {}, &parameters);
  parameters.Load();  // there is no TQF.par; the parameter keeps its default
  HttpServerOptions options;
  options.web_folder = web_folder;
  options.fallback_folder = dir.File("fallback");
  options.accounts = &accounts;
  options.parameters = &parameters;

  const uint64_t log_start = TheLog().write_count();
  TQFsocket::SetListenAddress("127.0.0.1");
  TQFhttp server("/vellora/", options);
  if (!server.Listen("HTTP", 0, true, true)) {
    std::fprintf(stderr, "web_load_server: cannot listen\n");
    return 1;
  }
  std::ofstream(port_file) << server.local_port() << "\n";

  std::string line;
  while (std::getline(std::cin, line)) {
  }
  server.Close();
  for (const std::string& text : testing::LoggedSince(log_start)) {
    std::fprintf(stderr, "log: %s\n", text.c_str());
  }
  return 0;
}

}  // namespace
}  // namespace vellora

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: web_load_server <port file>\n");
    return 2;
  }
  return vellora::Serve(argv[1]);
}
