#pragma once

// The application's panel on a headless display with its window thread running, over the
// program's disk array and queues on a temporary drives root, with helpers to link the printer,
// touch the panel and answer its dialogs.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "core/array_queues.h"
#include "framework/drive_map.h"
#include "panel/maintenance_menu.h"
#include "panel/vl_panel.h"
#include "platform/display.h"
#include "ripports/printer_state.h"
#include "storage/disk_array.h"
#include "support/temp_dir.h"
#include "ui/msgbox.h"
#include "ui/popup.h"
#include "ui/ui_fixture.h"

namespace vellora::testing {

// The panel with the print of the Active job recorded instead of run: the worker gets the
// command as the program's does, but no printer is needed.
class TestPanel : public VLpanel {
 public:
  TestPanel(ArrayQueues* queues, const std::string& root, Recorder& recorder)
      : VLpanel(queues, {}, {}, PanelOptions{.headless = true, .root = root},
                platform::OpenHeadlessDisplay({})),
        recorder_(recorder) {}

 protected:
  void OnCommand(int id, int64_t parameter, bool async) override {
    recorder_.Add("Command(" + std::to_string(id) + "," + std::to_string(async) + ")");
    if (id == 47 && async) return;
    VLpanel::OnCommand(id, parameter, async);
  }

 private:
  Recorder& recorder_;
};

// A view that records what reaches it and takes touch-downs in one area.
class RecordingView : public PanelView {
 public:
  RecordingView(std::string name, int area, Recorder& recorder)
      : name_(std::move(name)), area_(area), recorder_(recorder) {}
  bool OfferTouch(int area, int x, int y, bool double_tap) override {
    if (area != area_) return false;
    Add("Touch(" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(double_tap) +
        ")");
    return true;
  }
  void Move(TouchOwner, int x, int y) override {
    Add("Move(" + std::to_string(x) + "," + std::to_string(y) + ")");
  }
  void Release(TouchOwner, int x, int y, bool lifted) override {
    Add("Release(" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(lifted) +
        ")");
  }
  void LongPress(TouchOwner, int x, int y) override {
    Add("LongPress(" + std::to_string(x) + "," + std::to_string(y) + ")");
  }
  void Redraw() override { Add("Redraw"); }
  void Rescroll() override { Add("Rescroll"); }

 private:
  void Add(const std::string& what) { recorder_.Add(name_ + "." + what); }
  std::string name_;
  int area_;
  Recorder& recorder_;
};

// The disk information bar where the main page puts it: 18.1 columns in, on the last row,
// 5.9 columns wide (cells 79 x 59, margins 12 and 9).
inline constexpr gfx::Rect kDiskBar{12 + 1429, 9 + 17 * 59, 466, 59};

class VLpanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ThePrinter().set_link_state(0);
    SetDrivesRoot(drives_.path());
    for (const char* disk : {"D", "E", "F"}) {
      std::filesystem::create_directories(drives_.path() + "/" + disk + "/Vellora");
    }
    queues_ = std::make_unique<ArrayQueues>([this](int id) {
      if (VLpanel* panel = panel_for_posts_.load()) panel->PostCommand(id, 0);
    });
    queues_->DetectArray(false);
    queues_->LoadQueues();
    panel_ = std::make_unique<TestPanel>(queues_.get(), skin_.root(), recorder_);
    std::promise<void> started;
    panel_->SetOnStarted([&started] { started.set_value(); });
    window_thread_ = std::thread([this] {
      end_code_.store(panel_->RunLoop());
      ended_.store(true);
    });
    ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    panel_for_posts_.store(panel_.get());
  }

  void TearDown() override {
    panel_for_posts_.store(nullptr);
    panel_->EndRun(0);
    window_thread_.join();
    panel_.reset();
    queues_->Stop();
    queues_.reset();
    storage::SetArrayHooks({});
    SetDrivesRoot("");
    ThePrinter().set_link_state(0);
  }

  VLpanel& panel() { return *panel_; }
  ArrayQueues& queues() { return *queues_; }

  // Runs `f` on the window thread and returns its result.
  template <typename F>
  auto Call(F&& f) -> std::invoke_result_t<F> {
    return CallOnWindowThread(*panel_, std::forward<F>(f));
  }

  // The printer reaches `state`; at 2 the panel leaves the start-up page on its next tick.
  void LinkPrinter(uint8_t state = 2) {
    ThePrinter().set_link_state(state);
    ASSERT_TRUE(recorder_.WaitFor(
        [&] { return Call([this] { return panel_->page(); }) == VLpanel::Page::kMain; }));
  }

  void Inject(platform::DisplayEvent::Kind kind, int x, int y, uint32_t time_ms) {
    platform::DisplayEvent event;
    event.kind = kind;
    event.x = x;
    event.y = y;
    event.time_ms = time_ms;
    platform::InjectEvent(panel_->loop().display(), event);
  }
  uint32_t Now() { return panel_->loop().display().NowMs(); }
  // Two taps 50 ms apart by their event times, from `t` (0: now): a touch-down, then a double
  // tap.
  void DoubleTapAt(int x, int y, uint32_t t = 0) {
    if (t == 0) t = Now();
    Inject(platform::DisplayEvent::Kind::kTouchDown, x, y, t);
    Inject(platform::DisplayEvent::Kind::kTouchUp, x, y, t);
    Inject(platform::DisplayEvent::Kind::kTouchDown, x, y, t + 50);
    Inject(platform::DisplayEvent::Kind::kTouchUp, x, y, t + 50);
  }
  // A tap through the loop's task queue, as the remote view's arrive: a Call afterwards finds
  // it handled, also while a dialog is open.
  void RemoteTap(int x, int y) {
    panel_->PostTouch(x, y, TouchKind::kDown);
    panel_->PostTouch(x, y, TouchKind::kUp);
  }
  void TapCentre(const gfx::Rect& r) { RemoteTap(r.x + r.width / 2, r.y + r.height / 2); }

  int Overlays() {
    return Call([this] { return panel_->overlay_count(); });
  }
  bool WaitOverlays(int count) {
    return recorder_.WaitFor([&] { return ended_.load() || Overlays() == count; });
  }
  // Where item `index` (0-based) of the maintenance popup open now is.
  gfx::Rect MenuItem(int index) {
    return Call([this, index] {
      std::unique_ptr<TQFwidget> stand_in;
      TQFpopup popup(*panel_, MaintenanceMenuAnchor(*panel_, stand_in), "Maintenance",
                     MaintenanceMenuItems());
      return popup.ItemRect(index);
    });
  }
  // Answers the yes/no box open now: "<Yes>" or "<No>".
  void Answer(bool yes) {
    const auto touch = Call([this] { return panel_->loop().last_touch(); });
    const MsgboxLayout layout = LayoutMsgbox(panel_->geometry(), {}, true, touch, 2);
    TapCentre(layout.buttons.at(yes ? 1 : 0));
  }

  TempDir drives_;
  SkinRoot skin_;
  Recorder recorder_;
  std::unique_ptr<ArrayQueues> queues_;
  std::unique_ptr<TestPanel> panel_;
  std::atomic<VLpanel*> panel_for_posts_{nullptr};
  std::thread window_thread_;
  std::atomic<int> end_code_{-100};
  std::atomic<bool> ended_{false};
};

}  // namespace vellora::testing
