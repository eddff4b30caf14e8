/*
 * Serves the grant request. Handle first enforces any wait left from wrong passwords, then checks
 * the minutes, the caller's SID and the password, and only then adds the time to the settings
 * files. The wrong-entry record lives in guesses_: the constructor loads it from the registry key,
 * and Save writes it back after each change so it lasts across restarts. WriteGrant adds the grant
 * through AccountGrants and writes the main file, then the backup.
 */
#include "service/grantdesk.h"

#include <windows.h>

#include <vector>

#include "filter/localday.h"
#include "service/recordkey.h"
#include "settings/currentzone.h"
#include "settings/grants.h"
#include "settings/guessdelay.h"
#include "settings/passwordcheck.h"
#include "settings/profiles.h"
#include "settings/settingsfile.h"
#include "settings/settingstext.h"
#include "settings/timezonevalue.h"

namespace mgsvc {

const wchar_t kGrantGuessKey[] = L"SOFTWARE\\Halvenor\\Service\\Grants";

namespace {

const char kGuessValue[] = "guesses";

int64_t SystemMs() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  const ULONGLONG t = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  // FILETIME counts 100-nanosecond ticks. Once the fixed offset is removed, dividing by 10000
  // gives the UTC milliseconds Clock promises.
  return static_cast<int64_t>((t - 116444736000000000ull) / 10000ull);
}

Reply Refused(const char* reason, uint64_t waitMs = 0) {
  Reply r;
  r.fields.emplace_back("reason", reason);
  // The wait is sent in whole seconds, rounded up: 1500 ms gives "2", so a client that waits that
  // long never returns early.
  if (waitMs) r.fields.emplace_back("wait", std::to_string((waitMs + 999) / 1000));
  return r;
}

// "1" to "1440" in plain digits.
bool ReadMinutes(const std::string* text, int* minutes) {
  // Four digits at most keep n from overflowing. Leading zeros pass, so "0030" reads as 30.
  if (!text || text->empty() || text->size() > 4) return false;
  int n = 0;
  for (char c : *text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > 1440) return false;
  *minutes = n;
  return true;
}

// The password's UTF-8 as UTF-16, checked as the prompt checks it; the
// copy is wiped whatever the answer.
bool PasswordPasses(const std::string& utf8) {
  if (utf8.empty() || utf8.size() > 1024) return false;
  // UTF-16 never needs more units than the UTF-8 has bytes. The spare element stays zero as the
  // terminator CheckPassword reads up to.
  std::vector<wchar_t> wide(utf8.size() + 1, L'\0');
  // MB_ERR_INVALID_CHARS makes malformed UTF-8 return 0, which fails the check.
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                    wide.data(), static_cast<int>(wide.size() - 1));
  const bool ok = n > 0 && CheckPassword(wide.data());
  SecureZeroMemory(wide.data(), wide.size() * sizeof(wchar_t));
  return ok;
}

// The end of today in the zone the settings were saved under (else the
// computer's), as a grant's "until".
UtcMinutes DayEnd(const char* text, int64_t nowMs) {
  ZoneRule zone;
  char value[kValueSize] = {};
  const std::string first = ProfileRulesText(text, 1);
  // The zone comes from profile 1's rules. If that is missing or unparsable, the platform's zone
  // is used; if that also fails, the zone stays default-constructed.
  if (!FindSettingsValue(first.c_str(), kKeyTimeZone, value, sizeof value) || !ParseTimeZoneValue(value, &zone)) {
    TIME_ZONE_INFORMATION tz = {};
    if (GetTimeZoneInformation(&tz) != TIME_ZONE_ID_INVALID) zone = ZoneRuleFromPlatform(tz);
  }
  // LocalDayAt takes seconds, and its day end is divided by 60 to give the minutes a grant's until
  // is kept in.
  return qv::LocalDayAt(zone, nowMs / 1000).end / 60;
}

// Adds the minutes for the account in both files; the backup keeps its own
// other lines, or takes the main file's when it cannot be read.
bool WriteGrant(const std::string& sid, int minutes, int64_t nowMs, ExtraGrant* out) {
  wchar_t mainPath[kPathSize] = {}, backupPath[kPathSize] = {};
  if (!GetMainSettingsPath(mainPath) || !GetBackupSettingsPath(backupPath)) return false;
  std::vector<char> text(kSettingsCapacity, '\0');
  // When the main file cannot be read, only the backup is tried; if both fail, nothing is written.
  if (!ReadSettingsFile(mainPath, text.data(), text.size()) &&
      !ReadSettingsFileOnly(backupPath, text.data(), text.size()))
    return false;
  const UtcMinutes now = nowMs / 60000;
  AccountGrants grants = ReadAccountGrants(text.data());
  grants.AddExtraTime(sid, minutes, DayEnd(text.data(), nowMs), now);
  bool found = false;
  // The reply reports the account's grant as AddExtraTime left it, which may hold more than the
  // minutes just asked for. With no entry for the sid, nothing is written.
  for (const ExtraGrant& e : grants.extras)
    if (e.sid == sid) {
      *out = e;
      found = true;
    }
  if (!found) return false;
  const std::string mainText = WithGrants(text.data(), grants);
  std::string backupText = mainText;
  std::vector<char> backup(kSettingsCapacity, '\0');
  if (ReadSettingsFileOnly(backupPath, backup.data(), backup.size())) backupText = WithGrants(backup.data(), grants);
  // Only the main file's write decides the result. The backup is written after it, and a failure
  // there is ignored.
  if (!WriteSettingsFile(mainPath, mainText.c_str())) return false;
  WriteSettingsFile(backupPath, backupText.c_str());
  return true;
}

}  // namespace

CGrantDesk::CGrantDesk(std::wstring guessKey, Clock clock) : key_(std::move(guessKey)), clock_(clock ? clock : &SystemMs) {
  std::vector<CRecordKey::Entry> entries;
  if (CRecordKey(key_).ReadAll(&entries)) {
    for (const auto& e : entries)
      if (e.name == kGuessValue && e.data.kind == PolicyData::kText) ParseGuessRecord(e.data.text.data(), e.data.text.size(), &guesses_);
  } else {
    // A record that cannot be read: wait as after many wrong entries.
    guesses_.wrong = 1000;
    guesses_.notBeforeMs = clock_() + kLongestWaitMs;
  }
}

void CGrantDesk::Save() {
  CRecordKey key(key_);
  // With no wrong entries the value is removed rather than stored as zero. Write failures are not
  // reported.
  if (guesses_.wrong == 0) key.Remove(kGuessValue);
  else key.Write(kGuessValue, PolicyData::Text(FormatGuessRecord(guesses_)));
}

Reply CGrantDesk::Handle(const std::string& callerSid, const Request& request) {
  const int64_t now = clock_();
  // The wait is checked first, so even the right password is refused until the wait ends.
  if (const uint64_t wait = GuessWaitLeft(&guesses_, now)) return Refused("wait", wait);
  int minutes = 0;
  // Malformed minutes or a bad caller SID are refused before the password is read, so they never
  // count as a wrong entry.
  if (!ReadMinutes(request.Field("minutes"), &minutes) || !IsSidText(callerSid)) return Refused("minutes");
  const std::string* password = request.Field("password");
  if (!password || !PasswordPasses(*password)) {
    NoteWrongGuess(&guesses_, now);
    // The record is saved before replying, so a restart right after a wrong entry does not cancel
    // its wait.
    Save();
    return Refused("password", GuessWaitLeft(&guesses_, now));
  }
  // The reset is saved only when there was a count to clear.
  if (guesses_.wrong != 0) {
    guesses_ = GuessRecord();
    Save();
  }
  ExtraGrant grant;
  if (!WriteGrant(callerSid, minutes, now, &grant)) return Refused("settings");
  Reply r;
  r.ok = true;
  r.fields.emplace_back("minutes", std::to_string(grant.minutes));
  r.fields.emplace_back("until", FormatUtcMinutes(grant.until));
  return r;
}

}  // namespace mgsvc
