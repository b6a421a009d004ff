#include "events.h"
#include "ports.h"
#include "records.h"
#include "sock_io.h"

namespace printer_sim {

void ServeStatus(SimState& state, int fd) {
  const std::string peer = PeerName(fd);
  Emit("status: connection from " + peer);
  uint8_t code = 0;
  while (ReadExact(fd, &code, 1)) {
    std::vector<uint8_t> reply = state.StatusReply(code);
    // Only code 3 has a 32-bit length; a 16-bit reply is never longer than 65535 here.
    uint8_t length[4];
    size_t length_size = code == 3 ? 4 : 2;
    if (code == 3) {
      PutU32(length, static_cast<uint32_t>(reply.size()));
    } else {
      PutU16(length, static_cast<uint16_t>(reply.size()));
    }
    Emit("status: request " + std::to_string(code) + ", reply " + std::to_string(reply.size()) +
         " bytes");
    // Length and body in one write: as two, the body waits for the client's delayed
    // acknowledgement of the length (40 ms on Linux).
    reply.insert(reply.begin(), length, length + length_size);
    if (!WriteAll(fd, reply.data(), reply.size())) break;
  }
  Emit("status: connection closed " + peer);
}

}  // namespace printer_sim
