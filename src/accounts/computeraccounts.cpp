/*
 * Lists the computer's enabled normal accounts through the network management and security APIs.
 * Each comes with its SID text and whether it belongs to Administrators. List pages through
 * NetUserEnum and, for each name, reads its flags and full name, then looks up its SID and its
 * local groups. GetComputerAccounts answers the account list a test has set through
 * SetComputerAccounts, else one static CRealAccounts.
 */
#include "accounts/computeraccounts.h"

#include <windows.h>
#include <lm.h>
#include <sddl.h>

#include <algorithm>
#include <string>

namespace {

// Null means the real accounts are used.
IComputerAccounts* g_accounts = nullptr;

// The Administrators alias's name here: it is translated on other languages
// of Windows, so it is looked up by its well-known SID.
std::wstring AdministratorsName() {
  BYTE sid[SECURITY_MAX_SID_SIZE] = {};
  DWORD sidSize = sizeof sid;
  // Any failure gives an empty name, and IsAdministrator then answers false for every account.
  if (!::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &sidSize)) return std::wstring();
  wchar_t name[256] = {}, domain[256] = {};
  DWORD nameLen = 256, domainLen = 256;
  SID_NAME_USE use;
  if (!::LookupAccountSidW(nullptr, sid, name, &nameLen, domain, &domainLen, &use)) return std::wstring();
  return name;
}

bool IsAdministrator(const wchar_t* user, const std::wstring& administrators) {
  if (administrators.empty()) return false;
  LOCALGROUP_USERS_INFO_0* groups = nullptr;
  DWORD read = 0, total = 0;
  // LG_INCLUDE_INDIRECT also counts membership through nested groups. The names are compared
  // without regard to case.
  const NET_API_STATUS status = ::NetUserGetLocalGroups(nullptr, user, 0, LG_INCLUDE_INDIRECT,
                                                        reinterpret_cast<BYTE**>(&groups), MAX_PREFERRED_LENGTH,
                                                        &read, &total);
  bool member = false;
  if (status == NERR_Success && groups)
    for (DWORD i = 0; i < read; ++i)
      if (groups[i].lgrui0_name && ::lstrcmpiW(groups[i].lgrui0_name, administrators.c_str()) == 0) member = true;
  if (groups) ::NetApiBufferFree(groups);
  return member;
}

std::string SidOf(const wchar_t* user) {
  BYTE sid[SECURITY_MAX_SID_SIZE] = {};
  DWORD sidSize = sizeof sid;
  wchar_t domain[256] = {};
  DWORD domainLen = 256;
  SID_NAME_USE use;
  // Only a user's SID is taken. A name that resolves to a group or alias gives the empty string,
  // and List drops that entry.
  if (!::LookupAccountNameW(nullptr, user, sid, &sidSize, domain, &domainLen, &use) || use != SidTypeUser)
    return std::string();
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(sid, &text) || !text) return std::string();
  std::string out;
  // SID text is ASCII; any other character would become '?'.
  for (const wchar_t* p = text; *p; ++p) out += *p < 0x80 ? static_cast<char>(*p) : '?';
  ::LocalFree(text);
  return out;
}

}  // namespace

bool CRealAccounts::List(std::vector<ComputerAccount>* out) {
  out->clear();
  const std::wstring administrators = AdministratorsName();
  DWORD resume = 0;
  NET_API_STATUS status;
  bool any = false;
  do {
    USER_INFO_0* users = nullptr;
    DWORD read = 0, total = 0;
    // resume carries the position from one call to the next. ERROR_MORE_DATA means another page
    // follows, and the entries read with it are still used.
    status = ::NetUserEnum(nullptr, 0, FILTER_NORMAL_ACCOUNT, reinterpret_cast<BYTE**>(&users), MAX_PREFERRED_LENGTH,
                           &read, &total, &resume);
    if (status != NERR_Success && status != ERROR_MORE_DATA) {
      if (users) ::NetApiBufferFree(users);
      break;
    }
    // A single page read counts as a list, even an empty one. A failure on a later page ends the
    // loop but keeps what was read before.
    any = true;
    for (DWORD i = 0; users && i < read; ++i) {
      const wchar_t* name = users[i].usri0_name;
      if (!name || !*name) continue;
      ComputerAccount a;
      a.logonName = name;
      // A disabled account is no way in: nobody logs on with it.
      USER_INFO_20* info = nullptr;
      // When the details cannot be read, the account is kept without a full name and is not
      // treated as disabled.
      if (::NetUserGetInfo(nullptr, name, 20, reinterpret_cast<BYTE**>(&info)) == NERR_Success && info) {
        const bool disabled = (info->usri20_flags & UF_ACCOUNTDISABLE) != 0;
        if (info->usri20_full_name) a.fullName = info->usri20_full_name;
        ::NetApiBufferFree(info);
        if (disabled) continue;
      }
      a.sid = SidOf(name);
      if (a.sid.empty()) continue;
      a.administrator = IsAdministrator(name, administrators);
      out->push_back(std::move(a));
    }
    if (users) ::NetApiBufferFree(users);
  } while (status == ERROR_MORE_DATA);
  return any;
}

// Answers the test's accounts while one is set, else the real ones.
IComputerAccounts& GetComputerAccounts() {
  static CRealAccounts real;
  return g_accounts ? *g_accounts : real;
}

IComputerAccounts* SetComputerAccounts(IComputerAccounts* accounts) {
  IComputerAccounts* previous = g_accounts;
  g_accounts = accounts;
  return previous;
}
