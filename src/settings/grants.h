// The parent's quick controls for one account, kept in the settings text
// as lines of the computer (not of a profile), after every other line:
//
//   Pause:S-1-5-21-...-1001=2026-12-13T18:00Z          no network until then
//   Extra time:S-1-5-21-...-1001=30,2026-12-13T16:00Z  30 more minutes until then
//
// Times are UTC. The control program turns "until tomorrow" and "today
// only" into the end of the day in the saved time zone, so a grant expires
// by itself whatever happens to the computer's zone, and the library, which
// reloads the settings within a second, sees it as soon as it is saved.
// Plain functions over the text; no window, no file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

extern const char kKeyPause[];      // "Pause:"
extern const char kKeyExtraTime[];  // "Extra time:"

// Minutes since 1970-01-01 00:00 UTC.
typedef int64_t UtcMinutes;

struct PauseGrant {
  std::string sid;
  UtcMinutes until = 0;  // the network comes back at this minute
};

struct ExtraGrant {
  std::string sid;
  int minutes = 0;       // 1 to 1440
  UtcMinutes until = 0;  // the end of the day it was given for
};

struct AccountGrants {
  std::vector<PauseGrant> pauses;  // one a SID
  std::vector<ExtraGrant> extras;  // one a SID

  // When the account's pause ends, or 0 when it is not paused at now.
  UtcMinutes PausedUntil(const std::string& sid, UtcMinutes now) const;
  // The account's extra minutes in force at now; 0 when none.
  int ExtraMinutes(const std::string& sid, UtcMinutes now) const;

  // Pauses the account until the given minute (a minute at or before now
  // lifts its pause). Expired grants of every account are dropped.
  void Pause(const std::string& sid, UtcMinutes until, UtcMinutes now);
  // Adds minutes for the day that ends at dayEnd: to a grant of the same
  // day they add up (1440 at most), one of an earlier day is replaced.
  // Expired grants are dropped.
  void AddExtraTime(const std::string& sid, int minutes, UtcMinutes dayEnd, UtcMinutes now);
  void DropExpired(UtcMinutes now);
};

// The grants of a settings text: lines that begin with the keys; a line
// whose SID, minutes or time is malformed is skipped; of two lines for one
// account the first holds.
AccountGrants ReadAccountGrants(const char* text);

// The grant lines, in order, each ending in CR LF.
std::string GrantLines(const AccountGrants& grants);

// The stored text with its grant lines replaced by those of grants (put at
// the text's end). Every other byte stays as it was.
std::string WithGrants(const std::string& text, const AccountGrants& grants);

// "2026-12-13T18:00Z" and back; false for anything else (a date that is
// none, a time past 23:59).
std::string FormatUtcMinutes(UtcMinutes m);
bool ParseUtcMinutes(const std::string& text, UtcMinutes* m);
// Minutes since 1970 of a UTC date and time.
UtcMinutes UtcMinutesOf(int year, int month, int day, int hour, int minute);
