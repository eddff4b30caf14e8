/*
 * Writes a ZoneRule as nineteen space-separated integers and reads it back. Field maps each index
 * to its member, so writer and reader walk the same order: indices 0 to 2 are the offsets, 3 to 10
 * the standard date and 11 to 18 the daylight date. The parser follows that layout strictly and
 * refuses values outside their ranges.
 */
#include "settings/timezonevalue.h"

#include <cstdio>

namespace {

constexpr int kFields = 19;
constexpr int kMaxOffset = 24 * 60;

// (i - 3) % 8 picks the date member: index 4 is the standard date's month, and index 12 is the
// daylight date's month.
int* Field(ZoneRule& r, int i) {
  ZoneDate* d = i < 11 ? &r.standardDate : &r.daylightDate;
  int* date[8] = {&d->year, &d->month, &d->dayOfWeek, &d->day, &d->hour, &d->minute, &d->second, &d->milliseconds};
  switch (i) {
    case 0: return &r.bias;
    case 1: return &r.standardBias;
    case 2: return &r.daylightBias;
    default: return date[(i - 3) % 8];
  }
}

bool DateInRange(const ZoneDate& d) {
  if (d.month < 0 || d.month > 12 || d.year < 0 || d.year > 30827) return false;
  if (d.hour < 0 || d.hour > 23 || d.minute < 0 || d.minute > 59 || d.second < 0 || d.second > 59 ||
      d.milliseconds < 0 || d.milliseconds > 999 || d.dayOfWeek < 0 || d.dayOfWeek > 6)
    return false;
  if (d.month == 0) return true;  // no transition: the rest is not read
  // With year 0, day is the occurrence, 1 to 5. With a year, day is a calendar day, 1 to 31, not
  // checked against the month's length.
  return d.year == 0 ? d.day >= 1 && d.day <= 5 : d.day >= 1 && d.day <= 31;
}

}  // namespace

std::string FormatTimeZoneValue(const ZoneRule& rule) {
  // The copy exists because Field takes a non-const rule.
  ZoneRule r = rule;
  std::string out;
  for (int i = 0; i < kFields; ++i) {
    char number[16];
    snprintf(number, sizeof number, i ? " %d" : "%d", *Field(r, i));
    out += number;
  }
  return out;
}

bool ParseTimeZoneValue(const char* value, ZoneRule* rule) {
  ZoneRule r;
  const char* p = value;
  for (int i = 0; i < kFields; ++i) {
    if (i > 0 && *p++ != ' ') return false;
    const bool negative = *p == '-' && i < 3;  // only the offsets have a sign
    if (negative) ++p;
    if (*p < '0' || *p > '9') return false;
    int n = 0, digits = 0;
    while (*p >= '0' && *p <= '9') {
      // Five digits bound n at 99999 with no overflow, and still fit the largest year, 30827.
      if (++digits > 5) return false;  // no field needs more
      n = n * 10 + (*p++ - '0');
    }
    *Field(r, i) = negative ? -n : n;
  }
  // Any text after the nineteenth number is refused.
  if (*p != '\0') return false;
  for (int offset : {r.bias, r.standardBias, r.daylightBias})
    if (offset < -kMaxOffset || offset > kMaxOffset) return false;
  if (!DateInRange(r.standardDate) || !DateInRange(r.daylightDate)) return false;
  *rule = r;
  return true;
}
