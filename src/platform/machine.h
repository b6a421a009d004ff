#pragma once

#include "platform/status.h"

// Control of the whole machine.
namespace vellora::platform {

// Flushes the file systems and reboots (`reboot` true) or powers off the machine at once,
// without asking running programs. Needs the CAP_SYS_BOOT capability; returns only on failure.
Status RebootMachine(bool reboot);

}  // namespace vellora::platform
