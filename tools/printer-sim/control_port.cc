/*
 * Serves one connection on the control port. The first 16-byte field decides its kind.
 * "vl_connect" hands the connection to ServeBootLink, which attaches it to the BootLink so records
 * can be sent and then only watches for stray bytes. Anything else is a relay connection: each
 * 16-byte command field goes to HandleCommand and is answered with the state's reply byte, until
 * the stream ends or a step fails.
 */
#include <string>

#include "events.h"
#include "ports.h"
#include "sock_io.h"

namespace printer_sim {
namespace {

constexpr size_t kFieldSize = 16;

bool Begins(const std::string& text, const char* keyword) { return text.rfind(keyword, 0) == 0; }

bool Reply(SimState& state, int fd) {
  uint8_t reply = state.reply_byte();
  return WriteAll(fd, &reply, 1);
}

// Reads a u32 length into `*length` and drops that many bytes; false when the stream ended first.
bool ReadPayload(int fd, const std::string& what, uint32_t* length) {
  uint8_t raw[4];
  if (!ReadExact(fd, raw, 4)) {
    Emit("control: " + what + " ended before its length");
    return false;
  }
  *length = GetU32(raw);
  // Discard returns how many bytes it dropped, so a smaller count means the peer closed in the
  // middle of the payload.
  uint64_t got = Discard(fd, *length);
  if (got < *length) {
    Emit("control: " + what + " cut short after " + std::to_string(got) + " of " +
         std::to_string(*length) + " bytes");
    return false;
  }
  return true;
}

// The system's boot thread: its version, then nothing more from it; records go the other way.
void ServeBootLink(BootLink& boot_link, int fd) {
  uint8_t version[kFieldSize];
  if (!ReadExact(fd, version, kFieldSize)) {
    Emit("control: boot link ended before its version");
    return;
  }
  // Attaching only after the version has arrived means Send never writes to a peer still in its
  // handshake.
  boot_link.Attach(fd);
  Emit("control: boot link connected, version " + FieldText(version, kFieldSize));
  if (boot_link.drop_always()) {
    Emit("control: dropping boot link");
    boot_link.Drop();
  }
  uint8_t extra[256];
  long got;
  // This blocks until the peer closes or Drop shuts the socket down, and that ending is what lets
  // the Detach below run.
  while ((got = ReadSome(fd, extra, sizeof extra)) > 0) {
    Emit("control: boot link sent " + std::to_string(got) + " unexpected bytes");
  }
  boot_link.Detach(fd);
  Emit("control: boot link closed");
}

// One relayed command; false when the connection is to end.
bool HandleCommand(SimState& state, int fd, const std::string& text) {
  if (Begins(text, "local")) {
    Emit("control: " + text);
    return Reply(state, fd);
  }
  if (Begins(text, "fw_update")) {
    uint32_t length = 0;
    if (!ReadPayload(fd, "fw_update", &length)) return false;
    Emit("control: fw_update " + std::to_string(length) + " bytes");
    return Reply(state, fd);
  }
  if (Begins(text, "copyfile")) {
    // copyfile and set_date answer the command first, then read their fields and answer again.
    // local and fw_update answer only once, after their data.
    if (!Reply(state, fd)) return false;
    uint8_t name[64];
    uint32_t length = 0;
    if (!ReadExact(fd, name, sizeof name)) {
      Emit("control: copyfile ended before its file name");
      return false;
    }
    if (!ReadPayload(fd, "copyfile", &length)) return false;
    Emit("control: copyfile " + FieldText(name, sizeof name) + " " + std::to_string(length) +
         " bytes");
    return Reply(state, fd);
  }
  if (Begins(text, "set_date")) {
    if (!Reply(state, fd)) return false;
    uint8_t date[kFieldSize];
    if (!ReadExact(fd, date, sizeof date)) {
      Emit("control: set_date ended before its date");
      return false;
    }
    Emit("control: set_date " + FieldText(date, sizeof date));
    return Reply(state, fd);
  }
  Emit("control: command " + text);
  return Reply(state, fd);
}

}  // namespace

void ServeControl(SimState& state, BootLink& boot_link, int fd) {
  const std::string peer = PeerName(fd);
  uint8_t field[kFieldSize];
  if (!ReadExact(fd, field, kFieldSize)) {
    Emit("control: connection from " + peer + " closed before a command");
    return;
  }
  if (FieldText(field, kFieldSize) == "vl_connect") {
    ServeBootLink(boot_link, fd);
    return;
  }
  Emit("control: relay connection from " + peer);
  do {
    if (!HandleCommand(state, fd, FieldText(field, kFieldSize))) break;
  } while (ReadExact(fd, field, kFieldSize));
  Emit("control: relay connection closed " + peer);
}

}  // namespace printer_sim
