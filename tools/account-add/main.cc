// account-add: adds one account to "users.dat" / "admins.dat" of a working folder.
//
//   account-add [-folder:DIR] NAME PASSWORD LEVEL
//
// LEVEL is 1 (User) to 5 (Developer); levels 3 and up go to the admins list. Run it while the
// program is stopped: the program keeps the accounts in memory and rewrites both files on its
// next change.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/accounts.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: account-add [-folder:DIR] NAME PASSWORD LEVEL\n"
               "LEVEL: 1 User, 2 PowerUser, 3 Admin, 4 TQ-Admin, 5 Developer\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.rfind("-folder:", 0) == 0) {
      folder = argument.substr(8);
    } else {
      words.push_back(argument);
    }
  }
  if (words.size() != 3) return Usage();
  char* end = nullptr;
  const long level = std::strtol(words[2].c_str(), &end, 10);
  if (*end != '\0' || level < vellora::kLevelUser || level > vellora::kLevelDeveloper) {
    return Usage();
  }
  vellora::AccountStore store(folder);
  store.Load();
  const auto list = level >= vellora::kLevelAdmin ? vellora::AccountList::kAdmins
                                                  : vellora::AccountList::kUsers;
  const int result =
      store.CreateAccount(list, words[0], words[1], words[1], static_cast<int>(level));
  switch (result) {
    case vellora::kAccountCreated:
      std::printf("account '%s' added with level %ld (%s)\n", words[0].c_str(), level,
                  vellora::AccessLevelName(static_cast<int>(level)));
      return 0;
    case vellora::kAccountNameTaken:
      std::fprintf(stderr, "account-add: the name '%s' is already taken\n", words[0].c_str());
      return 1;
    default:
      std::fprintf(stderr,
                   "account-add: invalid account (name up to 31 characters, password up to "
                   "30, neither empty)\n");
      return 1;
  }
}
