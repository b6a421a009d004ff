/*
 * Shows a registered page as a modal window over the current one. The constructor sizes the window
 * from the page's extent in grid cells, centres it on the last touch inside the panel's edges, and
 * builds the page's widgets moved by the window's offset and drawing into the window's surface.
 * Run attaches the window as a widget layer, so id lookups and commands reach these widgets first,
 * then calls the page's Shown and PageRefresh, runs the modal loop, and calls Hidden and detaches.
 * A tick timer started when shown redraws blinking widgets and refreshes the page.
 */
#include "ui/float_page.h"

#include <algorithm>
#include <cmath>

#include "framework/log.h"
#include "ui/dc.h"
#include "ui/page.h"
#include "ui/widget.h"

namespace vellora {
namespace {

// Gap between the close button and the window's top and right sides.
constexpr int kCloseInset = 4;
// The ASCII escape key, which closes the window in OnChar.
constexpr uint32_t kEscape = 27;

gfx::Rect WindowRect(TQFpanel& panel, TQFpage& page) {
  page.EnsureDescriptors();
  const TQFpanel::Geometry& g = panel.geometry();
  // A page's own cell size takes precedence over the panel grid's.
  const gfx::Size cell = page.cell_size().value_or(gfx::Size{g.cell_width(), g.cell_height()});
  // The extent is in cells and may be fractional: 4.5 cells of 80 pixels give 360 pixels.
  const gfx::Size extent{static_cast<int>(std::lround(page.extent_x() * cell.width)),
                         static_cast<int>(std::lround(page.extent_y() * cell.height))};
  return TQFfloatpage::Place(g, extent, panel.LastTouch());
}

}  // namespace

gfx::Rect TQFfloatpage::Place(const TQFpanel::Geometry& geometry, gfx::Size extent,
                              TouchPoint touch) {
  // The size is clamped first so the position's upper bound never drops below kEdge. Example on an
  // 800x480 panel: a 400x300 extent touched at (780,20) gives x = clamp(580,16,384) = 384 and y =
  // clamp(-130,16,164) = 16.
  const int width = std::clamp(extent.width, 1, geometry.width - 2 * kEdge);
  const int height = std::clamp(extent.height, 1, geometry.height - 2 * kEdge);
  const int x = std::clamp(touch.x - width / 2, kEdge, geometry.width - kEdge - width);
  const int y = std::clamp(touch.y - height / 2, kEdge, geometry.height - kEdge - height);
  return {x, y, width, height};
}

TQFfloatpage::TQFfloatpage(TQFpanel& panel, TQFpage& page)
    : TQFmodal(panel, WindowRect(panel, page), kShadowOffset), page_(page) {
  // Placed as on a page of their own, then moved with the window: grid cell 0 is its corner.
  const TQFpanel::Geometry& g = panel.geometry();
  // Offset from the panel grid's origin to the window's corner; every widget and group rectangle
  // is moved by it.
  const int dx = rect().x - g.left_margin(), dy = rect().y - g.top_margin();
  auto shifted = [dx, dy](gfx::Rect r) { return gfx::Rect{r.x + dx, r.y + dy, r.width, r.height}; };
  panel.MakeWidgets(
      page,
      [&](std::unique_ptr<TQFwidget> w) {
        w->set_rect(shifted(w->rect()));
        // Widgets draw into the window's surface instead of the panel's.
        w->set_dc(&dc());
        // A later descriptor with the same id replaces the earlier, as on a page.
        std::erase_if(widgets_, [&](const auto& old) { return old->id() == w->id(); });
        widgets_.push_back(std::move(w));
      },
      [&](const WidgetDescriptor& d, const gfx::Rect& r) { groups_.emplace_back(d, shifted(r)); });
}

// Stopping the timer and detaching here also covers a window that never ran.
TQFfloatpage::~TQFfloatpage() {
  loop().StopTimer(tick_timer_);
  panel_.DetachLayer(this);
}

int TQFfloatpage::Run() {
  // A second Run returns kEndedForAll at once instead of showing the page again.
  if (ran_) return kEndedForAll;
  ran_ = true;
  // Attached before Shown and PageRefresh, so the page's widget lookups already find the window's
  // widgets.
  panel_.AttachLayer(this);
  page_.Shown(panel_);
  page_.PageRefresh(panel_, false);
  const int code = RunModal();
  loop().StopTimer(tick_timer_);
  // Zeroed so the destructor finds no live timer id to stop.
  tick_timer_ = 0;
  page_.Hidden(panel_);
  panel_.DetachLayer(this);
  // Every ordinary close is reported as 1.
  return code == kEndedForAll ? kEndedForAll : 1;
}

gfx::Rect TQFfloatpage::close_button() const {
  return {rect().right() - kCloseSize - kCloseInset, rect().y + kCloseInset, kCloseSize,
          kCloseSize};
}

void TQFfloatpage::Paint(TQFdc& dc) {
  const gfx::Rect& r = rect();
  // The shadow is the window's rectangle moved down and right by kShadowOffset, filled black at
  // kShadowAlpha.
  dc.Fill({r.x + kShadowOffset, r.y + kShadowOffset, r.width, r.height}, {0, 0, 0}, kShadowAlpha);
  dc.DrawFace(*panel_.LoadImage("TQF/Floating_ground"), r);
  // Group frames and their titles restore what lies under them from the ground.
  KeepAsBackground();
  for (const auto& [descriptor, rect] : groups_) panel_.DrawGroup(dc, descriptor, rect);
  const gfx::Rect close = close_button();
  const gfx::SharedSurface icon = panel_.LoadImage("TQF/Icon_CloseWnd[40,40]");
  dc.DrawImage(*icon, close.x + (close.width - icon->width()) / 2,
               close.y + (close.height - icon->height()) / 2);
  // Widgets restore their rectangles from the window's ground, not the page's below.
  KeepAsBackground();
  for (const auto& w : widgets_) {
    if (w->visible()) w->Draw();
  }
}

void TQFfloatpage::Shown() {
  // Ticks every kTickMs after a first delay of kTickMs; stopped at the end of Run and in the
  // destructor.
  tick_timer_ = loop().StartTimer(kTickMs, kTickMs, [this] { Tick(); });
}

void TQFfloatpage::Tick() {
  for (const auto& w : widgets_) {
    // Only blinking widgets redraw each tick; the page refresh here passes true, where the first
    // one in Run passes false.
    if ((w->flags() & UI_BLINK) != 0) w->Draw();
  }
  page_.PageRefresh(panel_, true);
}

TQFwidget* TQFfloatpage::WidgetAt(int x, int y) {
  // Table order as on a page: where widgets overlap, the lower id takes the touch.
  TQFwidget* found = nullptr;
  for (const auto& w : widgets_) {
    if (w->visible() && w->Contains(x, y) && (found == nullptr || w->id() < found->id())) {
      found = w.get();
    }
  }
  return found;
}

void TQFfloatpage::TouchDown(bool no_widget, int x, int y) {
  // The close button counts only when the touch missed every widget, and both press and release
  // must land on it.
  close_pressed_ = no_widget && close_button().Contains(x, y);
}

void TQFfloatpage::TouchUp(bool no_widget, int x, int y) {
  if (no_widget && close_pressed_ && close_button().Contains(x, y)) Close(1);
  close_pressed_ = false;
}

bool TQFfloatpage::OnChar(uint32_t key) {
  // Other keys return false so they are handled elsewhere.
  if (key != kEscape) return false;
  Close(1);
  return true;
}

TQFwidget* TQFfloatpage::FindWidget(int id) const {
  for (const auto& w : widgets_) {
    if (w->id() == id) return w.get();
  }
  return nullptr;
}

bool TQFfloatpage::OfferCommand(int id, int64_t parameter) {
  // The page sees its close widget's command too, then the window closes whatever it did.
  const bool taken = page_.CommandEntry(panel_, id, parameter, false);
  if (const TQFwidget* w = FindWidget(id); w != nullptr && w->name() == kCloseName) {
    Close(1);
    return true;
  }
  return taken;
}

int FloatPage(TQFpanel& panel, const std::string& page_name) {
  TQFpage* page = panel.FindPage(page_name);
  if (page == nullptr) {
    Log(kLogChannelTQF, "Floating page %s: no such page", page_name.c_str());
    return 0;
  }
  // The window lives only for this call; its destructor stops the timer and detaches it after Run
  // returns.
  TQFfloatpage window(panel, *page);
  return window.Run();
}

}  // namespace vellora
