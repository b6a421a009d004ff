#include "platform/streaming_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <numeric>
#include <vector>

#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace vellora::platform {
namespace {

constexpr size_t kPiece = kStreamingPieceBytes;

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 131 + seed + i / 4099);
  return bytes;
}

// Writes `appends` through a streaming file and returns what the file holds afterwards.
std::vector<uint8_t> WriteAndRead(const std::string& path, const std::vector<size_t>& appends,
                                  bool sync, std::vector<uint8_t>* expected) {
  std::unique_ptr<WritableFile> file;
  EXPECT_TRUE(PosixFileSystem().NewWritableFile(path, WriteMode::kStreaming, &file).ok());
  uint8_t seed = 1;
  for (size_t size : appends) {
    std::vector<uint8_t> bytes = Pattern(size, seed++);
    EXPECT_TRUE(file->Append(bytes.data(), bytes.size()).ok());
    expected->insert(expected->end(), bytes.begin(), bytes.end());
  }
  if (sync) {
    EXPECT_TRUE(file->Sync().ok());
  }
  EXPECT_TRUE(file->Close().ok());
  auto read = PosixFileSystem().ReadFile(path, 64 << 20);
  EXPECT_TRUE(read.has_value());
  return read ? std::vector<uint8_t>(read->begin(), read->end()) : std::vector<uint8_t>{};
}

// Every byte lands where it was appended, whatever the appends' sizes against the pieces: small
// records, a record ending a piece exactly, one spanning a piece boundary, one larger than two
// pieces, and a file that ends on a boundary (no tail).
TEST(StreamingFileTest, TheFileHoldsExactlyTheAppendedBytes) {
  const struct {
    const char* name;
    std::vector<size_t> appends;
  } cases[] = {
      {"empty", {}},
      {"one small record", {100}},
      {"records up to a piece", {kPiece - 4096, 4096}},
      {"a record across a boundary", {kPiece - 10, 4096, 77}},
      {"one append of several pieces", {2 * kPiece + 12345}},
      {"ends on a boundary", {kPiece, kPiece}},
      {"many odd records", std::vector<size_t>(600, 10631)},
  };
  vellora::testing::TempDir dir;
  for (bool sync : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (sync ? ", synced" : ", closed only"));
      std::vector<uint8_t> expected;
      const std::vector<uint8_t> file = WriteAndRead(dir.File("job.data"), c.appends, sync,
                                                     &expected);
      ASSERT_EQ(file.size(), expected.size());
      EXPECT_TRUE(file == expected);
    }
  }
}

// A piece that the disk refuses fails a later Append or the Sync, and every call after it: the
// job's writer learns of it as it would of a failed write.
TEST(StreamingFileTest, AFailedBackgroundWriteFailsTheFileFromThenOn) {
  vellora::testing::TempDir dir;
  const std::string path = dir.File("read-only.data");
  ASSERT_TRUE(WriteFileAtomic(PosixFileSystem(), path, "").ok());
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);  // every write fails with EBADF
  ASSERT_GE(fd, 0);
  std::unique_ptr<WritableFile> file = MakeStreamingFile(fd, path, false);
  const std::vector<uint8_t> record = Pattern(65536, 3);
  bool failed = false;
  for (int i = 0; i < 200 && !failed; ++i) failed = !file->Append(record.data(), record.size()).ok();
  const Status synced = file->Sync();
  EXPECT_FALSE(synced.ok());
  EXPECT_NE(synced.message().find("write " + path), std::string::npos) << synced.message();
  EXPECT_FALSE(file->Append(record.data(), 1).ok());
  EXPECT_FALSE(file->Close().ok());
}

// A file dropped without Sync or Close (a reception given up on) stops its writing thread.
TEST(StreamingFileTest, AFileDroppedMidWayEndsCleanly) {
  vellora::testing::TempDir dir;
  std::unique_ptr<WritableFile> file;
  ASSERT_TRUE(
      PosixFileSystem().NewWritableFile(dir.File("dropped.data"), WriteMode::kStreaming, &file)
          .ok());
  const std::vector<uint8_t> bytes = Pattern(3 * kPiece + 5, 9);
  EXPECT_TRUE(file->Append(bytes.data(), bytes.size()).ok());
  file.reset();
}

}  // namespace
}  // namespace vellora::platform
