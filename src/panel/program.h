#pragma once

#include <functional>

namespace vellora {

class TQFpanel;

// The program's run: the print-job buffer with its operator panel, from the command line to the
// process exit code. `panel_made` (may be empty) sees the panel as soon as it exists, before its
// loop runs.
int RunProgram(int argc, char** argv, std::function<void(TQFpanel&)> panel_made = {});

}  // namespace vellora
