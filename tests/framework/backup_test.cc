/*
 * Tests writing, reading and restoring backup images. Helpers build version-100 images by hand
 * (Image, with header fields that can be overridden) and images of the older 3884-byte-header
 * layout (BuildLegacy), both followed by a zlib stream. Read tests compare ReadBackupMemory and
 * ReadBackupFile with what WriteBackup produced or with the hand-built fields. Restore tests take
 * a Snapshot of the whole folder tree before each refused or failed restore and compare it
 * afterwards, with the fault file system making single disk steps fail.
 */
#include "framework/backup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/fault_file_system.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace vellora {
namespace {

using testing::Slurp;
using testing::Spit;
using testing::TempDir;

namespace fs = std::filesystem;

// compressBound gives the worst-case size; the string is cut to the size compress2 reports.
std::string Compress(const std::string& data, int level = 9) {
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                      reinterpret_cast<const Bytef*>(data.data()), data.size(), level),
            Z_OK);
  out.resize(size);
  return out;
}

// Little-endian, low byte first; going through uint16_t stores a negative count such as -1 as 0xFF
// 0xFF.
void PutLe16(std::string* bytes, size_t at, int16_t value) {
  (*bytes)[at] = static_cast<char>(static_cast<uint16_t>(value));
  (*bytes)[at + 1] = static_cast<char>(static_cast<uint16_t>(value) >> 8);
}

// Little-endian, one byte per shift of 8 bits.
void PutLe32(std::string* bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<char>(value >> (8 * i));
}

// No bounds check: the text must fit inside the buffer; the buffer starts zeroed, so shorter text
// stays nul-padded.
void PutText(std::string* bytes, size_t at, const std::string& text) {
  std::copy(text.begin(), text.end(), bytes->begin() + static_cast<ptrdiff_t>(at));
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }
std::string Text(const std::vector<uint8_t>& v) { return {v.begin(), v.end()}; }

// A version-100 image made by hand from the layout. `stream` is the compressed data as stored;
// the header's fields may be overridden to lie.
struct Image {
  std::string title = "Hand made";
  uint32_t created = 1700000000;
  std::vector<BackupEntry> entries;
  std::string data;
  // Unset overrides take the real entry count, data size, stream size and compressed stream.
  std::optional<int16_t> count;
  std::optional<uint32_t> uncompressed;
  std::optional<uint32_t> compressed;
  std::optional<std::string> stream;

  std::string Build() const {
    std::string z = stream ? *stream : Compress(data);
    // 48-byte header, 88 bytes per entry, and 136 - 48 = 88 more zero bytes: one spare entry slot
    // after the last entry.
    std::string bytes(136 + 88 * entries.size(), '\0');
    PutLe16(&bytes, 0, 100);
    // Fields at 0 (version), 2 (entry count), 4 (title), 36 (created), 40 (uncompressed size), 44
    // (compressed size).
    PutLe16(&bytes, 2, count ? *count : static_cast<int16_t>(entries.size()));
    PutText(&bytes, 4, title);
    PutLe32(&bytes, 36, created);
    PutLe32(&bytes, 40, uncompressed ? *uncompressed : static_cast<uint32_t>(data.size()));
    PutLe32(&bytes, 44, compressed ? *compressed : static_cast<uint32_t>(z.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
      // Entry fields: name at 0 (36 bytes), label at 36 (44 bytes), time at 80, size at 84.
      size_t at = 48 + 88 * i;
      PutText(&bytes, at, entries[i].name);
      PutText(&bytes, at + 36, entries[i].label);
      PutLe32(&bytes, at + 80, entries[i].time);
      PutLe32(&bytes, at + 84, entries[i].size);
    }
    // The stream follows the header and all entry slots, spare one included.
    return bytes + z;
  }
};

struct LegacySlot {
  std::string name, label;
  uint32_t size;
};

// An image of the older layout: 3884-byte header, then the zlib stream.
std::string BuildLegacy(const std::string& title, uint32_t created,
                        const std::vector<LegacySlot>& parameters,
                        const std::vector<LegacySlot>& media, const std::string& data,
                        std::optional<uint32_t> uncompressed = {},
                        std::optional<std::string> stream = {}) {
  // No compressed-size field: version 0 at 0, title at 4, created at 36, uncompressed size at 40;
  // 32 parameter slots of 64 bytes from 44 (2048 bytes to 2092), then 64 media slots of 28 bytes
  // up to 3884.
  std::string bytes(3884, '\0');
  PutLe16(&bytes, 0, 0);
  PutText(&bytes, 4, title);
  PutLe32(&bytes, 36, created);
  PutLe32(&bytes, 40, uncompressed ? *uncompressed : static_cast<uint32_t>(data.size()));
  for (size_t i = 0; i < parameters.size(); ++i) {
    // Parameter slot: name at 0, label at 24, size at 60.
    size_t at = 44 + 64 * i;
    PutText(&bytes, at, parameters[i].name);
    PutText(&bytes, at + 24, parameters[i].label);
    PutLe32(&bytes, at + 60, parameters[i].size);
  }
  for (size_t i = 0; i < media.size(); ++i) {
    // Media slot: name at 0, size at 24, and no label.
    size_t at = 2092 + 28 * i;
    PutText(&bytes, at, media[i].name);
    PutLe32(&bytes, at + 24, media[i].size);
  }
  return bytes + (stream ? *stream : Compress(data));
}

// Every file, folder and link under `root` with its contents, to tell that nothing changed.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  // The default iterator does not enter linked folders, so a link is recorded by its target and
  // not by what lies behind it.
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string rel = fs::relative(e.path(), root).string();
    if (e.is_symlink()) {
      out[rel] = "link:" + fs::read_symlink(e.path()).string();
    } else if (e.is_directory()) {
      out[rel] = "dir";
    } else {
      out[rel] = "file:" + Slurp(e.path().string());
    }
  }
  return out;
}

uint32_t MtimeOf(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // Cut to 32 bits like the time stored in an entry.
  return static_cast<uint32_t>(st.st_mtime);
}

// A selection of `n` entries, all true (std::vector<bool> gives no span).
std::unique_ptr<bool[]> AllSelected(size_t n) {
  // One flag more than n, all true; callers pass a span of n.
  auto flags = std::make_unique<bool[]>(n + 1);
  std::fill_n(flags.get(), n + 1, true);
  return flags;
}

TEST(Backup, WriterAndReadersRoundTrip) {
  TempDir dir;
  ASSERT_TRUE(fs::create_directory(dir.File("Media")));
  Spit(dir.File("TQF.par"), "Tqf.Unit=1\r\n");
  Spit(dir.File("Settings.par"), std::string(5000, 'x') + "end");
  Spit(dir.File("Media/Paper.par"), "Paper.Width=1800\r\n");
  // Markers in brackets carry no file; Missing.par does not exist and must be dropped.
  const BackupItem items[] = {
      {"[TITLE]", "Parameters"},
      {"TQF.par", "General"},
      {"Missing.par", "Not there"},
      {"Settings.par", "Settings"},
      {"[COLUMN]", ""},
      {"[TITLE]", "Media Settings"},
      {"Media/Paper.par", "Paper"},
  };
  // 41 characters, stored cut to 31 with a terminating zero at offset 4 + 31.
  const std::string title = "A title longer than thirty-one characters";
  // The creation time must fall between these two clock readings.
  uint32_t before = static_cast<uint32_t>(std::time(nullptr));
  std::vector<uint8_t> image = WriteBackup(title, items, dir.path());
  uint32_t after = static_cast<uint32_t>(std::time(nullptr));

  // The data is every existing file's contents in item order.
  const std::string data = Slurp(dir.File("TQF.par")) + Slurp(dir.File("Settings.par")) +
                           Slurp(dir.File("Media/Paper.par"));
  auto check = [&](const Backup& b) {
    EXPECT_EQ(b.version, kBackupVersion);
    EXPECT_EQ(b.title, title.substr(0, 31));
    EXPECT_GE(b.created, before);
    EXPECT_LE(b.created, after);
    ASSERT_EQ(b.entries.size(), 6u);  // the missing file is left out
    const char* names[] = {"[TITLE]", "TQF.par", "Settings.par", "[COLUMN]", "[TITLE]",
                           "Media/Paper.par"};
    const char* labels[] = {"Parameters", "General", "Settings", "", "Media Settings", "Paper"};
    for (size_t i = 0; i < 6; ++i) {
      EXPECT_EQ(b.entries[i].name, names[i]);
      EXPECT_EQ(b.entries[i].label, labels[i]);
      // Marker entries have size 0 and no file time to check.
      if (b.entries[i].marker()) {
        EXPECT_EQ(b.entries[i].size, 0u);
      } else {
        EXPECT_EQ(b.entries[i].size, Slurp(dir.File(names[i])).size()) << names[i];
        EXPECT_EQ(b.entries[i].time, MtimeOf(dir.File(names[i]))) << names[i];
      }
    }
    EXPECT_EQ(b.uncompressed_size, data.size());
    EXPECT_EQ(Text(b.data), data);
    // With 6 entries the stream starts at 136 + 6 x 88 = 664.
    EXPECT_EQ(b.compressed_size, image.size() - 136 - 88 * b.entries.size());
  };
  // A null error pointer is accepted.
  auto from_memory = ReadBackupMemory(image, nullptr);
  ASSERT_TRUE(from_memory);
  check(*from_memory);

  Spit(dir.File("backup.tqfbk"), Text(image));
  std::string error;
  auto from_file = ReadBackupFile(dir.File("backup.tqfbk"), &error);
  ASSERT_TRUE(from_file) << error;
  check(*from_file);

  // The header as laid out.
  EXPECT_EQ(image[0] | image[1] << 8, 100);
  EXPECT_EQ(image[2] | image[3] << 8, 6);
  EXPECT_EQ(image[4 + 31], 0);
}

TEST(Backup, EmptyBackupRoundTrips) {
  // No items and the default folder: the image is the 136-byte header and an empty stream.
  std::vector<uint8_t> image = WriteBackup("", {});
  auto b = ReadBackupMemory(image, nullptr);
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->entries.empty());
  EXPECT_TRUE(b->data.empty());
  EXPECT_EQ(b->compressed_size, image.size() - 136);
}

TEST(Backup, LongNamesAndLabelsAreCut) {
  TempDir dir;
  const std::string label(60, 'L');
  const BackupItem items[] = {{"[TITLE]" + std::string(40, 'T'), label}};
  auto b = ReadBackupMemory(WriteBackup("t", items, dir.path()), nullptr);
  ASSERT_TRUE(b);
  ASSERT_EQ(b->entries.size(), 1u);
  // Names keep 35 characters and labels 43, one byte short of the 36- and 44-byte fields for the
  // terminator.
  EXPECT_EQ(b->entries[0].name, ("[TITLE]" + std::string(40, 'T')).substr(0, 35));
  EXPECT_EQ(b->entries[0].label, label.substr(0, 43));
}

TEST(Backup, OlderLayoutIsConverted) {
  const std::string data = "PARAM-ONE" "PARAM-TWO-LONGER" "MEDIA";
  const std::string image = BuildLegacy(
      "Old backup", 1600000000, {{"TQF.par", "General", 9}, {"Settings.par", "Settings", 16}},
      {{"Paper.par", "", 5}}, data);
  auto check = [&](const Backup& b) {
    EXPECT_EQ(b.version, kBackupVersion);
    EXPECT_EQ(b.title, "Old backup");
    EXPECT_EQ(b.created, 1600000000u);
    EXPECT_EQ(b.uncompressed_size, data.size());
    // The stream starts right after the 3884-byte header.
    EXPECT_EQ(b.compressed_size, image.size() - 3884);
    ASSERT_EQ(b.entries.size(), 6u);
    // Conversion adds the Parameters, column and Media Settings markers, gives files the creation
    // time, prefixes media names with "Media/" and labels them with their bare name.
    struct Want {
      const char* name;
      const char* label;
      uint32_t time, size;
    } want[] = {{"[TITLE]", "Parameters", 0, 0},
                {"TQF.par", "General", 1600000000, 9},
                {"Settings.par", "Settings", 1600000000, 16},
                {"[COLUMN]", "", 0, 0},
                {"[TITLE]", "Media Settings", 0, 0},
                {"Media/Paper.par", "Paper.par", 1600000000, 5}};
    for (size_t i = 0; i < 6; ++i) {
      EXPECT_EQ(b.entries[i].name, want[i].name);
      EXPECT_EQ(b.entries[i].label, want[i].label);
      EXPECT_EQ(b.entries[i].time, want[i].time) << i;
      EXPECT_EQ(b.entries[i].size, want[i].size) << i;
    }
    EXPECT_EQ(Text(b.data), data);
  };
  auto from_memory = ReadBackupMemory(Bytes(image), nullptr);
  ASSERT_TRUE(from_memory);
  check(*from_memory);

  TempDir dir;
  Spit(dir.File("old.tqfbk"), image);
  std::string error;
  auto from_file = ReadBackupFile(dir.File("old.tqfbk"), &error);
  ASSERT_TRUE(from_file) << error;
  check(*from_file);
}

TEST(Backup, ReadErrorsOfTheOlderLayout) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string image;
    const char* error;
  } cases[] = {
      {"shorter than its header", std::string(200, '\0'), "Invalid parameter file length!"},
      {"declared beyond 16 MiB",
       BuildLegacy("t", 1, {{"A.par", "A", 3}}, {}, "abc", (16u << 20) + 1),
       "Invalid parameter file length (Allocation failed)!"},
      {"bomb", BuildLegacy("t", 1, {{"A.par", "A", 3}}, {}, std::string(1 << 20, '\0'), 3),
       "Parameter file decompression error!"},
      {"stream cut", BuildLegacy("t", 1, {}, {}, "", 100, Compress(std::string(100, 'a')).substr(0, 5)),
       "Parameter file decompression error!"},
      {"fewer bytes than declared", BuildLegacy("t", 1, {}, {}, "abc", 10),
       "Parameter file decompression error!"},
  };
  // Each bad image fails with the same message from memory and from a file.
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(ReadBackupMemory(Bytes(c.image), &error)) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    Spit(dir.File("old.tqfbk"), c.image);
    error.clear();
    EXPECT_FALSE(ReadBackupFile(dir.File("old.tqfbk"), &error)) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
  }
}

TEST(Backup, MissingFileIsNotFound) {
  std::string error;
  EXPECT_FALSE(ReadBackupFile("/nonexistent/backup.tqfbk", &error));
  EXPECT_EQ(error, "<Backup file not found>");
  // A restore of a missing file fails with the same message before touching anything.
  EXPECT_FALSE(RestoreBackup("/nonexistent/backup.tqfbk", {}, &error));
  EXPECT_EQ(error, "<Backup file not found>");
}

// A folder with the files a restore replaces, and a backup of other contents.
struct RestoreFixture {
  // The file outside the work folder shows whether a restore wrote past it.
  TempDir root;
  std::string work = root.File("work");
  std::string backup = root.File("backup.tqfbk");

  RestoreFixture() {
    fs::create_directory(work);
    Spit(work + "/TQF.par", "old tqf");
    Spit(work + "/Settings.par", "old settings");
    Spit(work + "/users.dat", "old users");
    Spit(work + "/admins.dat", "old admins");
    Spit(root.File("outside"), "outside stays");
  }
};

Image FiveEntries() {
  Image image;
  // Sizes 7, 12, 9 and 10 match the four pieces of data, 38 bytes in all.
  image.entries = {{"[TITLE]", "Parameters", 0, 0},
                   {"TQF.par", "General", 1, 7},
                   {"Settings.par", "Settings", 1, 12},
                   {"users.dat", "Users", 1, 9},
                   {"admins.dat", "Admins", 1, 10}};
  image.data = "new tqf" "new settings" "new users" "new admins";
  return image;
}

TEST(Backup, RestoreRewritesTheSelectedFilesButNeverAdmins) {
  RestoreFixture f;
  Spit(f.backup, FiveEntries().Build());
  const bool selection[] = {true, true, true, true, true};
  std::string error;
  // admins.dat is selected too but keeps its old contents.
  ASSERT_TRUE(RestoreBackup(f.backup, selection, &error, f.work)) << error;
  EXPECT_EQ(Slurp(f.work + "/TQF.par"), "new tqf");
  EXPECT_EQ(Slurp(f.work + "/Settings.par"), "new settings");
  EXPECT_EQ(Slurp(f.work + "/users.dat"), "new users");
  EXPECT_EQ(Slurp(f.work + "/admins.dat"), "old admins");
  // No temporary or kept original is left behind.
  std::vector<std::string> names;
  // Only the four original names, so every temporary and kept original is gone.
  for (const auto& e : fs::directory_iterator(f.work)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Settings.par", "TQF.par", "admins.dat", "users.dat"}));
}

TEST(Backup, RestoreOfAWrittenBackupIntoAnotherFolder) {
  TempDir source, target;
  fs::create_directory(source.File("Media"));
  Spit(source.File("TQF.par"), "tqf contents");
  Spit(source.File("Media/Paper.par"), "paper contents");
  const BackupItem items[] = {{"[TITLE]", "Parameters"},
                              {"TQF.par", "General"},
                              {"[TITLE]", "Media Settings"},
                              {"Media/Paper.par", "Paper"}};
  Spit(target.File("b.tqfbk"), Text(WriteBackup("x", items, source.path())));
  const bool selection[] = {true, true, true, true};
  std::string error;
  // The restore target is another folder; Media is created there because it did not exist.
  ASSERT_TRUE(RestoreBackup(target.File("b.tqfbk"), selection, &error, target.path())) << error;
  EXPECT_EQ(Slurp(target.File("TQF.par")), "tqf contents");
  EXPECT_EQ(Slurp(target.File("Media/Paper.par")), "paper contents");  // the folder is created
}

TEST(Backup, ShortSelectionLeavesTheRestUnselected) {
  RestoreFixture f;
  Spit(f.backup, FiveEntries().Build());
  const bool selection[] = {false, true};  // entries 2.. have no flag
  std::string error;
  // Only TQF.par was flagged; entries past the selection count as not selected.
  ASSERT_TRUE(RestoreBackup(f.backup, selection, &error, f.work)) << error;
  EXPECT_EQ(Slurp(f.work + "/TQF.par"), "new tqf");
  EXPECT_EQ(Slurp(f.work + "/Settings.par"), "old settings");
  EXPECT_EQ(Slurp(f.work + "/users.dat"), "old users");
}

TEST(Backup, UnselectedUnsafeNamesDoNotStopTheRestore) {
  RestoreFixture f;
  Image image;
  image.entries = {{"../outside", "", 1, 3}, {"TQF.par", "", 1, 7}};
  // The unselected entry's 3 bytes come first, so TQF.par must be read from offset 3 of the data.
  image.data = "bad" "new tqf";
  Spit(f.backup, image.Build());
  const bool selection[] = {false, true};
  std::string error;
  ASSERT_TRUE(RestoreBackup(f.backup, selection, &error, f.work)) << error;
  EXPECT_EQ(Slurp(f.work + "/TQF.par"), "new tqf");
  // The "../outside" entry is skipped, not written.
  EXPECT_EQ(Slurp(f.root.File("outside")), "outside stays");
}

TEST(Backup, AFailedWriteLeavesEveryFileAsItWas) {
  RestoreFixture f;
  // A file where the third entry needs a folder, so that write fails after two files were
  // prepared.
  Spit(f.work + "/Blocker", "a file where a folder is needed");
  Image image;
  image.entries = {{"TQF.par", "", 1, 7}, {"Settings.par", "", 1, 12}, {"Blocker/x.par", "", 1, 1}};
  image.data = "new tqf" "new settings" "x";
  Spit(f.backup, image.Build());
  auto before = Snapshot(f.root.path());
  const bool selection[] = {true, true, true};
  std::string error;
  EXPECT_FALSE(RestoreBackup(f.backup, selection, &error, f.work));
  // The error names the backup entry that could not be written.
  EXPECT_EQ(error, "<Can't write Blocker/x.par>");
  EXPECT_EQ(Snapshot(f.root.path()), before);
}

// Every step of a restore that the disk can refuse: the restore fails with the name of the file
// and every file stays as it was, also when the refusal comes after files were renamed into
// place (they are put back).
TEST(Backup, AStepTheDiskRefusesLeavesEveryFileAsItWas) {
  using vellora::testing::FileOp;
  struct Case {
    const char* what;
    FileOp op;
    const char* file;  // the fault strikes calls on this file (its temporary shares the prefix)
    int nth;
    const char* error;
  };
  const Case cases[] = {
      {"writing a temporary", FileOp::kWrite, "Settings.par", 1, "<Can't write Settings.par>"},
      {"syncing a temporary", FileOp::kSync, "Settings.par", 1, "<Can't write Settings.par>"},
      {"closing a temporary", FileOp::kClose, "users.dat", 1, "<Can't write users.dat>"},
      {"keeping an original", FileOp::kLink, "Settings.par", 1, "<Can't write Settings.par>"},
      {"renaming into place", FileOp::kRename, "users.dat", 1, "<Can't write users.dat>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RestoreFixture f;
    Spit(f.backup, FiveEntries().Build());
    const auto before = Snapshot(f.root.path());
    vellora::testing::ScopedFaultFileSystem faults;
    // Each case fails the first call of its operation on that path with EIO and nothing else.
    faults->Inject({c.op, f.work + "/" + c.file, c.nth, false, EIO});
    const bool selection[] = {true, true, true, true, true};
    std::string error;
    EXPECT_FALSE(RestoreBackup(f.backup, selection, &error, f.work));
    EXPECT_EQ(error, c.error);
    // Exactly one injected failure, so the restore stopped at the step under test.
    EXPECT_EQ(faults->failures(), 1);
    EXPECT_EQ(Snapshot(f.root.path()), before);
  }
}

TEST(Backup, AFolderLinkLeavingTheFolderIsRefused) {
  RestoreFixture f;
  fs::create_directory(f.root.File("elsewhere"));
  // A Media link leading out of the work folder.
  fs::create_directory_symlink(f.root.File("elsewhere"), f.work + "/Media");
  Image image;
  image.entries = {{"TQF.par", "", 1, 7}, {"Media/Paper.par", "", 1, 5}};
  image.data = "new tqf" "paper";
  Spit(f.backup, image.Build());
  auto before = Snapshot(f.root.path());
  const bool selection[] = {true, true};
  std::string error;
  EXPECT_FALSE(RestoreBackup(f.backup, selection, &error, f.work));
  // Refused as a bad name, and TQF.par, though harmless, is not written either.
  EXPECT_EQ(error, "<Invalid backup file name>");
  EXPECT_EQ(Snapshot(f.root.path()), before);
}

TEST(Backup, HostileBackupsAreRefusedAndWriteNothing) {
  // Builds FiveEntries after one change, so each case differs from a valid image in one way.
  auto with = [](auto change) {
    Image image = FiveEntries();
    change(image);
    return image.Build();
  };
  const std::string valid = FiveEntries().Build();
  // 64 MiB of zeros, a small stream that inflates far beyond any declared size.
  const std::string bomb_stream = Compress(std::string(64u << 20, '\0'));
  struct Case {
    const char* what;
    std::string image;
    const char* error;
  } cases[] = {
      {"a 100-byte file", std::string(100, 'x'), "<Invalid backup file header>"},
      {"n=3 ending inside the third entry",
       with([](Image& i) {
         i.entries.resize(3);
         i.data = "new tqf" "new settings";
       }).substr(0, 48 + 88 * 2 + 40),
       "<Invalid backup file list>"},
      {"n=3 without the spare entry",
       with([](Image& i) {
         i.entries.resize(3);
         i.data = "new tqf" "new settings";
         i.stream = "";
       }).substr(0, 48 + 88 * 3),
       "<Invalid backup file list>"},
      {"negative count", with([](Image& i) { i.count = -1; }), "<Invalid backup file header>"},
      {"too many entries", with([](Image& i) { i.count = 1025; }), "<Invalid backup file header>"},
      {"truncated data", valid.substr(0, valid.size() - 10), "<Invalid backup file data>"},
      {"compressed size beyond the file", with([](Image& i) { i.compressed = 0xFFFFFFFFu; }),
       "<Invalid backup file data>"},
      {"bomb: declared small, inflates far more",
       with([&](Image& i) {
         i.stream = bomb_stream;
         i.uncompressed = 38;
       }),
       "<Backup file decompression error>"},
      {"declared beyond 16 MiB", with([](Image& i) { i.uncompressed = (16u << 20) + 1; }),
       "<Invalid backup file header>"},
      {"declared more than the stream holds", with([](Image& i) { i.uncompressed = 39; }),
       "<Backup file decompression error>"},
      {"declared less than the stream holds", with([](Image& i) { i.uncompressed = 37; }),
       "<Backup file decompression error>"},
      {"stream cut short",
       with([](Image& i) {
         i.stream = Compress(i.data).substr(0, 10);
       }),
       "<Backup file decompression error>"},
      {"not a zlib stream", with([](Image& i) { i.stream = std::string(40, 'z'); }),
       "<Backup file decompression error>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RestoreFixture f;
    Spit(f.backup, c.image);
    auto before = Snapshot(f.root.path());
    std::string error;
    EXPECT_FALSE(ReadBackupMemory(Bytes(c.image), &error));
    EXPECT_EQ(error, c.error);
    error.clear();
    EXPECT_FALSE(ReadBackupFile(f.backup, &error));
    EXPECT_EQ(error, c.error);
    error.clear();
    // Eight flags, more than any case has entries.
    auto selection = AllSelected(8);
    EXPECT_FALSE(RestoreBackup(f.backup, std::span<const bool>(selection.get(), 8), &error, f.work));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(Snapshot(f.root.path()), before);
  }
}

TEST(Backup, UnsafeNamesAndSizesAreRefusedAndWriteNothing) {
  struct Case {
    const char* what;
    // Added after TQF.par, with extra_data following "new tqf" in the stream.
    std::vector<BackupEntry> extra;  // after TQF.par
    std::string extra_data;
    const char* error;
  } cases[] = {
      {"parent", {{"../x", "", 1, 1}}, "x", "<Invalid backup file name>"},
      {"absolute", {{"/etc/x", "", 1, 1}}, "x", "<Invalid backup file name>"},
      {"backslash absolute", {{"\\x", "", 1, 1}}, "x", "<Invalid backup file name>"},
      {"parent inside", {{"a/../../x", "", 1, 1}}, "x", "<Invalid backup file name>"},
      {"drive letter", {{"C:x", "", 1, 1}}, "x", "<Invalid backup file name>"},
      {"backslash", {{"a\\b", "", 1, 1}}, "x", "<Invalid backup file name>"},
      {"empty", {{"", "", 1, 1}}, "x", "<Invalid backup file name>"},
      {"no file", {{"Media/", "", 1, 1}}, "x", "<Invalid backup file name>"},
      {"size beyond the data", {{"x.par", "", 1, 0xFFFFFFFFu}}, "x", "<Invalid backup file list>"},
      {"data shorter than the sizes", {{"x.par", "", 1, 2}, {"y.par", "", 1, 2}}, "xyz",
       "<Invalid backup file list>"},
      {"data longer than the sizes", {{"x.par", "", 1, 1}}, "xyz", "<Invalid backup file list>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RestoreFixture f;
    Image image;
    image.entries = {{"[TITLE]", "Parameters", 0, 0}, {"TQF.par", "", 1, 7}};
    image.entries.insert(image.entries.end(), c.extra.begin(), c.extra.end());
    image.data = "new tqf" + c.extra_data;
    Spit(f.backup, image.Build());
    auto before = Snapshot(f.root.path());
    // Every entry is selected, so each unsafe entry is reached.
    auto selection = AllSelected(image.entries.size());
    std::string error;
    EXPECT_FALSE(RestoreBackup(f.backup,
                               std::span<const bool>(selection.get(), image.entries.size()),
                               &error, f.work));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(Snapshot(f.root.path()), before);
  }
}

TEST(Backup, SafeNames) {
  for (const char* good : {"TQF.par", "Media/Paper.par", "a/b/c", "users.dat", "x..y"}) {
    // "x..y" holds "..": refused too, by the simple rule.
    EXPECT_EQ(IsSafeBackupName(good), std::string(good) != "x..y") << good;
  }
  // Empty, absolute, drive-letter, backslash, ".", "..", doubled or trailing slash and names
  // ending in .bkpart or .bkorig are all refused.
  for (const char* bad : {"", "/x", "\\x", "../x", "a/..", "C:x", "c:\\x", "a\\b", "./x", "a//b",
                          "a/", ".", "..", "TQF.par.bkpart", "Media/x.bkorig"}) {
    EXPECT_FALSE(IsSafeBackupName(bad)) << bad;
  }
}

}  // namespace
}  // namespace vellora
