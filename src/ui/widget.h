#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "gfx/geometry.h"
#include "gfx/surface.h"
#include "ui/widget_descriptor.h"
#include "ui/widget_flags.h"

namespace vellora {

class TQFpanel;
class TQFdc;
class TQFparameter;

// One widget of the panel's table: its state and the press handling every kind shares. The
// kinds (label, button, field, slider, LED) draw themselves and decide what a press does.
//
// Threading: window thread, except Draw, which the command worker may call too (under the
// panel's drawing semaphore, which Draw takes itself).
class TQFwidget {
 public:
  TQFwidget(TQFpanel& panel, const WidgetDescriptor& descriptor);
  virtual ~TQFwidget() = default;
  TQFwidget(const TQFwidget&) = delete;
  TQFwidget& operator=(const TQFwidget&) = delete;

  // The widget of a descriptor's kind (groups are drawn by the page and make none).
  static std::unique_ptr<TQFwidget> Create(TQFpanel& panel, const WidgetDescriptor& descriptor);

  int id() const { return id_; }
  const std::string& name() const { return name_; }
  uint32_t flags() const { return flags_; }
  WidgetKind kind() const { return KindOf(flags_); }
  int access_level() const { return AccessLevelOf(flags_); }
  const gfx::Rect& rect() const { return rect_; }
  void set_rect(const gfx::Rect& rect) { rect_ = rect; }
  // As set, or shown anyway while the layout editor shows every widget.
  bool visible() const;
  // As the program set it, whatever the layout editor shows.
  bool visible_set() const { return visible_; }
  bool enabled() const { return enabled_; }
  bool pressed() const { return pressed_; }
  bool highlighted() const { return highlighted_; }
  const std::string& title() const { return title_; }
  const std::string& text() const { return text_; }
  const std::string& image_name() const { return image_name_; }
  const gfx::SharedSurface& image() const { return image_; }
  // The parameter a field or slider shows; nullptr when none.
  TQFparameter* parameter() const { return parameter_; }
  // Whether the user logged in may use it.
  bool Allowed() const;

  bool Contains(int x, int y) const { return rect_.Contains(x, y); }

  // --- State changes; each redraws only when something changed. ---
  void SetVisible(bool visible);
  void SetEnabled(bool enabled);
  void SetPressed(bool pressed);
  void SetHighlighted(bool highlighted);
  // A new text (translated), redrawn.
  void SetText(const std::string& text);
  void SetImage(const std::string& name);
  // Background of a label: filled at `alpha` under the text.
  void SetColour(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
  void SetTextColour(uint8_t red, uint8_t green, uint8_t blue);
  // Reloads the bound parameter's display text (fields), redrawn.
  virtual void RefreshValue() {}
  // The widget's natural size from its text or image (placement of size 0).
  virtual gfx::Size NaturalSize();

  // Restores its rectangle from the page background and draws it (unless hidden or blinked
  // out), then presents the rectangle.
  void Draw();
  // Where it draws and presents: the panel's back surface unless a window over the panel owns
  // the widget (a floating page). `dc` must outlive the widget or be reset before it goes.
  void set_dc(TQFdc* dc) { dc_ = dc; }

  // --- Touch, from the window's dispatch. ---
  // The finger went down on it; true when it captures the touch.
  bool Press(int x, int y);
  // The finger was lifted, over the widget or not.
  void Release(bool inside);
  // The long-press timer fired while it held the touch.
  virtual void Hold() {}
  // Auto-repeat while held (sliders).
  virtual void Repeat() {}
  virtual bool repeats() const { return false; }

 protected:
  // The kind's drawing, after the background was restored; `alpha` 100 when disabled.
  virtual void DrawContent(TQFdc& dc, uint8_t alpha) = 0;
  // A press accepted (visible, enabled, allowed); true when the widget captures the touch.
  virtual bool OnPress(int /*x*/, int /*y*/) { return false; }
  virtual void OnRelease(bool /*inside*/) {}
  // Shared drawing helpers.
  void DrawTexts(TQFdc& dc, const gfx::Rect& area, uint8_t alpha);
  void DrawOwnImage(TQFdc& dc, const gfx::Rect& area, uint8_t alpha);
  // Issues the widget's id as a command.
  void Issue();

  TQFpanel& panel_;
  const int id_;
  std::string name_;
  uint32_t flags_;
  gfx::Rect rect_;
  bool visible_ = true;
  bool enabled_ = true;
  bool pressed_ = false;
  bool highlighted_ = false;
  std::string title_;  // translated
  std::string text_;   // translated
  std::string image_name_;
  gfx::SharedSurface image_;
  TQFparameter* parameter_ = nullptr;
  gfx::Colour text_colour_{240, 244, 248};
  gfx::Colour background_{0, 0, 0};
  uint8_t background_alpha_ = 0;
  TQFdc* dc_ = nullptr;  // nullptr: the panel's

 private:
  TQFdc& target();
};

}  // namespace vellora
