// The time zone in force when the parent saved, as the "Time zone:" value:
// the platform's zone rule (offset and daylight-saving dates), so that the
// filter library can turn UTC into the parent's local time by arithmetic
// alone, whatever zone the computer is set to later. Plain code, no window.
#pragma once
#include <string>

// A transition as the platform states it. With year 0 (the usual form): the
// day-th (1 to 5, 5 the last) weekday dayOfWeek (0 Sunday) of month. With
// a year: that date (month, day), taken as recurring every year.
struct ZoneDate {
  int year = 0, month = 0, dayOfWeek = 0, day = 0;
  int hour = 0, minute = 0, second = 0, milliseconds = 0;
};

struct ZoneRule {
  int bias = 0;          // minutes; UTC = local time + bias
  int standardBias = 0;  // added to bias outside daylight saving
  int daylightBias = 0;  // added to bias during daylight saving
  ZoneDate standardDate;  // daylight saving ends, in daylight time; month 0: none
  ZoneDate daylightDate;  // daylight saving begins, in standard time; month 0: none
  bool HasDaylightSaving() const { return standardDate.month != 0 && daylightDate.month != 0; }
};

// Nineteen decimal numbers with single spaces: bias, standard bias,
// daylight bias, then year, month, weekday, day, hour, minute, second and
// milliseconds of the standard date and of the daylight date.
std::string FormatTimeZoneValue(const ZoneRule& rule);

// The rule of a value written by FormatTimeZoneValue. False, rule untouched,
// for anything else: other text, missing or extra numbers, a number out of
// its range (offsets beyond a day, a date that is none).
bool ParseTimeZoneValue(const char* value, ZoneRule* rule);
