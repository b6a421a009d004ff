// The panel's drawing costs against one full-surface copy measured in the same run: a memcpy of
// the 1920 x 1080 ARGB32 back surface (8.3 MB) into another surface, the least a redraw of the
// whole screen could cost. Measured on the widget gallery (every widget kind in every state)
// with the generated default skin, rendered headless:
//
//   BM_SurfaceCopy     the reference
//   BM_PageRedraw      every widget of the page drawn, then the whole panel presented
//   BM_WidgetRedraw    one button drawn: its rectangle restored, face, text, and presented
//   BM_PresentRegion   a 200 x 60 region presented (back surface to the presented surface)
//   BM_RemoteViewJpeg  the remote view's JPEG of the whole page (quality 40, 4:4:4), as fps
//
// After the runs, a table gives each as a ratio to the reference (medians when repeated) and
// whether the goals hold: a widget redraw with its present well under one full-surface copy;
// a full page redraw within 8 ms. Figures are recorded in bench/results/panel.md, never
// asserted. The skin comes from the build's stage folder (VELLORA_STAGE overrides it).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gfx/jpeg_encoder.h"
#include "gfx/surface.h"
#include "ratio_reporter.h"
#include "ui/panel.h"
#include "ui/widget.h"
#include "ui/widget_gallery.h"

namespace {

using vellora::TQFpanel;
using vellora::WidgetGallery;

constexpr int kJpegQuality = 40;  // the remote view's
constexpr double kPageRedrawGoalMs = 8;
const vellora::gfx::Rect kPresentRegion{860, 510, 200, 60};

// One panel showing the gallery for the whole run, drawn on the benchmark thread.
struct GalleryPanel {
  GalleryPanel() {
    const char* stage = std::getenv("VELLORA_STAGE");
    panel = std::make_unique<TQFpanel>(
        vellora::PanelGeometry{},
        vellora::PanelOptions{.headless = true, .root = stage ? stage : VELLORA_STAGE_DIR});
    panel->StartHeadless();
    vellora::ShowGallery(*panel, gallery);
  }
  WidgetGallery gallery;  // outlives the panel
  std::unique_ptr<TQFpanel> panel;
};

TQFpanel& Panel() {
  static GalleryPanel* gallery = new GalleryPanel();  // lives until exit
  return *gallery->panel;
}

void BM_SurfaceCopy(benchmark::State& state) {
  const vellora::gfx::Surface& back = Panel().back_surface();
  vellora::gfx::Surface copy(back.width(), back.height());
  const size_t bytes = static_cast<size_t>(back.stride()) * back.height();
  for (auto _ : state) {
    std::memcpy(copy.Row(0), back.Row(0), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_SurfaceCopy);

void BM_PageRedraw(benchmark::State& state) {
  TQFpanel& panel = Panel();
  for (auto _ : state) panel.DrawWidgets();
  state.counters["widgets"] = static_cast<double>(panel.widget_list().size());
}
BENCHMARK(BM_PageRedraw)->Unit(benchmark::kMillisecond);

void BM_WidgetRedraw(benchmark::State& state) {
  vellora::TQFwidget& button =
      *Panel().widget(WidgetGallery::StateButton(1, WidgetGallery::kEnabled));
  for (auto _ : state) button.Draw();
  state.counters["pixels"] = button.rect().width * button.rect().height;
}
BENCHMARK(BM_WidgetRedraw)->Unit(benchmark::kMicrosecond);

void BM_PresentRegion(benchmark::State& state) {
  TQFpanel& panel = Panel();
  for (auto _ : state) panel.Present(kPresentRegion);
}
BENCHMARK(BM_PresentRegion)->Unit(benchmark::kMicrosecond);

void BM_RemoteViewJpeg(benchmark::State& state) {
  TQFpanel& panel = Panel();
  std::vector<uint8_t> pixels;
  panel.CapturePage(&pixels);
  const int width = panel.geometry().width, height = panel.geometry().height;
  vellora::gfx::JpegEncoder encoder;
  size_t jpeg_bytes = 0;
  for (auto _ : state) {
    jpeg_bytes = encoder.Encode(pixels.data(), width, height, width * 4, kJpegQuality).size();
    benchmark::DoNotOptimize(jpeg_bytes);
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["KB"] = static_cast<double>(jpeg_bytes) / 1024;
}
BENCHMARK(BM_RemoteViewJpeg)->Unit(benchmark::kMillisecond);

// Each case as a ratio to the copy, and the goals.
void PrintRatios(const vellora::bench::RatioReporter& reporter) {
  auto Seconds = [&reporter](const std::string& name) { return reporter.Seconds(name); };
  const double copy = Seconds("BM_SurfaceCopy");
  if (copy <= 0) return;
  std::printf("\nRatio to one full-surface copy (%.3f ms), CPU time:\n", copy * 1e3);
  const struct {
    const char* name;
    const char* what;
  } rows[] = {
      {"BM_PageRedraw", "full page redraw"},
      {"BM_WidgetRedraw", "one widget redrawn and presented"},
      {"BM_PresentRegion", "present of a 200 x 60 region"},
      {"BM_RemoteViewJpeg", "remote view JPEG of the page"},
  };
  for (const auto& row : rows) {
    const double s = Seconds(row.name);
    if (s <= 0) continue;
    std::printf("  %-34s %9.3f ms  %8.3f x copy  (%.0f per second)\n", row.what, s * 1e3, s / copy,
                1 / s);
  }
  const double widget = Seconds("BM_WidgetRedraw"), page = Seconds("BM_PageRedraw");
  if (widget > 0) {
    std::printf("Goal, a widget redraw with its present well under one copy: %s (%.3f)\n",
                widget < copy / 4 ? "holds" : "fails", widget / copy);
  }
  if (page > 0) {
    std::printf("Goal, a full page redraw within %.0f ms: %s (%.2f ms)\n", kPageRedrawGoalMs,
                page * 1e3 <= kPageRedrawGoalMs ? "holds" : "fails", page * 1e3);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vellora::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatios(reporter);
  benchmark::Shutdown();
  return 0;
}
