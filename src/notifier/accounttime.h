// An account's time rules as the filter judges them, read from the settings
// text: its profile's window and budget, the zone the parent saved under,
// and the parent's pauses and extra time. Pure: the text, the account and
// the instant are given; the minutes used come from the record (usagefiles.h).
#pragma once
#include <string>

#include "filter/timeleft.h"
#include "settings/grants.h"

namespace notifier {

struct AccountLimits {
  bool filtered = false;  // the account follows a profile
  qv::TimeRules rules;
  bool savedZone = false;
  ZoneRule zone;  // when savedZone
  AccountGrants grants;
};

// From a settings text as stored (null or empty: the default profile with
// none of its keys, so nothing limits).
AccountLimits ReadAccountLimits(const char* text, const std::string& sid);

// The time left of the account at now, zone being the saved one or else the
// computer's. An account of no profile is never limited.
qv::TimeLeft AccountTimeLeft(const AccountLimits& limits, const std::string& sid, const ZoneRule& zone,
                             qv::UtcSeconds now, int usedMinutes);

}  // namespace notifier
