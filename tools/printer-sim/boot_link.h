#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace printer_sim {

// The system's boot-thread connection on the control port, over which the printer sends its
// data update records. The descriptor belongs to the control port server; this slot only
// borrows it between Attach and Detach, which the connection's handler calls. Thread-safe.
class BootLink {
 public:
  void Attach(int fd);
  void Detach(int fd);  // ignored unless `fd` is the attached link
  // Shuts the link down so that the system sees the printer gone; false when there is none.
  bool Drop();
  // Sends one record; false when there is no link or the write failed.
  bool Send(const uint8_t* data, size_t size);
  bool connected();
  // "drop on": every boot link is dropped as soon as its version has arrived, as a printer
  // that accepts the system and loses it at once.
  void set_drop_always(bool drop);
  bool drop_always();

 private:
  std::mutex mutex_;
  int fd_ = -1;               // GUARDED_BY(mutex_)
  bool drop_always_ = false;  // GUARDED_BY(mutex_)
};

}  // namespace printer_sim
