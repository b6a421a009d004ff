// The program: the print-job buffer with its operator panel.
#include "core/vl_app.h"
#include "panel/vl_panel.h"

int main(int argc, char** argv) {
  vellora::VLapp app(vellora::CommandLine(argc, argv),
                     [](const vellora::Options&, vellora::ArrayQueues& array_queues) {
                       return std::make_unique<vellora::VLpanel>(&array_queues);
                     });
  return app.Main();
}
