#pragma once

#include "gfx/geometry.h"

// The default skin's colours. The page chrome is dark slate; the surfaces the program draws
// its own dark pens on (lists, layout, rulers, disk bar) are light cards; one teal accent marks
// what is active or pressed. Status colours keep their usual meanings.
namespace vellora::skin::palette {

using gfx::Colour;

// Page chrome, darkest to lightest.
constexpr Colour kSlate950{0x10, 0x16, 0x1d};
constexpr Colour kSlate900{0x16, 0x1e, 0x27};
constexpr Colour kSlate850{0x1c, 0x26, 0x31};
constexpr Colour kSlate800{0x22, 0x2e, 0x3a};
constexpr Colour kSlate700{0x2c, 0x3a, 0x48};
constexpr Colour kSlate600{0x3a, 0x4a, 0x5b};
constexpr Colour kSlate500{0x52, 0x64, 0x77};
constexpr Colour kSlate400{0x7a, 0x8b, 0x9d};
constexpr Colour kSlate300{0xa4, 0xb1, 0xbe};

// Light surfaces and the text on them.
constexpr Colour kCard{0xf4, 0xf6, 0xf8};
constexpr Colour kCardEdge{0xc9, 0xd2, 0xdb};
constexpr Colour kPaper{0xff, 0xff, 0xff};
constexpr Colour kMist{0xe1, 0xe7, 0xed};
constexpr Colour kInk{0x23, 0x2b, 0x35};

// Text and glyphs on the dark chrome.
constexpr Colour kText{0xe9, 0xee, 0xf3};
constexpr Colour kTextDim{0xa9, 0xb6, 0xc3};

// The accent.
constexpr Colour kTeal{0x14, 0xa3, 0x9a};
constexpr Colour kTealDark{0x0c, 0x78, 0x72};
constexpr Colour kTealLight{0x5e, 0xd6, 0xcc};

// Status colours: strong for filled blocks, light for glyphs on the dark chrome.
constexpr Colour kGreen{0x2e, 0xaa, 0x5c};
constexpr Colour kGreenLight{0x5f, 0xd4, 0x8a};
constexpr Colour kAmber{0xe5, 0x9c, 0x17};
constexpr Colour kAmberLight{0xf4, 0xbd, 0x4f};
constexpr Colour kRed{0xd3, 0x3b, 0x3b};
constexpr Colour kRedLight{0xf2, 0x74, 0x6c};
constexpr Colour kOrange{0xe8, 0x6f, 0x36};
constexpr Colour kOrangeLight{0xf6, 0x9e, 0x6f};
constexpr Colour kBlue{0x37, 0x7d, 0xd0};
constexpr Colour kBlueLight{0x79, 0xb0, 0xf0};
constexpr Colour kCyan{0x25, 0x98, 0xb6};
constexpr Colour kCyanLight{0x6c, 0xc8, 0xe0};
constexpr Colour kSteel{0x56, 0x6c, 0x88};

}  // namespace vellora::skin::palette
