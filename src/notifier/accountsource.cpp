/*
 * Builds the notifier's look on each call. It takes the current UTC seconds and reads the settings
 * from the main file or else the backup. The zone comes from the settings or else the system, and
 * for the process's own account the call adds the minutes used today and the time left. The SID
 * and the usage record are fixed once, when the source is made.
 */
#include "notifier/accountsource.h"

#include <windows.h>
#include <sddl.h>

#include <vector>

#include "notifier/accounttime.h"
#include "settings/currentzone.h"
#include "settings/settingsfile.h"

namespace notifier {

std::string OwnAccountSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::string();
  std::string sid;
  // If 256 bytes are too few, GetTokenInformation fails and the SID stays empty.
  alignas(TOKEN_USER) BYTE buffer[256];
  DWORD size = 0;
  char* text = nullptr;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
      ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) {
    sid = text;
    LocalFree(text);
  }
  CloseHandle(token);
  return sid;
}

CAccountSource::CAccountSource() : sid_(OwnAccountSid()), usage_(RecordFolder()) {}

CNotifierWnd::Look CAccountSource::operator()() {
  CNotifierWnd::Look look;
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  const ULONGLONG t = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  // FILETIME counts 100-nanosecond ticks since 1601; subtracting the ticks up to 1970 and dividing
  // by ten million gives Unix seconds.
  look.now = static_cast<qv::UtcSeconds>((t - 116444736000000000ull) / 10000000ull);
  // The main file, else the backup, never restored from here: the library
  // judges by the same.
  std::vector<char> text(kSettingsCapacity, '\0');
  wchar_t path[kPathSize] = {};
  bool read = GetMainSettingsPath(path) && ReadSettingsFileOnly(path, text.data(), text.size());
  if (!read) read = GetBackupSettingsPath(path) && ReadSettingsFileOnly(path, text.data(), text.size());
  // When neither file reads, the text is emptied so that ReadAccountLimits sees no settings.
  if (!read) text[0] = '\0';
  const AccountLimits limits = ReadAccountLimits(text.data(), sid_);
  if (limits.savedZone) {
    look.zone = limits.zone;
  } else {
    TIME_ZONE_INFORMATION tz = {};
    if (GetTimeZoneInformation(&tz) != TIME_ZONE_ID_INVALID) look.zone = ZoneRuleFromPlatform(tz);
  }
  // Without a SID the look carries only the time and the zone.
  if (sid_.empty()) return look;
  const int used = usage_.UsedToday(sid_, look.zone, look.now);
  look.left = AccountTimeLeft(limits, sid_, look.zone, look.now, used);
  return look;
}

}  // namespace notifier
