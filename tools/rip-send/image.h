#pragma once

#include <optional>
#include <string>

#include "job.h"

namespace rip_send {

// Reads a PNG, JPEG or TIFF file (chosen by its first bytes) into RGB; transparent pixels are
// laid on white. nullopt with a message in `*error` when the file cannot be read.
std::optional<Image> LoadImage(const std::string& path, std::string* error);

// A generated test image: "gradient" (ink ramps, one colour band per channel), "bars" (solid
// colour bars), "checker" (8 x 8 squares), "blank" (white: no ink at all), "flowers" (a
// printed-fabric motif), "tone" (smooth tones that differ per channel).
std::optional<Image> MakePattern(const std::string& name, int width, int height,
                                 std::string* error);

// Writes `image` as a PNG file.
bool WritePng(const Image& image, const std::string& path, std::string* error);

}  // namespace rip_send
