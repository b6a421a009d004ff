/*
 * Turns the command line into a running VLapp and returns its exit code. The factory lambda given
 * to VLapp copies the parsed options into print settings and panel options. It then builds the
 * VLpanel over the array queues with default geometry and hands it to panel_made, when one is
 * given, before returning it. The exit code is also reported to the operator.
 */
#include "panel/program.h"

#include <string>

#include "core/start_info.h"
#include "core/vl_app.h"
#include "panel/vl_panel.h"

namespace vellora {

int RunProgram(int argc, char** argv, std::function<void(TQFpanel&)> panel_made) {
  VLapp app(CommandLine(argc, argv),
            [panel_made](const Options& options, ArrayQueues& array_queues) {
              engine::PrintSettings print;
              print.printer_address = options.printer_address;
              print.no_printer = options.no_printer;
              PanelOptions panel;
              panel.headless = options.headless;
              panel.simulation = options.simulator;
              panel.show_cursor = options.show_cursor;
              panel.x = options.x_position;
              panel.y = options.y_position;
              panel.embedded = options.embedded;
              auto made = std::make_unique<VLpanel>(&array_queues, print, PanelGeometry{}, panel);
              if (panel_made) panel_made(*made);
              return made;
            });
  const int exit_code = app.Main();
  TellOperator("ended with exit code " + std::to_string(exit_code));
  return exit_code;
}

}  // namespace vellora
