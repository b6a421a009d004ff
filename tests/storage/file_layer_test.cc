// The file layer under the storage and the queues, and the fault-injecting one the tests put in
// its place.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/file_system.h"
#include "support/fault_file_system.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace vellora {
namespace {

using testing::Fault;
using testing::FileOp;
using testing::ScopedFaultFileSystem;

// A file replaced atomically keeps its old contents, and no temporary is left, whichever step
// fails; the failure keeps the system's error number and says what kind it is.
TEST(FileLayerTest, AFailedAtomicWriteLeavesTheOldFileAndNoTemporary) {
  struct Case {
    FileOp op;
    int error;
    Status::Kind kind;
  };
  const Case cases[] = {
      {FileOp::kCreate, EROFS, Status::Kind::kIoError},
      {FileOp::kWrite, ENOSPC, Status::Kind::kNoSpace},
      {FileOp::kWrite, EDQUOT, Status::Kind::kNoSpace},
      {FileOp::kSync, EIO, Status::Kind::kIoError},
      {FileOp::kClose, EIO, Status::Kind::kIoError},
      {FileOp::kRename, ENOENT, Status::Kind::kNotFound},
  };
  testing::TempDir dir;
  const std::string path = dir.File("list.db");
  testing::Spit(path, "old");
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.op));
    ScopedFaultFileSystem fs;
    fs->Inject({c.op, dir.path(), 1, false, c.error});
    const Status status = platform::WriteFileAtomic(fs.get(), path, "new contents");
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(status.kind(), c.kind);
    EXPECT_EQ(status.error_number(), c.error);
    EXPECT_EQ(testing::Slurp(path), "old");
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      (void)entry;
      ++files;
    }
    EXPECT_EQ(files, 1u) << "a temporary was left";
    // The fault struck once; the next write goes through.
    EXPECT_TRUE(platform::WriteFileAtomic(fs.get(), path, "old").ok());
  }
}

// Faults strike the n-th call on their path prefix (a rename by either of its paths), once or
// from then on, and nothing else.
TEST(FileLayerTest, FaultsStrikeTheChosenCallsOnly) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir.File("D"));
  std::filesystem::create_directories(dir.File("E"));
  ScopedFaultFileSystem fs;
  platform::FileSystem& layer = platform::TheFileSystem();
  ASSERT_EQ(&layer, &fs.get());
  fs->Inject({FileOp::kWrite, dir.File("E"), 2, true, EIO});
  fs->Inject({FileOp::kRename, dir.File("E"), 1, false, EIO});
  std::unique_ptr<platform::WritableFile> d;
  std::unique_ptr<platform::WritableFile> e;
  ASSERT_TRUE(layer.NewWritableFile(dir.File("D/a"), platform::WriteMode::kTruncate, &d).ok());
  ASSERT_TRUE(layer.NewWritableFile(dir.File("E/a"), platform::WriteMode::kTruncate, &e).ok());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(d->Append("x", 1).ok());
  EXPECT_TRUE(e->Append("x", 1).ok());
  EXPECT_FALSE(e->Append("x", 1).ok());
  EXPECT_FALSE(e->Append("x", 1).ok());  // sticky
  EXPECT_TRUE(d->Close().ok());
  EXPECT_TRUE(e->Close().ok());
  // A rename from D into E is a call on E.
  EXPECT_FALSE(layer.RenameFile(dir.File("D/a"), dir.File("E/b")).ok());
  EXPECT_TRUE(layer.RenameFile(dir.File("D/a"), dir.File("E/b")).ok());
  EXPECT_EQ(fs->failures(), 3);
  EXPECT_EQ(testing::Slurp(dir.File("E/b")), "xxx");
  EXPECT_EQ(testing::Slurp(dir.File("E/a")), "x");
}

}  // namespace
}  // namespace vellora
