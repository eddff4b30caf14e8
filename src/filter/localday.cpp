#include "filter/localday.h"

#include "filter/zonetime.h"

namespace qv {
namespace {

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// The local clock as one number: day * 86400 + second of the day.
int64_t LocalKey(const ZoneRule& zone, UtcSeconds at) {
  const LocalTime l = ZoneLocalTime(zone, UtcTimeOf(at));
  return DayNumber(l.year, l.month, l.day) * 86400 + l.hour * 3600 + l.minute * 60 + l.second;
}

}  // namespace

int64_t DayNumber(int y, int m, int d) {
  const int64_t yy = y - (m <= 2);
  const int64_t era = (yy >= 0 ? yy : yy - 399) / 400;
  const int64_t yoe = yy - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

LocalTime UtcTimeOf(UtcSeconds s) {
  const int64_t days = FloorDiv(s, 86400);
  const int64_t inDay = s - days * 86400;
  int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  LocalTime t;
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  t.year = static_cast<int>(t.month <= 2 ? era * 400 + yoe + 1 : era * 400 + yoe);
  t.weekday = static_cast<int>(((days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
  t.hour = static_cast<int>(inDay / 3600);
  t.minute = static_cast<int>(inDay / 60 % 60);
  t.second = static_cast<int>(inDay % 60);
  return t;
}

UtcSeconds UtcSecondsOf(const LocalTime& t) {
  return DayNumber(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

UtcSeconds UtcOfLocal(const ZoneRule& zone, int64_t day, int secondOfDay) {
  const int64_t target = day * 86400 + secondOfDay;
  // Offsets stay within a day and a half of UTC (the zone value's limits),
  // and the local clock moves forward but for the hour a change to
  // standard time repeats: the first instant past the target is found by
  // halving.
  UtcSeconds lo = target - 2 * 86400, hi = target + 2 * 86400;
  while (lo < hi) {
    const UtcSeconds mid = lo + (hi - lo) / 2;
    if (LocalKey(zone, mid) >= target) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

LocalDay LocalDayAt(const ZoneRule& zone, UtcSeconds at) {
  const LocalTime l = ZoneLocalTime(zone, UtcTimeOf(at));
  LocalDay d;
  d.number = DayNumber(l.year, l.month, l.day);
  d.weekday = l.weekday;
  d.start = UtcOfLocal(zone, d.number, 0);
  d.end = UtcOfLocal(zone, d.number + 1, 0);
  // The repeated hour of a change to standard time that crosses midnight
  // could put the found start after the instant: the day holds it still.
  if (d.start > at) d.start = at - (l.hour * 3600 + l.minute * 60 + l.second);
  if (d.end <= at) d.end = at + 1;
  return d;
}

}  // namespace qv
