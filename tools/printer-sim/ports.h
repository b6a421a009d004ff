#pragma once

// The handlers of the printer's ports; each serves one accepted connection on its own thread
// and returns when the peer is gone or the socket is shut down.

#include "boot_link.h"
#include "sim_state.h"

namespace printer_sim {

// Status port: one request byte, then a u16 length (u32 for code 3) and the reply bytes.
void ServeStatus(SimState& state, int fd);
// Control port: the system's boot link ("vl_connect") or a relay of a RIP's commands.
void ServeControl(SimState& state, BootLink& boot_link, int fd);
// Data port: a 32-byte challenge, then one job's command stream, read and checked, never
// answered; closed after XE once the job has printed, or at a refused digest or a cut.
void ServeData(SimState& state, int fd);
// Web port: HTTP/1.0, "/" answered with a small page, every other path with 404.
void ServeWeb(int fd);

}  // namespace printer_sim
