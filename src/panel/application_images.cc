#include "panel/application_images.h"

#include "ui/framework_images.h"
#include "ui/image_name.h"

namespace vellora {

const std::vector<std::string>& ApplicationImageNames() {
  static const std::vector<std::string> names = {
      // Start-up and main page backgrounds.
      "BootGround",
      "BackGround",
      // Swipe buttons of the queue views; the small-icon view uses the half-size variants.
      "Menu_delete",
      "Menu_trashcan",
      "Menu_archive",
      "Menu_archive_out",
      "Menu_play",
      "Menu_pause",
      "Menu_skip",
      "Menu_delete[40,50]",
      "Menu_trashcan[40,50]",
      "Menu_archive[40,50]",
      "Menu_archive_out[40,50]",
      "Menu_play[40,50]",
      "Menu_pause[40,50]",
      "Menu_skip[40,50]",
      "Menu_abort",
      "Menu_stop",
      // Reordering marks, job state icons and the layout rulers' scroll hints.
      "OverObject",
      "OverObjectCurrent",
      "Icon_play",
      "Icon_pause",
      "Icon_skip",
      "Icon_RulerUp",
      "Icon_RulerDown",
      // List scroll bars and the job view's tabs, active and greyed.
      "ScrollBar_Background",
      "ScrollBar_Color",
      "OutQ_Q",
      "OutQ_P",
      "OutQ_A",
      "OutQ_T",
      "OutQ_Q#FF999999",
      "OutQ_P#FF999999",
      "OutQ_A#FF999999",
      "OutQ_T#FF999999",
      "Ruler_Background",
      "separatore",
      "Scrollbar_handle2",
      "ObjMemoryLeak",
      "Icon_RemoveImage",
      // Main page toolbars and command row.
      "Toolbar_select_all",
      "Toolbar_unselect_all",
      "Toolbar_trashcan",
      "Toolbar_delete",
      "Toolbar_archive",
      "Toolbar_archive_out",
      "Toolbar_play",
      "Toolbar_pause",
      "Toolbar_skip",
      "Icon_Print_play",
      "Icon_Print_pause",
      "Icon_Archive",
      "Icon_Settings2",
      "Icon_Grid",
      "Icon_Puzzle",
      "Icon_Wipe",
      "Icon_Undo",
      "Icon_Redo",
      // Disk information bar and the logo.
      "Icon_Hdd",
      "Icon_HddFailure",
      "logo",
  };
  return names;
}

namespace {

std::vector<std::string> MakeToolkitNames() {
  std::vector<std::string> names = FrameworkImageNames();
  // Dialog buttons, the floating page, the keyboard's keys and the LED widget's off state.
  for (const char* name :
       {"TQF/Icon_OK[40,40]", "TQF/Icon_Cancel[40,40]", "TQF/Icon_CloseWnd[40,40]",
        "TQF/Floating_ground", "TQF/Keyboard_bks", "TQF/Keyboard_enter",
        "Led_Round[17,17]#FFA0A0A0", "Led_Round[13,13]#FFA0A0A0"}) {
    names.push_back(name);
  }
  return names;
}

}  // namespace

const std::vector<std::string>& ToolkitImageNames() {
  static const std::vector<std::string> names = MakeToolkitNames();
  return names;
}

std::string ImageBaseName(std::string_view name) { return ParseImageName(name).base; }

}  // namespace vellora
