#pragma once

// A job on the disk array: created and written line by line by the data port's reception,
// finished into its final folders, and opened for reading by the print engine and the rebuild.
//
// Files of job NAME on array disk with letter X (see disk_array.h for the drive map):
//   X:/Vellora/receiving/NAME.data, NAME.image   while the job is received
//   X:/Vellora/data/NAME.data, NAME.index        line records (data disks) or parity blocks
//                                                (parity disk) and their index
//   X:/Vellora/source/NAME.image                 the job info file (header and preview)
//
// Reception uses:  OpenJob(job, "") -> fill job.header -> CreateFiles -> StoreLine per line ->
//                  FinishJob (or CloseJob when the connection breaks).
// Readers use:     OpenJob(job, name, quiet) -> OpenJobData -> ReadJobLine ... -> CloseJob.
//
// Threading: a StoredJob belongs to one thread at a time (the reception's connection thread, or
// the print engine, or the rebuild). During a reception the lines may be stored by a thread of
// their own: StoreLine then touches only the writing fields, and the connection thread may
// change the header meanwhile. The one exception is ReadJobLine(), which the print
// engine's composing threads may call at once for different pool slots. Different jobs are
// independent.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/volume.h"
#include "storage/disk_array.h"
#include "storage/job_format.h"

namespace vellora::storage {

// Sizes beyond these are refused by CreateFiles: the line buffers and the index of such a job
// could not be allocated on the machines this runs on.
constexpr int32_t kMaxJobWidth = 1 << 20;   // pixels
constexpr int32_t kMaxJobHeight = 1 << 23;  // lines (128 MB of line index)

constexpr int kPoolRows = 32;
constexpr int kMaxPoolSlots = 64;

struct StoredJob {
  JobHeader header = JobHeader::Blank();
  std::vector<uint8_t> preview;         // R, G, B per pixel
  std::vector<uint8_t> preview_bitmap;  // B, G, R, 255 per pixel, for drawing
  double width_mm = 0;
  double height_mm = 0;
  int32_t pixels_per_byte = 0;
  int32_t bits_per_pixel = 0;
  PrintModeBytes print_mode = {};
  bool files_open = false;
  float size_mb = 0;
  JobState state = JobState::kNew;
  char message[kJobMessageSize] = {};
  char name[kJobNameSize] = {};

  // Writing.
  std::array<std::unique_ptr<platform::WritableFile>, kMaxArrayDisks> streams;
  // Disks that hold files of this job: those whose data file was created and that have not
  // failed since. A data disk left out is also `skipped_disk`.
  std::array<bool, kMaxArrayDisks> in_job = {};
  int64_t offsets[kMaxArrayDisks] = {};
  int32_t skipped_disk = -1;
  int32_t line_bytes = 0;  // N: packed bytes of one channel line
  int32_t lines_stored = 0;
  // The height the files and the line index were made for at CreateFiles. StoreLine keeps to
  // it, so that it reads nothing of the header, which the reception may go on changing.
  int32_t stored_height = 0;
  int32_t row_fill[kMaxArrayDisks] = {};
  int32_t row_max = 0;
  int32_t buffer_size = 0;
  std::array<std::vector<uint8_t>, kMaxArrayDisks> disk_buffers;
  std::vector<LineIndexRecord> line_index;
  std::vector<LineIndexRecord> parity_index;  // only with a parity disk

  // Reading.
  std::array<std::optional<platform::MappedFile>, kMaxArrayDisks> mappings;
  int32_t repeats_across = 1;
  int32_t pool_slots = 0;
  std::vector<std::vector<uint8_t>> pool;  // kPoolRows x pool_slots slots of buffer_size + 100
  std::vector<uint8_t> absent_line;        // N+1 zero bytes: a channel that is not there

  void SetMessage(const char* text);
};

// Clears the job, sets skipped_disk from the array (the missing data disk of a degraded array)
// and, with a name, reads its job info file (ReadJobInfo) from the info disk. False when the
// job info could not be read (state failed, message "<Cannot read job info!>").
bool OpenJob(StoredJob& job, const std::string& name = "", bool quiet = false);

// Reads name, state, header and preview from `path`. Unless `quiet`, matches the print mode
// (a mismatch shows "<Print mode not compatible with the current printer configuration>" and
// goes on). Prepares the preview bitmap and the millimetre sizes.
bool ReadJobInfo(StoredJob& job, const std::string& path, bool quiet);

// Finds the printer's first print mode that fits the job; false (state failed,
// "<Invalid print mode!>") when none does.
bool MatchPrintMode(StoredJob& job);

// Called by reception at the first line, when the header is complete: names the job, creates
// its data files in the receiving folders and writes its job info file. False with the job's
// message set when it cannot be stored; the job's files are then already deleted.
bool CreateFiles(StoredJob& job);

// Appends line `lines_stored`: `channels[c]` points to N+1 bytes (flag byte first) or is
// nullptr for an absent channel. A disk whose file cannot be written is marked failed
// (MarkDiskFailed); with parity the job goes on without it. False when the job cannot go on
// (a full disk, a striped array, a second disk): the job has then failed, its files are
// deleted, and no further line may be stored.
bool StoreLine(StoredJob& job, const uint8_t* const channels[kMaxChannels]);

// Syncs and closes the data files, writes the index files, moves the files to their final
// folders and flushes the volumes. A disk that fails at any of these steps is handled as in
// StoreLine: with parity the job is stored without it (degraded, readable). Otherwise, and when
// lines are missing, the job's state becomes failed with a message, a line is logged and its
// files are deleted. Runs only while files_open is set; clears it. True when the job is stored.
bool FinishJob(StoredJob& job);

// Ends a reception that cannot go on (connection lost, bad command): the job fails with
// `message` and every file it wrote is deleted at once, rather than left in the receiving
// folders until the next start.
void AbandonJob(StoredJob& job, const char* message);

// Finishes the job when its files are open, then releases every file, mapping and buffer.
void CloseJob(StoredJob& job);

// Opens a stored job for reading. `tiled_width` is the width in pixels the image fills across
// the layout (0 = one copy). Returns the memory the open job needs in bytes, or nullopt with
// the job's message set.
std::optional<uint64_t> OpenJobData(StoredJob& job, int32_t tiled_width);

using LineChannels = std::array<const uint8_t*, kMaxChannels>;

// Decodes `line` into slot `slot` of pool row `row` and returns each channel's N+1 bytes (flag
// byte first). Absent channels point to a shared buffer that reads as absent. A line whose
// stored bytes are damaged reads with every channel absent, and a line is logged.
LineChannels ReadJobLine(StoredJob& job, int32_t line, int row, int slot);

// Decodes `line` straight into `out` (8 x (N+1) bytes: the channels back to back, flag byte
// first) when it holds all 8 channels and its record is on a disk that is there. False
// otherwise, and for a damaged record, which ReadJobLine then reads (and logs); `out` may then
// hold anything. Thread-safe for different `out`.
bool DecodeFullJobLine(const StoredJob& job, int32_t line, uint8_t* out);

// Whether a stored job can be read back from the disks, and the bytes of its files: the job
// info and line index on the info disk (or the other of disks 0 and 1), and every data file
// as long as its line index says; one data file may be missing or short when the parity data
// and parity index are there to rebuild it.
struct JobFilesCheck {
  bool complete = false;
  uint64_t bytes = 0;
};
JobFilesCheck CheckJobFiles(const std::string& name);

// Deletes the job's data, index and job info files on every configured disk, and whatever it
// left in the receiving folders. Missing files are ignored.
void DeleteJobFiles(const std::string& name);
void DeleteLayoutFile(const std::string& name);

// Flushes the file system buffers of every configured disk's volume (or of one disk).
void FlushArrayVolumes();
void FlushArrayVolume(char letter);

// "%d-%d": the time in seconds (as a signed 32-bit value) and a counter that wraps after 255.
// Each call advances its counter. A name is never one in use: given before in this run, held by
// a queue list (ArrayHooks::name_in_use) or by a file of a job or layout on any disk. When a
// second's 256 names are used up, the names go on with the next second. Empty when no free
// name was found (the disks cannot be read).
std::string NextJobName();
std::string NextLayoutName();

// Rebuilds into `out` the line record of the row starting at `first_line` that lives on the
// job's skipped disk, from the other lines of the row and its parity block. Returns the record
// length, or nullopt when the stored bytes do not allow it. Needs OpenJobData with a parity disk.
std::optional<int32_t> ReconstructRow(const StoredJob& job, int32_t first_line,
                                      std::vector<uint8_t>& out);

// Writes the missing data or parity file of one job (opened with OpenJobData) on the disk
// being rebuilt. True when written.
bool RebuildJob(StoredJob& job);

}  // namespace vellora::storage
