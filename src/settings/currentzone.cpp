/*
 * Reads the platform's current time zone and turns it into the stored settings value, keeping it
 * only if it parses back.
 */
#include "settings/currentzone.h"

namespace {
// Copies each SYSTEMTIME field, including the day of week that the platform uses in its transition
// rules.
ZoneDate DateFrom(const SYSTEMTIME& t) {
  ZoneDate d;
  d.year = t.wYear;
  d.month = t.wMonth;
  d.dayOfWeek = t.wDayOfWeek;
  d.day = t.wDay;
  d.hour = t.wHour;
  d.minute = t.wMinute;
  d.second = t.wSecond;
  d.milliseconds = t.wMilliseconds;
  return d;
}
}  // namespace

ZoneRule ZoneRuleFromPlatform(const TIME_ZONE_INFORMATION& zone) {
  ZoneRule r;
  r.bias = zone.Bias;
  r.standardBias = zone.StandardBias;
  r.daylightBias = zone.DaylightBias;
  r.standardDate = DateFrom(zone.StandardDate);
  r.daylightDate = DateFrom(zone.DaylightDate);
  return r;
}

std::string CurrentTimeZoneValue() {
  TIME_ZONE_INFORMATION zone = {};
  // TIME_ZONE_ID_INVALID is the API's failure value; any other return means the structure was
  // filled.
  if (GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return std::string();
  const std::string value = FormatTimeZoneValue(ZoneRuleFromPlatform(zone));
  // A rule the library would refuse is not worth storing: the current zone holds then anyway.
  ZoneRule check;
  // The formatted value is parsed back, and one the parser refuses gives "".
  return ParseTimeZoneValue(value.c_str(), &check) ? value : std::string();
}
