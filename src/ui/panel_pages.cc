// The panel's pages: registration, showing a page (its widgets made from its descriptors with
// the layout file's overrides applied), widget placement and group frames.
#include <algorithm>
#include <cmath>

#include "framework/log.h"
#include "framework/translations.h"
#include "ui/dc.h"
#include "ui/page.h"
#include "ui/panel.h"
#include "ui/ui_editor.h"
#include "ui/widget.h"

namespace vellora {
namespace {

// A group frame reaches this far beyond its rectangle.
constexpr int kGroupOverhang = 13;
// Side of the square LED drawn above a group frame's top right corner, and the size added to the
// covered area for it.
constexpr int kGroupLed = 17;

}  // namespace

// Layers attached later are searched first, so the topmost layer's widget with an id shadows the
// page's own; ids outside 1..kWidgetSlots-1 give nullptr.
TQFwidget* TQFpanel::widget(int id) const {
  if (id <= 0 || id >= kWidgetSlots) return nullptr;
  for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
    if (TQFwidget* w = (*it)->FindWidget(id)) return w;
  }
  return widgets_[id].get();
}

// layers_ and layer_pages_ stay index-aligned, each layer's page pushed at the same position, so
// DetachLayer can remove both entries by one index; only layer_pages_ is guarded by the mutex.
void TQFpanel::AttachLayer(WidgetLayer* layer) {
  layers_.push_back(layer);
  std::lock_guard lock(layer_pages_mutex_);
  layer_pages_.push_back(&layer->layer_page());
}

void TQFpanel::DetachLayer(WidgetLayer* layer) {
  const auto it = std::find(layers_.begin(), layers_.end(), layer);
  if (it == layers_.end()) return;
  // The index is taken before erasing, since the iterator is no longer valid afterwards and the
  // same position must go from layer_pages_.
  const size_t index = static_cast<size_t>(it - layers_.begin());
  layers_.erase(it);
  std::lock_guard lock(layer_pages_mutex_);
  layer_pages_.erase(layer_pages_.begin() + static_cast<std::ptrdiff_t>(index));
}

TouchPoint TQFpanel::LastTouch() {
  // With no recorded touch this gives the panel centre, e.g. 400,240 on an 800 by 480 panel.
  return loop().last_touch().value_or(TouchPoint{geometry_.width / 2, geometry_.height / 2});
}

// Refuses null pages, pages beyond kMaxPages and a second page with a name already registered, so
// the first registration of a name wins.
bool TQFpanel::RegisterPage(TQFpage* page) {
  if (page == nullptr || static_cast<int>(pages_.size()) >= kMaxPages ||
      FindPage(page->name()) != nullptr) {
    return false;
  }
  pages_.push_back(page);
  return true;
}

TQFpage* TQFpanel::FindPage(const std::string& name) const {
  for (TQFpage* page : pages_) {
    if (page->name() == name) return page;
  }
  return nullptr;
}

void TQFpanel::ClearWidgets() {
  CancelCapture();
  widget_list_.clear();
  for (auto& slot : widgets_) slot.reset();
}

// An unknown name returns false and leaves the current page showing. The old page hears Hidden
// before its widgets go; the background is drawn before widgets are created because group frames
// are painted into it, and Shown runs once the new widgets exist.
bool TQFpanel::SetPage(const std::string& name) {
  TQFpage* page = FindPage(name);
  if (page == nullptr) return false;
  if (current_page_ != nullptr) current_page_->Hidden(*this);
  ClearWidgets();
  current_page_ = page;
  page->EnsureDescriptors();
  page->DrawBackground(*this);
  CreateWidgets(*page);
  page->Shown(*this);
  page->PageRefresh(*this, false);
  Refresh(false);
  DrawWidgets();
  editor_->PageShown();
  return true;
}

std::string TQFpanel::LayoutFolder() const {
  // Relative to the panel's root, as the image and font lookups are.
  return options_.root.empty() ? images_.FirstFolder()
                               : options_.root + "/" + images_.FirstFolder();
}

// Walks the effective descriptors, after the layout folder's overrides, in order; each placed
// rectangle becomes previous for the next, so a coordinate of -1 continues after the last item.
// Groups go to group, others are built and passed to add; an id outside 1..kWidgetSlots-1 is
// logged and skipped without moving previous.
void TQFpanel::MakeWidgets(
    TQFpage& page, const std::function<void(std::unique_ptr<TQFwidget>)>& add,
    const std::function<void(const WidgetDescriptor&, const gfx::Rect&)>& group) {
  page.EnsureDescriptors();
  page.LoadOverrides(LayoutFolder());
  gfx::Rect previous;
  for (const WidgetDescriptor& d : page.EffectiveDescriptors()) {
    if (KindOf(d.flags) == WidgetKind::kGroup) {
      // Groups have no natural size, so a zero width or height falls back to one cell.
      gfx::Size natural{0, 0};
      const gfx::Rect rect = PlaceWidget(d, previous, natural);
      group(d, rect);
      previous = rect;
      continue;
    }
    if (d.id <= 0 || d.id >= kWidgetSlots) {
      Log(kLogChannelTQF, "Page %s: widget %s has no valid id (%d)", page.name().c_str(),
          d.name.c_str(), d.id);
      continue;
    }
    std::unique_ptr<TQFwidget> w = TQFwidget::Create(*this, d);
    const gfx::Rect rect = PlaceWidget(d, previous, w->NaturalSize());
    w->set_rect(rect);
    previous = rect;
    add(std::move(w));
  }
}

void TQFpanel::CreateWidgets(TQFpage& page) {
  auto add = [this](std::unique_ptr<TQFwidget> w) {
    const int id = w->id();
    // A duplicate id replaces the earlier widget: its pointer leaves widget_list_ before the
    // unique_ptr is overwritten, so the list never holds a destroyed widget.
    if (widgets_[id] != nullptr) std::erase(widget_list_, widgets_[id].get());
    widget_list_.push_back(w.get());
    widgets_[id] = std::move(w);
  };
  auto group = [this](const WidgetDescriptor& d, const gfx::Rect& rect) {
    gfx::Rect covered;
    {
      DrawingLock lock(*this);
      covered = DrawGroup(*dc_, d, rect);
    }
    // Into the page background as well, so that widgets restore over it.
    gfx::Painter painter(background_);
    // Only the area DrawGroup reports as covered is copied.
    painter.CopyFrom(back_, covered);
  };
  MakeWidgets(page, add, group);
}

// Values of 4096 or more are absolute pixels, (int(v) - 4096) & 0xfff, so 4196 gives 100. A
// position of -1 follows the previous rectangle's right or bottom edge; any other is the margin
// plus v cells rounded, e.g. 2.5 with 80-pixel cells and margin 10 gives 210. A size of 0 takes
// the natural size, or one cell when that is 0.
gfx::Rect TQFpanel::PlaceWidget(const WidgetDescriptor& d, const gfx::Rect& previous,
                                gfx::Size natural) const {
  const gfx::Size cell = d.page != nullptr && d.page->cell_size()
                             ? *d.page->cell_size()
                             : gfx::Size{geometry_.cell_width(), geometry_.cell_height()};
  auto absolute = [](double v) { return (static_cast<int>(v) - 4096) & 0xfff; };
  auto position = [&](double v, int margin, int cell_size, int after) {
    if (v >= 4096) return absolute(v);
    if (v == -1) return after;
    return margin + static_cast<int>(std::lround(v * cell_size));
  };
  auto extent = [&](double v, int cell_size, int natural_size) {
    if (v >= 4096) return absolute(v);
    if (v == 0) return natural_size > 0 ? natural_size : cell_size;
    return static_cast<int>(std::lround(v * cell_size));
  };
  gfx::Rect r;
  r.x = position(d.x, geometry_.left_margin(), cell.width, previous.x + previous.width);
  r.y = position(d.y, geometry_.top_margin(), cell.height, previous.y + previous.height);
  r.width = extent(d.width, cell.width, natural.width);
  r.height = extent(d.height, cell.height, natural.height);
  // LED widgets are at least 13 pixels tall with UI_SMALL and 17 otherwise.
  if (KindOf(d.flags) == WidgetKind::kLed) {
    r.height = std::max(r.height, (d.flags & UI_SMALL) ? 13 : 17);
  }
  return r;
}

// Returns the area painted: the rectangle grown by kGroupOverhang on each side, joined with the
// title label and the LED when drawn, so the caller can copy just that into the background.
gfx::Rect TQFpanel::DrawGroup(TQFdc& dc, const WidgetDescriptor& d, const gfx::Rect& rect) {
  const int style = (d.flags & UI_ALTERNATE_SKIN) ? 2 : 1;
  const gfx::SharedSurface frame = framework_.Rect(style, (d.flags & UI_FILLED) != 0);
  const gfx::Rect outer{rect.x - kGroupOverhang, rect.y - kGroupOverhang,
                        rect.width + 2 * kGroupOverhang, rect.height + 2 * kGroupOverhang};
  // Stretched with its corners kept, as faces are.
  dc.RestoreBackground(outer);
  dc.DrawFace(*frame, outer);
  gfx::Rect covered = outer;
  const std::string title = Translate(d.text);
  if (!title.empty()) {
    dc.SelectFont(d.flags);
    const gfx::Size size = dc.MeasureText(title);
    // The label straddles the frame's top edge, centred on it vertically, 16 pixels in from the
    // left, with 6 pixels of padding each side of the text.
    const gfx::Rect label{outer.x + 16, outer.y - size.height / 2, size.width + 12, size.height};
    // The title interrupts the frame's edge on the page's own ground.
    dc.RestoreBackground(label);
    dc.SetTextColour({200, 210, 220});
    dc.DrawText(label, title, gfx::HAlign::kCenter, gfx::VAlign::kMiddle, false);
    covered = covered.Union(label);
  }
  if (d.flags & UI_LED_ROUND) {
    const gfx::SharedSurface led = framework_.RoundLed(StyleOf(d.flags), false);
    // The LED sits wholly above the frame's top edge, 4 pixels in from its right end.
    const int x = outer.right() - kGroupLed - 4, y = outer.y - kGroupLed - 2;
    dc.DrawImage(*led, x, y);
    covered = covered.Union({x, y, kGroupLed, kGroupLed});
  }
  return covered;
}

TQFwidget* TQFpanel::WidgetAt(int x, int y) {
  // Table order: where widgets overlap, the lower id takes the touch.
  for (const auto& w : widgets_) {
    if (w != nullptr && w->visible() && w->Contains(x, y)) return w.get();
  }
  return nullptr;
}

void TQFpanel::DrawWidgets() {
  // Presentation is held off while each visible widget draws, then done once by PresentAll.
  ++defer_present_;
  for (TQFwidget* w : widget_list_) {
    if (w->visible()) w->Draw();
  }
  --defer_present_;
  PresentAll();
}

}  // namespace vellora
