#pragma once

// Layout files on the disk array: "<drive>/Vellora/layout/NAME.layout".
//
// A layout file is written whole and atomically to every array disk that has a drive, like a
// job's info file, so that it survives the loss of one disk and is copied back by the rebuild;
// it is read from the disk that holds the job info (disk 0, or disk 1 while disk 0 is missing).
// DeleteLayoutFile (storage) removes every copy.
//
// Threading: any thread; two threads must not write the same layout at once.

#include <optional>
#include <string>

#include "layout/layout_format.h"

namespace vellora::layout {

// Whether `name` can name a layout file: 1 to 23 characters, none of them a path separator,
// NUL or a wildcard, and not "." or "..". Names come from queue records, which are read from
// disk and not trusted.
bool IsLayoutName(const std::string& name);

// The path of the layout file on the drive with `letter`.
std::string LayoutFilePath(char letter, const std::string& name);

// Writes the file of `job` (named job.name). False when the name is not valid, no disk has a
// drive, or any copy could not be written.
bool WriteLayoutFile(const LayoutJob& job);

// Reads a layout: the fields in file order, file_time from the file's modification time (0
// when it cannot be read), then the extents. nullopt when the file is missing, unreadable or
// refused by DecodeLayoutFile; a log line says which.
std::optional<LayoutJob> ReadLayoutFile(const std::string& name);

}  // namespace vellora::layout
