#include "ui/sod.h"

#include <atomic>

#include "framework/fatal_report.h"
#include "framework/log.h"
#include "gfx/font.h"
#include "gfx/painter.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "ui/dc.h"
#include "ui/panel.h"

namespace vellora {
namespace {

constexpr char kFontFamily[] = "Arial";
constexpr int kFontWeightBold = 700;
constexpr int kPollMs = 10;

std::atomic<TQFpanel*> attached_panel{nullptr};
// Made at Attach, so that the fault handler finds it ready; read-only afterwards.
gfx::FontRef* screen_font = nullptr;

// Set by the window thread once the screen is on the panel, and when its loop ended for
// another reason than the double click (the faulting thread then lets the fault take its
// course).
std::atomic<bool> screen_shown{false};
std::atomic<bool> screen_ended{false};

// The last remote touch-down while the window thread's loop cannot run, in monotonic ms.
std::atomic<int64_t> last_remote_down{-1};

gfx::FontRef ScreenFont() {
  if (screen_font != nullptr) return *screen_font;
  return gfx::Font::Create(kFontFamily, TQFsod::kLineHeight, kFontWeightBold);
}

bool IsDoubleTap(int64_t previous, int64_t now) {
  return previous >= 0 && now - previous < TQFwnd::kDoubleTapMs;
}

// Remote-view touches after a fault on the window thread: taken on the web connection's
// thread, since the window thread's posted tasks do not run any more.
void RemoteTouchAfterFault(int /*x*/, int /*y*/, TouchKind kind) {
  if (kind != TouchKind::kDown) return;
  const int64_t now = platform::MonotonicMs();
  if (IsDoubleTap(last_remote_down.exchange(now), now)) {
    TheLog().FlushLog(true);
    platform::ExitNow(TQFsod::kExitCode);
  }
}

}  // namespace

TQFsod::TQFsod(TQFpanel& panel, std::vector<std::string> report)
    : TQFmodal(panel, {0, 0, panel.geometry().width, panel.geometry().height}),
      report_(std::move(report)) {}

void TQFsod::Attach(TQFpanel* panel) {
  if (screen_font == nullptr) {
    screen_font = new gfx::FontRef(gfx::Font::Create(kFontFamily, kLineHeight, kFontWeightBold));
    SetFatalScreen(ShowFatal);
  }
  attached_panel.store(panel, std::memory_order_release);
}

void TQFsod::PaintReport(gfx::Painter& painter, const std::vector<std::string>& report) {
  const gfx::Rect area = painter.target().bounds();
  painter.SetClip({});
  painter.Fill(area, kBackground);
  painter.SetFont(ScreenFont());
  painter.SetTextColour({255, 255, 255});
  // The report stops above the bottom line, which keeps the operator's instruction.
  const int bottom = area.height - kLineHeight;
  int y = 0;
  for (const std::string& line : report) {
    if (y + kLineHeight > bottom) break;
    painter.DrawText({0, y, area.width, kLineHeight}, line, gfx::HAlign::kLeft,
                     gfx::VAlign::kMiddle, false);
    y += kLineHeight;
  }
  painter.DrawText({0, bottom, area.width, kLineHeight}, kRestartText, gfx::HAlign::kRight,
                   gfx::VAlign::kMiddle, false);
}

void TQFsod::Paint(TQFdc& dc) { PaintReport(dc.painter(), report_); }

void TQFsod::Shown() { screen_shown.store(true, std::memory_order_release); }

void TQFsod::DoubleTap(bool /*no_widget*/, int /*x*/, int /*y*/) { Restart(); }

void TQFsod::Restart() {
  // The report was flushed before the screen came; what was logged since goes too.
  TheLog().FlushLog(true);
  platform::ExitNow(kExitCode);
}

void TQFsod::ShowFatal() {
  std::vector<std::string> report;
  for (const char* line : FatalReport()) report.emplace_back(line);
  TQFpanel* panel = attached_panel.load(std::memory_order_acquire);
  if (panel == nullptr) platform::ExitNow(kExitCode);
  if (panel->loop().IsWindowThread()) ShowOnWindowThread(*panel, report);
  ShowFromOtherThread(*panel, report);
}

void TQFsod::ShowFromOtherThread(TQFpanel& panel, const std::vector<std::string>& report) {
  panel.PostTask([&panel, report] {
    TQFsod screen(panel, report);
    screen.RunModal();
    // Ended for every level (the program is closing): not by the operator.
    screen_ended.store(true, std::memory_order_release);
  });
  for (int waited = 0; !screen_shown.load(std::memory_order_acquire); waited += kPollMs) {
    if (waited >= kWindowAnswerMs) {
      Log(kLogChannelTQF, "Fatal error screen: the window thread does not answer");
      Restart();
    }
    platform::SleepMs(kPollMs);
  }
  // The faulting thread must not run on: it waits until the process ends, or until the
  // screen's loop was ended without the operator, when the fault takes its ordinary course.
  while (!screen_ended.load(std::memory_order_acquire)) platform::SleepMs(kPollMs * 10);
}

void TQFsod::ShowOnWindowThread(TQFpanel& panel, const std::vector<std::string>& report) {
  panel.DivertTouches(RemoteTouchAfterFault);
  gfx::Surface picture(panel.geometry().width, panel.geometry().height);
  {
    gfx::Painter painter(picture);
    PaintReport(painter, report);
  }
  picture.Flush();
  if (!panel.PresentOverEverything(picture)) {
    Log(kLogChannelTQF, "Fatal error screen: the present lock is held; shown on the screen only");
    TheLog().FlushLog(true);
  }
  platform::Display& display = panel.loop().display();
  int64_t last_down = -1;
  for (;;) {
    platform::DisplayEvent event;
    if (!display.WaitEvent(-1, &event)) continue;
    if (event.kind == platform::DisplayEvent::Kind::kTouchDown) {
      if (IsDoubleTap(last_down, event.time_ms)) Restart();
      last_down = event.time_ms;
    } else if (event.kind == platform::DisplayEvent::Kind::kExposed) {
      display.Present(picture.Row(0), picture.stride(), 0, 0, picture.width(), picture.height());
    }
  }
}

}  // namespace vellora
