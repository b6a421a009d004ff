#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vellora {

// Access levels of operators. 0 means nobody is logged in.
enum AccessLevel : int {
  kLevelNobody = 0,
  kLevelUser = 1,
  kLevelPowerUser = 2,
  kLevelAdmin = 3,
  kLevelTQAdmin = 4,
  kLevelDeveloper = 5,
};

// "User", "PowerUser", "Admin", "TQ-Admin", "Developer"; "" for 0 and unknown levels.
const char* AccessLevelName(int level);

constexpr size_t kAccountNameSize = 32;      // 31 characters and a NUL
constexpr size_t kAccountPasswordSize = 30;  // scrambled bytes, no NUL
constexpr size_t kAccountRecordSize = 64;
constexpr size_t kAccountKeySize = 32;

// One account as stored in "users.dat" and "admins.dat"; the files are plain sequences of
// these records with no header.
struct AccountRecord {
  char name[kAccountNameSize];             // NUL-terminated
  uint8_t password[kAccountPasswordSize];  // scrambled, unused bytes zero
  uint8_t password_length;                 // characters, at most 30
  int8_t level;                            // users.dat: the level; admins.dat: the level minus 1
};
static_assert(sizeof(AccountRecord) == kAccountRecordSize);
static_assert(offsetof(AccountRecord, name) == 0);
static_assert(offsetof(AccountRecord, password) == 32);
static_assert(offsetof(AccountRecord, password_length) == 62);
static_assert(offsetof(AccountRecord, level) == 63);

// Scrambles `password` into `out` (30 bytes, unused ones zero) the way the account files
// store it. Passwords are compared scrambled and never unscrambled. False when the password
// is longer than 30 characters.
bool ScramblePassword(std::string_view password, uint8_t out[kAccountPasswordSize]);

// The two account lists.
enum class AccountList : int { kUsers = 0, kAdmins = 1 };

// Results of CreateAccount; -1 to -3 have texts in the framework's alarm table.
constexpr int kAccountCreated = 0;
constexpr int kAccountNameTaken = -1;           // "<Username already taken>"
constexpr int kAccountDuplicatedPassword = -2;  // "<Duplicated password>" (not returned here)
constexpr int kAccountPasswordMismatch = -3;    // "<Password mismatch>"
// The name or password is empty or too long (31 / 30 characters), the name holds a NUL, the
// level is not 1..5, or the list already holds 32767 records.
constexpr int kAccountInvalid = -4;

struct AccountInfo {
  std::string name;
  int level = 0;  // effective level (the admins list's stored byte plus 1)
  AccountList list = AccountList::kUsers;
};

// The users and admins lists with their files.
//
// Threading: every method may be called from any thread. The lists are read by web connection
// threads (credential checks) and changed by the accounts page, so they are guarded by
// `mutex_`: readers share it, changes hold it exclusively until both files are written, which
// keeps the files in the order of the changes.
class AccountStore {
 public:
  // Account files are named relative to `folder` ("" is the working directory).
  explicit AccountStore(std::string folder = "");

  // For each file that exists, replaces that list by its records; then writes both files.
  // A file whose size is not a multiple of 64 keeps its whole records; its original bytes are
  // first copied to "<file>.bad", and when that copy fails the damaged file is not rewritten
  // now. A file that exists but cannot be read leaves its list unchanged and is not rewritten.
  void Load(const std::string& admins_file = "admins.dat",
            const std::string& users_file = "users.dat");

  // Writes the admins file, then the users file, each replaced atomically and committed.
  // False when a file could not be written (logged, the other file is still written).
  bool Save();

  // The account named exactly `name`, the admins list searched first.
  std::optional<AccountInfo> Find(std::string_view name) const;

  // 0, kAccountNameTaken (no file changes), kAccountPasswordMismatch or kAccountInvalid.
  int CreateAccount(AccountList list, std::string_view name, std::string_view password,
                    std::string_view confirmation, int level);

  // Removes the account found by Find; later records move up; both files are saved.
  bool RemoveAccount(std::string_view name);

  // The record at `index` of `list`; nullopt past the end.
  std::optional<AccountInfo> List(AccountList list, size_t index) const;
  size_t Count(AccountList list) const;

  // The access level of the account with this password, 0 when none (or when the password is
  // empty or longer than 30 characters). The first match of the users list gives its level; a
  // match in the admins list wins. The name plays no part; when `*name` is empty it receives
  // the matched account's name.
  int Authenticate(std::string* name, std::string_view password) const;

 private:
  std::string PathOf(const std::string& file) const;
  // Reads one file into `list`; false when the file must not be rewritten now.
  bool LoadFile(const std::string& path, std::vector<AccountRecord>* list);
  bool SaveFile(const std::string& path,
                const std::vector<AccountRecord>& list);  // REQUIRES: mutex_
  bool SaveLocked();                                      // REQUIRES: mutex_ held exclusively

  const std::string folder_;
  mutable std::shared_mutex mutex_;
  std::string admins_path_;            // GUARDED_BY(mutex_)
  std::string users_path_;             // GUARDED_BY(mutex_)
  std::vector<AccountRecord> admins_;  // GUARDED_BY(mutex_)
  std::vector<AccountRecord> users_;   // GUARDED_BY(mutex_)
};

// The process-wide store, in the working directory; loaded by the framework application.
AccountStore& TheAccounts();

}  // namespace vellora
