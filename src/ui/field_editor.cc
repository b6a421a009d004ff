/*
 * Turns a press on a field into an edit of its parameter: enumerated parameters go through a
 * replaceable choice opener, others through the keyboard. Choose shows translated choices but sets
 * the untranslated choice text, so the parameter's own check still applies. Only a confirmed
 * change refreshes the field and issues its command.
 */
#include "ui/field_editor.h"

#include "framework/log.h"
#include "framework/parameter.h"
#include "framework/translations.h"
#include "ui/keyboard.h"
#include "ui/popup.h"
#include "ui/panel.h"
#include "ui/widget.h"

namespace vellora {
namespace {

// A function-local static, so the default opener exists on first use and SetChoiceOpener replaces
// the same object every later call reads.
ChoiceOpener& Opener() {
  static ChoiceOpener opener = Popup;  // window thread
  return opener;
}

// Offers the choices; true when one was set.
bool Choose(TQFpanel& panel, TQFwidget& field, const std::string& title, TQFparameter& parameter) {
  const TQFparameter::Choices choices = parameter.choices();
  if (!Opener()) {
    Log(kLogChannelTQF, "%s: no choice list to offer", title.c_str());
    return false;
  }
  std::vector<std::string> items;
  items.reserve(choices.size());
  for (const std::string& choice : choices) items.push_back(Translate(choice));
  const int chosen = Opener()(panel, &field, title, items, 0);
  // The index is 1-based: with three choices, 2 sets choices[1], while 0, -1 or 4 leave the
  // parameter as it was.
  if (chosen < 1 || chosen > static_cast<int>(choices.size())) return false;
  // Taken before SetText so the log entry shows the value before and after.
  const std::string old_value = parameter.DisplayText();
  // The parameter's own check decides: a choice outside its limits is refused.
  if (!parameter.SetText(choices[static_cast<size_t>(chosen - 1)])) return false;
  LogParameterChange(title, old_value, parameter.DisplayText());
  return true;
}

}  // namespace

void SetChoiceOpener(ChoiceOpener opener) { Opener() = std::move(opener); }

void EditFieldValue(TQFpanel& panel, TQFwidget& field) {
  TQFparameter* parameter = field.parameter();
  if (parameter == nullptr) return;
  // The title heads the list or keyboard and the log entry: the parameter's name, else the field's
  // title, else its text.
  std::string title = parameter->name();
  if (title.empty()) title = !field.title().empty() ? field.title() : field.text();
  bool changed = false;
  if (parameter->is_enumerated()) {
    changed = Choose(panel, field, title, *parameter);
  } else {
    changed = Keyboard(panel, title, *parameter, parameter->digits_only()) == 1;
  }
  // The field is refreshed before the command is issued, so a handler reading the field sees the
  // new value.
  if (!changed) return;
  field.RefreshValue();
  panel.IssueWidgetCommand(field);
}

}  // namespace vellora
