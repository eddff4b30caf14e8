// Local time under a stored zone rule, from UTC: the time window is judged
// on the clock of the zone the parent saved under, not on the zone the
// computer is set to now. Pure arithmetic, as the platform reckons it.
#pragma once
#include "filter/engine.h"
#include "settings/timezonevalue.h"

namespace qv {

// utc: year, month (1-12), day and time of day (its weekday is not read).
// Daylight saving is in force from the daylight date (in standard time)
// until the standard date (in daylight time) of the year of the instant;
// a daylight date after the standard date in the year (the southern
// hemisphere) means in force across the turn of the year.
LocalTime ZoneLocalTime(const ZoneRule& rule, const LocalTime& utc);

}  // namespace qv
