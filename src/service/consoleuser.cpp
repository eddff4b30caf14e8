/*
 * Returns the text SID of the user whose token holds the active console session. It is empty when
 * there is no console session or token, or when the SID cannot be read or converted; the token is
 * closed whenever one was opened.
 */
#include "service/consoleuser.h"

#include <windows.h>
#include <sddl.h>
#include <wtsapi32.h>

namespace mgsvc {

std::string ConsoleUserSid() {
  const DWORD session = WTSGetActiveConsoleSessionId();
  if (session == 0xFFFFFFFF) return std::string();
  HANDLE token = nullptr;
  if (!WTSQueryUserToken(session, &token)) return std::string();
  std::string sid;
  alignas(TOKEN_USER) BYTE buffer[256];  // a TOKEN_USER and the longest SID (68 bytes)
  DWORD size = 0;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) {
    char* text = nullptr;
    if (ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) {
      sid = text;
      LocalFree(text);
    }
  }
  CloseHandle(token);
  return sid;
}

}  // namespace mgsvc
