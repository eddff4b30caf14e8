// The day as the parent's saved time zone counts it, in UTC seconds: where
// it begins and ends (a day across a summer-time change has its real
// length, 23 or 25 hours), and the UTC instant of a local time of day. The
// budget and the time left are reckoned on these. Pure arithmetic over
// zonetime.h.
#pragma once
#include <cstdint>

#include "filter/engine.h"
#include "settings/timezonevalue.h"

namespace qv {

typedef int64_t UtcSeconds;  // since 1970-01-01 00:00 UTC

// The civil UTC date and time of an instant (weekday filled in), and back.
LocalTime UtcTimeOf(UtcSeconds s);
UtcSeconds UtcSecondsOf(const LocalTime& utc);
// Days since 1970-01-01 of a civil date.
int64_t DayNumber(int year, int month, int day);

struct LocalDay {
  int64_t number = 0;  // days since 1970-01-01 of the local date
  int weekday = 0;     // 0 Sunday .. 6 Saturday
  UtcSeconds start = 0, end = 0;  // [start, end): the local day's first and next day's first second
};

// The local day of the zone that holds the instant.
LocalDay LocalDayAt(const ZoneRule& zone, UtcSeconds at);

// The first instant at which the zone's clock reads at least secondOfDay
// (0 to 86400) on local day number `day`: for a time the change to summer
// time skips, the instant the clock jumps past it.
UtcSeconds UtcOfLocal(const ZoneRule& zone, int64_t day, int secondOfDay);

}  // namespace qv
