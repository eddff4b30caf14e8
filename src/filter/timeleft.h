// How much time an account has left today, and when its network comes back:
// the time window and the daily budget hold together, whichever ends first,
// and a pause of the parent's goes before both. The engine's budget rule
// judges by it, and the window, the tray and the child's notifier show it.
// Pure: the caller gives the rules, the zone the parent saved under, the
// instant and the account's minutes.
#pragma once
#include "filter/engine.h"
#include "filter/localday.h"
#include "settings/budgetrules.h"
#include "settings/timezonevalue.h"

namespace qv {

// One profile's time rules.
struct TimeRules {
  bool window = false;               // "Enable time limit:"
  int start[7] = {}, end[7] = {};    // seconds of the day, Monday first; end included
  TimeBudget budget;
};

// What the account has used and been given, on the day of the instant.
struct AccountTime {
  int usedMinutes = 0;          // the account's minutes online today
  int extraMinutes = 0;         // today's extra time
  UtcSeconds pausedUntil = 0;   // a pause in force until then; 0 none
  // A program with a budget of its own: its minutes a day (kNoBudget: none)
  // and what it used today.
  int programBudget = kNoBudget;
  int programUsed = 0;
};

struct TimeLeft {
  bool blocked = false;
  // kPause, kTime (outside the window) or kBudget; kNone when not blocked.
  Reason why = Reason::kNone;
  // Not blocked: minutes left today before the window closes or the budget
  // is used, whichever comes first (rounded down); -1 when nothing limits
  // today. Blocked: 0.
  int minutesLeft = -1;
  // Not blocked and limited: what ends first, kTime or kBudget.
  Reason endsBy = Reason::kNone;
  // Blocked: the instant the network comes back (within a week); 0 when it
  // does not within a week (a budget of 0 every day).
  UtcSeconds backAt = 0;
};

TimeLeft ComputeTimeLeft(const TimeRules& rules, const ZoneRule& zone, UtcSeconds now, const AccountTime& account);

// Whether the window lets the network through at a second of the day, on
// the day whose start and end these are: end included; a start after the
// end is a window across midnight.
inline bool InTimeWindow(int second, int start, int end) {
  if (start <= end) return second >= start && second <= end;
  return second >= start || second <= end;
}

}  // namespace qv
