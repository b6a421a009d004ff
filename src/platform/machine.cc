/*
 * Flushes buffered writes, then asks the kernel to reboot or power off; a refused request becomes
 * an IoError carrying errno's text.
 */
#include "platform/machine.h"

#include <sys/reboot.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vellora::platform {

Status RebootMachine(bool reboot) {
  ::sync();
  if (::reboot(reboot ? RB_AUTOBOOT : RB_POWER_OFF) != 0) {
    return Status::IoError(std::string(reboot ? "reboot" : "power off") +
                           " refused: " + std::strerror(errno));
  }
  return Status::Ok();
}

}  // namespace vellora::platform
