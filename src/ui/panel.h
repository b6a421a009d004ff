#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <vector>

#include "gfx/geometry.h"
#include "gfx/surface.h"
#include "ui/alarm_queue.h"
#include "ui/font_table.h"
#include "ui/framework_images.h"
#include "ui/image_service.h"
#include "ui/window.h"

namespace vellora {

class LoginIndicator;
class TQFdc;
class TQFpage;
class TQFparameter;
class TQFwidget;
class UIeditor;
struct WidgetDescriptor;

// The panel's logical size and page grid; cells and margins derive from it.
struct PanelGeometry {
  int width = 1920;
  int height = 1080;
  int columns = 24;
  int rows = 18;
  int cell_width() const { return width / columns - 1; }
  int cell_height() const { return height / rows - 1; }
  int left_margin() const { return (width - columns * cell_width()) / 2; }
  int top_margin() const { return (height - rows * cell_height()) / 2; }
};

// How the panel opens its display and finds its skins.
struct PanelOptions {
  bool headless = false;     // "-headless": no window even with a display
  bool simulation = false;   // "simulator": a framed window, the cursor stays visible
  bool show_cursor = false;  // "-showcursor"
  int x = 0;                 // "-xpos=", "-ypos="
  int y = 0;
  bool embedded = false;     // the embedded edition: no second skin tree
  std::string root;          // the folder that holds "Skins/" ("" the working folder)
};

enum class TouchKind { kDown, kMove, kUp };

// The panel window: the widget table, the pages, the skin with its images and fonts, the back
// surface that all drawing goes to and the presented surface that the screen and the remote
// view show.
//
// Threading: the window thread runs everything except where a member says otherwise. The back
// surface is shared with the command worker (long commands draw progress) under the drawing
// semaphore; the presented surface is guarded by a lock so that the remote view copies whole
// rows.
class TQFpanel : public TQFwnd {
 public:
  using Geometry = PanelGeometry;
  static constexpr int kWidgetSlots = 2048;
  static constexpr int kMaxPages = 63;
  static constexpr int kCursorHideTicks = 40;

  // Opens the display the options ask for: headless with "-headless", otherwise the SDL
  // window, falling back to headless when no display opens (the log says which and why).
  explicit TQFpanel(Geometry geometry = {}, PanelOptions options = {});
  // With a given display (tests).
  TQFpanel(Geometry geometry, PanelOptions options, std::unique_ptr<platform::Display> display);
  ~TQFpanel() override;

  const Geometry& geometry() const { return geometry_; }
  const PanelOptions& options() const { return options_; }
  // Why the display is what it is, for the log.
  const std::string& display_note() const { return display_note_; }

  // Called on the window thread once the window exists, before the first message: the
  // framework's panel start (parameters, boot thread) hangs here.
  void SetOnStarted(std::function<void()> on_started) { on_started_ = std::move(on_started); }
  // Loads the skin's fonts and framework images, draws the background and creates the panel on
  // the calling thread, without the loop: for renderings off screen (reference images, page
  // pictures, benchmarks). The caller then stands in for the window thread and must be the
  // only thread that touches the panel; posted tasks and timers never run.
  void StartHeadless();

  // Logs a raised alarm and shows it to the operator in an alarm dialog, after the alarms
  // shown before it (window thread).
  virtual void ShowAlarm(const std::string& identification, const std::string& message,
                         uint32_t flags);

  // --- Skin ---
  ImageService& images() { return images_; }
  FontTable& fonts() { return fonts_; }
  const FrameworkImages& framework_images() const { return framework_; }
  // Sets the skin folders (an empty name is "Default"), frees every cached image, reloads the
  // fonts and the framework set and shows the current page again.
  void SetSkin(const std::string& skin);
  gfx::SharedSurface LoadImage(const std::string& name, bool cache = true, bool optional = false) {
    return images_.Load(name, cache, optional);
  }

  // --- Drawing ---
  // Holds the drawing semaphore: widget drawing and long commands' drawing do not interleave.
  class DrawingLock {
   public:
    explicit DrawingLock(TQFpanel& panel) : panel_(panel) { panel_.drawing_.acquire(); }
    ~DrawingLock() { panel_.drawing_.release(); }
    DrawingLock(const DrawingLock&) = delete;
    DrawingLock& operator=(const DrawingLock&) = delete;

   private:
    TQFpanel& panel_;
  };
  TQFdc& dc() { return *dc_; }
  gfx::Surface& back_surface() { return back_; }
  const gfx::Surface& background() const { return background_; }
  // Makes `image` (scaled to the panel when its size differs; none: the skin background) the
  // page background and copies it to the whole back surface.
  void SetBackground(const gfx::Surface* image);
  // Shows `region` of the back surface: copied to the presented surface and to the screen.
  // Any thread (the screen is updated from the window thread).
  void Present(const gfx::Rect& region);
  void PresentAll() { Present({0, 0, geometry_.width, geometry_.height}); }

  // --- Windows over the panel (modal windows) ---
  // Each has a picture composed over the back surface wherever it is presented, above every
  // overlay added before it; the screen and the remote view show the composition. Window
  // thread, except that Present (any thread) composes under the present lock.
  // A new overlay covering `rect` (panel pixels), transparent until updated; returns its id.
  int AddOverlay(const gfx::Rect& rect);
  // Takes `region` of `picture` (a panel-sized surface) as the overlay's and presents it.
  void UpdateOverlay(int id, const gfx::Surface& picture, const gfx::Rect& region);
  // Removes the overlay and presents what was under it.
  void RemoveOverlay(int id);
  int overlay_count() const;

  // Copies the presented page: width x height pixels of 4 bytes (blue, green, red, unused),
  // rows from the top. Any thread (the remote view).
  void CapturePage(std::vector<uint8_t>* pixels) const;
  // A touch from the remote view at (x, y) in panel pixels: handled on the window thread as a
  // touch on the screen is. Any thread.
  void PostTouch(int x, int y, TouchKind kind);
  // Hands remote-view touches to `sink` on the calling thread instead of posting them
  // (nullptr: posted again). For the error screen after a fault on the window thread, whose
  // loop no longer runs. Any thread.
  void DivertTouches(void (*sink)(int x, int y, TouchKind kind)) { touch_sink_.store(sink); }
  // After a fault on the window thread: `picture` (panel-sized) goes over everything the
  // screen and the remote view show, without waiting for a lock the faulted code may hold.
  // False when the present lock was busy: then only the screen shows it.
  bool PresentOverEverything(const gfx::Surface& picture);

  // --- Widgets and pages ---
  // The widget `id` of a floating page open over the current one, else of the current page.
  TQFwidget* widget(int id) const;
  const std::vector<TQFwidget*>& widget_list() const { return widget_list_; }
  // Registers a page (at most 63; false when the table is full or the name is taken). The
  // page must live as long as the panel.
  bool RegisterPage(TQFpage* page);
  TQFpage* FindPage(const std::string& name) const;
  const std::vector<TQFpage*>& pages() const { return pages_; }
  // The skin folder whose "Layout" holds the pages' layout files.
  std::string LayoutFolder() const;
  // Shows the registered page `name`; an unknown name does nothing (false).
  bool SetPage(const std::string& name);
  TQFpage* current_page() const { return current_page_; }
  // Draws every visible widget of the current page and presents the whole panel.
  void DrawWidgets();
  // A widget's pixel rectangle for a descriptor, placed after `previous`.
  gfx::Rect PlaceWidget(const WidgetDescriptor& descriptor, const gfx::Rect& previous,
                        gfx::Size natural) const;
  // Makes `page`'s widgets as showing it does: descriptors built once, the layout file read
  // again and applied, each widget placed after the one before. Widgets go to `add` and group
  // frames (descriptor and rectangle) to `group`, in descriptor order.
  void MakeWidgets(TQFpage& page, const std::function<void(std::unique_ptr<TQFwidget>)>& add,
                   const std::function<void(const WidgetDescriptor&, const gfx::Rect&)>& group);
  // Draws a group frame with its title and LED into `dc`; returns the rectangle it covered.
  gfx::Rect DrawGroup(TQFdc& dc, const WidgetDescriptor& descriptor, const gfx::Rect& rect);
  // Where the finger last was (a window opened by a tap appears there); the panel's centre
  // before the first touch. Window thread.
  TouchPoint LastTouch();

  // Widgets of a window over the current page (a floating page). While attached, widget(id)
  // finds the layer's widgets first and commands are offered to the layer before the current
  // page; the last attached comes first. Window thread; the layer stays attached no longer
  // than it lives.
  class WidgetLayer {
   public:
    virtual ~WidgetLayer() = default;
    virtual TQFwidget* FindWidget(int id) const = 0;
    // A command on the window thread; true when taken.
    virtual bool OfferCommand(int id, int64_t parameter) = 0;
    // The page whose handler takes the layer's commands that run in the command worker.
    virtual TQFpage& layer_page() const = 0;
  };
  void AttachLayer(WidgetLayer* layer);
  void DetachLayer(WidgetLayer* layer);

  // The layout editor over the panel (F4 opens and closes it).
  UIeditor& editor() { return *editor_; }
  // While the layout editor shows every widget, hidden ones are drawn and can be selected.
  bool ShowsAllWidgets() const;

  // --- Access ---
  // The level of the user logged in at the panel.
  virtual int UserLevel() const;
  // A widget above the user's level was pressed: the login prompt opens instead of the
  // widget's action (the hook is filled by the dialogs); without a hook, it is logged.
  void SetLoginHook(std::function<void(TQFwidget& pressed)> hook) { login_hook_ = std::move(hook); }
  void PanelLogin(TQFwidget& pressed);
  // A field was pressed: its editor or choice list opens (the hook is filled by the dialogs).
  void SetFieldEditor(std::function<void(TQFwidget& field)> editor) {
    field_editor_ = std::move(editor);
  }
  void EditField(TQFwidget& field);
  // Shows who is logged in now in the corner label (also checked at every tick, for logins
  // made from the web page).
  void ShowLoggedInUser();
  // A widget issued its id as a command (window thread).
  void IssueWidgetCommand(TQFwidget& widget);

  // Opens the log window over the panel until the operator closes it (window thread; the
  // key "L" or "l" does it too).
  void ShowLogWindow();

 protected:
  // Loads the application's images and builds the first page; called once.
  virtual void CreatePanel() {}
  // A parameter changed (on any thread); this runs on the window thread after the fields
  // bound to it were refreshed.
  virtual void OnParameterChanged(TQFparameter& /*parameter*/) {}
  void OnLoopStart() override;
  bool OfferToPages(int id, int64_t parameter, bool async) override;
  void OnTick() override;
  TQFwidget* WidgetAt(int x, int y) override;
  void OnExposed() override;
  void OnCommandBlink(int widget, bool pressed) override;
  bool OnChar(uint32_t key) override;
  void OnEditorKey() override;
  bool TakeTouch(platform::DisplayEvent::Kind kind, int x, int y) override;

 private:
  struct OpenedDisplay {
    std::unique_ptr<platform::Display> display;
    std::string note;  // which backend and why, for the log
  };
  static OpenedDisplay OpenDisplay(const PanelGeometry& geometry, const PanelOptions& options);
  TQFpanel(Geometry geometry, PanelOptions options, OpenedDisplay opened);
  void Init();
  // What the window thread does first, apart from the cursor: skin, background, CreatePanel.
  void LoadSkinAndCreate();
  void CreateWidgets(TQFpage& page);
  void ClearWidgets();
  void FlushPresent();
  void ParameterChanged(int id, TQFparameter* parameter);

  const Geometry geometry_;
  const PanelOptions options_;
  std::string display_note_;
  std::function<void()> on_started_;
  std::function<void(TQFwidget&)> login_hook_;
  std::function<void(TQFwidget&)> field_editor_;
  AlarmQueue alarms_{*this};

  ImageService images_;
  FontTable fonts_;
  FrameworkImages framework_;

  gfx::Surface back_;        // all drawing goes here
  gfx::Surface background_;  // the page background, for restoring widget rectangles
  std::unique_ptr<TQFdc> dc_;
  std::binary_semaphore drawing_{1};

  struct Overlay {
    int id = 0;
    gfx::Rect rect;
    gfx::Surface picture;  // rect-sized
  };
  void ComposeOverlays(const gfx::Rect& region);  // present_mutex_ held

  mutable std::mutex present_mutex_;
  gfx::Surface presented_;  // GUARDED_BY(present_mutex_)
  std::vector<Overlay> overlays_;  // GUARDED_BY(present_mutex_), bottom first
  int next_overlay_ = 1;           // window thread
  std::atomic<void (*)(int, int, TouchKind)> touch_sink_{nullptr};
  gfx::Rect pending_;       // GUARDED_BY(present_mutex_): presented but not yet on the screen

  std::array<std::unique_ptr<TQFwidget>, kWidgetSlots> widgets_;
  std::vector<TQFwidget*> widget_list_;  // the current page's widgets, in creation order
  std::vector<TQFpage*> pages_;
  TQFpage* current_page_ = nullptr;
  std::vector<WidgetLayer*> layers_;  // window thread, bottom first
  // The pages of the attached layers, for commands the worker runs.
  mutable std::mutex layer_pages_mutex_;
  std::vector<TQFpage*> layer_pages_;  // GUARDED_BY(layer_pages_mutex_)
  int defer_present_ = 0;  // window thread: a page being drawn is presented once at its end
  int parameter_listener_ = 0;
  int cursor_ticks_ = 0;
  EventLoop::TimerId cursor_timer_ = 0;
  std::unique_ptr<LoginIndicator> login_indicator_;
  std::unique_ptr<UIeditor> editor_;
};

}  // namespace vellora
