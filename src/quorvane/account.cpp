#include "quorvane/account.h"

#include <windows.h>
#include <sddl.h>

#include "quorvane/policy.h"
#include "quorvane/testhooks.h"
#include "quorvane/widetext.h"
#include "settings/profiles.h"

namespace quorvane {
namespace {

struct AccountState {
  SRWLOCK lock = SRWLOCK_INIT;  // guards what follows
  bool overridden = false;      // a test host plays another account
  std::string overrideSid;
  std::string namedSid;  // the SID whose name is looked up, or known
  std::string name;
  bool lookingUp = false;
};

AccountState& TheAccount() {
  static AccountState* s = new AccountState;  // never freed: the library stays to the end of the process
  return *s;
}

std::string TokenAccount() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::string();
  // A TOKEN_USER and the SID it points to; no SID is longer.
  union {
    TOKEN_USER user;
    BYTE bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  } info;
  DWORD length = 0;
  const BOOL ok = GetTokenInformation(token, TokenUser, &info, sizeof info, &length);
  CloseHandle(token);
  if (!ok || !info.user.User.Sid) return std::string();
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(info.user.User.Sid, &text) || !text) return std::string();
  const std::string sid = Utf8(text, wcsnlen(text, 256));
  LocalFree(text);
  return IsSidText(sid) ? sid : std::string();
}

DWORD WINAPI LookUpName(void* param) {
  std::string* sid = static_cast<std::string*>(param);
  std::string name;
  PSID binary = nullptr;
  if (ConvertStringSidToSidW(Wide(*sid).c_str(), &binary)) {
    wchar_t user[256], domain[256];
    DWORD userLength = 256, domainLength = 256;
    SID_NAME_USE use;
    if (LookupAccountSidW(nullptr, binary, user, &userLength, domain, &domainLength, &use)) {
      name = Utf8(user, wcsnlen(user, 256));
      if (domainLength > 0 && domain[0]) name = Utf8(domain, wcsnlen(domain, 256)) + "\\" + name;
    }
    LocalFree(binary);
  }
  AccountState& a = TheAccount();
  AcquireSRWLockExclusive(&a.lock);
  if (a.namedSid == *sid) a.name = name;
  a.lookingUp = false;
  ReleaseSRWLockExclusive(&a.lock);
  delete sid;
  return 0;
}

}  // namespace

std::string ProcessAccount() {
  AccountState& a = TheAccount();
  AcquireSRWLockShared(&a.lock);
  const bool overridden = a.overridden;
  const std::string sid = a.overrideSid;
  ReleaseSRWLockShared(&a.lock);
  if (overridden) return IsSidText(sid) ? sid : std::string();
  return TokenAccount();
}

std::string AccountName(const std::string& sid) {
  if (sid.empty()) return std::string();
  AccountState& a = TheAccount();
  AcquireSRWLockExclusive(&a.lock);
  std::string name;
  bool start = false;
  if (a.namedSid == sid) {
    name = a.name;
  } else if (!a.lookingUp) {
    a.namedSid = sid;
    a.name.clear();
    a.lookingUp = start = true;
  }
  ReleaseSRWLockExclusive(&a.lock);
  if (start) {
    // The library is pinned for the life of the process: the thread may
    // outlive every socket.
    std::string* param = new std::string(sid);
    HANDLE t = CreateThread(nullptr, 64 * 1024, &LookUpName, param, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (t) {
      CloseHandle(t);
    } else {
      delete param;
      AcquireSRWLockExclusive(&a.lock);
      a.lookingUp = false;  // the SID stays named with no name: not tried again
      ReleaseSRWLockExclusive(&a.lock);
    }
  }
  return name;
}

}  // namespace quorvane

extern "C" void WINAPI QuorvaneSetAccount(const wchar_t* sid) {
  using namespace quorvane;
  try {
    AccountState& a = TheAccount();
    const std::string text = sid ? Utf8(sid, wcsnlen(sid, 256)) : std::string();
    AcquireSRWLockExclusive(&a.lock);
    a.overridden = sid != nullptr;
    a.overrideSid = text;
    ReleaseSRWLockExclusive(&a.lock);
    AccountChanged();
  } catch (...) {
  }
}
