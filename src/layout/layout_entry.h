#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "layout/nesting.h"
#include "storage/stored_job.h"

namespace vellora::layout {

// Position, repeats and steps of one entry: what the image properties page changes and what
// an image properties undo action holds. The spans follow from the repeats and are not part
// of it, so that they always match the current scale.
struct EntryProperties {
  int32_t x = 0;  // drawing units
  int32_t y = 0;
  int32_t repeat_width_mm = 0;  // 0 = no repeat
  int32_t repeat_height_mm = 0;
  int32_t step_x = 0;  // printer pixels
  int32_t step_y = 0;  // printer lines
  bool operator==(const EntryProperties&) const = default;
};

// One image of the working set. The entry owns its job (opened for its header and preview;
// no data files are open).
struct LayoutEntry {
  std::unique_ptr<storage::StoredJob> job;
  // Unique within the editor for the whole run; an entry put back by undo or redo gets its
  // old id again.
  uint32_t id = 0;
  EntryProperties properties;
  int32_t w = 0;  // one copy of the image, drawing units
  int32_t h = 0;
  int32_t span_w = 0;  // the repeat span in drawing units, or w / h without a repeat
  int32_t span_h = 0;
  bool selected = false;  // marked for removal while dragged off the drawing area

  const char* name() const { return job->name; }
  Rect span() const { return {properties.x, properties.y, span_w, span_h}; }
};

// What AddLayoutImage is given. A position that is not given comes from the image's header, or
// from automatic nesting when the header has none. A position is optional rather than 0 for
// "not given", so that an image that was at the left or top edge goes back there.
struct ImagePlacement {
  int32_t tiled_width_px = 0;  // repeat span, printer pixels; 0 = no repeat
  int32_t tiled_height_px = 0;
  int32_t step_x = 0;
  int32_t step_y = 0;
  std::optional<Point> position_px = std::nullopt;  // printer pixels
};

}  // namespace vellora::layout
