// The program: the print-job buffer with its operator panel.
#include <string>

#include "core/start_info.h"
#include "core/vl_app.h"
#include "panel/vl_panel.h"

int main(int argc, char** argv) {
  vellora::VLapp app(vellora::CommandLine(argc, argv),
                     [](const vellora::Options& options, vellora::ArrayQueues& array_queues) {
                       vellora::engine::PrintSettings print;
                       print.printer_address = options.printer_address;
                       print.no_printer = options.no_printer;
                       vellora::PanelOptions panel;
                       panel.headless = options.headless;
                       panel.simulation = options.simulator;
                       panel.show_cursor = options.show_cursor;
                       panel.x = options.x_position;
                       panel.y = options.y_position;
                       panel.embedded = options.embedded;
                       return std::make_unique<vellora::VLpanel>(&array_queues, print,
                                                                 vellora::PanelGeometry{}, panel);
                     });
  const int exit_code = app.Main();
  vellora::TellOperator("ended with exit code " + std::to_string(exit_code));
  return exit_code;
}
