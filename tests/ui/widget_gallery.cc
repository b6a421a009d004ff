/*
 * Builds one page that shows every widget kind and state on a 24 x 18 cell grid. The constructor
 * creates the parameters that the fields and sliders display. DefineWidgets lays out four framed
 * areas: labels, buttons, fields with sliders, and LEDs. Shown then sets the colours and states
 * that layout flags cannot express, looking each widget up on the panel. ShowGallery registers the
 * page if it is not yet known, sets a level-1 user and switches to it; CapturePresented copies the
 * presented page into an opaque surface.
 */
#include "ui/widget_gallery.h"

#include <cstring>
#include <string>

#include "framework/panel_user.h"
#include "framework/parameter.h"
#include "ui/led.h"
#include "ui/panel.h"
#include "ui/widget.h"
#include "ui/widget_flags.h"

namespace vellora {
namespace {

// Three columns of the 24 x 18 grid, in cells: a column's widgets start at kLeft and span
// kWide; two widgets side by side are kHalf wide, the second at kRight.
constexpr double kColumnA = 0.5;
constexpr double kColumnB = 8.5;
constexpr double kColumnC = 16.5;
constexpr double kWide = 7.0;
// Two halves plus the 0.2 gap fill a column: the second half starts at kSecond = 3.4 + 0.2 and
// ends at 3.6 + 3.4 = 7.0 = kWide.
constexpr double kHalf = 3.4;
constexpr double kSecond = 3.6;  // from a column's start to its second half
// A group's frame reaches 13 pixels beyond its rectangle: the rectangle sits a little outside
// the widgets it holds.
constexpr double kGroupInset = 0.2;

// The kinds are turned into plain flag bits so that Add takes one word holding kind, alignment,
// font, skin and colour index OR'ed together.
constexpr uint32_t kLabel = static_cast<uint32_t>(WidgetKind::kLabel);
constexpr uint32_t kButton = static_cast<uint32_t>(WidgetKind::kButton);
constexpr uint32_t kField = static_cast<uint32_t>(WidgetKind::kField);
constexpr uint32_t kSlider = static_cast<uint32_t>(WidgetKind::kSlider);
constexpr uint32_t kLed = static_cast<uint32_t>(WidgetKind::kLed);
constexpr uint32_t kGroup = static_cast<uint32_t>(WidgetKind::kGroup);

// Indexed by the LED colour index 0 to 5; the LED buttons use only the first five.
constexpr const char* kLedNames[] = {"Off", "Green", "Red", "Yellow", "Blue", "Light grey"};

// Every gallery parameter has an empty name and kUnbound<T>; only the storage type, id, range,
// initial value, format and choices differ.
template <ParameterNumber T>
std::unique_ptr<TQFparameter> Number(int id, double min, double value, double max,
                                     const char* format, TQFparameter::Choices choices = {}) {
  return std::make_unique<TQFparameter>("", min, value, max, kUnbound<T>, id, format,
                                        std::move(choices));
}

}  // namespace

WidgetGallery::WidgetGallery() : TQFpage(kName) {
  parameters_.push_back(Number<double>(kIdNumberField, 0, 1234.5, 5000, "%.2lf"));
  parameters_.push_back(
      Number<uint8_t>(kIdChoiceField, 0, 1, 2, "", {"Draft", "Production", "High quality"}));
  parameters_.push_back(
      std::make_unique<TQFparameter>("", "Banner 3x2 final", nullptr, kIdTextField));
  for (int id : {kIdCentredField, kIdRightField, kIdAlternateField, kIdPressedField,
                 kIdDisabledField, kIdLockedField}) {
    // The initial value is the id's distance from kIdNumberField, so fields with different ids
    // start with different numbers.
    parameters_.push_back(Number<int32_t>(id, 0, id - kIdNumberField, 100, "%.0lf"));
  }
  // The range starts at 1, not 0 like the other numeric fields.
  parameters_.push_back(Number<int32_t>(kIdBigField, 1, 250, 5000, "%.0lf"));
  parameters_.push_back(Number<double>(kIdRealSlider, 0, 25, 100, "%.1lf"));
  // The value equals the maximum (10 of 10), which is what the "Full" slider shows.
  parameters_.push_back(Number<int32_t>(kIdFullSlider, 0, 10, 10, "%.0lf"));
  parameters_.push_back(Number<double>(kIdDisabledSlider, 0, 50, 100, "%.1lf"));
}

// parameters_ owns the parameters through unique_ptr, so they go with the page.
WidgetGallery::~WidgetGallery() = default;

void WidgetGallery::DefineWidgets() {
  DefineLabels();
  DefineButtons();
  DefineFields();
  DefineLeds();
}

// Hands the panel an empty surface instead of a picture; it exists only for the length of this
// call.
void WidgetGallery::DrawBackground(TQFpanel& panel) {
  const gfx::Surface none;
  panel.SetBackground(&none);
}

void WidgetGallery::DefineLabels() {
  const double a = kColumnA, b = kColumnA + kSecond;
  // The frame starts kGroupInset before the column and is 2 * kGroupInset wider: 0.3 to 7.7 around
  // widgets from 0.5 to 7.5.
  Add(0, kGroup, a - kGroupInset, 0.45, kWide + 2 * kGroupInset, 16.65, "", "ID_LABELS", "Labels");
  Add(kIdPlainLabel, kLabel | UI_LEFT, a, 0.7, kHalf, 0.8, "", "ID_PLAIN", "Plain label");
  Add(kIdColouredLabel, kLabel | UI_CENTER, b, 0.7, kHalf, 0.8, "", "ID_COLOURED",
      "Coloured background");
  Add(kIdShadowLabel, kLabel | UI_FONT_BIG | UI_LEFT | UI_SHADOW, a, 1.7, kWide, 0.9, "",
      "ID_SHADOW", "Big text with a shadow");
  // Flags 0: the default font, aligned bottom left, under its title line.
  Add(kIdTitledLabel, kLabel, a, 2.8, kWide, 1.0, "", "ID_TITLED",
      "Title line\nText under its title, bottom left");

  const struct {
    uint32_t align;
    const char* text;
  } alignments[9] = {
      {UI_TOPLEFT, "Top left"},
      {UI_TOPCENTER, "Top centre"},
      {UI_TOPRIGHT, "Top right"},
      {UI_LEFT, "Left"},
      {UI_CENTER, "Centre"},
      {UI_RIGHT, "Right"},
      {UI_BOTTOMLEFT, "Bottom left"},
      {UI_BOTTOMCENTER, "Bottom centre"},
      {UI_BOTTOMRIGHT, "Bottom right"},
  };
  // A 3 x 3 grid: i % 3 picks the column at a pitch of 2.35 (2.3 wide plus 0.05 gap), i / 3 the
  // row at 4.0, 5.0 or 6.0; i = 5 ("Right") sits at x 4.7 + 0.5 and ends at 7.5, the column's end.
  for (int i = 0; i < 9; ++i) {
    Add(kIdFirstAlignment + i, kLabel | UI_FONT_SMALL | alignments[i].align, a + 2.35 * (i % 3),
        4.0 + 1.0 * (i / 3), 2.3, 0.9, "", "ID_ALIGN+" + std::to_string(i), alignments[i].text);
  }
  Add(kIdEllipsisLabel, kLabel | UI_LEFT_ELLIPSIS, a, 7.1, kHalf, 0.8, "", "ID_ELLIPSIS",
      "An ellipsis ends a text far too long for its label");
  Add(kIdFitLabel, kLabel | UI_LEFT_FIT, b, 7.1, kHalf, 0.8, "", "ID_FIT",
      "Fitted: another text too long to fit");
  Add(kIdIconLeftLabel, kLabel | UI_LEFT | UI_ICON_LEFT, a, 8.1, kHalf, 0.9, "TQF/Icon_OK[40,40]",
      "ID_ICON_LEFT", "Icon on the left");
  Add(kIdIconRightLabel, kLabel | UI_RIGHT | UI_ICON_RIGHT, b, 8.1, kHalf, 0.9,
      "TQF/Icon_Cancel[40,40]", "ID_ICON_RIGHT", "Icon on the right");
  // Sizes 0: the image's own size, then the text's, placed right after the image.
  Add(kIdImageLabel, kLabel, a, 9.2, 0, 0, "Icon_Hdd", "ID_IMAGE");
  // An x of -1 places this label after the previous widget, here the image label on the same y of
  // 9.2.
  Add(kIdChainedLabel, kLabel | UI_LEFT, -1, 9.2, 0, 0, "", "ID_CHAINED",
      "Placed after the image, sized to its text");

  const char* fonts[6] = {"Tiny font slot", "Small font slot", "Medium font slot",
                          "Big font slot",  "Huge font slot",  "Boot font slot"};
  for (int i = 0; i < 6; ++i) {
    // Font slots are taken as UI_FONT_TINY plus steps of 8; i = 3 gives UI_FONT_TINY + 24. Only
    // the first line has a y (10.3); the others pass -1.
    const uint32_t font = UI_FONT_TINY + 8 * static_cast<uint32_t>(i);
    // Height 0: each line as high as its font, each right under the one before.
    Add(kIdFirstFontLabel + i, kLabel | font | UI_LEFT, a, i == 0 ? 10.3 : -1, kWide, 0, "",
        "ID_FONT+" + std::to_string(i), fonts[i]);
  }
  Add(kIdDisabledLabel, kLabel | UI_CENTER, a, 14.0, kHalf, 0.8, "", "ID_DISABLED_LABEL",
      "Disabled label");
  // AccessFlag(2) asks for level 2, while ShowGallery logs in a level-1 user.
  Add(kIdLockedLabel, kLabel | UI_CENTER | AccessFlag(2), b, 14.0, kHalf, 0.8, "",
      "ID_LOCKED_LABEL", "Locked (level 2)");
  Add(kIdTranslucentLabel, kLabel | UI_CENTER, a, 15.0, kWide, 0.8, "", "ID_TRANSLUCENT",
      "Half-transparent background");
  Add(kIdTextColourLabel, kLabel | UI_FONT_MEDIUM | UI_CENTER, a, 16.0, kWide, 0.8, "",
      "ID_TEXT_COLOUR", "Own text colour, medium font");
}

void WidgetGallery::DefineButtons() {
  const double a = kColumnB, b = kColumnB + kSecond;
  // UI_ALTERNATE_SKIN on the group itself draws this frame with the second frame style.
  Add(0, kGroup | UI_ALTERNATE_SKIN, a - kGroupInset, 0.45, kWide + 2 * kGroupInset, 9.6, "",
      "ID_BUTTONS", "Buttons");
  Add(kIdStyleHeading, kLabel | UI_FONT_TINY | UI_CENTER, a, 0.5, kHalf, 0.4, "", "ID_STYLE1",
      "Style 1");
  Add(kIdAlternateHeading, kLabel | UI_FONT_TINY | UI_CENTER, b, 0.5, kHalf, 0.4, "", "ID_STYLE2",
      "UI_ALTERNATE_SKIN");
  const char* states[kButtonStates] = {"Enabled", "Pressed", "Highlighted", "Disabled",
                                       "Locked (level 2)"};
  // The states index matches ButtonState; only the locked state is made with a flag, the pressed,
  // highlighted and disabled buttons get their state in Shown.
  for (int style = 1; style <= 2; ++style) {
    for (int state = 0; state < kButtonStates; ++state) {
      uint32_t flags = kButton | UI_CENTER;
      if (style == 2) flags |= UI_ALTERNATE_SKIN;
      if (state == kLocked) flags |= AccessFlag(2);
      const int id = StateButton(style, static_cast<ButtonState>(state));
      // Rows are 0.95 apart: state 4 sits at 4.8 and ends at 5.6, above the image buttons at 5.85.
      // Names are numbered by distance from kIdFirstStateButton.
      Add(id, flags, style == 1 ? a : b, 1.0 + 0.95 * state, kHalf, 0.8, "",
          "ID_BUTTON+" + std::to_string(id - kIdFirstStateButton), states[state]);
    }
  }
  Add(kIdImageTextButton, kButton | UI_CENTER | UI_ICON_LEFT, a, 5.85, kHalf, 0.9,
      "TQF/Icon_OK[40,40]", "ID_IMAGE_TEXT", "With image");
  Add(kIdImageButton, kButton | UI_ALTERNATE_SKIN, b, 5.85, kHalf, 0.9, "TQF/Icon_Cancel[40,40]",
      "ID_IMAGE_ONLY");
  // The colour index goes straight into the flag word's low bits. Three buttons per row 2.4 apart:
  // colour 3 starts the second row at 7.9, colour 4 sits at a + 2.4.
  for (int colour = 0; colour < 5; ++colour) {
    Add(kIdFirstLedButton + colour,
        kButton | UI_LEFT | UI_LED_ROUND | static_cast<uint32_t>(colour), a + 2.4 * (colour % 3),
        6.95 + 0.95 * (colour / 3), 2.2, 0.8, "", "ID_LED_BUTTON+" + std::to_string(colour),
        kLedNames[colour]);
  }
  Add(kIdBigButton, kButton | UI_FONT_BIG | UI_CENTER, a, 8.9, kWide, 1.0, "", "ID_BIG_BUTTON",
      "Big font button");
}

void WidgetGallery::DefineFields() {
  const double a = kColumnC, b = kColumnC + kSecond;
  constexpr double kRow = 1.4, kHeight = 1.2;
  // The frame runs from 0.45 to 8.9, just below the last field row.
  Add(0, kGroup | UI_FILLED, a - kGroupInset, 0.45, kWide + 2 * kGroupInset, 8.45, "", "ID_FIELDS",
      "Fields");
  const struct {
    int id;
    uint32_t flags;
    double x;
    double width;
    const char* caption;
  } fields[] = {
      {kIdNumberField, UI_RIGHT, a, kHalf, "Number, %.2lf"},
      {kIdChoiceField, UI_LEFT, b, kHalf, "Choice"},
      {kIdTextField, UI_LEFT, a, kWide, "Text"},
      {kIdCentredField, UI_CENTER, a, kHalf, "Centred"},
      {kIdRightField, UI_RIGHT, b, kHalf, "Right aligned"},
      {kIdAlternateField, UI_LEFT | UI_ALTERNATE_SKIN, a, kHalf, "UI_ALTERNATE_SKIN"},
      {kIdPressedField, UI_LEFT, b, kHalf, "Pressed"},
      {kIdDisabledField, UI_LEFT, a, kHalf, "Disabled"},
      {kIdLockedField, UI_LEFT | AccessFlag(2), b, kHalf, "Locked (level 2)"},
      {kIdBigField, UI_FONT_BIG | UI_CENTER, a, kHalf, "Big font"},
      {kIdUnboundField, UI_LEFT, b, kHalf, "No parameter: empty"},
  };
  // The first field stays at 0.6 and each later left-half field moves down by kRow: rows at 0.6,
  // 2.0, 3.4, 4.8, 6.2 and 7.6, the last ending at 8.8, inside the frame's 8.9.
  double y = 0.6;
  for (const auto& f : fields) {
    // A field on the left half opens a row; the one on the right joins it.
    if (f.x == a && f.id != kIdNumberField) y += kRow;
    // kIdUnboundField has no parameter from the constructor, which is what its caption names.
    Add(f.id, kField | f.flags, f.x, y, f.width, kHeight, "", "ID_FIELD+" + std::to_string(f.id),
        f.caption);
  }

  // The slider frame covers 9.55 to 12.05 and uses the second skin filled, unlike the first-style
  // field frame above.
  Add(0, kGroup | UI_ALTERNATE_SKIN | UI_FILLED, a - kGroupInset, 9.55, kWide + 2 * kGroupInset,
      2.5, "", "ID_SLIDERS", "Sliders");
  Add(kIdRealSlider, kSlider, a, 9.75, kHalf, 0.8, "", "ID_SLIDER+0", "25 %");
  Add(kIdFullSlider, kSlider, b, 9.75, kHalf, 0.8, "", "ID_SLIDER+1", "Full");
  Add(kIdDisabledSlider, kSlider, a, 10.95, kHalf, 0.8, "", "ID_SLIDER+2", "Disabled");
  // kIdUnboundSlider, like the unbound field, has no parameter created for it.
  Add(kIdUnboundSlider, kSlider, b, 10.95, kHalf, 0.8, "", "ID_SLIDER+3", "No parameter");

  // A frame without a title.
  Add(0, kGroup, a - kGroupInset, 12.7, kWide + 2 * kGroupInset, 1.0, "", "ID_STATUS_FRAME");
  Add(kIdStatusLabel, kLabel | UI_FONT_SMALL | UI_LEFT, a, 12.8, kWide, 0.8, "", "ID_STATUS",
      "A frame without a title");
}

void WidgetGallery::DefineLeds() {
  const double a = kColumnB, b = kColumnB + kSecond;
  // The frame's own LED takes colour index 1 (green).
  Add(0, kGroup | UI_LED_ROUND | 1, a - kGroupInset, 10.9, kWide + 2 * kGroupInset, 6.15, "",
      "ID_LEDS", "LEDs");
  // One row per colour 0.65 apart, a full-size LED on the left and a small one on the right;
  // colour 5 sits at 14.35 and ends at 14.85, above the last row at 15.2.
  for (int colour = 0; colour < 6; ++colour) {
    const uint32_t index = static_cast<uint32_t>(colour);
    const double y = 11.1 + 0.65 * colour;
    Add(kIdFirstLed + colour, kLed | UI_LEFT | index, a, y, kHalf, 0.5, "",
        "ID_LED+" + std::to_string(colour), kLedNames[colour]);
    Add(kIdFirstSmallLed + colour, kLed | UI_SMALL | UI_FONT_SMALL | UI_LEFT | index, b, y, kHalf,
        0.5, "", "ID_SMALL_LED+" + std::to_string(colour),
        std::string("Small ") + kLedNames[colour]);
  }
  // Starts with colour index 1 (green); Shown switches it to 2, "Red" in kLedNames.
  Add(kIdSetLed, kLed | UI_LEFT | 1, a, 15.2, kHalf, 0.5, "", "ID_SET_LED", "Set to red");
  Add(kIdDisabledLed, kLed | UI_LEFT | 1, b, 15.2, kHalf, 0.5, "", "ID_DISABLED_LED", "Disabled");
}

void WidgetGallery::Shown(TQFpanel& panel) {
  // Dereferences the lookup unchecked, so every id used below must have been defined by
  // DefineWidgets.
  auto widget = [&panel](int id) -> TQFwidget& { return *panel.widget(id); };
  widget(kIdColouredLabel).SetColour(0, 122, 140, 255);
  // Only the nine alignment labels, the ellipsis and the fit label get this dark backing, which
  // shows each label's extent.
  for (int i = 0; i < 9; ++i) widget(kIdFirstAlignment + i).SetColour(48, 60, 74, 255);
  widget(kIdEllipsisLabel).SetColour(48, 60, 74, 255);
  widget(kIdFitLabel).SetColour(48, 60, 74, 255);
  widget(kIdDisabledLabel).SetColour(0, 122, 140, 255);
  widget(kIdDisabledLabel).SetEnabled(false);
  widget(kIdLockedLabel).SetColour(0, 122, 140, 255);
  // Alpha 96 of 255 makes this backing only partly opaque.
  widget(kIdTranslucentLabel).SetColour(255, 255, 255, 96);
  widget(kIdTextColourLabel).SetTextColour(255, 196, 0);

  for (int style = 1; style <= 2; ++style) {
    // Both button styles get the same three states at their matching positions.
    widget(StateButton(style, kPressed)).SetPressed(true);
    widget(StateButton(style, kHighlighted)).SetHighlighted(true);
    widget(StateButton(style, kDisabled)).SetEnabled(false);
  }
  widget(kIdPressedField).SetPressed(true);
  widget(kIdDisabledField).SetEnabled(false);
  widget(kIdDisabledSlider).SetEnabled(false);
  // The cast needs kIdSetLed to be a kLed widget, as DefineLeds makes it.
  static_cast<Led&>(widget(kIdSetLed)).SetLed(2);
  widget(kIdDisabledLed).SetEnabled(false);
}

void ShowGallery(TQFpanel& panel, WidgetGallery& gallery) {
  // Looking the page up first keeps repeated calls from registering it twice.
  if (panel.FindPage(gallery.name()) == nullptr) panel.RegisterPage(&gallery);
  // A level-1 user, so the widgets with AccessFlag(2) show their locked look.
  ThePanelUser().Set({.name = "operator", .level = 1});
  panel.SetPage(gallery.name());
}

gfx::Surface CapturePresented(const TQFpanel& panel) {
  std::vector<uint8_t> pixels;
  panel.CapturePage(&pixels);
  gfx::Surface image(panel.geometry().width, panel.geometry().height);
  // The capture is taken as width * height pixels of 4 bytes, copied one row at a time.
  const size_t row_bytes = static_cast<size_t>(image.width()) * 4;
  for (int y = 0; y < image.height(); ++y) {
    uint32_t* row = image.Row(y);
    std::memcpy(row, pixels.data() + row_bytes * y, row_bytes);
    // Sets the top byte of every pixel to 0xff, whatever the capture left there.
    for (int x = 0; x < image.width(); ++x) row[x] |= 0xff000000u;
  }
  image.MarkDirty();
  return image;
}

}  // namespace vellora
