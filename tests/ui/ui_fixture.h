#pragma once

// A panel on a headless display with a skin of its own in a temporary folder, its window thread
// running, and helpers to touch it with chosen event times, run work on its window thread and
// wait until something happened.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "framework/panel_user.h"
#include "framework/parameter.h"
#include "gfx/image_file.h"
#include "gfx/surface.h"
#include "platform/display.h"
#include "support/temp_dir.h"
#include "ui/page.h"
#include "ui/panel.h"
#include "ui/widget.h"

namespace vellora::testing {

// The faces of the test skin, flat so that blending shows in single pixels.
inline constexpr uint32_t kFaceRed = gfx::PackPixel(255, 255, 0, 0);
inline constexpr uint32_t kFaceGreen = gfx::PackPixel(255, 0, 255, 0);
inline constexpr uint32_t kFaceBlue = gfx::PackPixel(255, 0, 0, 255);
inline constexpr uint32_t kFieldWhite = gfx::PackPixel(255, 255, 255, 255);
inline constexpr uint32_t kFrameYellow = gfx::PackPixel(255, 255, 255, 0);

inline gfx::Surface SolidSurface(int width, int height, uint32_t pixel) {
  gfx::Surface s(width, height);
  for (int y = 0; y < height; ++y) std::fill(s.Row(y), s.Row(y) + width, pixel);
  s.MarkDirty();
  return s;
}

// A folder laid out as the program's working folder: "Skins/<skin>/..." under root().
class SkinRoot {
 public:
  const std::string& root() const { return dir_.path(); }
  // Writes `surface` as root()/`relative` (with its extension), making the folders.
  void AddPicture(const std::string& relative, const gfx::Surface& surface) {
    const std::filesystem::path path = std::filesystem::path(root()) / relative;
    std::filesystem::create_directories(path.parent_path());
    ASSERT_TRUE(gfx::WritePng(surface, path.string())) << path;
  }
  void AddSolid(const std::string& relative, int width, int height, uint32_t pixel) {
    AddPicture(relative, SolidSurface(width, height, pixel));
  }
  void AddText(const std::string& relative, const std::string& text) {
    const std::filesystem::path path = std::filesystem::path(root()) / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

 private:
  TempDir dir_;
};

// What reached the panel, one text per call ("TouchDown(1,100,200)"), from any thread.
class Recorder {
 public:
  void Add(std::string event) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(event));
    }
    cv_.notify_all();
  }
  std::vector<std::string> Events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // The events starting with `prefix`, in order.
  std::vector<std::string> Matching(std::string_view prefix) const {
    std::vector<std::string> found;
    for (const std::string& e : Events()) {
      if (e.rfind(prefix, 0) == 0) found.push_back(e);
    }
    return found;
  }
  size_t Count(std::string_view prefix) const { return Matching(prefix).size(); }
  bool Has(std::string_view event) const {
    const auto events = Events();
    return std::find(events.begin(), events.end(), event) != events.end();
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }
  // Waits until `condition` holds: re-checked at every new event and at least every few
  // milliseconds (for conditions on other state). False after `timeout`.
  bool WaitFor(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mutex_);
    while (true) {
      lock.unlock();
      if (condition()) return true;
      lock.lock();
      if (std::chrono::steady_clock::now() >= deadline) return false;
      cv_.wait_for(lock, std::chrono::milliseconds(5));
    }
  }
  bool WaitForCount(std::string_view prefix, size_t count) {
    return WaitFor([&] { return Count(prefix) >= count; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> events_;  // GUARDED_BY(mutex_)
};

// Runs `f` on `window`'s thread and returns its result; a window thread that does not answer
// ends the test program.
template <typename F>
auto CallOnWindowThread(TQFwnd& window, F&& f) -> std::invoke_result_t<F> {
  using Result = std::invoke_result_t<F>;
  auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<F>(f));
  std::future<Result> result = task->get_future();
  window.PostTask([task] { (*task)(); });
  if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "the window thread does not answer";
    std::abort();
  }
  return result.get();
}

// A command that the panel hands to its worker, where it runs until released.
inline constexpr int kLongCommand = 1900;
// A key no keyboard sends: when the panel sees it, every event injected before it was handled.
inline constexpr uint32_t kBarrierKey = 0xF8FF;
// The long-press time the application uses.
inline constexpr int kLongPressMs = 600;

// A panel that records its virtual operations.
class RecordingPanel : public TQFpanel {
 public:
  RecordingPanel(const std::string& root, Recorder& recorder)
      : TQFpanel({}, PanelOptions{.headless = true, .root = root},
                 platform::OpenHeadlessDisplay({})),
        recorder_(recorder) {}
  ~RecordingPanel() override {
    release_worker.store(true);
    StopWorker();
  }

  std::atomic<bool> release_worker{false};
  std::atomic<int> barriers{0};

 protected:
  void TouchDown(bool no_widget, int x, int y) override {
    Record("TouchDown", no_widget, x, y);
    if (no_widget) {
      // As the application does; a marker timer due with it shows when it has fired.
      StartLongPressTimer(kLongPressMs);
      loop().StartTimer(kLongPressMs, 0, [this] { recorder_.Add("LongPressDue"); });
    }
  }
  void LongPress(int kind, int x, int y) override { Record("LongPress", kind, x, y); }
  void TouchMove(bool no_widget, int x, int y) override { Record("TouchMove", no_widget, x, y); }
  void TouchUp(bool no_widget, int x, int y) override { Record("TouchUp", no_widget, x, y); }
  void DoubleTap(bool no_widget, int x, int y) override { Record("DoubleTap", no_widget, x, y); }
  void UserTimer(int id) override { recorder_.Add("UserTimer(" + std::to_string(id) + ")"); }
  void OnCommand(int id, int64_t parameter, bool async) override {
    Record("Command", id, static_cast<int>(parameter), async);
    if (id != kLongCommand) return;
    if (!async) {
      recorder_.Add(std::string("Handed(") + (RunCommandInWorker(id) ? "1" : "0") + ")");
    } else {
      while (!release_worker.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  bool OnChar(uint32_t key) override {
    if (key != kBarrierKey) return TQFpanel::OnChar(key);
    barriers.fetch_add(1);
    recorder_.Add("Barrier");
    return true;
  }
  void OnParameterChanged(TQFparameter& parameter) override {
    recorder_.Add("ParameterChanged(" + std::to_string(parameter.id()) + "," +
                  (loop().IsWindowThread() ? "window" : "other") + ")");
  }

 private:
  void Record(const char* what, int a, int b, int c) {
    recorder_.Add(std::string(what) + "(" + std::to_string(a) + "," + std::to_string(b) + "," +
                  std::to_string(c) + ")");
  }

  Recorder& recorder_;
};

// A page whose widgets a test defines; it records the commands offered to it and takes those
// in `takes`.
class ScriptedPage : public TQFpage {
 public:
  ScriptedPage(std::string name, std::function<void(TQFpage&)> define, Recorder& recorder)
      : TQFpage(std::move(name)), define_(std::move(define)), recorder_(recorder) {}
  std::set<int> takes;
  // Runs for every command the page takes (window thread, or the worker for async ones).
  std::function<void(TQFpanel&, int id)> on_taken;

 protected:
  void DefineWidgets() override { define_(*this); }
  bool Command(TQFpanel& panel, int id, int64_t, bool async) override {
    recorder_.Add("PageCommand(" + std::to_string(id) + "," + std::to_string(async) + ")");
    if (takes.count(id) == 0) return false;
    if (on_taken) on_taken(panel, id);
    return true;
  }

 private:
  std::function<void(TQFpage&)> define_;
  Recorder& recorder_;
};

// The fixture: a started panel with a flat test skin (red enabled and disabled faces, green
// pressed, blue highlighted, white input fields, yellow group frames) and the plain background
// colour.
class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ThePanelUser().Set({});
    AddTestSkin();
    panel_ = std::make_unique<RecordingPanel>(skin_.root(), recorder_);
    panel_->SetLoginHook([this](TQFwidget& w) { recorder_.Add("Login(" + w.name() + ")"); });
    panel_->SetFieldEditor(
        [this](TQFwidget& w) { recorder_.Add("EditField(" + std::to_string(w.id()) + ")"); });
    std::promise<void> started;
    panel_->SetOnStarted([&started] { started.set_value(); });
    window_thread_ = std::thread([this] { end_code_ = panel_->RunLoop(); });
    ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  }

  void TearDown() override {
    if (panel_ != nullptr) {
      panel_->release_worker.store(true);
      panel_->EndRun(0);
      window_thread_.join();
      panel_.reset();
    }
    ThePanelUser().Set({});
  }

  void AddTestSkin() {
    for (const char* style : {"1", "2"}) {
      const std::string face = std::string("Skins/Default/TQF/Button") + style;
      skin_.AddSolid(face + "_enabled.png", 36, 36, kFaceRed);
      skin_.AddSolid(face + "_disabled.png", 36, 36, kFaceRed);
      skin_.AddSolid(face + "_pressed.png", 36, 36, kFaceGreen);
      skin_.AddSolid(face + "_hilight.png", 36, 36, kFaceBlue);
      const std::string field = std::string("Skins/Default/TQF/InputField") + style;
      skin_.AddSolid(field + "_enabled.png", 36, 36, kFieldWhite);
      skin_.AddSolid(field + "_disabled.png", 36, 36, kFieldWhite);
      const std::string frame = std::string("Skins/Default/TQF/Rect") + style;
      skin_.AddSolid(frame + "_empty.png", 36, 36, kFrameYellow);
      skin_.AddSolid(frame + "_filled.png", 36, 36, kFrameYellow);
    }
  }

  RecordingPanel& panel() { return *panel_; }

  // Runs `f` on the window thread and returns its result.
  template <typename F>
  auto Call(F&& f) -> std::invoke_result_t<F> {
    return CallOnWindowThread(*panel_, std::forward<F>(f));
  }

  // A page defined by `define`, registered with the panel; it lives as long as the fixture.
  ScriptedPage& AddPage(const std::string& name, std::function<void(TQFpage&)> define) {
    pages_.push_back(std::make_unique<ScriptedPage>(name, std::move(define), recorder_));
    ScriptedPage* page = pages_.back().get();
    EXPECT_TRUE(Call([this, page] { return panel_->RegisterPage(page); }));
    return *page;
  }
  bool ShowPage(const std::string& name) {
    return Call([this, name] { return panel_->SetPage(name); });
  }

  // The display's clock, which event times are given in.
  uint32_t Now() { return panel_->loop().display().NowMs(); }
  void Inject(platform::DisplayEvent::Kind kind, int x, int y, uint32_t time_ms, uint32_t key = 0) {
    platform::DisplayEvent event;
    event.kind = kind;
    event.x = x;
    event.y = y;
    event.time_ms = time_ms;
    event.key = key;
    platform::InjectEvent(panel_->loop().display(), event);
  }
  void Down(int x, int y, uint32_t time_ms) {
    Inject(platform::DisplayEvent::Kind::kTouchDown, x, y, time_ms);
  }
  void Move(int x, int y) { Inject(platform::DisplayEvent::Kind::kTouchMove, x, y, Now()); }
  void Up(int x, int y) { Inject(platform::DisplayEvent::Kind::kTouchUp, x, y, Now()); }
  void Tap(int x, int y, uint32_t time_ms) {
    Down(x, y, time_ms);
    Up(x, y);
  }
  // Returns once every event injected before has been handled.
  void Barrier() {
    const int seen = panel_->barriers.load();
    Inject(platform::DisplayEvent::Kind::kKey, 0, 0, Now(), kBarrierKey);
    ASSERT_TRUE(recorder_.WaitFor([&] { return panel_->barriers.load() > seen; }));
  }
  // Runs `open` (which runs a modal window) on the window thread: "Opened" is recorded first,
  // "Closed" with its result in modal_result_ when it returns.
  void OpenModal(std::function<int()> open) {
    panel_->PostTask([this, open = std::move(open)] {
      recorder_.Add("Opened");
      modal_result_.store(open());
      recorder_.Add("Closed");
    });
    ASSERT_TRUE(recorder_.WaitForCount("Opened", 1));
  }
  // A tap through the loop's task queue, as the remote view's arrive: a Call afterwards finds it
  // handled, also while a modal window that ignores the barrier key is open.
  void RemoteTap(int x, int y) {
    panel_->PostTouch(x, y, TouchKind::kDown);
    panel_->PostTouch(x, y, TouchKind::kUp);
  }
  void TapCentre(const gfx::Rect& r) { RemoteTap(r.x + r.width / 2, r.y + r.height / 2); }

  // Waits until the loop's clock passed `ms` from now: timers due before then have run.
  void LetLoopTime(int ms) {
    auto fired = std::make_shared<std::atomic<bool>>(false);
    Call([this, ms, fired] { panel_->loop().StartTimer(ms, 0, [fired] { fired->store(true); }); });
    ASSERT_TRUE(recorder_.WaitFor([&] { return fired->load(); }));
  }

  // The presented page (what the screen and the remote view show), as straight RGB at (x, y).
  struct Rgb {
    int r, g, b;
  };
  Rgb PresentedAt(int x, int y) {
    std::vector<uint8_t> pixels;
    panel_->CapturePage(&pixels);
    const size_t at = (static_cast<size_t>(y) * panel_->geometry().width + x) * 4;
    return {pixels[at + 2], pixels[at + 1], pixels[at]};
  }
  TQFwidget* Widget(int id) {
    return Call([this, id] { return panel_->widget(id); });
  }

  SkinRoot skin_;
  Recorder recorder_;
  std::deque<std::unique_ptr<ScriptedPage>> pages_;  // outlive the panel, which points at them
  std::unique_ptr<RecordingPanel> panel_;
  std::thread window_thread_;
  int end_code_ = -1;
  std::atomic<int> modal_result_{-100};
};

}  // namespace vellora::testing
