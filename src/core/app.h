#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "core/alarms.h"
#include "core/command_line.h"
#include "platform/thread.h"

namespace vellora {

class TQFpanel;

// Panel end codes.
constexpr int kEndCodeExit = 4;      // the operator confirmed the exit, or a termination signal
constexpr int kEndCodeUpdate = 5;    // an update package arrived
constexpr int kEndCodeRestore = 7;   // parameters were restored from a backup

// The framework's application: owns the process from start to exit. Derived applications add
// the panel (Run), the boot sequence (Boot) and their settings (RegisterSettings).
//
// Threading: Main runs on the main thread, which also runs the panel. Boot runs on the boot
// thread, started by PanelStart. RequestExit may be called from any thread.
class TQFapp {
 public:
  static constexpr int kVersionLines = 32;
  static constexpr int kVersionLineSize = 80;

  explicit TQFapp(CommandLine command_line);
  virtual ~TQFapp();
  TQFapp(const TQFapp&) = delete;
  TQFapp& operator=(const TQFapp&) = delete;

  // Start-up, Run, shutdown. Returns the process exit code; restarts the program on -1 and
  // waits 5 s before returning 1.
  int Main();

  virtual int Run() { return 0; }
  // The boot sequence; `stop` is requested when the process ends.
  virtual void Boot(std::stop_token /*stop*/) {}
  virtual void RegisterSettings() {}
  // Called for every alarm about to be shown; false drops it.
  virtual bool AlarmFilter(FormattedAlarm& /*alarm*/) { return true; }

  // The panel's start, on the window thread once the panel exists: registers the framework's
  // settings and the application's, and starts the boot thread.
  void PanelStart();

  // Ends the panel's run with `end_code` (from any thread); remembered when no panel runs yet.
  void RequestExit(int end_code);
  // Posts a command to the panel (from any thread); dropped when no panel runs.
  void PostPanelCommand(int id, int64_t parameter);
  // Has the panel redraw its current page (from any thread).
  void RedrawPanel();
  // Copies the panel's current page image (4 bytes a pixel) and its size; false when no panel
  // runs. From any thread.
  bool CapturePanel(std::vector<uint8_t>* pixels, int* width, int* height);
  // A touch on the panel's current page (`kind` 0 down, 1 move, 2 up); dropped when no panel
  // runs.
  void PostPanelTouch(int x, int y, int kind);

  const CommandLine& command_line() const { return command_line_; }
  const Options& options() const { return options_; }

  // The version list: one line per component, "name: version".
  void SetVersion(const std::string& name, const std::string& version);
  std::string VersionLine(int index) const;

  // The framework settings bound to "TQF." parameters.
  bool http_authentication_disabled() const { return disable_http_auth_.load() != 0; }
  bool xml_authentication_disabled() const { return disable_xml_auth_.load() != 0; }
  int admins_logout_timer() const { return admins_logout_timer_.load(); }

  static TQFapp* Instance() { return instance_; }

 protected:
  // Run the panel's loop; attaches the panel for alarms and exit requests while it runs.
  int RunPanel(TQFpanel& panel);

 private:
  bool StartUp();
  void InstallFonts();
  void Shutdown();

  static TQFapp* instance_;

  const CommandLine command_line_;
  const Options options_;
  std::array<std::array<char, kVersionLineSize>, kVersionLines> versions_{};

  // Bound to "TQF.DisableHTTPAuthentication", "TQF.DisableXMLauthentication" and
  // "TQF.AdminsLogoutTimer": written by the parameters (panel, web, saver), read by anyone.
  std::atomic<uint8_t> disable_http_auth_{0};
  std::atomic<uint8_t> disable_xml_auth_{1};
  std::atomic<int16_t> admins_logout_timer_{10};

  bool fonts_installed_ = false;

  std::mutex panel_mutex_;
  TQFpanel* panel_ = nullptr;     // GUARDED_BY(panel_mutex_); set while the panel's loop runs
  int pending_end_code_ = 0;      // GUARDED_BY(panel_mutex_); 0: none

  platform::Thread boot_thread_;
};

}  // namespace vellora
