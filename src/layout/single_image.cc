/*
 * Builds and saves a one-image layout from a stored job. It opens the job, requires it to be
 * complete and to match a print mode, then takes the title, profile, print mode and copies from
 * the job's header. The image is placed at the job's position, with its repeats converted from
 * millimetres to pixels. The extents are computed before the thumbnail, which needs them, and the
 * thumbnail and file time are set before the file is written.
 */
#include "layout/single_image.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "framework/log.h"
#include "layout/layout_file.h"
#include "layout/layout_log.h"
#include "layout/thumbnail.h"
#include "layout/units.h"
#include "platform/clock.h"
#include "storage/stored_job.h"

namespace vellora::layout {
namespace {

// The print mode byte that the image's own direction overwrites.
constexpr size_t kDirectionByte = 47;

int32_t RepeatSpan(int32_t repeat_mm, int resolution) {
  // A repeat or resolution that is not positive gives 0, which span_width reads as one copy.
  if (repeat_mm <= 0 || resolution <= 0) return 0;
  // Capped so that the span stays within the bound a layout file may hold.
  return std::min(MmToPixels(repeat_mm, resolution), kMaxLayoutCoordinate);
}

}  // namespace

std::optional<LayoutJob> MakeSingleImageLayout(const std::string& image_name) {
  storage::StoredJob image;
  if (!storage::OpenJob(image, image_name, true) || image.state != storage::JobState::kComplete ||
      !storage::MatchPrintMode(image)) {
    Log(LayoutChannel(), "Single image layout (%s): %s", image_name.c_str(), image.message);
    return std::nullopt;
  }
  const storage::JobHeader& h = image.header;
  LayoutJob job;
  job.name = storage::NextLayoutName();
  // strnlen stops at the end of the field, so a title that fills the whole field without a NUL is
  // still read only up to the field's end.
  job.title.assign(h.title, strnlen(h.title, sizeof h.title));
  job.profile.assign(h.profile, strnlen(h.profile, sizeof h.profile));
  job.print_mode = image.print_mode;
  job.print_mode[kDirectionByte] = h.print_mode_byte1;
  // Non-positive copies become 1, and counts above the limit are capped; for example, 6000 becomes
  // 5000.
  job.copies = h.copies > 0 ? std::min<int32_t>(h.copies, kMaxCopies) : 1;
  LayoutImage placed = MakeLayoutImage(image_name);
  placed.width = h.width;
  placed.height = h.height;
  // Negative positions move to 0; the upper end is capped at the coordinate bound.
  placed.x = std::clamp(h.position_x, 0, kMaxLayoutCoordinate);
  placed.y = std::clamp(h.position_y, 0, kMaxLayoutCoordinate);
  placed.tiled_width = RepeatSpan(h.repeat_width_mm, h.resolution_x);
  placed.tiled_height = RepeatSpan(h.repeat_height_mm, h.resolution_y);
  job.images.push_back(placed);
  ComputeLayoutExtents(job);
  std::vector<PreviewBitmap> previews(1);
  // The preview is used only when its bitmap holds at least width × height × 4 bytes; otherwise
  // previews[0] stays empty and the image is left out of the thumbnail.
  if (h.preview_width > 0 && h.preview_height > 0 &&
      image.preview_bitmap.size() >= static_cast<size_t>(h.preview_width) * h.preview_height * 4) {
    previews[0] = {image.preview_bitmap.data(), h.preview_width, h.preview_height};
  }
  RenderLayoutThumbnail(job, previews);
  job.file_time = platform::NowWall().seconds;
  if (!WriteLayoutFile(job)) {
    Log(LayoutChannel(), "Single image layout (%s): cannot write layout %s", image_name.c_str(),
        job.name.c_str());
    return std::nullopt;
  }
  return job;
}

}  // namespace vellora::layout
