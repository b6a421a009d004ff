/*
 * Checks the account store, the password scrambling and the daily pass code. Fixture tests write
 * raw 64-byte records into users.dat and admins.dat in a fresh temporary folder, call Load, then
 * drive CreateAccount, Authenticate, RemoveAccount and Save and compare the files byte by byte.
 * Each fixture test calls Load before anything else, and several rely on that Load saving both
 * files. One test runs readers on other threads while the main thread adds and removes accounts,
 * to show the lists stay consistent.
 */
#include "framework/accounts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "framework/log.h"
#include "framework/pass_code.h"
#include "support/temp_dir.h"
#include "support/fault_file_system.h"
#include "support/files.h"
#include "support/log_capture.h"

namespace vellora {
namespace {

using testing::Slurp;
using testing::Spit;
using testing::LoggedSince;

// A record as another copy of the program would have written it.
std::string RawRecord(const std::string& name, const std::string& password, int8_t level_byte) {
  // Value-initialised, so every name and password byte past the text stays zero; memcpy copies
  // name.size() bytes with no terminator, so callers pass names that fit the name field.
  AccountRecord record{};
  std::memcpy(record.name, name.data(), name.size());
  // An EXPECT rather than an ASSERT, so a password too long to scramble is reported without
  // leaving the helper.
  EXPECT_TRUE(ScramblePassword(password, record.password));
  record.password_length = static_cast<uint8_t>(password.size());
  // The byte is stored as given, so for the admins file the caller passes the stored value, one
  // below the level it stands for.
  record.level = level_byte;
  // The struct's raw bytes; concatenated results form a file of whole records.
  return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

// Every test gets its own temporary folder, so the store never sees another test's files.
class AccountStoreTest : public ::testing::Test {
 protected:
  std::string Users() const { return dir_.File("users.dat"); }
  std::string Admins() const { return dir_.File("admins.dat"); }

  // Declared before store_, so the folder exists when store_ is built from its path.
  testing::TempDir dir_;
  AccountStore store_{dir_.path()};
};

TEST(AccountScrambling, MatchesHandComputedBytes) {
  // 'A' = 65: 65 * 989 / 13 = 4945 -> 0x51, xor key byte 0x3D. 'b': 7455 -> 0x1F ^ 0x9B.
  // 0xE9 is -23 as a signed byte: the product wraps to 4294944549; / 13 = 0x13B1343D, low byte
  // 0x3D, xor key byte 0x10.
  uint8_t out[kAccountPasswordSize];
  // The third character is a byte above 0x7F, so it is scrambled as the negative value worked out
  // above.
  ASSERT_TRUE(ScramblePassword("Ab\xE9", out));
  EXPECT_EQ(out[0], 0x6C);
  EXPECT_EQ(out[1], 0x84);
  EXPECT_EQ(out[2], 0x2D);
  // The scrambled password is zero-padded to the full field.
  for (size_t i = 3; i < kAccountPasswordSize; ++i) EXPECT_EQ(out[i], 0) << i;

  // 30 characters is the longest password accepted; one more is refused.
  EXPECT_TRUE(ScramblePassword(std::string(30, 'x'), out));
  EXPECT_FALSE(ScramblePassword(std::string(31, 'x'), out));
}

TEST_F(AccountStoreTest, CreatedAccountsAreStoredByteExact) {
  store_.Load();
  ASSERT_EQ(store_.CreateAccount(AccountList::kUsers, "anna", "Ab\xE9", "Ab\xE9", 2), 0);
  ASSERT_EQ(store_.CreateAccount(AccountList::kAdmins, "boss", "pw", "pw", kLevelAdmin), 0);

  std::string users = Slurp(Users());
  // One 64-byte record: name field at 0 (32 bytes), password field at 32 (30 bytes), password
  // length at 62, level at 63.
  ASSERT_EQ(users.size(), 64u);
  EXPECT_EQ(users.substr(0, 5), std::string("anna\0", 5));
  EXPECT_EQ(users.substr(5, 27), std::string(27, '\0'));
  EXPECT_EQ(users.substr(32, 3), "\x6C\x84\x2D");
  EXPECT_EQ(users.substr(35, 27), std::string(27, '\0'));
  EXPECT_EQ(users[62], 3);  // password length
  EXPECT_EQ(users[63], 2);  // the level as it is

  std::string admins = Slurp(Admins());
  ASSERT_EQ(admins.size(), 64u);
  // kLevelAdmin is stored as 2, while List still returns kLevelAdmin, so only the admins file
  // holds the shifted value.
  EXPECT_EQ(admins[63], 2);  // the admins file stores the level minus 1
  EXPECT_EQ(store_.List(AccountList::kAdmins, 0)->level, kLevelAdmin);
}

TEST_F(AccountStoreTest, CreateAccountResults) {
  store_.Load();
  // Names are unique across both lists: this admins account blocks the same name in the users list
  // below.
  ASSERT_EQ(store_.CreateAccount(AccountList::kAdmins, "taken", "a", "a", 3), 0);
  // The longest name and password that are accepted; one more character in either is refused.
  const std::string n31(31, 'n'), p30(30, 'p');
  struct Case {
    AccountList list;
    std::string name, password, confirmation;
    int level, result;
  } cases[] = {
      {AccountList::kUsers, "taken", "x", "x", 1, kAccountNameTaken},  // other list counts too
      {AccountList::kUsers, "new", "x", "y", 1, kAccountPasswordMismatch},
      {AccountList::kUsers, n31, p30, p30, 1, kAccountCreated},
      {AccountList::kUsers, n31 + "m", "x", "x", 1, kAccountInvalid},
      {AccountList::kUsers, "longpw", p30 + "p", p30 + "p", 1, kAccountInvalid},
      {AccountList::kUsers, "", "x", "x", 1, kAccountInvalid},
      {AccountList::kUsers, "nopw", "", "", 1, kAccountInvalid},
      {AccountList::kUsers, std::string("nu\0l", 4), "x", "x", 1, kAccountInvalid},
      {AccountList::kUsers, "lvl0", "x", "x", 0, kAccountInvalid},
      {AccountList::kAdmins, "lvl6", "x", "x", 6, kAccountInvalid},
      {AccountList::kAdmins, "dev", "d", "d", kLevelDeveloper, kAccountCreated},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(store_.CreateAccount(c.list, c.name, c.password, c.confirmation, c.level), c.result)
        << c.name;
  }
  // Only the n31 account reached the users list; the admins list holds "taken" and "dev".
  EXPECT_EQ(store_.Count(AccountList::kUsers), 1u);
  EXPECT_EQ(store_.Count(AccountList::kAdmins), 2u);
  EXPECT_EQ(store_.List(AccountList::kUsers, 0)->name, n31);
  // Find reports which list holds the account.
  EXPECT_EQ(store_.Find(n31)->list, AccountList::kUsers);
}

TEST_F(AccountStoreTest, TakenNameChangesNoFile) {
  store_.Load();
  ASSERT_EQ(store_.CreateAccount(AccountList::kUsers, "anna", "a", "a", 1), 0);
  // Both files exist here because Load already saved them; the write times show whether any save
  // ran.
  auto users_time = std::filesystem::last_write_time(Users());
  auto admins_time = std::filesystem::last_write_time(Admins());
  std::string users = Slurp(Users());
  // The taken name is refused before any save, so both files keep their contents and write times.
  EXPECT_EQ(store_.CreateAccount(AccountList::kAdmins, "anna", "b", "b", 3), kAccountNameTaken);
  EXPECT_EQ(Slurp(Users()), users);
  EXPECT_EQ(Slurp(Admins()), "");
  EXPECT_EQ(std::filesystem::last_write_time(Users()), users_time);
  EXPECT_EQ(std::filesystem::last_write_time(Admins()), admins_time);
}

TEST_F(AccountStoreTest, AuthenticateMatchesPasswordsAdminsWin) {
  // users: two accounts with the same password, then one with another.
  Spit(Users(), RawRecord("first", "same", 1) + RawRecord("second", "same", 2) +
                    RawRecord("power", "pp", 2));
  // admins: level byte 2 is the "Admin" level 3.
  Spit(Admins(), RawRecord("chief", "boss", 2) + RawRecord("dup", "pp", 3));
  // Load reads the hand-written files in record order, which decides which match comes first.
  store_.Load();

  struct Case {
    std::string name_in, password;
    int level;
    std::string name_out;
  } cases[] = {
      {"", "same", 1, "first"},  // the first users match
      {"", "boss", kLevelAdmin, "chief"},
      {"", "pp", kLevelTQAdmin, "dup"},             // the admins match wins over the users one
      {"someone", "boss", kLevelAdmin, "someone"},  // a given name is kept
      {"", "Same", 0, ""},
      {"", "sam", 0, ""},  // a prefix is no match: the lengths differ
      {"", "", 0, ""},
      {"", std::string(31, 's'), 0, ""},
  };
  for (const auto& c : cases) {
    std::string name = c.name_in;
    // Authenticate returns the matched level, or 0 for no match, and fills the name only when it
    // was empty.
    EXPECT_EQ(store_.Authenticate(&name, c.password), c.level) << c.password;
    EXPECT_EQ(name, c.name_out) << c.password;
  }
}

TEST_F(AccountStoreTest, LoadReplacesListsOfExistingFilesAndRewritesBoth) {
  Spit(Users(), RawRecord("u1", "1", 1) + RawRecord("u2", "2", 2));
  store_.Load();
  EXPECT_EQ(store_.Count(AccountList::kUsers), 2u);
  EXPECT_EQ(store_.Count(AccountList::kAdmins), 0u);
  // Load saves both lists at once, so a missing admins file comes back empty.
  EXPECT_EQ(Slurp(Admins()), "");  // created by the save at start
  EXPECT_EQ(store_.List(AccountList::kUsers, 1)->name, "u2");
  // List past the end gives nothing.
  EXPECT_FALSE(store_.List(AccountList::kUsers, 2));

  // A file that vanished leaves its list as it was.
  std::filesystem::remove(Users());
  // With the users file gone the list in memory is kept and saved again: two records, 128 bytes.
  store_.Load();
  EXPECT_EQ(store_.Count(AccountList::kUsers), 2u);
  EXPECT_EQ(Slurp(Users()).size(), 128u);
}

TEST_F(AccountStoreTest, DamagedFileKeepsWholeRecordsAndACopy) {
  // 2 x 64 + 9 = 137 bytes: two whole records and a 9-byte tail.
  std::string damaged = RawRecord("u1", "1", 1) + RawRecord("u2", "2", 2) + "partial!!";
  Spit(Users(), damaged);
  uint64_t start = TheLog().write_count();
  store_.Load();
  EXPECT_EQ(store_.Count(AccountList::kUsers), 2u);
  // The damaged original is kept whole in the .bad copy, while users.dat is rewritten with only
  // the 128 bytes of whole records.
  EXPECT_EQ(Slurp(Users() + ".bad"), damaged);
  EXPECT_EQ(Slurp(Users()), damaged.substr(0, 128));
  std::string expected = Users() + ": size 137 is not a whole number of records, 2 records taken";
  auto lines = LoggedSince(start);
  // find needs an exact match, so the logged line must equal the first 119 characters of the
  // expected text.
  EXPECT_NE(std::find(lines.begin(), lines.end(), expected.substr(0, 119)), lines.end());
}

// The files hold scrambled passwords: only the owner may read them, also when an older file
// was readable by all, and a save that fails midway leaves the previous file whole.
TEST_F(AccountStoreTest, FilesAreOwnerOnlyAndReplacedWhole) {
  namespace fs = std::filesystem;
  // The 7-byte tail makes the file damaged, so Load also writes a .bad copy whose mode is checked
  // below.
  const std::string old_users = RawRecord("u1", "1", 1) + "partial";
  Spit(Users(), old_users);
  // The older file is made readable by all, to show that saving brings it back to owner-only.
  fs::permissions(Users(), fs::perms(0644));
  store_.Load();
  ASSERT_EQ(store_.CreateAccount(AccountList::kAdmins, "boss", "pw", "pw", kLevelAdmin), 0);
  for (const std::string& file : {Users(), Admins(), Users() + ".bad"}) {
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0600)) << file;
  }

  const std::string saved = Slurp(Users());
  {
    // The fault lasts only for this block; CreateAccount still reports the account created while
    // the explicit Save reports failure.
    testing::ScopedFaultFileSystem faults;
    faults->Inject({testing::FileOp::kSync, Users(), 1, true});
    EXPECT_EQ(store_.CreateAccount(AccountList::kUsers, "anna", "a", "a", 1), 0);
    EXPECT_FALSE(store_.Save());
  }
  // The failed save left the earlier users.dat whole and no extra file in the folder.
  EXPECT_EQ(Slurp(Users()), saved);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"admins.dat", "users.dat", "users.dat.bad"}));
}

TEST_F(AccountStoreTest, DamagedFileWithoutRoomForACopyIsNotRewritten) {
  std::string damaged = RawRecord("u1", "1", 1) + "xx";
  Spit(Users(), damaged);
  // A folder in place of the .bad copy makes the copy fail; Load still takes the one whole record
  // but leaves the damaged file untouched.
  std::filesystem::create_directory(Users() + ".bad");  // the copy cannot be written
  store_.Load();
  EXPECT_EQ(store_.Count(AccountList::kUsers), 1u);
  EXPECT_EQ(Slurp(Users()), damaged);
}

TEST_F(AccountStoreTest, RemoveAccountMovesLaterRecordsUp) {
  store_.Load();
  for (const char* name : {"a", "b", "c"}) {
    ASSERT_EQ(store_.CreateAccount(AccountList::kUsers, name, name, name, 1), 0);
  }
  EXPECT_TRUE(store_.RemoveAccount("b"));
  // A second removal of the same name finds nothing.
  EXPECT_FALSE(store_.RemoveAccount("b"));
  std::string users = Slurp(Users());
  // Two records left: "c" moved up from offset 128 to 64.
  ASSERT_EQ(users.size(), 128u);
  EXPECT_EQ(users.substr(0, 2), std::string("a\0", 2));
  EXPECT_EQ(users.substr(64, 2), std::string("c\0", 2));

  // A second store reading the same folder shows the removal reached the files.
  AccountStore reloaded(dir_.path());
  reloaded.Load();
  EXPECT_EQ(reloaded.List(AccountList::kUsers, 1)->name, "c");
  std::string name;
  EXPECT_EQ(reloaded.Authenticate(&name, "c"), 1);
}

TEST_F(AccountStoreTest, ReadersAndWritersShareTheLists) {
  store_.Load();
  ASSERT_EQ(store_.CreateAccount(AccountList::kAdmins, "stay", "stay", "stay", 3), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        std::string name;
        // Any read that misses "stay" or sees it at the wrong level while the users list changes
        // counts as wrong.
        if (store_.Authenticate(&name, "stay") != kLevelAdmin || name != "stay") ++wrong;
        // Walks the users list until List gives nothing, racing with the adds and removes.
        for (size_t i = 0; store_.List(AccountList::kUsers, i); ++i) {
        }
      }
    });
  }
  for (int i = 0; i < 40; ++i) {
    std::string name = "user" + std::to_string(i);
    ASSERT_EQ(store_.CreateAccount(AccountList::kUsers, name, name, name, 1), 0);
    // Odd i are removed right after being added, so 20 of the 40 stay.
    if (i % 2) {
      EXPECT_TRUE(store_.RemoveAccount(name));
    }
  }
  stop = true;
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(store_.Count(AccountList::kUsers), 20u);
}

// Every month 0-11, day 1-31 and weekday 0-6.
TEST(DailyPassCode, ShapeOverEveryDate) {
  for (int month = 0; month < 12; ++month) {
    for (int day = 1; day <= 31; ++day) {
      for (int weekday = 0; weekday < 7; ++weekday) {
        std::tm date{};
        date.tm_mon = month;
        date.tm_mday = day;
        date.tm_wday = weekday;
        std::string code = DailyPassCode(date);
        // 9 to 11 characters: five fixed letters, a letter, 2 to 4 digits, a final letter.
        ASSERT_GE(code.size(), 9u) << code;
        ASSERT_LE(code.size(), 11u) << code;
        EXPECT_EQ(code.substr(0, 5), "Qorvn");
        EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(code[5])));
        EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(code.back())));
        for (size_t i = 6; i + 1 < code.size(); ++i) EXPECT_TRUE(std::isdigit(code[i])) << code;
      }
    }
  }
}

TEST(DailyPassCode, KnownDateAndOutOfRangeFields) {
  std::tm date{};
  date.tm_mday = 14;
  date.tm_wday = 3;  // Wednesday
  date.tm_mon = 4;   // May
  // (14 * 37 + 3 * 11 + 5) % 100 = 56; (14 + 39 + 29) % 89 = 82.
  EXPECT_EQ(DailyPassCode(date), "Qorvne5682u");
  // -4 and 16 give the same code as 3 and 4: -4 mod 7 = 3 and 16 mod 12 = 4, so the fields are
  // wrapped into range.
  date.tm_wday = -4;  // wrapped, never an index outside the tables
  date.tm_mon = 16;
  EXPECT_EQ(DailyPassCode(date), "Qorvne5682u");
}

}  // namespace
}  // namespace vellora
