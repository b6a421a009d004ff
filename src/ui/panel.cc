/*
 * Implements the panel window: choosing a display, building the surfaces, and the path that pixels
 * take to the screen. Drawing lands on the back surface. Present copies a region to the presented
 * surface, composes overlays on top of it under the present lock, and widens a pending rectangle.
 * The window thread flushes that rectangle to the display, either at once or just before the loop
 * waits. Commands go first to the attached layers, newest first, and then to the current page.
 * Parameter changes from any thread are posted to the window thread, where the bound fields are
 * refreshed.
 */
#include "ui/panel.h"

#include <cstring>

#include "framework/log.h"
#include "framework/panel_user.h"
#include "framework/parameter.h"
#include "framework/parameter_registry.h"
#include "platform/clock.h"
#include "ui/dc.h"
#include "ui/field_editor.h"
#include "ui/log_window.h"
#include "ui/login_indicator.h"
#include "ui/page.h"
#include "ui/panel_login.h"
#include "ui/ui_editor.h"
#include "ui/widget.h"

namespace vellora {

// Three outcomes are possible. The headless option opens a headless display directly. A successful
// SDL open gives a window, framed only in simulation. An SDL failure falls back to headless, and
// the note records the reason returned.
TQFpanel::OpenedDisplay TQFpanel::OpenDisplay(const PanelGeometry& geometry,
                                             const PanelOptions& options) {
  platform::DisplayOptions display;
  display.logical_width = geometry.width;
  display.logical_height = geometry.height;
  display.framed = options.simulation;
  display.x = options.x;
  display.y = options.y;
  if (options.headless) return {platform::OpenHeadlessDisplay(display), "headless (-headless)"};
  std::string why;
  if (auto sdl = platform::OpenSdlDisplay(display, &why)) {
    return {std::move(sdl), std::string("SDL2 window, ") +
                                (options.simulation ? "framed (simulator)" : "borderless")};
  }
  return {platform::OpenHeadlessDisplay(display), "headless: " + why};
}

// The delegating constructor opens the display before the TQFwnd base is built, so the base
// receives it.
TQFpanel::TQFpanel(Geometry geometry, PanelOptions options)
    : TQFpanel(geometry, options, OpenDisplay(geometry, options)) {}

TQFpanel::TQFpanel(Geometry geometry, PanelOptions options, OpenedDisplay opened)
    : TQFwnd(std::move(opened.display)),
      geometry_(geometry),
      options_(std::move(options)),
      display_note_(std::move(opened.note)),
      images_(options_.root) {
  Init();
}

TQFpanel::TQFpanel(Geometry geometry, PanelOptions options,
                   std::unique_ptr<platform::Display> display)
    : TQFwnd(std::move(display)),
      geometry_(geometry),
      options_(std::move(options)),
      images_(options_.root) {
  // With a given display, the note comes from that display's own name.
  display_note_ = std::string(loop().display().name()) + " (given)";
  Init();
}

// Runs the same setup for every constructor. The surfaces are sized before the drawing context is
// made. The before-wait hook flushes presents that other threads left pending.
void TQFpanel::Init() {
  Log(kLogChannelTQF, "Panel: %s", display_note_.c_str());
  back_ = gfx::Surface(geometry_.width, geometry_.height);
  background_ = gfx::Surface(geometry_.width, geometry_.height);
  presented_ = gfx::Surface(geometry_.width, geometry_.height);
  dc_ = std::make_unique<TQFdc>(*this);
  images_.SetSkin("Default", !options_.embedded);
  images_.SetProblemSink([](const std::string& line) { Log(kLogChannelTQF, "%s", line.c_str()); });
  loop().SetBeforeWait([this] { FlushPresent(); });
  // Every panel logs in and edits fields with the toolkit's dialogs; tests may replace them.
  SetLoginHook([this](TQFwidget&) { vellora::PanelLogin(*this); });
  SetFieldEditor([this](TQFwidget& field) { EditFieldValue(*this, field); });
  login_indicator_ = std::make_unique<LoginIndicator>(*this);
  editor_ = std::make_unique<UIeditor>(*this);
  // A listener may fire on any thread, so it copies only the id and name. The posted task looks
  // the parameter up again on the window thread, by id when the id is positive and otherwise by
  // name.
  parameter_listener_ = TheParameters().AddChangeListener([this](TQFparameter& parameter) {
    const int id = parameter.id();
    const std::string name = parameter.name();
    PostTask([this, id, name] {
      TQFparameter& p = id > 0 ? TheParameters().ParameterById(id)
                               : TheParameters().ParameterByName(name);
      ParameterChanged(id, &p);
    });
  });
}

// The listener captures this panel, so it is removed here and no further change can post a task
// for a destroyed panel.
TQFpanel::~TQFpanel() {
  StopWorker();
  TheParameters().RemoveChangeListener(parameter_listener_);
}

void TQFpanel::OnLoopStart() {
  if (options_.show_cursor || options_.simulation) {
    SetCursorVisible(true);
  } else {
    // Hidden now and again every 500 ms for 20 s, while the window settles.
    SetCursorVisible(false);
    // cursor_ticks_ counts the firings, and at the 40th firing the timer stops itself.
    cursor_timer_ = loop().StartTimer(kTickMs, kTickMs, [this] {
      SetCursorVisible(false);
      if (++cursor_ticks_ >= kCursorHideTicks) loop().StopTimer(cursor_timer_);
    });
  }
  LoadSkinAndCreate();
  if (on_started_) on_started_();
}

void TQFpanel::StartHeadless() {
  // Binding makes the calling thread count as the window thread. Present then flushes to the
  // display at once, because no loop runs to flush before waiting.
  loop().BindWindowThread();
  LoadSkinAndCreate();
}

// The framework images must be loaded first, because SetBackground(nullptr) takes the skin
// background from them. The background is presented before CreatePanel builds the first page.
void TQFpanel::LoadSkinAndCreate() {
  fonts_.Load(options_.root, images_.FirstFolder(), !options_.embedded,
              [](const std::string& line) { Log(kLogChannelTQF, "%s", line.c_str()); });
  framework_.Load(images_);
  SetBackground(nullptr);
  PresentAll();
  CreatePanel();
}

void TQFpanel::ShowAlarm(const std::string& identification, const std::string& message,
                         uint32_t flags) {
  Log(kLogChannelTQF, "Alarm %s: %s (buttons %u)", identification.c_str(), message.c_str(),
      flags);
  alarms_.Show(identification, message, flags);
}

// Reloads in the same order as LoadSkinAndCreate. With no page shown, only the background is
// repainted from the new skin.
void TQFpanel::SetSkin(const std::string& skin) {
  images_.SetSkin(skin, !options_.embedded);
  fonts_.Load(options_.root, images_.FirstFolder(), !options_.embedded,
              [](const std::string& line) { Log(kLogChannelTQF, "%s", line.c_str()); });
  framework_.Load(images_);
  if (current_page_ != nullptr) {
    const std::string name = current_page_->name();
    current_page_ = nullptr;  // shown afresh, without its hidden operation
    SetPage(name);
  } else {
    SetBackground(nullptr);
    PresentAll();
  }
}

// --- Surfaces ---

void TQFpanel::SetBackground(const gfx::Surface* image) {
  // The skin may have no background, or an empty one; then only the fill colour remains.
  if (image == nullptr) image = framework_.background().get();
  {
    gfx::Painter painter(background_);
    painter.Fill(background_.bounds(), {24, 30, 38});
    if (image != nullptr && !image->empty()) {
      // An image of exactly the panel size is drawn unscaled at the origin. Any other size, for
      // example 1280x720 on a 1920x1080 panel, is stretched to the whole panel.
      if (image->width() == geometry_.width && image->height() == geometry_.height) {
        painter.DrawImage(*image, 0, 0);
      } else {
        painter.DrawImageScaled(*image, background_.bounds());
      }
    }
  }
  // background_ is painted without the lock. Copying it onto the back surface takes the drawing
  // lock, because the command worker may be drawing there.
  DrawingLock lock(*this);
  dc_->RestoreBackground(background_.bounds());
}

void TQFpanel::Present(const gfx::Rect& region) {
  const gfx::Rect r = region.Intersect(back_.bounds());
  // An empty or off-panel region returns here. Because of this, Present of an empty rectangle from
  // RemoveOverlay or UpdateOverlay does nothing.
  if (r.empty()) return;
  {
    std::lock_guard lock(present_mutex_);
    back_.Flush();
    presented_.CopyFrom(back_, r);
    ComposeOverlays(r);
    // The pending rectangle only grows until a flush, so several presents between flushes reach
    // the screen in one call.
    pending_ = pending_.Union(r);
  }
  if (loop().IsWindowThread()) {
    // While a page is being drawn (defer_present_ above zero), the region stays pending until the
    // page's end. Other threads cannot touch the display, so they wake the loop, whose before-wait
    // hook flushes.
    if (defer_present_ == 0) FlushPresent();
  } else {
    loop().display().Wake();  // the loop presents before it waits again
  }
}

void TQFpanel::ComposeOverlays(const gfx::Rect& region) {
  if (overlays_.empty()) return;
  gfx::Painter painter(presented_);
  // Overlays are drawn in vector order, bottom first, each clipped to its own rectangle within the
  // region. A later overlay therefore covers an earlier one where they overlap.
  for (const Overlay& overlay : overlays_) {
    const gfx::Rect r = overlay.rect.Intersect(region);
    if (r.empty() || overlay.picture.empty()) continue;
    painter.SetClip(r);
    painter.DrawImage(overlay.picture, overlay.rect.x, overlay.rect.y);
  }
  painter.SetClip({});
  presented_.Flush();
}

int TQFpanel::AddOverlay(const gfx::Rect& rect) {
  Overlay overlay;
  overlay.id = next_overlay_++;
  // The rectangle is clipped to the panel, and the picture is made at the clipped size. The id
  // counter changes without the lock because only the window thread adds overlays. The push takes
  // the lock because Present may compose on another thread.
  overlay.rect = rect.Intersect(back_.bounds());
  overlay.picture = gfx::Surface(overlay.rect.width, overlay.rect.height);
  const int id = overlay.id;
  std::lock_guard lock(present_mutex_);
  overlays_.push_back(std::move(overlay));
  return id;
}

void TQFpanel::UpdateOverlay(int id, const gfx::Surface& picture, const gfx::Rect& region) {
  gfx::Rect shown;
  {
    std::lock_guard lock(present_mutex_);
    for (Overlay& overlay : overlays_) {
      if (overlay.id != id || overlay.picture.empty()) continue;
      // The picture uses panel coordinates and the overlay picture uses its own. With the overlay
      // at (100, 50) and a shown area at (120, 60) that is 10 wide, the copy takes picture row 60
      // from x 120 into overlay row 10 at column 20, 40 bytes. An unknown id leaves `shown` empty,
      // so nothing is presented.
      shown = overlay.rect.Intersect(region).Intersect(picture.bounds());
      if (shown.empty()) break;
      picture.Flush();
      // Rows copied as they are (premultiplied pixels, no blending): the picture replaces
      // what the overlay showed there.
      for (int y = shown.y; y < shown.bottom(); ++y) {
        std::memcpy(overlay.picture.Row(y - overlay.rect.y) + (shown.x - overlay.rect.x),
                    picture.Row(y) + shown.x, static_cast<size_t>(shown.width) * 4);
      }
      overlay.picture.MarkDirty();
      break;
    }
  }
  Present(shown);
}

void TQFpanel::RemoveOverlay(int id) {
  gfx::Rect uncovered;
  {
    std::lock_guard lock(present_mutex_);
    for (auto it = overlays_.begin(); it != overlays_.end(); ++it) {
      if (it->id != id) continue;
      uncovered = it->rect;
      overlays_.erase(it);
      break;
    }
  }
  // Presenting the old rectangle copies the back surface there again, with the remaining overlays
  // over it.
  Present(uncovered);
}

bool TQFpanel::PresentOverEverything(const gfx::Surface& picture) {
  // Another thread holds the lock only briefly, the faulted code on this thread for good: it is
  // tried for a while and never waited for (a lock that stays busy is reported).
  constexpr int kTries = 100;
  std::unique_lock lock(present_mutex_, std::defer_lock);
  // The loop makes up to 100 tries 10 ms apart, roughly a second in all.
  for (int i = 0; i < kTries && !lock.try_lock(); ++i) platform::SleepMs(10);
  if (lock.owns_lock()) {
    // Stored as a full-panel topmost overlay, the picture survives any later present. Pending is
    // cleared because the screen gets the whole picture directly below.
    Overlay overlay{next_overlay_++, back_.bounds(), gfx::Surface(back_.width(), back_.height())};
    overlay.picture.CopyFrom(picture, picture.bounds());
    overlays_.push_back(std::move(overlay));
    presented_.CopyFrom(picture, picture.bounds());
    pending_ = {};
  }
  // The screen is updated whether or not the lock was taken, outside the lock.
  loop().display().Present(picture.Row(0), picture.stride(), 0, 0, picture.width(),
                           picture.height());
  return lock.owns_lock();
}

int TQFpanel::overlay_count() const {
  std::lock_guard lock(present_mutex_);
  return static_cast<int>(overlays_.size());
}

void TQFpanel::FlushPresent() {
  std::lock_guard lock(present_mutex_);
  // Only the pending rectangle of the presented surface is sent, then the pending rectangle is
  // cleared.
  if (pending_.empty()) return;
  loop().display().Present(presented_.Row(0), presented_.stride(), pending_.x, pending_.y,
                           pending_.width, pending_.height);
  pending_ = {};
}

void TQFpanel::OnExposed() {
  std::lock_guard lock(present_mutex_);
  // The whole surface becomes pending, so the next flush repaints everything the display lost.
  pending_ = presented_.bounds();
}

void TQFpanel::CapturePage(std::vector<uint8_t>* pixels) const {
  std::lock_guard lock(present_mutex_);
  // Rows are packed without stride padding. A 1920-pixel row is 7680 bytes, and 1080 rows make
  // 8,294,400 bytes.
  const size_t row_bytes = static_cast<size_t>(presented_.width()) * 4;
  pixels->resize(row_bytes * presented_.height());
  for (int y = 0; y < presented_.height(); ++y) {
    std::memcpy(pixels->data() + row_bytes * y, presented_.Row(y), row_bytes);
  }
}

void TQFpanel::PostTouch(int x, int y, TouchKind kind) {
  // A diverted sink runs on the caller's thread. This panel's queue is bypassed, because its loop
  // may no longer run.
  if (auto sink = touch_sink_.load()) {
    sink(x, y, kind);
    return;
  }
  PostTask([this, x, y, kind] {
    platform::DisplayEvent event;
    event.kind = kind == TouchKind::kDown   ? platform::DisplayEvent::Kind::kTouchDown
                 : kind == TouchKind::kMove ? platform::DisplayEvent::Kind::kTouchMove
                                            : platform::DisplayEvent::Kind::kTouchUp;
    event.x = x;
    event.y = y;
    // The time stamp is taken when the task runs on the window thread, not when the touch arrived.
    event.time_ms = loop().display().NowMs();
    // A modal window open over the panel takes the touch, as it does the screen's.
    if (loop().depth() > 0) {
      loop().DeliverInput(event);
    } else {
      HandleDisplayEvent(event);
    }
  });
}

// --- Commands, ticks and parameters ---

bool TQFpanel::OfferToPages(int id, int64_t parameter, bool async) {
  // Commands run on the window thread are offered to the layers, newest attached first.
  if (!async) {
    for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
      if ((*it)->OfferCommand(id, parameter)) return true;
    }
  } else {
    // Commands run by the worker use a copy of the layer pages taken under the lock. The lock is
    // released before a page handles the command, so a long command does not block attaching or
    // detaching.
    std::vector<TQFpage*> floating;
    {
      std::lock_guard lock(layer_pages_mutex_);
      floating.assign(layer_pages_.rbegin(), layer_pages_.rend());
    }
    for (TQFpage* page : floating) {
      if (page->CommandEntry(*this, id, parameter, true)) return true;
    }
  }
  // The current page gets the command only when no layer took it.
  TQFpage* page = current_page_;
  return page != nullptr && page->CommandEntry(*this, id, parameter, async);
}

void TQFpanel::OnTick() {
  for (TQFwidget* w : widget_list_) {
    // Blinking widgets are redrawn on every tick.
    if ((w->flags() & UI_BLINK) != 0) w->Draw();
  }
  if (current_page_ != nullptr) current_page_->PageRefresh(*this, true);
  Refresh(true);
  ShowLoggedInUser();
}

bool TQFpanel::OnChar(uint32_t key) {
  // Escape leaves the layout editor, not the program (its unsaved edits stay in memory).
  if (key == 27 && editor_->active()) {
    editor_->Close();
    return true;
  }
  // Returning false leaves every key other than Escape, L and l unhandled here.
  if (key != 'L' && key != 'l') return false;
  ShowLogWindow();
  return true;
}

void TQFpanel::ShowLogWindow() {
  TQFlogwnd window(*this);
  window.RunModal();
}

void TQFpanel::OnCommandBlink(int id, bool pressed) {
  // An id with no widget does nothing.
  if (TQFwidget* w = widget(id)) w->SetPressed(pressed);
}

void TQFpanel::ParameterChanged(int id, TQFparameter* parameter) {
  // Only ids inside the widget table are refreshed. OnParameterChanged below still runs for any
  // id, including 0.
  if (id > 0 && id < kWidgetSlots) {
    // The page below a floating page may show the same field: both stay current.
    auto refresh = [](TQFwidget* w) {
      if (w != nullptr && w->parameter() != nullptr) w->RefreshValue();
    };
    // Every attached layer's widget with this id is refreshed along with the page's own widget,
    // but only widgets bound to a parameter are refreshed.
    for (WidgetLayer* layer : layers_) refresh(layer->FindWidget(id));
    refresh(widgets_[id].get());
  }
  OnParameterChanged(*parameter);
}

// --- Access ---

int TQFpanel::UserLevel() const { return ThePanelUser().Get().level; }

void TQFpanel::PanelLogin(TQFwidget& pressed) {
  // A hook set with SetLoginHook replaces the logging below. Init installs the panel login dialog
  // by default.
  if (login_hook_) {
    login_hook_(pressed);
    return;
  }
  Log(kLogChannelTQF, "Widget %s needs level %d: login required", pressed.name().c_str(),
      pressed.access_level());
}

void TQFpanel::EditField(TQFwidget& field) {
  // With no editor set, pressing a field does nothing.
  if (field_editor_) field_editor_(field);
}

void TQFpanel::ShowLoggedInUser() { login_indicator_->Update(); }

// --- The layout editor ---

bool TQFpanel::ShowsAllWidgets() const { return editor_ != nullptr && editor_->ShowsAllWidgets(); }

void TQFpanel::OnEditorKey() { editor_->Toggle(); }

bool TQFpanel::TakeTouch(platform::DisplayEvent::Kind kind, int x, int y) {
  // The layout editor decides whether it consumes the touch.
  return editor_->Touch(kind, x, y);
}

void TQFpanel::IssueWidgetCommand(TQFwidget& widget) {
  DispatchCommand(widget.id(), 0, widget.id());
}

}  // namespace vellora
