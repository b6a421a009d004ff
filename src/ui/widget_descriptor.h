#pragma once

#include <cstdint>
#include <string>

namespace vellora {

class TQFpage;

// One entry of a page's widget list. Placement values: 4096 or more is 4096 + pixels (the low
// 12 bits count), -1 for x or y is right after the previous widget, anything else is grid
// cells; a width or height of 0 is one cell, or the size of the widget's text or image.
struct WidgetDescriptor {
  int16_t id = 0;  // slot in the widget table (1..2047), the bound parameter of a field; 0 group
  bool generated_name = false;  // "%s+%d" of an array member
  uint32_t flags = 0;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  std::string image;
  std::string name;  // "ID_PRINT"
  std::string text;  // translation-key text; "\n" separates a title line from the text
  TQFpage* page = nullptr;
};

// Placement value of an absolute pixel position or size.
constexpr double Pixels(int pixels) { return 4096 + pixels; }

}  // namespace vellora
