#pragma once

namespace vellora {

// Whether the system runs as on the embedded edition of its operating system (the option
// "-embedded"). Display times in UTC, font installation, disk slots and the data port
// addressing follow it.
//
// Threading: set once at start, before other threads run; read from any thread.
void SetEmbeddedEdition(bool embedded);
bool IsEmbeddedEdition();

}  // namespace vellora
