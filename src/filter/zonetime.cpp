/*
 * Converts a UTC calendar time into local time under a stored zone rule by pure day-count
 * arithmetic. Dates become days since 1970 and back again. The rule's two transitions are resolved
 * for the instant's year and moved to UTC by the offset of the clock each is stated on. The chosen
 * offset is then subtracted from the UTC milliseconds, and the result is split into date, weekday
 * and time.
 */
#include "filter/zonetime.h"

#include <cstdint>

namespace qv {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, so the leap day falls last; January and February belong to the
  // year before.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // doy is the day of a March-based year: March 1 gives 0 and January 1 gives (1530 + 2) / 5 =
  // 306.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Worked check: 1970-01-01 gives year 1969, era 4, yoe 369 and doe 135080, and 584388 + 135080 -
  // 719468 = 0.
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, int* m, int* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = *m <= 2 ? era * 400 + yoe + 1 : era * 400 + yoe;
}

// Rounds toward minus infinity. FloorDiv(-1, 1000) is -1 where -1 / 1000 is 0, so instants before
// 1970 land in the right second and day.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// Weekday (0 Sunday) of a day count; 1970-01-01 was a Thursday.
int Weekday(int64_t days) { return static_cast<int>(((days % 7) + 7 + 4) % 7); }

int MonthLength(int64_t y, int m) {
  // Found as the gap between the first day of this month and the first day of the next; December
  // wraps to January of y + 1.
  return static_cast<int>(DaysFromCivil(m == 12 ? y + 1 : y, m == 12 ? 1 : m + 1, 1) - DaysFromCivil(y, m, 1));
}

// Milliseconds since 1970 of the transition in year y, on the clock it is stated in.
int64_t TransitionAt(const ZoneDate& t, int64_t y) {
  int day = t.day;
  if (t.year == 0) {
    // The day-th such weekday of the month; the fifth is the last there is.
    const int first = 1 + (t.dayOfWeek - Weekday(DaysFromCivil(y, t.month, 1)) + 7) % 7;
    // The fifth occurrence runs past the month's end in short months, and the loop below steps it
    // back a week to the last one.
    day = first + 7 * (t.day - 1);
    while (day > MonthLength(y, t.month)) day -= 7;
  } else if (day > MonthLength(y, t.month)) {
    // A fixed date past the month's end is clamped; day 31 in April becomes 30.
    day = MonthLength(y, t.month);
  }
  const int64_t seconds =
      DaysFromCivil(y, t.month, day) * 86400 + int64_t{t.hour} * 3600 + int64_t{t.minute} * 60 + t.second;
  return seconds * 1000 + t.milliseconds;
}

}  // namespace

LocalTime ZoneLocalTime(const ZoneRule& rule, const LocalTime& utc) {
  const int64_t utcMs = (DaysFromCivil(utc.year, utc.month, utc.day) * 86400 + int64_t{utc.hour} * 3600 +
                        int64_t{utc.minute} * 60 + utc.second) *
                       1000;
  // Bias is in minutes, hence 60000 ms per minute; local time is UTC minus the offset.
  const int64_t standardOffset = static_cast<int64_t>(rule.bias + rule.standardBias) * 60000;
  int64_t offset = standardOffset;
  if (rule.HasDaylightSaving()) {
    const int64_t daylightOffset = static_cast<int64_t>(rule.bias + rule.daylightBias) * 60000;
    int64_t year;
    int month, day;
    // The transition year is taken from the instant read on standard time.
    CivilFromDays(FloorDiv(utcMs - standardOffset, 86400000), &year, &month, &day);
    // The daylight date is stated in standard time and the standard date in daylight time; adding
    // each clock's offset puts both on UTC.
    const int64_t begins = TransitionAt(rule.daylightDate, year) + standardOffset;
    const int64_t ends = TransitionAt(rule.standardDate, year) + daylightOffset;
    // When begins falls after ends within the year, daylight time spans the turn of the year, so
    // either side counts.
    const bool daylight = begins < ends ? utcMs >= begins && utcMs < ends : utcMs >= begins || utcMs < ends;
    if (daylight) offset = daylightOffset;
  }
  const int64_t localSeconds = FloorDiv(utcMs - offset, 1000);
  const int64_t days = FloorDiv(localSeconds, 86400);
  const int64_t inDay = localSeconds - days * 86400;
  LocalTime out;
  int64_t year;
  CivilFromDays(days, &year, &out.month, &out.day);
  out.year = static_cast<int>(year);
  out.weekday = Weekday(days);
  out.hour = static_cast<int>(inDay / 3600);
  out.minute = static_cast<int>(inDay / 60 % 60);
  out.second = static_cast<int>(inDay % 60);
  return out;
}

}  // namespace qv
