#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/geometry.h"

namespace vellora {

// One part of a skin image name: "Menu_delete#FF999999[40,50](x,y)". The base (which may hold
// folders) ends at the first "#", "(" or "["; the suffixes may come in any order after it.
struct ImageName {
  std::string base;
  std::optional<uint32_t> colour;  // #AARRGGBB
  std::optional<gfx::Size> size;   // [w,h]
  int offset_x = 0;                // (x,y): where a later part of a composition goes
  int offset_y = 0;
};

// The largest size suffix taken; larger (or non-positive) sizes make the suffix ignored.
inline constexpr int kMaxSuffixSide = 16384;

ImageName ParseImageName(std::string_view part);
// The parts of a composition "a+b(x,y)+c"; one part for a plain name.
std::vector<std::string_view> SplitComposition(std::string_view name);

}  // namespace vellora
