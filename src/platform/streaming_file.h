#pragma once

// A large file written front to back while it is being made (a job's line records): the bytes
// are gathered into aligned pieces that a thread of the file's own writes to the disk while the
// caller goes on, bypassing the page cache where the file system allows it. The disk then
// works during the whole reception, the caller pays no copy into the page cache, and a sync at
// the end waits only for the last piece.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_system.h"

namespace vellora::platform {

// Bytes written to the disk at once: large enough that the disk streams, small enough that a
// few receptions at once stay within tens of megabytes (two pieces per file).
inline constexpr size_t kStreamingPieceBytes = size_t{2} << 20;

// Opens `fd` (a new, empty file open for writing at `path`) as a streaming file. With `direct`
// the pieces are written with O_DIRECT (the descriptor must have it set; the tail goes through
// the page cache at Sync or Close). The file owns the descriptor.
//
// Errors: a write that fails in the background is reported by the next Append, Sync or Close
// (and every one after it), as a failed write would have been. Threading: one caller thread at
// a time, as any WritableFile; the background thread is internal.
std::unique_ptr<WritableFile> MakeStreamingFile(int fd, std::string path, bool direct);

}  // namespace vellora::platform
