#pragma once

#include <cstdint>
#include <span>

#include "layout/layout_format.h"
#include "storage/stored_job.h"

namespace vellora::layout {

// An image's preview as the job storage prepares it: rows from the top, B, G, R, alpha per
// pixel. Borrowed for the call only.
struct PreviewBitmap {
  const uint8_t* bgra = nullptr;
  int32_t width = 0;
  int32_t height = 0;
};

// The job's preview bitmap; empty (null pixels) when the job has none or it is short.
PreviewBitmap PreviewOf(const storage::StoredJob& job);

// Draws the layout's 100 x 100 thumbnail from the previews of its images (previews[i] belongs
// to job.images[i]; a missing or empty one leaves its image out). Needs the extents
// (ComputeLayoutExtents). The picture starts zeroed; the layout is scaled to fit its larger
// side, or its width alone when it is longer than 10 m (the top and bottom are then cut), and
// centred. Each image is drawn with its repeats and steps over its span, later images over
// earlier ones.
void RenderLayoutThumbnail(LayoutJob& job, std::span<const PreviewBitmap> previews);

}  // namespace vellora::layout
