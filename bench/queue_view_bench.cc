// The source view of the main page redrawn while it scrolls through 5000 entries of Recent,
// as a ratio ("x_copy", CPU time) to one full-surface copy measured in the same run (a memcpy of
// the 1920 x 1080 ARGB32 back surface, as in bench/panel_bench.cc). Each iteration the finger
// drags the scroll bar one step further (view mode m of BM_SourceViewScroll/m): the visible
// rows copied under the list's lock, drawn, presented.
//
// The records are in memory only (no image files): drawing reads nothing else. Thumbnails are
// scaled once per entry; the cycle of positions warms the cache within the first pass, as an
// operator scrolling back and forth does. Figures go to bench/results/panel.md.
#include <benchmark/benchmark.h>

#include <ctime>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/settings.h"
#include "framework/parameter.h"
#include "framework/parameter_registry.h"
#include "main_page_rig.h"
#include "panel/source_view.h"
#include "panel/vl_panel.h"
#include "support/source_records.h"

namespace {

using namespace vellora;

constexpr int kEntries = 5000;

// The main page with kEntries records in Recent (in memory only).
struct Fixture {
  MainPageRig rig{[](ArrayQueues& queues) {
    for (int i = 0; i < kEntries; ++i) {
      testing::SourceImageSpec spec{.title = "Image number " + std::to_string(i),
                                    .letter = i % 3 == 0 ? 'B' : 'A',
                                    .copies = i % 4};
      testing::AppendSourceRecord(queues.source_queue().recent(),
                                  testing::MakeSourceImage("img" + std::to_string(i), spec));
    }
  }};
  std::unique_ptr<VLpanel>& panel = rig.panel;
};

Fixture& TheFixture() {
  static Fixture* fixture = new Fixture();  // lives until exit
  return *fixture;
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// CPU seconds of one memcpy of the back surface, the least a redraw of the whole screen costs.
double SurfaceCopySeconds() {
  const gfx::Surface& back = TheFixture().panel->back_surface();
  gfx::Surface copy(back.width(), back.height());
  const size_t bytes = static_cast<size_t>(back.stride()) * back.height();
  constexpr int kCopies = 100;
  const double start = ThreadCpuSeconds();
  for (int i = 0; i < kCopies; ++i) {
    std::memcpy(copy.Row(0), back.Row(0), bytes);
    benchmark::ClobberMemory();
  }
  return (ThreadCpuSeconds() - start) / kCopies;
}

void BM_SourceViewScroll(benchmark::State& state) {
  Fixture& f = TheFixture();
  TheParameters().ParameterById(kIdSourceQViewMode).SetNumber(static_cast<double>(state.range(0)));
  PanelView& view = f.panel->source_view();
  view.Rescroll();
  const gfx::Rect area = f.panel->touch_area(kAreaSourceList);
  const int x = area.right() - 8;
  const double copy = SurfaceCopySeconds();
  // The finger on the scroll bar, moving down it a few pixels per frame and back to the top.
  view.OfferTouch(kAreaSourceList, x, area.y + 1, false);
  int y = 0;
  const double start = ThreadCpuSeconds();
  for (auto _ : state) {
    y = (y + 7) % area.height;
    view.Move(TouchOwner::kSourceView, x, area.y + y);
  }
  const double frame = (ThreadCpuSeconds() - start) / static_cast<double>(state.iterations());
  view.Release(TouchOwner::kSourceView, x, area.y + y, true);
  state.counters["rows"] = area.height / SourceView::kRowHeights[state.range(0)];
  state.counters["copy_us"] = copy * 1e6;
  state.counters["x_copy"] = frame / copy;  // the figure recorded in bench/results/panel.md
}
BENCHMARK(BM_SourceViewScroll)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
