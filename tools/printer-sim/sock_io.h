#pragma once

// Small blocking socket helpers. Every function is safe to call from any thread on its own
// descriptor; none of them closes a descriptor it was given.

#include <cstddef>
#include <cstdint>
#include <string>

namespace printer_sim {

// A listening TCP socket bound to `address`:`port`, or -1 with the reason in `*error`.
int ListenTcp(const std::string& address, uint16_t port, std::string* error);
// A listening unix stream socket at `path` (an old socket file there is replaced).
int ListenUnix(const std::string& path, std::string* error);

// Reads exactly `size` bytes; false on end of stream or error.
bool ReadExact(int fd, void* buffer, size_t size);
// Reads up to `size` bytes: the count, 0 at end of stream, -1 on error.
long ReadSome(int fd, void* buffer, size_t size);
// Reads and drops `size` bytes; the count dropped (less than `size` when the stream ended).
uint64_t Discard(int fd, uint64_t size);
// Writes all bytes; false when the peer is gone.
bool WriteAll(int fd, const void* data, size_t size);

// Makes the coming close of `fd` reset the connection instead of ending it in order.
void ResetOnClose(int fd);

// "address:port" of the connected peer.
std::string PeerName(int fd);

// A NUL-terminated text of at most `size` bytes, with unprintable characters shown as "?".
std::string FieldText(const uint8_t* field, size_t size);

}  // namespace printer_sim
