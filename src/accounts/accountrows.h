// The rows of the accounts page: the computer's accounts, each with the
// profile it follows, and the accounts the settings name that this computer
// no longer has. Plain data; the platform's part is in computeraccounts.h.
#pragma once
#include <string>
#include <vector>

class CProfileBook;

// A local account as the system lists it.
struct ComputerAccount {
  std::wstring logonName;
  std::wstring fullName;
  std::string sid;  // string form, "S-1-5-21-..."
  bool administrator = false;  // a member of the Administrators alias (S-1-5-32-544)
};

struct AccountRow {
  std::wstring logonName;  // the SID itself for an account not on this computer
  std::wstring fullName;
  std::string sid;
  bool administrator = false;
  bool onComputer = true;
  bool assigned = false;  // false: it follows the default profile
  int profile = 1;        // the profile it follows: kNotFiltered or 1..8
};

// The computer's accounts in the order given, then those with a line in the
// settings that the computer does not list, in the file's order. An account
// listed twice, or without a SID, is shown once / not at all.
std::vector<AccountRow> BuildAccountRows(const std::vector<ComputerAccount>& accounts, const CProfileBook& book);
