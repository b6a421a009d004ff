/*
 * Keeps two lists of fixed 64-byte account records in memory, one for the admins file and one for
 * the users file, and answers lookups, listings and password checks against them. Passwords are
 * turned into scrambled bytes by ScramblePassword and are compared only in that form. Every change
 * holds the store's mutex exclusively and rewrites both files through an owner-only write followed
 * by CommitFile, while lookups share the mutex. Until Load runs, both lists are empty and the
 * paths hold the default names.
 */
#include "framework/accounts.h"

#include <cstring>
#include <mutex>

#include "framework/log.h"
#include "framework/write_filter.h"
#include "platform/file.h"
#include "platform/file_system.h"

namespace vellora {

namespace {

// The files hold the scrambled passwords, which anyone who can read them could unscramble
// with the program's key: only the program's own user may read them.
Status WritePrivateFile(const std::string& path, std::string_view bytes) {
  // Owner-only access is asked for on every write through this helper, including the ".bad" copy
  // that LoadFile keeps.
  return platform::WriteFileAtomic(platform::TheFileSystem(), path, bytes,
                                   platform::FileAccess::kOwnerOnly);
}

// Our own key of the password scrambling. Files written with another key cannot be read.
constexpr uint8_t kScrambleKey[kAccountKeySize] = {
    0x3D, 0x9B, 0x10, 0x6F, 0x7D, 0xF7, 0x18, 0x44, 0x55, 0x30, 0x17, 0x00, 0xF8, 0x7F, 0xD0, 0x1E,
    0x46, 0x02, 0xCC, 0xCC, 0x5F, 0x7C, 0x24, 0xBD, 0x55, 0x9F, 0x8D, 0x80, 0xD4, 0xC9, 0x12, 0xCD,
};

// The lists' counts are 16-bit; a file with more records is taken as damaged.
constexpr size_t kMaxAccounts = 32767;

// The name field need not hold a NUL: strnlen stops at 32 bytes, so a full 32-byte name from a
// damaged file still gives a bounded view.
std::string_view NameOf(const AccountRecord& record) {
  return std::string_view(record.name, strnlen(record.name, kAccountNameSize));
}

// This undoes the subtraction in CreateAccount: a stored 2 in the admins list reads as 3 (Admin),
// while the users list's bytes are taken as they are.
int EffectiveLevel(const AccountRecord& record, AccountList list) {
  return list == AccountList::kAdmins ? record.level + 1 : record.level;
}

AccountInfo InfoOf(const AccountRecord& record, AccountList list) {
  return AccountInfo{std::string(NameOf(record)), EffectiveLevel(record, list), list};
}

// The stored length must agree before any bytes are compared, and only the first `length`
// scrambled bytes are compared, so the zero padding plays no part.
bool PasswordMatches(const AccountRecord& record, const uint8_t scrambled[], size_t length) {
  return record.password_length == length && std::memcmp(record.password, scrambled, length) == 0;
}

}  // namespace

// The default also covers a damaged admins record whose stored byte 5 reads back as 6.
const char* AccessLevelName(int level) {
  switch (level) {
    case kLevelUser:
      return "User";
    case kLevelPowerUser:
      return "PowerUser";
    case kLevelAdmin:
      return "Admin";
    case kLevelTQAdmin:
      return "TQ-Admin";
    case kLevelDeveloper:
      return "Developer";
    default:
      return "";
  }
}

// The output is zeroed before the length check, so a 31-character password returns false with all
// 30 bytes zero.
bool ScramblePassword(std::string_view password, uint8_t out[kAccountPasswordSize]) {
  std::memset(out, 0, kAccountPasswordSize);
  if (password.size() > kAccountPasswordSize) return false;
  for (size_t i = 0; i < password.size(); ++i) {
    // The character is taken as a signed byte; the product wraps as a 32-bit value and is
    // divided unsigned, so characters above 127 scramble the same on every machine.
    int32_t c = static_cast<int8_t>(password[i]);
    uint32_t product = static_cast<uint32_t>(c) * 989u;
    // Example: 'A' is 65, 65 * 989 = 64285, 64285 / 13 = 4945, and 4945 & 0xFF = 81 (0x51), which
    // is then XORed with the first key byte.
    out[i] = static_cast<uint8_t>((product / 13u) & 0xFFu) ^ kScrambleKey[i % kAccountKeySize];
  }
  return true;
}

// Both paths are set from the default names so that Save works even before Load, which replaces
// them.
AccountStore::AccountStore(std::string folder)
    : folder_(std::move(folder)),
      admins_path_(PathOf("admins.dat")),
      users_path_(PathOf("users.dat")) {}

// An empty folder gives the bare name, relative to the working directory; no slash is trimmed, so
// "data/" gives "data//admins.dat".
std::string AccountStore::PathOf(const std::string& file) const {
  if (folder_.empty()) return file;
  return folder_ + "/" + file;
}

// Replaces `*list` only when the file exists and could be read.
bool AccountStore::LoadFile(const std::string& path, std::vector<AccountRecord>* list) {
  // A missing file leaves the list as it was and returns true.
  if (!platform::FileExists(path)) return true;  // the save right after start creates it
  // The read is bounded at 64 MiB, far more than 32767 records of 64 bytes need.
  auto data = platform::ReadWholeFile(path, 64u * 1024 * 1024);
  if (!data) {
    Log(kLogChannelTQF, "%s: can't read, file and accounts kept unchanged", path.c_str());
    return false;
  }
  size_t records = data->size() / kAccountRecordSize;
  // Example: a 200-byte file gives 3 records and 8 stray bytes, so `whole` is false; a file of
  // 40000 records is cut to 32767 and is not whole either, so both cases take the ".bad" path
  // below.
  bool whole = data->size() % kAccountRecordSize == 0 && records <= kMaxAccounts;
  if (records > kMaxAccounts) records = kMaxAccounts;
  // The raw bytes are copied into the records, which relies on the fixed 64-byte layout that the
  // header's static_asserts pin down.
  list->assign(records, AccountRecord{});
  if (records > 0) std::memcpy(list->data(), data->data(), records * kAccountRecordSize);
  if (whole) return true;

  // Rewriting would drop the damaged tail for good; keep the original bytes beside the file.
  Log(kLogChannelTQF, "%s: size %zu is not a whole number of records, %zu records taken",
      path.c_str(), data->size(), records);
  std::string copy = path + ".bad";
  // When the copy cannot be written, false tells Load not to save, so the damaged file stays on
  // disk while the list holds its whole records.
  if (!WritePrivateFile(copy, *data).ok()) {
    Log(kLogChannelTQF, "%s: can't keep a copy, file not rewritten", copy.c_str());
    return false;
  }
  CommitFile(copy);
  Log(kLogChannelTQF, "%s: original kept as %s", path.c_str(), copy.c_str());
  return true;
}

// The exclusive lock is held across both reads and both rewrites, so no reader sees one list
// loaded and the other not. The paths change even when the files are missing, and the save results
// are only logged.
void AccountStore::Load(const std::string& admins_file, const std::string& users_file) {
  std::unique_lock lock(mutex_);
  admins_path_ = PathOf(admins_file);
  users_path_ = PathOf(users_file);
  bool rewrite_admins = LoadFile(admins_path_, &admins_);
  bool rewrite_users = LoadFile(users_path_, &users_);
  if (rewrite_admins) SaveFile(admins_path_, admins_);
  if (rewrite_users) SaveFile(users_path_, users_);
}

// The records are written as raw bytes, 64 each, so an empty list gives an empty file. CommitFile
// is reached only after the write succeeded.
bool AccountStore::SaveFile(const std::string& path, const std::vector<AccountRecord>& list) {
  std::string_view bytes(reinterpret_cast<const char*>(list.data()),
                         list.size() * kAccountRecordSize);
  Status status = WritePrivateFile(path, bytes);
  if (!status.ok()) {
    Log(kLogChannelTQF, "%s: can't write (%s)", path.c_str(), status.message().c_str());
    return false;
  }
  CommitFile(path);
  return true;
}

// The users file is still written when the admins file fails; the result is false if either write
// failed.
bool AccountStore::SaveLocked() {
  bool admins_ok = SaveFile(admins_path_, admins_);
  bool users_ok = SaveFile(users_path_, users_);
  return admins_ok && users_ok;
}

bool AccountStore::Save() {
  // Exclusive, so that two saves cannot interleave their files.
  std::unique_lock lock(mutex_);
  return SaveLocked();
}

// The admins list is searched first, so a name present in both lists reports the admins record.
// Names are compared byte for byte up to the first NUL.
std::optional<AccountInfo> AccountStore::Find(std::string_view name) const {
  std::shared_lock lock(mutex_);
  for (const auto& record : admins_) {
    if (NameOf(record) == name) return InfoOf(record, AccountList::kAdmins);
  }
  for (const auto& record : users_) {
    if (NameOf(record) == name) return InfoOf(record, AccountList::kUsers);
  }
  return std::nullopt;
}

// The order of the checks sets the result: a taken name with mismatched passwords returns
// kAccountNameTaken. This Find takes and releases its own shared lock, so its answer can be stale
// by the time the exclusive lock below is taken.
int AccountStore::CreateAccount(AccountList list, std::string_view name, std::string_view password,
                                std::string_view confirmation, int level) {
  if (Find(name)) return kAccountNameTaken;
  if (password != confirmation) return kAccountPasswordMismatch;
  AccountRecord record{};
  // An empty password would let an empty typed password log in.
  if (name.empty() || name.size() >= kAccountNameSize ||
      name.find('\0') != std::string_view::npos || password.empty() ||
      !ScramblePassword(password, record.password) || level < kLevelUser ||
      level > kLevelDeveloper) {
    // The `>= kAccountNameSize` test keeps room for the NUL in the zero-initialised record, and a
    // ScramblePassword failure (more than 30 characters) also lands here.
    return kAccountInvalid;
  }
  std::memcpy(record.name, name.data(), name.size());
  record.password_length = static_cast<uint8_t>(password.size());
  // Example: level 3 in the admins list is stored as 2 and reads back as 3 through EffectiveLevel;
  // level 1 there is stored as 0.
  record.level = static_cast<int8_t>(list == AccountList::kAdmins ? level - 1 : level);

  std::unique_lock lock(mutex_);
  // Looked up again under the exclusive lock: another thread may have created it meanwhile.
  for (const auto* records : {&admins_, &users_}) {
    for (const auto& existing : *records) {
      if (NameOf(existing) == name) return kAccountNameTaken;
    }
  }
  auto& target = list == AccountList::kAdmins ? admins_ : users_;
  // The cap keeps the list within the count that LoadFile accepts.
  if (target.size() >= kMaxAccounts) return kAccountInvalid;
  target.push_back(record);
  // The save result is ignored, so the account stays in memory even when a file could not be
  // written; that failure shows only in the log.
  SaveLocked();
  return kAccountCreated;
}

// Only the first record with the name is removed, the admins list being searched first, and both
// files are saved while the lock is still held.
bool AccountStore::RemoveAccount(std::string_view name) {
  std::unique_lock lock(mutex_);
  for (auto* records : {&admins_, &users_}) {
    for (auto it = records->begin(); it != records->end(); ++it) {
      if (NameOf(*it) == name) {
        records->erase(it);
        SaveLocked();
        return true;
      }
    }
  }
  return false;
}

// The index is the record's position in file order, which RemoveAccount shifts down for the
// records after a removed one.
std::optional<AccountInfo> AccountStore::List(AccountList list, size_t index) const {
  std::shared_lock lock(mutex_);
  const auto& records = list == AccountList::kAdmins ? admins_ : users_;
  if (index >= records.size()) return std::nullopt;
  return InfoOf(records[index], list);
}

size_t AccountStore::Count(AccountList list) const {
  std::shared_lock lock(mutex_);
  return list == AccountList::kAdmins ? admins_.size() : users_.size();
}

// The password is scrambled before the lock is taken, so the lock covers only the comparisons.
// Example: a password that matches a users record of level 2 and an admins record stored as 3
// returns 4, and the admins record's name is the one reported.
int AccountStore::Authenticate(std::string* name, std::string_view password) const {
  uint8_t scrambled[kAccountPasswordSize];
  if (password.empty() || !ScramblePassword(password, scrambled)) return kLevelNobody;
  std::shared_lock lock(mutex_);
  const AccountRecord* match = nullptr;
  int level = kLevelNobody;
  for (const auto& record : users_) {
    if (PasswordMatches(record, scrambled, password.size())) {
      match = &record;
      level = EffectiveLevel(record, AccountList::kUsers);
      break;
    }
  }
  for (const auto& record : admins_) {
    if (PasswordMatches(record, scrambled, password.size())) {
      match = &record;
      level = EffectiveLevel(record, AccountList::kAdmins);
      break;
    }
  }
  // The matched name is written only into an empty string; a caller's non-empty name is neither
  // compared nor changed.
  if (match != nullptr && name != nullptr && name->empty()) *name = std::string(NameOf(*match));
  return level;
}

// The store is created on first use and never deleted, so it is not destroyed during static
// teardown while another thread may still use it.
AccountStore& TheAccounts() {
  static AccountStore* store = new AccountStore();
  return *store;
}

}  // namespace vellora
