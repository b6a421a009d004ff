/*
 * Registers the program's settings as TQFparameter objects, each given a name, a minimum, a
 * default and a maximum, an optional bound variable, a panel id, a print format and optional
 * choices. Number and Text push each new parameter onto one process-wide vector reached through
 * Kept(), which holds it for the rest of the run. RegisterFrameworkSettings binds the three "TQF."
 * parameters to variables the caller owns. RegisterApplicationSettings binds three parameters to
 * AppSettings fields and leaves the others unbound, with empty names for the panel's working
 * values.
 */
#include "core/settings.h"

#include <memory>
#include <vector>

#include "framework/parameter.h"

namespace vellora {
namespace {

// The parameters live for the whole run: the panel and the web server find them by id and name.
std::vector<std::unique_ptr<TQFparameter>>& Kept() {
  // The vector is allocated with new and never deleted, so it and its parameters outlive every
  // static destructor. Being a function-local static, it is built on first use, whatever the order
  // of static initialisation.
  static auto* kept = new std::vector<std::unique_ptr<TQFparameter>>();
  return *kept;
}

// The arguments run minimum, default, maximum: the admins logout timer, for example, takes 1 to
// 100 with default 10. T must match the bound variable's atomic type.
template <typename T>
void Number(const char* name, double min, double def, double max, std::atomic<T>* bound,
            int32_t id, const char* format, TQFparameter::Choices choices = {}) {
  Kept().push_back(
      std::make_unique<TQFparameter>(name, min, def, max, bound, id, format, std::move(choices)));
}

// A parameter with two empty strings and no bound variable; only its id lets the panel find it.
void Text(int32_t id) { Kept().push_back(std::make_unique<TQFparameter>("", "", nullptr, id)); }

const TQFparameter::Choices kViewModes = {"<Large icons>", "<Small icons>", "<List>"};
// Both the X and the Y step choice share this one list.
const TQFparameter::Choices kStepChoices = {"0",   "1/2", "1/3", "1/4",    "1/5",
                                            "1/6", "1/7", "1/8", "<Other>"};

}  // namespace

void RegisterFrameworkSettings(std::atomic<uint8_t>* disable_http_authentication,
                               std::atomic<uint8_t>* disable_xml_authentication,
                               std::atomic<int16_t>* admins_logout_timer) {
  // Both authentication switches range over 0 and 1, but their defaults differ: 0 for HTTP, 1 for
  // XML.
  Number("TQF.DisableHTTPAuthentication", 0, 0, 1, disable_http_authentication, 0, "%.0lf");
  Number("TQF.DisableXMLauthentication", 0, 1, 1, disable_xml_authentication, 0, "%.0lf");
  Number("TQF.AdminsLogoutTimer", 1, 10, 100, admins_logout_timer, 0, "%.0lf");
}

void RegisterApplicationSettings(AppSettings* s) {
  // Stored settings.
  Number("Settings.OutQ.ViewMode", 0, 0, 0, kUnbound<uint8_t>, kIdOutQViewMode, "", kViewModes);
  Number("Settings.SourceQ.ViewMode", 0, 0, 0, kUnbound<uint8_t>, kIdSourceQViewMode, "",
         kViewModes);
  // Bound to an AppSettings field: the parameter's writers change the panel's variable directly.
  Number("Settings.Layout.Grid", 0, 0, 1, &s->layout_grid, kIdLayoutGrid, "%.0lf");
  // The widest media until the printer tells its own width (which then limits it).
  Number("Settings.Layout.MediaWidth", 10, 1800, 1800, kUnbound<int32_t>, kIdMediaWidth,
         "%.0lf");
  // The default 1 equals the initial value of AppSettings::layout_unit, so the field and the
  // parameter agree before anything is loaded.
  Number("Settings.Layout.Unit", 0, 1, 1, &s->layout_unit, kIdLayoutUnit, "",
         {"<inch>", "cm", "mm"});
  // The grid and nesting spacings all share the range 0 to 3200 with default 10.
  Number("Settings.Grid.Xspacing", 0, 10, 3200, kUnbound<int32_t>, kIdGridXspacing, "%.0lf");
  Number("Settings.Grid.Yspacing", 0, 10, 3200, kUnbound<int32_t>, kIdGridYspacing, "%.0lf");
  Number("Settings.Nesting.Xspacing", 0, 10, 3200, kUnbound<int32_t>, kIdNestingXspacing,
         "%.0lf");
  Number("Settings.Nesting.Yspacing", 0, 10, 3200, kUnbound<int32_t>, kIdNestingYspacing,
         "%.0lf");
  Number("Settings.Layout.RepeatUnit", 0, 0, 1, &s->repeat_unit, kIdRepeatUnit, "",
         {"<Millimetres>", "<Meters>"});

  // The panel's working values, never stored.
  Number("", 0, 0, 0, kUnbound<uint8_t>, kIdOutQView, "",
         {"<Queued>", "<Printed>", "<Archived>", "<Trashcan>"});
  Number("", 0, 0, 0, kUnbound<uint8_t>, kIdSourceQView, "", {"<Recent>", "<Archived>", "<Trashcan>"});
  // Choices supplied by the panel at run time (skins, languages, print modes).
  for (int32_t id : {kIdSkinChoice, kIdLanguageChoice, kIdPrintMode}) {
    // These three get no choice list here, only a numeric format.
    Number("", 0, 0, 0, kUnbound<uint8_t>, id, "%.0lf");
  }
  Number("", 0, 0, 0, kUnbound<uint8_t>, kIdStepXChoice, "", kStepChoices);
  Number("", 0, 0, 0, kUnbound<uint8_t>, kIdStepYChoice, "", kStepChoices);
  Text(kIdLayoutName);
  Text(kIdImageName);
  // Copies range from 1 to 5000, so this parameter cannot hold zero copies.
  Number("", 1, 1, 5000, kUnbound<int32_t>, kIdCopies, "%.0lf");
  // Distances and lengths are doubles printed with three decimals; counts and steps are integers
  // printed with none.
  Number("", 0, 0, 3200, kUnbound<double>, kIdImageDistance, "%.3lf");
  Number("", 0, 0, 10000000, kUnbound<double>, kIdImageLength, "%.3lf");
  Number("", 0, 0, 10000, kUnbound<int32_t>, kIdRepeatsX, "%.0lf");
  Number("", 0, 0, 10000, kUnbound<int32_t>, kIdRepeatsY, "%.0lf");
  Number("", 0, 0, 100, kUnbound<int32_t>, kIdImageStepPercent, "%.0lf");
  Number("", 0, 0, 10000000, kUnbound<int32_t>, kIdImageStep, "%.0lf");
}

}  // namespace vellora
