#pragma once

#include "ui/widget.h"

namespace vellora {

// Shows the value of the parameter with the widget's id; pressing opens the parameter's editor
// or choice list, and a change issues the id as a command.
class Field : public TQFwidget {
 public:
  Field(TQFpanel& panel, const WidgetDescriptor& descriptor);

  void RefreshValue() override;
  const std::string& value_text() const { return value_; }
  gfx::Size NaturalSize() override;

 protected:
  void DrawContent(TQFdc& dc, uint8_t alpha) override;
  bool OnPress(int x, int y) override;
  void OnRelease(bool inside) override;

 private:
  // The value as the field shows it.
  std::string ShownValue() const;
  std::string value_;
};

}  // namespace vellora
