// The computer's time zone now, as the full save stores it ("Time zone:").
#pragma once
#include <windows.h>

#include <string>

#include "settings/timezonevalue.h"

ZoneRule ZoneRuleFromPlatform(const TIME_ZONE_INFORMATION& zone);

// The value of the zone in force, or "" when the platform cannot say.
std::string CurrentTimeZoneValue();
