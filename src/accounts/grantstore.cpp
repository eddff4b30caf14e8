/*
 * Reads and writes the quick grants kept in the settings text. Reading prefers the main file's
 * verified text and falls back to the backup's. A store applies the grant to that text, checks
 * that it can be sealed, then writes the main file and the backup. The grants' days are reckoned
 * in the zone the settings were saved under, else the computer's current zone.
 */
#include "accounts/grantstore.h"

#include <windows.h>

#include <vector>

#include "settings/currentzone.h"
#include "settings/settings.h"
#include "settings/settingsfile.h"

UtcMinutes UtcMinutesNow() {
  FILETIME ft;
  ::GetSystemTimeAsFileTime(&ft);
  const unsigned long long ticks = (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  // 100 ns ticks since 1601; 11644473600 s from there to 1970.
  return static_cast<UtcMinutes>(ticks / 10000000ULL / 60ULL) - 11644473600LL / 60;
}

ZoneRule GrantZoneOf(const char* text) {
  ZoneRule zone;
  if (SavedZoneOf(text, &zone)) return zone;
  TIME_ZONE_INFORMATION tz = {};
  // If the system zone cannot be read either, the default ZoneRule is used.
  if (::GetTimeZoneInformation(&tz) != TIME_ZONE_ID_INVALID) return ZoneRuleFromPlatform(tz);
  return ZoneRule();
}

namespace {
// The verified text of the main file, else of the backup.
bool ReadStoredText(std::string* text) {
  if (ReadMainSettingsText(text)) return true;
  wchar_t backup[kPathSize] = {};
  // buf is zeroed and one byte longer than the most that is read, so the text always ends at a
  // zero.
  std::vector<char> buf(kSettingsCapacity + 1);
  if (!GetBackupSettingsPath(backup) || !ReadSettingsFileOnly(backup, buf.data(), kSettingsCapacity)) return false;
  text->assign(buf.data());
  return true;
}
}  // namespace

bool ReadStoredGrants(AccountGrants* grants, ZoneRule* zone, UtcMinutes now) {
  std::string text;
  if (!ReadStoredText(&text)) return false;
  *grants = ReadAccountGrants(text.c_str());
  // Expired grants are dropped against now, so callers see only the grants in force.
  grants->DropExpired(now);
  if (zone) *zone = GrantZoneOf(text.c_str());
  return true;
}

GrantWrite StoreQuickGrant(const QuickGrant& grant, UtcMinutes now) {
  std::string stored;
  // A grant goes only into a file that was read: one made from nothing
  // would carry no rule and no password.
  if (!ReadStoredText(&stored)) return GrantWrite::kUnreadable;
  const std::string text = WithQuickGrant(stored, grant, GrantZoneOf(stored.c_str()), now);
  std::string sealed;
  // When SealSettingsText refuses the text, it is reported as too long and neither file is
  // touched.
  if (!SealSettingsText(text.c_str(), &sealed)) return GrantWrite::kTooLong;
  wchar_t path[kPathSize] = {};
  // Both writes are tried even when the first fails, so one good copy is kept where possible.
  const bool mainWritten = GetMainSettingsPath(path) && WriteSettingsFile(path, text.c_str());
  wchar_t backup[kPathSize] = {};
  const bool backupWritten = GetBackupSettingsPath(backup) && WriteSettingsFile(backup, text.c_str());
  if (mainWritten && backupWritten) return GrantWrite::kWritten;
  // One file written out of two is kPartlyWritten; none is kNotWritten.
  return mainWritten || backupWritten ? GrantWrite::kPartlyWritten : GrantWrite::kNotWritten;
}

std::wstring GrantWriteFailureText(GrantWrite result) {
  switch (result) {
    case GrantWrite::kWritten:
      return std::wstring();
    case GrantWrite::kUnreadable:
      return L"无法读取设置文件，暂停或加时没有生效。请先在设置窗口中保存一次设置，再试一次。";
    case GrantWrite::kTooLong:
      return L"设置文件已满(100 KB)，暂停或加时没有生效。请减少选中的程序或网站后再试。";
    case GrantWrite::kNotWritten:
      return L"无法写入设置文件，暂停或加时没有生效。请稍后再试。";
    case GrantWrite::kPartlyWritten:
      return L"只有一个设置文件写入成功，暂停或加时可能在重新启动后失效。请再试一次。";
  }
  return std::wstring();
}
