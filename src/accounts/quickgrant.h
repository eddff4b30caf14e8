// The parent's quick controls as plain arithmetic: when "until tomorrow",
// "until 18:00" and "today only" end on the clock of the saved time zone
// (the clock the filter judges the day by), and the grants a control leaves
// in the settings text. No window, no file.
#pragma once
#include <string>

#include "settings/grants.h"
#include "settings/timezonevalue.h"

// The first minute of the next local day after now.
UtcMinutes EndOfLocalDay(const ZoneRule& zone, UtcMinutes now);
// The next minute after now at which the zone's clock reads hour:minute:
// later today, else tomorrow.
UtcMinutes NextClockTime(const ZoneRule& zone, UtcMinutes now, int hour, int minute);
// The zone's local date and time of an instant, as "12月14日 18:00".
std::wstring LocalTimeText(const ZoneRule& zone, UtcMinutes at);

// The zone a settings text was saved under ("Time zone:"); false when it
// names none that can be read.
bool SavedZoneOf(const char* text, ZoneRule* zone);

enum class QuickAction { kPauseUntil, kResume, kExtraTime };

struct QuickGrant {
  QuickAction action = QuickAction::kPauseUntil;
  std::string sid;
  UtcMinutes until = 0;  // kPauseUntil: the pause's end
  int minutes = 0;       // kExtraTime: 1 to 1440
};

// The text with the grant applied to the grants it holds (expired ones
// dropped); every other byte stays. Extra time is for the local day of now.
std::string WithQuickGrant(const std::string& text, const QuickGrant& grant, const ZoneRule& zone, UtcMinutes now);

// A pause or the extra minutes of an account as the parent reads them.
std::wstring GrantStateText(const AccountGrants& grants, const std::string& sid, const ZoneRule& zone,
                            UtcMinutes now);
