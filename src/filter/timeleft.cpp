#include "filter/timeleft.h"

#include "filter/budgetrule.h"
#include "filter/zonetime.h"

namespace qv {
namespace {

int MondayFirst(int weekday) { return (weekday + 6) % 7; }

struct Moment {
  LocalDay day;
  int second = 0;  // of the local day
};

Moment At(const ZoneRule& zone, UtcSeconds t) {
  Moment m;
  m.day = LocalDayAt(zone, t);
  const LocalTime l = ZoneLocalTime(zone, UtcTimeOf(t));
  m.second = l.hour * 3600 + l.minute * 60 + l.second;
  return m;
}

// Why the network is off at t, and the next instant worth a look.
Reason BlockAt(const TimeRules& r, const ZoneRule& zone, const LocalDay& today, const AccountTime& a, UtcSeconds t,
               UtcSeconds* next) {
  if (a.pausedUntil > t) {
    *next = a.pausedUntil;
    return Reason::kPause;
  }
  const Moment m = At(zone, t);
  const int d = MondayFirst(m.day.weekday);
  if (r.window && !InTimeWindow(m.second, r.start[d], r.end[d])) {
    // Closed now: it opens at today's start when that lies ahead, else at
    // the next day's first second (that day's own window is seen then).
    *next = m.second < r.start[d] ? UtcOfLocal(zone, m.day.number, r.start[d]) : m.day.end;
    if (*next <= t) *next = m.day.end;
    return Reason::kTime;
  }
  // Another day starts with nothing used and no extra time.
  AccountTime onDay = a;
  if (m.day.number != today.number) onDay.usedMinutes = onDay.extraMinutes = onDay.programUsed = 0;
  onDay.pausedUntil = 0;
  if (JudgeBudget(r.budget, onDay, m.day.weekday, t, false) == Reason::kBudget) {
    *next = m.day.end;
    return Reason::kBudget;
  }
  return Reason::kNone;
}

}  // namespace

TimeLeft ComputeTimeLeft(const TimeRules& r, const ZoneRule& zone, UtcSeconds now, const AccountTime& a) {
  TimeLeft left;
  const Moment m = At(zone, now);
  UtcSeconds next = 0;
  const Reason why = BlockAt(r, zone, m.day, a, now, &next);
  if (why != Reason::kNone) {
    left.blocked = true;
    left.why = why;
    left.minutesLeft = 0;
    // Step from block to block until none holds; a week without a gap is none.
    UtcSeconds t = next;
    for (int step = 0; step < 64 && t > now && t - now <= 8 * 86400; ++step) {
      if (BlockAt(r, zone, m.day, a, t, &next) == Reason::kNone) {
        left.backAt = t;
        break;
      }
      if (next <= t) break;
      t = next;
    }
    return left;
  }
  const int d = MondayFirst(m.day.weekday);
  long best = -1;
  auto limit = [&](long minutes, Reason by) {
    if (minutes < 0) minutes = 0;
    if (best < 0 || minutes < best) {
      best = minutes;
      left.endsBy = by;
    }
  };
  if (r.window) {
    // The window closes a second after its end, or at midnight when it runs
    // past it; today only.
    UtcSeconds closes = m.day.end;
    if (m.second <= r.end[d] && r.end[d] + 1 < 86400) closes = UtcOfLocal(zone, m.day.number, r.end[d] + 1);
    if (closes > m.day.end) closes = m.day.end;
    // Open to midnight and from it again the next day: no end today.
    const int tomorrow = (d + 1) % 7;
    if (closes < m.day.end || !InTimeWindow(0, r.start[tomorrow], r.end[tomorrow]))
      limit(static_cast<long>((closes - now) / 60), Reason::kTime);
  }
  const int budget = r.budget.MinutesOn(m.day.weekday);
  if (budget != kNoBudget) limit(budget + a.extraMinutes - a.usedMinutes, Reason::kBudget);
  if (r.budget.enabled && a.programBudget != kNoBudget) limit(a.programBudget - a.programUsed, Reason::kBudget);
  left.minutesLeft = static_cast<int>(best);
  return left;
}

}  // namespace qv
