/*
 * Draws the layout editor's area and keeps decoded previews of its entries. The area's rectangles
 * are cut from touch area 2, with a ruler strip kRuler wide along the top and the left. Previews
 * are cached per entry id: the full decoded image and its mean colour are made once, and a scaled
 * copy is remade whenever the entry's size changes. DropStalePreviews removes cache items whose id
 * the editor no longer finds. The constructor wires the media-width keyboard and the
 * image-properties dialog into `dialogs_`.
 */
#include "panel/layout_area.h"

#include <cstring>
#include <vector>

#include "core/settings.h"
#include "framework/parameter.h"
#include "framework/parameter_registry.h"
#include "gfx/painter.h"
#include "layout/thumbnail.h"
#include "panel/vl_panel.h"
#include "ui/dc.h"
#include "ui/keyboard.h"

namespace vellora {
namespace {

// Copies this large are scaled at every drawing instead of being kept (a long image would hold
// tens of megabytes).
constexpr int64_t kMaxScaledPixels = 1024 * 1024;

// Averages each channel over every pixel, read in B, G, R order and returned as R, G, B. For
// example, two pixels with blue 10 and 30 give blue 20. A preview with no bitmap gives a light
// grey.
gfx::Colour MeanColour(const layout::PreviewBitmap& preview) {
  if (preview.bgra == nullptr) return {200, 200, 200};
  uint64_t sum[3] = {};
  const size_t pixels = static_cast<size_t>(preview.width) * preview.height;
  for (size_t i = 0; i < pixels; ++i) {
    for (int c = 0; c < 3; ++c) sum[c] += preview.bgra[i * 4 + c];
  }
  return {static_cast<uint8_t>(sum[2] / pixels), static_cast<uint8_t>(sum[1] / pixels),
          static_cast<uint8_t>(sum[0] / pixels)};
}

// Returns an empty surface when there is no preview bitmap or the surface could not be made. Rows
// are copied at width × 4 bytes each.
gfx::Surface DecodePreview(const storage::StoredJob& job) {
  const layout::PreviewBitmap preview = layout::PreviewOf(job);
  if (preview.bgra == nullptr) return {};
  gfx::Surface surface(preview.width, preview.height);
  if (surface.empty()) return surface;
  // B, G, R, 255 in memory is the surface's little-endian ARGB, opaque.
  for (int y = 0; y < preview.height; ++y) {
    std::memcpy(surface.Row(y), preview.bgra + static_cast<size_t>(y) * preview.width * 4,
                static_cast<size_t>(preview.width) * 4);
  }
  surface.MarkDirty();
  return surface;
}

}  // namespace

std::unique_ptr<PanelView> MakeLayoutArea(VLpanel& panel) {
  return std::make_unique<LayoutArea>(panel);
}

LayoutArea::LayoutArea(VLpanel& panel) : panel_(panel), editor_(panel.layout_editor()) {
  // Reports a change only when the keyboard dialog returns 1.
  dialogs_.edit_media_width = [this] {
    return Keyboard(panel_, "Media width", TheParameters().ParameterById(kIdMediaWidth), true) == 1;
  };
  dialogs_.open_properties = [this](size_t entry) { panel_.OpenImageProperties(entry); };
}

LayoutArea::~LayoutArea() = default;

gfx::Rect LayoutArea::drawing() const {
  const gfx::Rect a = panel_.touch_area(2);
  return {a.x + kRuler, a.y + kRuler, a.width - kRuler, a.height - kRuler};
}
gfx::Rect LayoutArea::top_ruler() const {
  const gfx::Rect a = panel_.touch_area(2);
  return {a.x + kRuler, a.y, a.width - kRuler, kRuler};
}
gfx::Rect LayoutArea::left_ruler() const {
  const gfx::Rect a = panel_.touch_area(2);
  return {a.x, a.y + kRuler, kRuler, a.height - kRuler};
}
gfx::Rect LayoutArea::corner() const {
  const gfx::Rect a = panel_.touch_area(2);
  return {a.x, a.y, kRuler, kRuler};
}
// A kRuler square at the right end of the top ruler.
gfx::Rect LayoutArea::media_width_handle() const {
  const gfx::Rect t = top_ruler();
  return {t.right() - kRuler, t.y, kRuler, kRuler};
}

gfx::Rect LayoutArea::PanelRect(const layout::LayoutEntry& entry) const {
  const gfx::Rect d = drawing();
  // `offset_` shifts every entry vertically, scrolling the drawing.
  return {d.x + entry.properties.x, d.y + offset_ + entry.properties.y, entry.span_w, entry.span_h};
}

// try_emplace decodes an entry only the first time its id is seen. An entry over the pixel limit
// gets the full image, unscaled: 2000 × 600 = 1,200,000 is above 1,048,576.
const gfx::Surface* LayoutArea::PreviewFor(const layout::LayoutEntry& entry) {
  auto [it, added] = previews_.try_emplace(entry.id);
  Preview& p = it->second;
  if (added) {
    p.full = DecodePreview(*entry.job);
    p.mean = MeanColour(layout::PreviewOf(*entry.job));
  }
  if (p.full.empty()) return nullptr;
  if (int64_t{entry.w} * entry.h > kMaxScaledPixels) return &p.full;
  if (p.scaled.width() != entry.w || p.scaled.height() != entry.h) {
    p.scaled = gfx::Surface(entry.w, entry.h);
    if (p.scaled.empty()) return &p.full;
    gfx::Painter painter(p.scaled);
    painter.DrawImageScaled(p.full, p.scaled.bounds());
  }
  return &p.scaled;
}

void LayoutArea::FillTinyCopies(TQFdc& dc, const layout::LayoutEntry& entry,
                                const gfx::Rect& visible) {
  // Called for its side effect: it makes sure the mean colour is cached. Selected copies are
  // filled at half alpha.
  PreviewFor(entry);
  dc.Fill(visible, previews_[entry.id].mean, entry.selected ? 128 : 255);
}

void LayoutArea::DropStalePreviews() {
  // Erases each cache item whose id tests false through editor_.IndexOf.
  std::erase_if(previews_, [this](const auto& item) { return !editor_.IndexOf(item.first); });
}

}  // namespace vellora
