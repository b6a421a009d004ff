// The layout area's drawing against one full-surface copy measured in the same run (a memcpy
// of the 1920 x 1080 ARGB32 back surface): the program's main page, rendered headless with the
// default skin, over a layout of 128 images, each repeated with steps, nested:
//
//   BM_SurfaceCopy     the reference
//   BM_LayoutRedraw    the whole area: entries, guides, rulers, presents
//   BM_DragStep        one finger movement while an image is dragged: the entry moved with
//                      snapping, its old and new places, guides and rulers drawn and presented
//
// The table after the runs gives each as a ratio to the reference and whether a drag step
// stays within 8 ms. Figures are recorded in bench/results/panel.md, never asserted. The skin
// comes from the build's stage folder (VELLORA_STAGE overrides it).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "main_page_rig.h"
#include "panel/layout_area.h"
#include "panel/vl_panel.h"
#include "ratio_reporter.h"
#include "support/job_info.h"

namespace {

using namespace vellora;

constexpr double kDragStepGoalMs = 8;
constexpr int kImages = 128;

// The main page with the layout of the whole run.
struct LayoutPanel {
  LayoutPanel() {
    layout::LayoutEditor& editor = panel->layout_editor();
    for (int i = 0; i < kImages; ++i) {
      testing::TestJob job;
      job.width_px = 600 + (i % 7) * 180;  // 25 to 78 mm
      job.height_px = 500 + (i % 5) * 150;
      job.resolution = 600;
      job.rgb[0] = static_cast<uint8_t>(i * 37);
      const std::string name = "bench-" + std::to_string(i);
      testing::StoreTestJobInfo(name, job, "DEF");
      if (!editor.AddImage(name)) continue;
      layout::EntryProperties p = editor.entries().back().properties;
      p.repeat_width_mm = 150;  // two to six copies across, two to four down, shifted
      p.repeat_height_mm = 120;
      p.step_x = 100;
      p.step_y = 80;
      editor.ChangeEntry(editor.entries().size() - 1, p);
    }
    editor.NestAll();
    area = dynamic_cast<LayoutArea*>(&panel->layout_view());
  }
  // The print mode the test jobs match, before the panel builds its choices.
  MainPageRig rig{[](ArrayQueues&) { testing::SetTestPrintModes(); }};
  std::unique_ptr<VLpanel>& panel = rig.panel;
  LayoutArea* area = nullptr;
};

LayoutPanel& Layout() {
  static LayoutPanel* layout = new LayoutPanel();  // lives until exit
  return *layout;
}

void BM_SurfaceCopy(benchmark::State& state) {
  const gfx::Surface& back = Layout().panel->back_surface();
  gfx::Surface copy(back.width(), back.height());
  const size_t bytes = static_cast<size_t>(back.stride()) * back.height();
  for (auto _ : state) {
    std::memcpy(copy.Row(0), back.Row(0), bytes);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SurfaceCopy);

void BM_LayoutRedraw(benchmark::State& state) {
  LayoutArea& area = *Layout().area;
  for (auto _ : state) area.Redraw();
  state.counters["images"] = static_cast<double>(Layout().panel->layout_editor().entries().size());
}
BENCHMARK(BM_LayoutRedraw)->Unit(benchmark::kMillisecond);

void BM_DragStep(benchmark::State& state) {
  LayoutArea& area = *Layout().area;
  const gfx::Rect d = area.drawing();
  // The first image, at the top-left corner, dragged to and fro across the nested images.
  const int x = d.x + 5, y = d.y + 5;
  if (!area.OfferTouch(2, x, y, false)) {
    state.SkipWithError("no image at the top-left corner");
    return;
  }
  int step = 0;
  for (auto _ : state) {
    const int dx = (step % 40) * 7, dy = (step % 40) * 5;
    area.Move(TouchOwner::kLayoutArea, x + 60 + dx, y + 40 + dy);
    ++step;
  }
  area.Release(TouchOwner::kLayoutArea, x, y, false);
}
BENCHMARK(BM_DragStep)->Unit(benchmark::kMillisecond);

void PrintRatios(const bench::RatioReporter& reporter) {
  const double copy = reporter.Seconds("BM_SurfaceCopy");
  if (copy <= 0) return;
  std::printf("\nRatio to one full-surface copy (%.3f ms), CPU time:\n", copy * 1e3);
  for (const char* name : {"BM_LayoutRedraw", "BM_DragStep"}) {
    const double s = reporter.Seconds(name);
    if (s > 0) std::printf("  %-16s %9.3f ms  %8.3f x copy\n", name, s * 1e3, s / copy);
  }
  if (const double drag = reporter.Seconds("BM_DragStep"); drag > 0) {
    std::printf("Goal, a drag step within %.0f ms: %s (%.2f ms)\n", kDragStepGoalMs,
                drag * 1e3 <= kDragStepGoalMs ? "holds" : "fails", drag * 1e3);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatios(reporter);
  benchmark::Shutdown();
  return 0;
}
