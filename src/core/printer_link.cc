#include "core/printer_link.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "core/alarms.h"
#include "core/app.h"
#include "core/start_info.h"
#include "core/edition.h"
#include "core/settings.h"
#include "framework/log.h"
#include "framework/parameter.h"
#include "framework/parameter_registry.h"
#include "platform/clock.h"
#include "ripports/printer_state.h"
#include "web/http_server.h"
#include "webpages/application_pages.h"
#include "webpages/framework_pages.h"
#include "framework/panel_commands.h"

namespace vellora {
namespace {

constexpr int kDataPort = 9100;
constexpr int kStatusPort = 9101;
constexpr int kControlPort = 9102;
constexpr int kMinMediaWidth = 500;
// RIP connections served at once on the data port. A RIP sends one job a connection and seldom
// more than a few at once; beyond this an idle connection makes room, or the new one is
// refused, so that connections that never send a job cannot use up memory and threads.
constexpr int kMaxDataConnections = 32;
constexpr char kVersion[] = "2.30";
// A control link that lasts less than this did not hold: the next pass waits first, so that a
// printer that drops every link at once is not hammered. The pause doubles up to its maximum.
constexpr int64_t kHeldLinkMs = 5000;
constexpr int64_t kFirstRetryPauseMs = 1000;
constexpr int64_t kMaxRetryPauseMs = 30000;

// Status query codes.
constexpr int kQueryPrintModes = 5;
constexpr int kQueryCommandLetters = 6;
constexpr int kQueryInfoBlock = 7;

// A NUL-terminated text in a 16-byte field, the rest zero.
std::array<char, 16> Field16(const char* text) {
  std::array<char, 16> field{};
  std::strncpy(field.data(), text, field.size() - 1);
  return field;
}

}  // namespace

PrinterLink::PrinterLink(Config config)
    : config_(std::move(config)),
      status_server_(&status_link_),
      retry_pause_ms_(kFirstRetryPauseMs) {
  control_server_.set_printer_address(config_.printer_address);
  data_server_.set_source_queue(config_.source_queue);
  data_server_.set_max_connections(kMaxDataConnections);
  control_server_.set_update_received([end_run = config_.end_run] {
    if (end_run) end_run(kEndCodeUpdate);
  });
}

PrinterLink::~PrinterLink() {
  Stop();
  CloseServers();
  status_link_.Disconnect();
}

void PrinterLink::Run(std::stop_token stop) {
  while (!stop.stop_requested()) {
    if (config_.no_printer) {
      status_link_.set_file_mode(true);
    } else if (!ConnectStatusLink(stop)) {
      continue;
    }
    ReadPrinterLists();
    // FIXME: the data port interface's address would be set here on the embedded edition; this
    // platform has no tool for it.
    if (IsEmbeddedEdition()) {
      Log(config_.network_channel, "Data port addressing is not available on this platform");
    }
    OpenServers();
    // The web server stays for the whole run; every path outside its prefix goes to the
    // printer's own web site.
    ApplicationState pages;
    pages.sources = config_.source_queue;
    pages.jobs = config_.job_queue;
    RegisterApplicationPages(pages);
    RegisterFrameworkPages(FrameworkHooks());
    if (TQFhttp::Start("/vellora/", config_.http_port)) {
      TQFhttp::Server()->SetForwarding("*", config_.web_forward, 80);
    }
    if (status_link_.file_mode()) {
      TellOperator("no printer: the RIP ports are open, status replies come from the XR_* files");
      return;
    }
    TellOperator("printer " + config_.printer_address + " answers: the RIP ports are open");
    const std::optional<int64_t> lasted_ms = FollowControlLink(stop);
    CloseServers();
    if (!stop.stop_requested()) {
      TellOperator("printer " + config_.printer_address +
                   " lost: the RIP ports are closed until it answers again");
    }
    // A link ended by the program's own exit says nothing of the printer.
    if (lasted_ms && !stop.stop_requested()) PauseAfterLink(*lasted_ms, stop);
  }
}

void PrinterLink::PauseAfterLink(int64_t lasted_ms, std::stop_token stop) {
  if (lasted_ms >= kHeldLinkMs) {
    retry_pause_ms_ = kFirstRetryPauseMs;
    short_links_ = 0;
    return;
  }
  ++short_links_;
  Log(config_.network_channel,
      "Printer control link lost after %lld ms (short links in a row: %d): next try in %lld s",
      static_cast<long long>(lasted_ms), short_links_,
      static_cast<long long>(retry_pause_ms_ / 1000));
  std::mutex mutex;
  std::condition_variable_any never_notified;
  std::unique_lock lock(mutex);
  never_notified.wait_for(lock, stop, std::chrono::milliseconds(retry_pause_ms_),
                          [] { return false; });
  retry_pause_ms_ = std::min(retry_pause_ms_ * 2, kMaxRetryPauseMs);
}

FrameworkPageHooks PrinterLink::FrameworkHooks() {
  FrameworkPageHooks hooks;
  hooks.utc_dates = IsEmbeddedEdition();
  TQFapp* app = TQFapp::Instance();
  if (app == nullptr) return hooks;
  hooks.version_line = [app](int index) { return app->VersionLine(index); };
  hooks.redraw_panel = [app] { app->RedrawPanel(); };
  hooks.restart = [app] { app->RequestExit(kEndCodeRestore); };
  hooks.capture_panel = [app](std::vector<uint8_t>* pixels, int* width, int* height) {
    return app->CapturePanel(pixels, width, height);
  };
  hooks.post_touch = [app](int x, int y, int kind) { app->PostPanelTouch(x, y, kind); };
  return hooks;
}

bool PrinterLink::ConnectStatusLink(std::stop_token stop) {
  return status_link_.Open(config_.printer_address, kStatusPort, stop);
}

void PrinterLink::ReadPrinterLists() {
  if (auto modes = status_link_.Query(kQueryPrintModes)) {
    ThePrinter().SetPrintModes(modes->data(), modes->size());
    Log(config_.vellora_channel, "List of printing modes:");
    auto list = ThePrinter().print_modes();
    for (const PrintMode& mode : *list) {
      if (mode.letter == 0) break;
      Log(config_.vellora_channel, "- %.*s", static_cast<int>(sizeof mode.name), mode.name);
    }
  }
  if (auto letters = status_link_.Query(kQueryCommandLetters)) {
    ThePrinter().SetCommandLetters(letters->data(), letters->size());
  }
  if (auto info = status_link_.Query(kQueryInfoBlock)) TakeInfoBlock(*info);
}

void PrinterLink::TakeInfoBlock(const std::vector<uint8_t>& reply) {
  ThePrinter().SetInfoBlock(reply.data(), reply.size());
  uint16_t media_width = InfoMediaWidth(ThePrinter().info_block());
  TQFparameter& width = TheParameters().ParameterById(kIdMediaWidth);
  width.SetLimits(kMinMediaWidth, media_width);
  // A width wider than this printer's media (the default is the widest there is) becomes the
  // printer's; a narrower one chosen by the operator stays.
  if (width.value() <= 0 || width.value() > media_width) width.SetNumber(media_width);
  if (config_.post_command) config_.post_command(kCommandPrinterChanged);
}

void PrinterLink::OpenServers() {
  // Threaded: a RIP that goes quiet must not keep the others out.
  if (!control_server_.Listen("VL-ControlPort", kControlPort, true, true)) {
    RaiseAlarm(245, 9102);
  }
  if (!status_server_.Listen("VL-StatusPort", kStatusPort, true, false)) {
    RaiseAlarm(244, 0);
  }
  if (!responder_.OpenDatagram("VL-Responder", kStatusPort, false)) {
    RaiseAlarm(244, 2);
  }
  if (!data_server_.Listen("VL-DataPort", kDataPort, true, true)) {
    RaiseAlarm(243, 0);
  }
}

std::optional<int64_t> PrinterLink::FollowControlLink(std::stop_token stop) {
  if (!control_link_.Connect("PrinterControl", config_.printer_address, kControlPort, 0, true,
                             stop)) {
    return std::nullopt;
  }
  const int64_t linked_ms = platform::MonotonicMs();
  auto connect = Field16("vl_connect");
  auto version = Field16(kVersion);
  if (control_link_.Write(connect.data(), 16) < 0 || control_link_.Write(version.data(), 16) < 0) {
    ThePrinter().set_link_state(0);
    control_link_.Close();
    return platform::MonotonicMs() - linked_ms;
  }
  InfoBlock record{};
  while (!stop.stop_requested() &&
         control_link_.Read(record.data(), static_cast<int>(record.size()), true) ==
             static_cast<int>(record.size())) {
    Log(config_.network_channel, "Vellora data update");
    if (ThePrinter().ApplyDataUpdate(record) && config_.post_command) {
      config_.post_command(kCommandPrinterChanged);
    }
  }
  ThePrinter().set_link_state(0);
  return platform::MonotonicMs() - linked_ms;
}

void PrinterLink::CloseServers() {
  control_server_.Close();
  status_server_.Close();
  data_server_.Close();
  control_link_.Close();
  responder_.Close();
}

// Only unblocks the boot thread; it closes the servers itself on its way out, and the
// destructor closes what file mode left open.
void PrinterLink::Stop() {
  control_link_.Shutdown();
  control_server_.RequestStop();
}

}  // namespace vellora
