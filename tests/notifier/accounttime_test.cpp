// The account's limits as the notifier reads them from the settings text:
// its own profile's window and budget, the saved zone, its extra time and
// pause (not another account's), and no limit for an account not filtered.
#include <gtest/gtest.h>

#include <string>

#include "filter/localday.h"
#include "notifier/accounttime.h"
#include "settings/grants.h"

using namespace notifier;

namespace {

// Only the Account lines give these SIDs a profile; the SID ending 1003 used in the cases has no
// line and so follows profile 1, the default.
const std::string kChild = "S-1-5-21-1-2-3-1001";
const std::string kSister = "S-1-5-21-1-2-3-1002";
const std::string kParent = "S-1-5-21-1-2-3-1000";

// The settings text and every case time use this one zone, so the local hours in the cases match
// the ones the notifier reads back.
ZoneRule Beijing() {
  ZoneRule z;
  z.bias = -480;
  return z;
}

// Monday 14 December 2026, Beijing time.
qv::UtcSeconds Monday(int hour, int minute) {
  // Turns a local time of day on that date into UTC seconds; Monday(18, 0) is both the pause's end
  // and the time of the case that sees the pause over.
  return qv::UtcOfLocal(Beijing(), qv::DayNumber(2026, 12, 14), hour * 3600 + minute * 60);
}

std::string Settings() {
  // The end of Monday's local day, so the extra time written below lasts through all of Monday.
  const qv::UtcSeconds endOfDay = qv::LocalDayAt(Beijing(), Monday(12, 0)).end;
  std::string t = "Time zone:" + FormatTimeZoneValue(Beijing()) + "\r\n";
  // Profile 1: a window from 16:00 to 20:00 every day.
  t += "Enable time limit:1\r\n";
  // Profile 1's keys carry no prefix, unlike the "Profile 2" keys below.
  for (const char* day : {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"})
    t += std::string(day) + "StartTime:16:00:00\r\n" + day + "EndTime:20:00:00\r\n";
  // Profile 2: an hour a day on Monday, no window.
  t += "Profile 2 name:kids\r\nProfile 2 Enable time budget:1\r\nProfile 2 MonBudget:60\r\n";
  // 0 puts kParent under no profile, which the last case expects as minutesLeft -1 even with 500
  // minutes used.
  t += "Account:" + kChild + "=2\r\nAccount:" + kSister + "=2\r\nAccount:" + kParent + "=0\r\n";
  // Only kChild gets the 15 minutes, so its 60-minute budget becomes 75: 50 used leaves 25, and 75
  // used blocks it by budget.
  t += "Extra time:" + kChild + "=15," + FormatUtcMinutes(endOfDay / 60) + "\r\n";
  t += "Pause:" + kSister + "=" + FormatUtcMinutes(Monday(18, 0) / 60) + "\r\n";
  return t;
}

}  // namespace

TEST(AccountTime, EachAccountByItsProfileAndGrants) {
  const std::string text = Settings();
  struct Case {
    const char* what;
    std::string sid;
    qv::UtcSeconds at;
    int used;
    bool blocked;
    qv::Reason why;
    int minutesLeft;
  } cases[] = {
      {"the budget with the extra time", kChild, Monday(12, 0), 50, false, qv::Reason::kNone, 25},
      {"the budget and the extra time used", kChild, Monday(12, 0), 75, true, qv::Reason::kBudget, 0},
      {"another account of the profile gets no extra time, and is paused", kSister, Monday(12, 0), 0, true,
       qv::Reason::kPause, 0},
      {"the pause ends by itself", kSister, Monday(18, 0), 0, false, qv::Reason::kNone, 60},
      {"the default profile's window", "S-1-5-21-1-2-3-1003", Monday(19, 30), 0, false, qv::Reason::kNone, 30},
      {"outside the default profile's window", "S-1-5-21-1-2-3-1003", Monday(12, 0), 0, true, qv::Reason::kTime, 0},
      {"an account not filtered", kParent, Monday(12, 0), 500, false, qv::Reason::kNone, -1},
  };
  for (const Case& c : cases) {
    const AccountLimits limits = ReadAccountLimits(text.c_str(), c.sid);
    ASSERT_TRUE(limits.savedZone) << c.what;
    // used is the minutes already counted today; the zone passed back is the one read from the
    // text.
    const qv::TimeLeft left = AccountTimeLeft(limits, c.sid, limits.zone, c.at, c.used);
    EXPECT_EQ(left.blocked, c.blocked) << c.what;
    EXPECT_EQ(left.why, c.why) << c.what;
    EXPECT_EQ(left.minutesLeft, c.minutesLeft) << c.what;
  }
}

TEST(AccountTime, NoSettingsLimitNothing) {
  // A null pointer and empty text must both read as no limits, even with 100 minutes used.
  for (const char* text : {static_cast<const char*>(nullptr), ""}) {
    const AccountLimits limits = ReadAccountLimits(text, kChild);
    const qv::TimeLeft left = AccountTimeLeft(limits, kChild, Beijing(), Monday(12, 0), 100);
    EXPECT_FALSE(left.blocked);
    EXPECT_EQ(left.minutesLeft, -1);
  }
}
