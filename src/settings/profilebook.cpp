/*
 * Holds every profile in arrays indexed by profile number, with m_present marking which numbers
 * exist, plus the default and the per-account assignments. Load rebuilds all of it from a settings
 * text through ReadProfileTable and ReadProfileRules. The editing methods keep profile 1 present
 * and keep the default on a present profile. FillSaveValues hands everything back for a save.
 */
#include "settings/profilebook.h"

#include <algorithm>

#include "settings/gbktext.h"
#include "settings/profilerules.h"

namespace {
const wchar_t kNotFilteredName[] = L"不过滤";
const wchar_t kUnnamedProfile[] = L"规则";
}  // namespace

std::wstring TrimProfileName(const std::wstring& name) {
  // Trims the ASCII space, the tab and the ideographic space U+3000. A name that is entirely blank
  // becomes empty.
  const size_t first = name.find_first_not_of(L" \t\x3000");
  if (first == std::wstring::npos) return std::wstring();
  const size_t last = name.find_last_not_of(L" \t\x3000");
  return name.substr(first, last - first + 1);
}

// Profile 1 exists even when a text has no profile lines.
CProfileBook::CProfileBook() { m_present[1] = true; }

void CProfileBook::Load(const char* text) {
  *this = CProfileBook();
  if (!text) return;
  const ProfileTable table = ReadProfileTable(text);
  for (int n = 1; n <= kMaxProfiles; ++n) {
    if (!table.present[n]) continue;
    m_present[n] = true;
    m_names[n] = WideFromGbk(table.names[n]);
    m_rules[n] = ReadProfileRules(text, n);
  }
  m_default = table.defaultProfile;
  // Account lines are copied as they were read, even one that names an absent profile. ProfileOf
  // sends such an account to the default.
  for (const AccountProfile& a : table.accounts) m_accounts.push_back({a.sid, a.profile});
}

int CProfileBook::Count() const {
  int count = 0;
  for (int n = 1; n <= kMaxProfiles; ++n) count += m_present[n] ? 1 : 0;
  return count;
}

std::vector<int> CProfileBook::Numbers() const {
  std::vector<int> out;
  for (int n = 1; n <= kMaxProfiles; ++n)
    if (m_present[n]) out.push_back(n);
  return out;
}

// Slot 0 is never named, so a missing n gets an empty name by reference.
const std::wstring& CProfileBook::Name(int n) const { return m_names[Has(n) ? n : 0]; }

std::wstring CProfileBook::DisplayName(int n) const {
  if (n == kNotFiltered) return kNotFilteredName;
  if (!Has(n)) return std::wstring();
  // An unnamed profile shows as the prefix plus its number; for example, profile 3 shows as 规则3.
  return m_names[n].empty() ? kUnnamedProfile + std::to_wstring(n) : m_names[n];
}

bool CProfileBook::SetDefault(int n) {
  if (!Has(n)) return false;
  m_default = n;
  return true;
}

ProfileNameFault CProfileBook::CheckName(int self, const std::wstring& typed) const {
  const std::wstring name = TrimProfileName(typed);
  if (name.empty()) return ProfileNameFault::kEmpty;
  // A line break would end the line and start another key.
  if (name.find_first_of(L"\r\n") != std::wstring::npos) return ProfileNameFault::kNotStorable;
  // A negative length means the name cannot be stored. The limit counts GBK bytes, not characters.
  const long long bytes = SettingsByteLength(name);
  if (bytes < 0) return ProfileNameFault::kNotStorable;
  if (static_cast<size_t>(bytes) > kMaxProfileNameBytes) return ProfileNameFault::kTooLong;
  if (name == kNotFilteredName) return ProfileNameFault::kTaken;
  // Shown names are compared, so no other profile can take 规则3 while profile 3 is unnamed.
  // Excluding self lets a profile keep its own name.
  for (int n = 1; n <= kMaxProfiles; ++n)
    if (n != self && m_present[n] && DisplayName(n) == name) return ProfileNameFault::kTaken;
  return ProfileNameFault::kNone;
}

int CProfileBook::Add(const std::wstring& name) {
  if (CheckName(0, name) != ProfileNameFault::kNone) return 0;
  // The search starts at 2 because profile 1 is always present.
  for (int n = 2; n <= kMaxProfiles; ++n) {
    if (m_present[n]) continue;
    m_present[n] = true;
    m_names[n] = TrimProfileName(name);
    // The new profile gets a copy of the default profile's rules.
    m_rules[n] = m_rules[m_default];
    return n;
  }
  return 0;
}

bool CProfileBook::Rename(int n, const std::wstring& name) {
  if (!Has(n) || CheckName(n, name) != ProfileNameFault::kNone) return false;
  m_names[n] = TrimProfileName(name);
  return true;
}

bool CProfileBook::Remove(int n) {
  if (n == 1 || !Has(n)) return false;
  m_present[n] = false;
  m_names[n].clear();
  m_rules[n] = ProfileRules();
  // Accounts assigned to n lose their lines and so follow the default.
  m_accounts.erase(std::remove_if(m_accounts.begin(), m_accounts.end(),
                                  [n](const AccountAssignment& a) { return a.profile == n; }),
                   m_accounts.end());
  if (m_default == n) m_default = 1;
  return true;
}

int CProfileBook::ProfileOf(const std::string& sid) const {
  for (const AccountAssignment& a : m_accounts)
    if (a.sid == sid) return a.profile == kNotFiltered || Has(a.profile) ? a.profile : m_default;
  return m_default;
}

bool CProfileBook::IsAssigned(const std::string& sid) const {
  return std::any_of(m_accounts.begin(), m_accounts.end(), [&](const AccountAssignment& a) { return a.sid == sid; });
}

bool CProfileBook::Assign(const std::string& sid, int n) {
  // kNotFiltered is accepted even though no profile slot holds it.
  if (!IsSidText(sid) || (n != kNotFiltered && !Has(n))) return false;
  for (AccountAssignment& a : m_accounts)
    if (a.sid == sid) {
      a.profile = n;
      return true;
    }
  m_accounts.push_back({sid, n});
  return true;
}

void CProfileBook::Unassign(const std::string& sid) {
  m_accounts.erase(std::remove_if(m_accounts.begin(), m_accounts.end(),
                                  [&](const AccountAssignment& a) { return a.sid == sid; }),
                   m_accounts.end());
}

void CProfileBook::FillSaveValues(SaveValues& v) const {
  // Profile 1's rules go into the ProfileRules base part of the save values.
  static_cast<ProfileRules&>(v) = m_rules[1];
  v.firstProfileName = m_names[1];
  v.otherProfiles.clear();
  for (int n = 2; n <= kMaxProfiles; ++n)
    if (m_present[n]) v.otherProfiles.push_back({n, m_names[n], m_rules[n]});
  v.defaultProfile = m_default;
  v.accounts = m_accounts;
}
