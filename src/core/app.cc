#include "core/app.h"

#include <cstdio>
#include <cstring>

#include "core/edition.h"
#include "core/settings.h"
#include "framework/accounts.h"
#include "framework/drive_map.h"
#include "framework/log.h"
#include "framework/parameter.h"
#include "framework/parameter_registry.h"
#include "framework/system_utils.h"
#include "framework/translations.h"
#include "framework/write_filter.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "net/socket.h"
#include "platform/process.h"
#include "ui/panel.h"
#include "ui/sod.h"

namespace vellora {
namespace {

constexpr char kFrameworkName[] = "ZE Vureraduz";
constexpr char kFrameworkVersion[] = "1.49-29";

void OnTerminationSignal(int /*signal_number*/) {
  if (TQFapp* app = TQFapp::Instance()) app->RequestExit(kEndCodeExit);
}

}  // namespace

TQFapp* TQFapp::instance_ = nullptr;

TQFapp::TQFapp(CommandLine command_line)
    : command_line_(std::move(command_line)), options_(Options::Parse(command_line_)) {
  instance_ = this;
}

TQFapp::~TQFapp() {
  // First: a termination request must not reach this object while it goes.
  platform::RemoveTerminationHandler();
  boot_thread_.Join();
  if (instance_ == this) instance_ = nullptr;
}

void TQFapp::SetVersion(const std::string& name, const std::string& version) {
  // The first line that is empty or already names the component.
  for (auto& line : versions_) {
    if (line[0] == '\0' || std::strncmp(line.data(), name.c_str(), name.size()) == 0) {
      std::snprintf(line.data(), line.size(), "%s: %s", name.c_str(), version.c_str());
      return;
    }
  }
}

std::string TQFapp::VersionLine(int index) const {
  if (index < 0 || index >= kVersionLines) return {};
  return versions_[index].data();
}

int TQFapp::Main() {
  if (!StartUp()) return 0;
  int exit_code = Run();
  Shutdown();
  if (exit_code == -1) {
    platform::ExecProgram(platform::ProgramPath(), command_line_.arguments());
    // Only reached when the new run could not be started.
  } else if (exit_code == 1) {
    platform::SleepMs(5000);
  }
  return exit_code;
}

// Returns false when the process is to end at once (a second instance with "-run_once", or a
// machine restart after fonts were installed).
bool TQFapp::StartUp() {
  // First, so that a termination request during start-up still ends the run in order.
  platform::InstallTerminationHandler(OnTerminationSignal);
  SetVersion(kFrameworkName, kFrameworkVersion);
  SetEmbeddedEdition(options_.embedded);
  SetDrivesRoot(options_.drives_root);
  TQFsocket::SetListenAddress(options_.listen_address);
  platform::InstallAlternateSignalStack();

  static std::unique_ptr<platform::InstanceLock> instance_lock;
  instance_lock = std::make_unique<platform::InstanceLock>(platform::ProgramPath());
  if (instance_lock->already_held() && options_.run_once) return false;

  std::string workdir = options_.workdir.value_or(platform::ProgramFolder());
  if (!platform::ChangeDirectory(workdir)) {
    Log(kLogChannelTQF, "Cannot use the working directory %s", workdir.c_str());
  }
  // The log does not create its folder; an empty working folder must still get its logs.
  platform::MakeDirectory("Logs");

  if (IsEmbeddedEdition()) InstallFonts();
  if (IsEmbeddedEdition() && fonts_installed_) {
    RestartMachine(true);
    return false;
  }
  // The socket library needs no start on this platform.

  SetCheckLocalization(options_.check_localization);
  TheAccounts().Load("admins.dat", "users.dat");
  LoadTranslations("Languages.csv");
  RegisterFrameworkAlarms(TheAlarms());
  TheAlarms().SetAlarmFilter([this](FormattedAlarm& alarm) { return AlarmFilter(alarm); });
  return true;
}

// Copies the fonts shipped in "Fonts" to the system's font folder on drive C, once.
void TQFapp::InstallFonts() {
  std::string target = DriveFolder('C') + "/Windows/Fonts";
  for (const auto& font : platform::ListDirectory("Fonts")) {
    if (font.is_directory || font.name.empty() || font.name[0] == '.') continue;
    std::string to = target + "/" + font.name;
    if (platform::FileExists(to)) continue;
    auto data = platform::ReadWholeFile("Fonts/" + font.name);
    if (!data || !platform::WriteFileAtomic(to, *data).ok()) continue;
    CommitFile(to);
    fonts_installed_ = true;
  }
}

void TQFapp::Shutdown() {
  boot_thread_.Join();
  TheLog().CloseLog();
  TheParameters().Stop();
  TheParameters().Save(true);
}

void TQFapp::PanelStart() {
  RegisterFrameworkSettings(&disable_http_auth_, &disable_xml_auth_, &admins_logout_timer_);
  RegisterSettings();
  boot_thread_.Start("Boot", [this](std::stop_token stop) { Boot(stop); });
}

void TQFapp::RequestExit(int end_code) {
  std::lock_guard lock(panel_mutex_);
  if (panel_ != nullptr) {
    panel_->EndRun(end_code);
  } else {
    pending_end_code_ = end_code;
  }
}

void TQFapp::PostPanelCommand(int id, int64_t parameter) {
  std::lock_guard lock(panel_mutex_);
  if (panel_ != nullptr) panel_->PostCommand(id, parameter);
}

void TQFapp::RedrawPanel() {
  std::lock_guard lock(panel_mutex_);
  if (panel_ != nullptr) panel_->RequestRedraw();
}

bool TQFapp::CapturePanel(std::vector<uint8_t>* pixels, int* width, int* height) {
  std::lock_guard lock(panel_mutex_);
  if (panel_ == nullptr) return false;
  panel_->CapturePage(pixels);
  *width = panel_->geometry().width;
  *height = panel_->geometry().height;
  return true;
}

void TQFapp::PostPanelTouch(int x, int y, int kind) {
  std::lock_guard lock(panel_mutex_);
  if (panel_ == nullptr) return;
  panel_->PostTouch(x, y, kind == 0 ? TouchKind::kDown : kind == 1 ? TouchKind::kMove : TouchKind::kUp);
}

int TQFapp::RunPanel(TQFpanel& panel) {
  {
    std::lock_guard lock(panel_mutex_);
    panel_ = &panel;
    if (pending_end_code_ != 0) panel.EndRun(pending_end_code_);
  }
  TheAlarms().SetAlarmSink([this](std::unique_ptr<FormattedAlarm> alarm) {
    std::lock_guard lock(panel_mutex_);
    if (panel_ == nullptr) {
      Log(kLogChannelTQF, "Alarm %s: %s", alarm->identification.c_str(), alarm->message.c_str());
      return;
    }
    std::shared_ptr<FormattedAlarm> shown(std::move(alarm));
    TQFpanel* panel = panel_;
    panel_->PostTask([panel, shown] {
      panel->ShowAlarm(shown->identification, shown->message, shown->flags);
    });
  });
  panel.SetOnStarted([this] {
    // The log file is opened once the panel exists, after old files were cleaned up.
    if (!options_.no_logs) {
      TheLog().CleanLog(false);
      TheLog().OpenLog(false);
    }
    PanelStart();
  });
  // A fault from now on shows its report on this panel.
  TQFsod::Attach(&panel);
  int end_code = panel.RunLoop();
  TQFsod::Attach(nullptr);
  {
    std::lock_guard lock(panel_mutex_);
    panel_ = nullptr;
  }
  // After a restore the web page that asked for it gets its answer before the restart.
  if (end_code == kEndCodeRestore) platform::SleepMs(2500);
  return end_code;
}

}  // namespace vellora
