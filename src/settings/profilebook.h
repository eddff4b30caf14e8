// Every profile of rules as the window holds them between two saves: names,
// rules, the default and the accounts' lines. The window shows one profile
// at a time on the rule pages and keeps the others here, so that switching
// loses no unsaved change; a save builds its text from all of them.
#pragma once
#include <string>
#include <vector>

#include "settings/profiles.h"
#include "settings/savetext.h"

// At most this many bytes of GBK in a profile's name: the chooser and the
// account list show it whole.
constexpr size_t kMaxProfileNameBytes = 40;

enum class ProfileNameFault { kNone, kEmpty, kTooLong, kNotStorable, kTaken };

class CProfileBook {
 public:
  CProfileBook();

  // The profiles, their rules, the default and the account lines of a
  // settings text. An older text: profile 1 alone, the default of all.
  void Load(const char* text);

  bool Has(int n) const { return n >= 1 && n <= kMaxProfiles && m_present[n]; }
  int Count() const;
  // The profile numbers there are, in order.
  std::vector<int> Numbers() const;

  // The name as stored ("" when profile 1 has none).
  const std::wstring& Name(int n) const;
  // What the window calls it: its name, "规则N" when it has none, and
  // "不过滤" for kNotFiltered.
  std::wstring DisplayName(int n) const;

  // Profile n's rules; n must exist.
  ProfileRules& Rules(int n) { return m_rules[Has(n) ? n : 1]; }
  const ProfileRules& Rules(int n) const { return m_rules[Has(n) ? n : 1]; }

  int DefaultProfile() const { return m_default; }
  // False when n is no profile.
  bool SetDefault(int n);

  // Whether name (spaces at either end taken off) can name profile self
  // (0: a new profile): not empty, short enough, storable, no line break,
  // and no other profile's shown name.
  ProfileNameFault CheckName(int self, const std::wstring& name) const;
  // A new profile under the lowest free number, with a copy of the default
  // profile's rules, so an account moved to it is never left without any.
  // 0 when eight exist or the name is refused.
  int Add(const std::wstring& name);
  bool Rename(int n, const std::wstring& name);
  // Profile 1, which older builds read, stays. The accounts that followed n
  // lose their lines and so follow the default; a default removed makes
  // profile 1 the default.
  bool Remove(int n);

  // The profile account sid follows (kNotFiltered, 1..8).
  int ProfileOf(const std::string& sid) const;
  // Whether the account has a line of its own (rather than following the
  // default).
  bool IsAssigned(const std::string& sid) const;
  // Gives the account a line for profile n (kNotFiltered or an existing
  // profile); an account that has one keeps its place in the file.
  bool Assign(const std::string& sid, int n);
  // Takes the account's line away: it follows the default again.
  void Unassign(const std::string& sid);
  const std::vector<AccountAssignment>& Accounts() const { return m_accounts; }

  // The profiles, names, default and accounts into a full save's values:
  // profile 1's rules where older builds read them.
  void FillSaveValues(SaveValues& v) const;

 private:
  bool m_present[kMaxProfiles + 1] = {};
  std::wstring m_names[kMaxProfiles + 1];
  ProfileRules m_rules[kMaxProfiles + 1];
  int m_default = 1;
  std::vector<AccountAssignment> m_accounts;
};

// The name with spaces at either end taken off.
std::wstring TrimProfileName(const std::wstring& name);
