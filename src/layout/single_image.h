#pragma once

#include <optional>
#include <string>

#include "layout/layout_format.h"

namespace vellora::layout {

// The layout of one stored image, as a source image dropped on the job view makes it: named
// after the image, with its profile, its print mode (the direction byte set to the image's
// direction) and its copies (1 when it gives none), the image at its own position (or the
// origin) with its repeats, extents and thumbnail computed; the layout file is written.
// nullopt, with a log line, when the image cannot be opened, is not complete, matches no print
// mode of the printer, or the file cannot be written.
std::optional<LayoutJob> MakeSingleImageLayout(const std::string& image_name);

}  // namespace vellora::layout
