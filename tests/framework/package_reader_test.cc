/*
 * Tests the update-package reader against packages built in memory, each laid out as zlib streams,
 * then a directory of fixed-size entries, then a trailer holding a signature, the directory offset
 * and the entry count. The fixture writes each package to a temporary folder, opens it and points
 * the reader at a "target" subfolder. Damage cases overwrite single bytes at positions taken from
 * Package. Each case then checks the return value, the exact line logged since a mark, and that
 * the target folder holds nothing new or changed.
 */
#include "framework/package_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework/log.h"
#include "support/temp_dir.h"
#include "support/files.h"
#include "support/log_capture.h"

namespace vellora {
namespace {

using testing::Slurp;
using testing::Spit;
using testing::LoggedSince;

namespace fs = std::filesystem;

// Overwrites four bytes in place, lowest byte first, so the string must already reach at + 4. For
// example, 0x01020304 becomes the bytes 04 03 02 01.
void PutLe32(std::string* bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<char>(value >> (8 * i));
}

std::string Compress(const std::string& data) {
  // compressBound gives the worst-case output size, and compress2 shrinks size to the length it
  // really wrote, which the later resize keeps.
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
  // void.
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                      reinterpret_cast<const Bytef*>(data.data()), data.size(), 9),
            Z_OK);
  out.resize(size);
  return out;
}

// Data that compresses poorly, so that streams span several 64 KiB buffers.
std::string Noise(size_t size, uint32_t seed) {
  std::string out(size, '\0');
  for (auto& c : out) {
    // Steps a linear congruential generator. The char keeps the low 8 bits of seed >> 23, that is
    // bits 23 to 30 of the state, which vary more than the lowest bits.
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 23);
  }
  return out;
}

// One entry to build. Only kind 7 entries are installed by InstallAll in the tests below, and the
// kind 5 entry is the one AnyPresent looks for in the target folder.
struct Item {
  uint8_t kind;
  std::string path;  // written as the entry's path, NUL-padded
  std::string content;
};

// A package laid out as data, directory, trailer. `directory_offset` and `entry_start(i)` give
// the positions tests tamper with.
struct Package {
  std::string bytes;
  size_t directory_offset = 0;
  size_t entry_start(int i) const { return directory_offset + kPackageEntrySize * i; }
  size_t trailer_start() const { return bytes.size() - kPackageTrailerSize; }
};

// Appends each item's compressed stream in order and builds one directory entry per stream. The
// directory is appended after the last stream and the trailer after the directory.
Package Build(const std::vector<Item>& items) {
  Package package;
  std::string directory;
  for (const auto& item : items) {
    std::string stream = Compress(item.content);
    std::string entry(kPackageEntrySize, '\0');
    // Entry layout used here: byte 0 holds the kind, bytes 4 and 8 hold the stream's offset and
    // size, and the path starts at byte 16.
    entry[0] = static_cast<char>(item.kind);
    // The offset is taken before the stream is appended, so it is where the stream begins; the
    // first item's stream starts at 0.
    PutLe32(&entry, 4, static_cast<uint32_t>(package.bytes.size()));
    PutLe32(&entry, 8, static_cast<uint32_t>(stream.size()));
    // Paths longer than kPackagePathSize are cut. A path of exactly that size leaves no NUL, which
    // the "unterminated" case relies on.
    std::copy_n(item.path.begin(), std::min(item.path.size(), kPackagePathSize), &entry[16]);
    package.bytes += stream;
    directory += entry;
  }
  package.directory_offset = package.bytes.size();
  package.bytes += directory;
  std::string trailer(kPackageTrailerSize, '\0');
  // Copies 8 bytes, the seven letters plus the literal's NUL; the "signature NUL" case damages
  // that eighth byte.
  std::copy_n("KRTINST", 8, trailer.begin());
  PutLe32(&trailer, 116, static_cast<uint32_t>(package.directory_offset));
  // The entry count is stored as 16 bits, low byte at 124 and high at 125, so counts above 65535
  // lose their high bits.
  trailer[124] = static_cast<char>(items.size() & 0xFF);
  trailer[125] = static_cast<char>(items.size() >> 8);
  package.bytes += trailer;
  return package;
}

class PackageReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directory(Target()); }

  std::string Target() const { return dir_.File("target"); }
  std::string Target(const std::string& name) const { return Target() + "/" + name; }

  // Writes the package and opens it.
  bool Open(const Package& package) {
    Spit(PackagePath(), package.bytes);
    // The target folder is set even when Open fails, so that InstallAll after a refused package
    // still has a destination, and the tests can check it stays empty.
    bool ok = reader_.Open(PackagePath());
    reader_.SetTargetFolder(Target());
    return ok;
  }
  std::string PackagePath() const { return dir_.File("fw_update.pkg"); }

  // Matches whole lines only, among those logged since the write count start.
  bool Logged(uint64_t start, const std::string& line) const {
    auto lines = LoggedSince(start);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  std::vector<std::string> TargetFiles() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Target())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::TempDir dir_;
  PackageReader reader_;
  // 200000 bytes is more than three 65536-byte buffers. Because noise barely compresses, the
  // stream stays about that long, so byte 50000 in the damaged-stream case falls inside it.
  const std::string big_ = Noise(200000, 7);
};

// Of five entries, only the three kind 7 ones reach the target, each under its last path
// component. An empty entry becomes a zero-length file, and AnyPresent turns true once the kind 5
// entry's file exists.
TEST_F(PackageReaderTest, InstallsEveryKind7EntryByteExact) {
  Package package = Build({
      {7, "Firmware/bin/vellora", big_},
      {5, "Firmware/present.txt", "marker"},
      {3, "Firmware/other.txt", "passed over"},
      {7, "Languages.csv", "EN\nEnglish\n"},
      {7, "Firmware/empty", ""},
  });
  ASSERT_TRUE(Open(package));
  EXPECT_EQ(reader_.entry_count(), 5);
  EXPECT_FALSE(reader_.AnyPresent());
  ASSERT_TRUE(reader_.InstallAll(true));
  EXPECT_EQ(TargetFiles(), (std::vector<std::string>{"Languages.csv", "empty", "vellora"}));
  EXPECT_EQ(Slurp(Target("vellora")), big_);
  EXPECT_EQ(Slurp(Target("Languages.csv")), "EN\nEnglish\n");
  EXPECT_EQ(fs::file_size(Target("empty")), 0u);

  Spit(Target("present.txt"), "");
  EXPECT_TRUE(reader_.AnyPresent());

  // Extract writes any entry where it is told.
  ASSERT_TRUE(reader_.Extract(2, dir_.File("other")));
  EXPECT_EQ(Slurp(dir_.File("other")), "passed over");
  reader_.Close();
  // After Close, the reader has nothing to extract from.
  EXPECT_FALSE(reader_.Extract(0, dir_.File("after-close")));
}

// With an empty folder the stored path comes back whole. With a folder set, only the file name is
// joined, and the folder's trailing slash is not doubled.
TEST_F(PackageReaderTest, TargetPaths) {
  Package package = Build({{7, "a/b/c.bin", "x"}, {7, "top.bin", "y"}, {7, "C:/Firmware/d", "z"}});
  ASSERT_TRUE(Open(package));
  reader_.SetTargetFolder("");
  EXPECT_EQ(reader_.TargetPath(0), "a/b/c.bin");
  EXPECT_EQ(reader_.TargetPath(2), "C:/Firmware/d");
  reader_.SetTargetFolder("/upd/");
  EXPECT_EQ(reader_.TargetPath(0), "/upd/c.bin");
  EXPECT_EQ(reader_.TargetPath(1), "/upd/top.bin");  // joined with a separator
  EXPECT_EQ(reader_.TargetPath(2), "/upd/d");
}

// Each case damages a fresh copy of a good two-entry package. Open must fail, the expected line
// must be logged, and InstallAll must fail afterwards instead of using stale state.
TEST_F(PackageReaderTest, DamagedPackagesAreNotOpened) {
  Package good = Build({{7, "a.bin", "data"}, {7, "b.bin", "more"}});
  const std::string name = PackagePath();
  struct Case {
    const char* what;
    std::function<void(Package*)> damage;
    std::string line;
  } cases[] = {
      {"signature", [](Package* p) { p->bytes[p->trailer_start() + 3] = 'X'; },
       name + ": invalid update package!"},
      {"signature NUL", [](Package* p) { p->bytes[p->trailer_start() + 7] = '!'; },
       name + ": invalid update package!"},
      {"shorter than a trailer", [](Package* p) { p->bytes = p->bytes.substr(0, 100); },
       name + ": invalid update package!"},
      {"directory past the end",
       [](Package* p) { PutLe32(&p->bytes, p->trailer_start() + 116, 0xFFFFFF00u); },
       name + ": seek failed!"},
      {"directory runs into the trailer",
       [](Package* p) { p->bytes[p->trailer_start() + 124] = 3; },
       name + ": can't read directory!"},
      {"negative entry count",
       [](Package* p) {
         // 0xFFFF in the count's two bytes is the count the case name calls negative.
         p->bytes[p->trailer_start() + 124] = '\xFF';
         p->bytes[p->trailer_start() + 125] = '\xFF';
       },
       name + ": can't read directory!"},
      {"truncated directory", [](Package* p) { p->bytes.erase(p->entry_start(1) + 100, 200); },
       name + ": can't read directory!"},
  };
  for (const auto& c : cases) {
    Package package = good;
    c.damage(&package);
    uint64_t start = TheLog().write_count();
    EXPECT_FALSE(Open(package)) << c.what;
    // The expected line is cut to 119 characters before matching, so a long temporary path still
    // compares equal to the logged line.
    EXPECT_TRUE(Logged(start, c.line.substr(0, 119))) << c.what;
    EXPECT_FALSE(reader_.InstallAll(false)) << c.what;
  }
  // No case may have written into the target.
  EXPECT_TRUE(TargetFiles().empty());
  uint64_t start = TheLog().write_count();
  EXPECT_FALSE(reader_.Open(dir_.File("missing.pkg")));
  // A file that cannot be opened logs exactly one line.
  EXPECT_EQ(LoggedSince(start).size(), 1u);
}

// The package's only stream starts at offset 0, so byte 50000 lies inside it. A size of 60000 or 0
// ends the stream before its data is complete.
TEST_F(PackageReaderTest, DamagedStreamsFailAndKeepTheOldFile) {
  struct Case {
    const char* what;
    std::function<void(Package*)> damage;
    std::string line;
  } cases[] = {
      {"damaged stream", [](Package* p) { p->bytes[50000] ^= 0x5A; }, "inflate error"},
      {"stream shorter than its data",
       [](Package* p) { PutLe32(&p->bytes, p->entry_start(0) + 8, 60000); }, "can't read"},
      {"empty stream", [](Package* p) { PutLe32(&p->bytes, p->entry_start(0) + 8, 0); },
       "can't read"},
  };
  for (const auto& c : cases) {
    Package package = Build({{7, "fw.bin", big_}});
    c.damage(&package);
    // A previous file stands at the entry's target before each install.
    Spit(Target("fw.bin"), "old firmware");
    ASSERT_TRUE(Open(package)) << c.what;
    uint64_t start = TheLog().write_count();
    EXPECT_FALSE(reader_.InstallAll(false)) << c.what;
    EXPECT_TRUE(Logged(start, c.line)) << c.what;
    EXPECT_EQ(Slurp(Target("fw.bin")), "old firmware") << c.what;
    // Only the old file remains, so a failed install leaves neither a partial file nor any other
    // file beside it.
    EXPECT_EQ(TargetFiles(), std::vector<std::string>{"fw.bin"}) << c.what;  // no leftovers
  }
}

// A good entry comes first and the bad one second (index 1). Every case expects no file at all,
// not even good.bin, so InstallAll checks every entry before writing any.
TEST_F(PackageReaderTest, UnsafeEntriesInstallNothing) {
  const std::string name = PackagePath();
  struct Case {
    const char* what;
    Item bad;
    std::function<void(Package*)> damage;
    std::string line;
  } cases[] = {
      {"parent folder",
       {7, "../evil", "x"},
       nullptr,
       name + ": entry 1 refused, its path holds \"..\""},
      {"parent folder inside",
       {7, "a/../../evil", "x"},
       nullptr,
       name + ": entry 1 refused, its path holds \"..\""},
      {"backslash parent",
       {7, "a\\..\\evil", "x"},
       nullptr,
       name + ": entry 1 refused, its path holds \"..\""},
      {"absolute",
       {7, "/etc/evil", "x"},
       nullptr,
       name + ": entry 1 refused, its path is absolute"},
      {"empty", {7, "", "x"}, nullptr, name + ": entry 1 refused, its path is empty"},
      {"folder only",
       {7, "dir/", "x"},
       nullptr,
       name + ": entry 1 refused, its path names no file"},
      {"unterminated",
       {7, std::string(kPackagePathSize, 'n'), "x"},
       nullptr,
       name + ": entry 1 refused, its path is not terminated"},
      {"stream outside the file",
       {7, "late.bin", "x"},
       [](Package* p) { PutLe32(&p->bytes, p->entry_start(1) + 4, p->trailer_start() - 2); },
       name + ": entry 1 lies outside the package"},
  };
  for (const auto& c : cases) {
    Package package = Build({{7, "good.bin", "good"}, c.bad});
    if (c.damage) c.damage(&package);
    ASSERT_TRUE(Open(package)) << c.what;
    uint64_t start = TheLog().write_count();
    EXPECT_FALSE(reader_.InstallAll(false)) << c.what;
    EXPECT_TRUE(Logged(start, c.line.substr(0, 119))) << c.what;
    EXPECT_TRUE(TargetFiles().empty()) << c.what;
  }
  // Extract refuses a stream outside the file by itself too.
  Package package = Build({{7, "a.bin", "x"}});
  // A size of 0x7FFFFFFF runs far past the file. Index 1 is past the only entry.
  PutLe32(&package.bytes, package.entry_start(0) + 8, 0x7FFFFFFF);
  ASSERT_TRUE(Open(package));
  EXPECT_FALSE(reader_.Extract(0, Target("a.bin")));
  EXPECT_FALSE(reader_.Extract(1, Target("b.bin")));
  EXPECT_TRUE(TargetFiles().empty());
}

// Extract into a folder that does not exist fails and logs the path it could not open.
TEST_F(PackageReaderTest, UnwritableTargetIsLogged) {
  ASSERT_TRUE(Open(Build({{7, "x.bin", "x"}})));
  std::string out = dir_.File("no-such-folder/x.bin");
  uint64_t start = TheLog().write_count();
  EXPECT_FALSE(reader_.Extract(0, out));
  EXPECT_TRUE(Logged(start, ("can't open " + out + " for write").substr(0, 119)));
}

// A package with zero entries opens, and installing nothing counts as success.
TEST_F(PackageReaderTest, EmptyPackage) {
  ASSERT_TRUE(Open(Build({})));
  EXPECT_EQ(reader_.entry_count(), 0);
  EXPECT_TRUE(reader_.InstallAll(false));
  EXPECT_FALSE(reader_.AnyPresent());
}

}  // namespace
}  // namespace vellora
