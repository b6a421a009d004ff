#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gfx/geometry.h"
#include "ui/modal.h"
#include "ui/panel.h"
#include "ui/widget_descriptor.h"

namespace vellora {

class TQFpage;
class TQFwidget;

// A registered page shown in a window over the current one until one of its "ID_CLOSEWINDOW"
// widgets or the window's close button closes it. The window owns the page's widgets: they draw
// into its picture, take the touches while it is open and are what panel.widget(id) finds
// first, so the page's handler works on them as on a page of its own. The page below keeps its
// widgets untouched.
//
// Threading: window thread only.
class TQFfloatpage : public TQFmodal, private TQFpanel::WidgetLayer {
 public:
  static constexpr int kShadowAlpha = 135;
  static constexpr int kShadowOffset = 10;
  // The window keeps this far from the panel's edges.
  static constexpr int kEdge = 16;
  static constexpr int kCloseSize = 40;
  static constexpr const char* kCloseName = "ID_CLOSEWINDOW";

  TQFfloatpage(TQFpanel& panel, TQFpage& page);
  ~TQFfloatpage() override;

  // The window's rectangle for a page extent in pixels, centred on `touch`.
  static gfx::Rect Place(const TQFpanel::Geometry& geometry, gfx::Size extent, TouchPoint touch);

  // Shows the page until it is closed (the page's Shown, PageRefresh every tick, Hidden):
  // 1 when closed, TQFmodal::kEndedForAll when the whole loop ended. Runs once.
  int Run();
  const std::vector<std::unique_ptr<TQFwidget>>& widgets() const { return widgets_; }
  gfx::Rect close_button() const;

 protected:
  void Paint(TQFdc& dc) override;
  void Shown() override;
  TQFwidget* WidgetAt(int x, int y) override;
  void TouchDown(bool no_widget, int x, int y) override;
  void DoubleTap(bool no_widget, int x, int y) override { TouchDown(no_widget, x, y); }
  void TouchUp(bool no_widget, int x, int y) override;
  bool OnChar(uint32_t key) override;

 private:
  // WidgetLayer
  TQFwidget* FindWidget(int id) const override;
  bool OfferCommand(int id, int64_t parameter) override;
  TQFpage& layer_page() const override { return page_; }

  void Tick();

  TQFpage& page_;
  std::vector<std::unique_ptr<TQFwidget>> widgets_;  // creation order
  std::vector<std::pair<WidgetDescriptor, gfx::Rect>> groups_;  // drawn by Paint
  bool close_pressed_ = false;
  bool ran_ = false;
  EventLoop::TimerId tick_timer_ = 0;
};

// Shows the registered page `page_name` floating over the current page until it closes; the
// result is TQFfloatpage::Run's. An unknown page is logged and gives 0. Window thread.
int FloatPage(TQFpanel& panel, const std::string& page_name);

}  // namespace vellora
