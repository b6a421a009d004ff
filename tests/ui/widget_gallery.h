#pragma once

#include <memory>
#include <vector>

#include "gfx/surface.h"
#include "ui/page.h"

namespace vellora {

class TQFpanel;
class TQFparameter;

// "Gallery": a page with every widget kind in every state the toolkit draws, for the reference
// images, the panel benchmark and panel-shot. Labels: plain, coloured, half-transparent,
// shadowed, every alignment, cut texts, icons on either side, an image at its own size, every
// font slot, disabled and locked. Buttons of both face styles enabled, pressed, highlighted,
// disabled and locked, with an image and with an LED of each colour. Fields bound to numeric,
// enumerated and text parameters in the same states, and one without a parameter. Sliders. LEDs
// in each colour, full size and small. Group frames plain, alternate, filled, with an LED and
// without a title.
//
// The page owns the parameters that its fields and sliders show. They are registered in the
// process-wide registry under the gallery's widget ids for as long as the page exists, so only
// one gallery may exist at a time. The page must outlive the panel it is registered with.
class WidgetGallery : public TQFpage {
 public:
  static constexpr const char* kName = "Gallery";

  // Widget ids: clear of the application's widgets and parameters.
  enum Id : int {
    kIdPlainLabel = 1600,
    kIdColouredLabel,
    kIdShadowLabel,
    kIdTitledLabel,
    kIdFirstAlignment,  // nine labels, one per alignment
    kIdEllipsisLabel = kIdFirstAlignment + 9,
    kIdFitLabel,
    kIdIconLeftLabel,
    kIdIconRightLabel,
    kIdImageLabel,
    kIdChainedLabel,
    kIdFirstFontLabel,  // TINY to BOOT, six labels
    kIdDisabledLabel = kIdFirstFontLabel + 6,
    kIdLockedLabel,
    kIdTranslucentLabel,
    kIdTextColourLabel,
    kIdStyleHeading,
    kIdAlternateHeading,

    // Buttons: style 1 then the alternate style, each in the states of ButtonState.
    kIdFirstStateButton = 1640,
    kIdImageTextButton = kIdFirstStateButton + 10,
    kIdImageButton,
    kIdFirstLedButton,  // LED colours 0 to 4
    kIdBigButton = kIdFirstLedButton + 5,

    // Fields: each bound to the parameter of its id, except kIdUnboundField.
    kIdNumberField = 1660,
    kIdChoiceField,
    kIdTextField,
    kIdCentredField,
    kIdRightField,
    kIdAlternateField,
    kIdPressedField,
    kIdDisabledField,
    kIdLockedField,
    kIdBigField,
    kIdUnboundField,

    kIdRealSlider = 1675,
    kIdFullSlider,
    kIdDisabledSlider,
    kIdUnboundSlider,

    kIdFirstLed = 1680,  // colours 0 to 5
    kIdFirstSmallLed = kIdFirstLed + 6,
    kIdSetLed = kIdFirstSmallLed + 6,
    kIdDisabledLed,

    kIdStatusLabel = 1695,
  };
  // The button states in the order of their ids.
  enum ButtonState { kEnabled, kPressed, kHighlighted, kDisabled, kLocked, kButtonStates };
  // The button of face style 1 or 2 in `state`.
  static constexpr int StateButton(int style, ButtonState state) {
    return kIdFirstStateButton + (style - 1) * kButtonStates + state;
  }

  WidgetGallery();
  ~WidgetGallery() override;

  void DefineWidgets() override;
  // The panel's flat ground, not the skin's background, which carries the main page's cards
  // and a fine grain that would make the reference image large.
  void DrawBackground(TQFpanel& panel) override;
  // Sets the states that descriptors cannot express: pressed, highlighted, disabled, colours.
  void Shown(TQFpanel& panel) override;

 private:
  void DefineLabels();
  void DefineButtons();
  void DefineFields();
  void DefineLeds();

  std::vector<std::unique_ptr<TQFparameter>> parameters_;
};

// Registers `gallery` with `panel` (the first time), logs in a level-1 operator at the panel so
// that the level-2 widgets show locked, and shows the page. The panel must be started
// (StartHeadless, or on its window thread).
void ShowGallery(TQFpanel& panel, WidgetGallery& gallery);

// The page the panel presents, as the screen and the remote view show it, made opaque for
// writing and comparing.
gfx::Surface CapturePresented(const TQFpanel& panel);

}  // namespace vellora
