/*
 * Reads an account's limits from the settings text, then turns them and the minutes used into the
 * time left. ReadAccountLimits finds the account's profile, the grants and the zone kept among
 * profile 1's keys, followed by that profile's window, daily start and end, and budget.
 * AccountTimeLeft adds the grants at the current minute and hands everything to
 * qv::ComputeTimeLeft.
 */
#include "notifier/accounttime.h"

#include "settings/budgetrules.h"
#include "settings/profiles.h"
#include "settings/settingstext.h"

namespace notifier {
namespace {

std::string Value(const char* text, const char* key) {
  char value[kValueSize] = {};
  // A missing key gives "", which SecondsOfDay reads as 0.
  if (!FindSettingsValue(text, key, value, sizeof value)) return std::string();
  return value;
}

int SecondsOfDay(const char* text, const char* key) {
  int h = 0, m = 0, s = 0;
  ReadTimeValue(Value(text, key).c_str(), h, m, s);
  // For example, h=7, m=30, s=0 gives 27000 seconds.
  return h * 3600 + m * 60 + s;
}

}  // namespace

AccountLimits ReadAccountLimits(const char* text, const std::string& sid) {
  AccountLimits l;
  // No text at all counts as filtered under default, empty rules.
  if (!text || !*text) {
    l.filtered = true;
    return l;
  }
  const ProfileTable table = ReadProfileTable(text);
  const int profile = table.ProfileOf(sid);
  l.grants = ReadAccountGrants(text);
  // The keys of the whole computer stand among profile 1's.
  const std::string first = ProfileRulesText(text, 1);
  l.savedZone = ParseTimeZoneValue(Value(first.c_str(), kKeyTimeZone).c_str(), &l.zone);
  // Grants and zone are read even for an account outside every profile; only the rules are
  // skipped.
  if (profile == kNotFiltered) return l;
  l.filtered = true;
  // Profile 1's text is already extracted and is reused rather than read again.
  const std::string own = profile == 1 ? first : ProfileRulesText(text, profile);
  const char* rules = own.c_str();
  l.rules.window = ReadFlagValue(Value(rules, kKeyEnableTimeLimit).c_str());
  for (int d = 0; d < 7; ++d) {
    // kTimeKeys interleaves each day's keys: index 2d is the start and 2d+1 the end.
    l.rules.start[d] = SecondsOfDay(rules, kTimeKeys[2 * d]);
    l.rules.end[d] = SecondsOfDay(rules, kTimeKeys[2 * d + 1]);
  }
  l.rules.budget = ReadTimeBudget(rules);
  return l;
}

qv::TimeLeft AccountTimeLeft(const AccountLimits& limits, const std::string& sid, const ZoneRule& zone,
                             qv::UtcSeconds now, int usedMinutes) {
  if (!limits.filtered) return qv::TimeLeft();
  qv::AccountTime a;
  a.usedMinutes = usedMinutes;
  // This rounds toward minus infinity, so -1 second and -60 seconds both fall in minute -1, where
  // plain division would give 0 for -1.
  const UtcMinutes minute = now >= 0 ? now / 60 : (now - 59) / 60;
  a.extraMinutes = limits.grants.ExtraMinutes(sid, minute);
  // The pause end is kept in minutes and is turned back into seconds for ComputeTimeLeft.
  a.pausedUntil = limits.grants.PausedUntil(sid, minute) * 60;
  return qv::ComputeTimeLeft(limits.rules, zone, now, a);
}

}  // namespace notifier
