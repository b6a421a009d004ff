/*
 * Keeps the one borrowed boot-link descriptor behind a mutex, so the control handler's Attach and
 * Detach, Drop and Send from elsewhere, and the drop flag never race. A negative descriptor means
 * no link.
 */
#include "boot_link.h"

#include <sys/socket.h>

#include "sock_io.h"

namespace printer_sim {

void BootLink::Attach(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  fd_ = fd;
}

void BootLink::Detach(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd_ == fd) fd_ = -1;
}

bool BootLink::Drop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd_ < 0) return false;
  ::shutdown(fd_, SHUT_RDWR);
  fd_ = -1;
  return true;
}

bool BootLink::Send(const uint8_t* data, size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  return fd_ >= 0 && WriteAll(fd_, data, size);
}

void BootLink::set_drop_always(bool drop) {
  std::lock_guard<std::mutex> lock(mutex_);
  drop_always_ = drop;
}

bool BootLink::drop_always() {
  std::lock_guard<std::mutex> lock(mutex_);
  return drop_always_;
}

bool BootLink::connected() {
  std::lock_guard<std::mutex> lock(mutex_);
  return fd_ >= 0;
}

}  // namespace printer_sim
