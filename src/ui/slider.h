#pragma once

#include "ui/widget.h"

namespace vellora {

// A value control for the parameter with the widget's id: a press on the left half steps the
// value down, on the right half up, again after 400 ms and then every 100 ms while held; every
// step issues the id as a command.
class Slider : public TQFwidget {
 public:
  static constexpr int kSteps = 100;  // steps over the whole range of a real parameter

  Slider(TQFpanel& panel, const WidgetDescriptor& descriptor);

  void RefreshValue() override { Draw(); }
  void Repeat() override { Step(); }
  bool repeats() const override { return true; }

 protected:
  void DrawContent(TQFdc& dc, uint8_t alpha) override;
  bool OnPress(int x, int y) override;
  void OnRelease(bool inside) override;

 private:
  void Step();
  double Fraction() const;

  int direction_ = 0;  // -1 down, +1 up while held
};

}  // namespace vellora
