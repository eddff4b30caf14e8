// The time left and the budget's verdicts: the window and the daily budget
// together, weekday and weekend budgets, a budget of 0 and none, extra time
// and a pause, a program's own budget, and days across summer time.
#include <gtest/gtest.h>

#include "filter/budgetrule.h"
#include "filter/localday.h"
#include "filter/usagerecord.h"
#include "filter/timeleft.h"

using namespace qv;

namespace {

// UTC+8 all year (China).
ZoneRule Beijing() {
  ZoneRule z;
  z.bias = -480;
  return z;
}

// UTC+1, summer time (UTC+2) from the last Sunday of March 02:00 to the
// last Sunday of October 03:00.
ZoneRule Berlin() {
  ZoneRule z;
  z.bias = -60;
  z.daylightBias = -60;
  z.daylightDate.month = 3;
  z.daylightDate.day = 5;
  z.daylightDate.hour = 2;
  z.standardDate.month = 10;
  z.standardDate.day = 5;
  z.standardDate.hour = 3;
  return z;
}

// An instant given as the zone's local clock on a December 2026 day
// (the 14th is a Monday).
UtcSeconds Local(const ZoneRule& z, int day, int hour, int minute) {
  return UtcOfLocal(z, DayNumber(2026, 12, day), hour * 3600 + minute * 60);
}

TimeRules SchoolRules() {
  TimeRules r;
  r.window = true;
  for (int d = 0; d < 7; ++d) {
    r.start[d] = 7 * 3600;
    r.end[d] = 21 * 3600;
  }
  r.budget.enabled = true;
  for (int d = 0; d < 5; ++d) r.budget.minutes[d] = 60;
  r.budget.minutes[2] = 0;    // Wednesday: none at all
  r.budget.minutes[5] = 120;  // Saturday; Sunday has no budget
  return r;
}

}  // namespace

TEST(TimeLeft, WindowAndBudgetWhicheverEndsFirst) {
  const ZoneRule z = Beijing();
  TimeRules noBudget = SchoolRules();
  noBudget.budget.enabled = false;
  TimeRules nothing;
  const struct Case {
    const char* what;
    const TimeRules* rules;
    int day, hour, minute;  // local, December 2026
    AccountTime account;
    bool blocked;
    Reason why;  // the block's, or what ends first
    int left;
    int backDay, backHour, backMinute;  // when blocked; 0: never within a week
  } cases[] = {
      {"weekday, nothing used", nullptr, 14, 10, 0, {}, false, Reason::kBudget, 60, 0, 0, 0},
      {"a minute before the limit", nullptr, 14, 10, 0, {59}, false, Reason::kBudget, 1, 0, 0, 0},
      {"the minute at the limit", nullptr, 14, 10, 0, {60}, true, Reason::kBudget, 0, 15, 7, 0},
      {"past the limit", nullptr, 14, 10, 0, {75}, true, Reason::kBudget, 0, 15, 7, 0},
      {"extra time today", nullptr, 14, 10, 0, {60, 30}, false, Reason::kBudget, 30, 0, 0, 0},
      {"the window ends first", nullptr, 14, 20, 30, {10}, false, Reason::kTime, 30, 0, 0, 0},
      {"after the window", nullptr, 14, 22, 0, {0}, true, Reason::kTime, 0, 15, 7, 0},
      {"before the window", nullptr, 14, 6, 0, {0}, true, Reason::kTime, 0, 14, 7, 0},
      {"weekend budget", nullptr, 19, 10, 0, {100}, false, Reason::kBudget, 20, 0, 0, 0},
      {"a day without a budget", nullptr, 20, 10, 0, {500}, false, Reason::kTime, 660, 0, 0, 0},
      {"a budget of 0", nullptr, 16, 10, 0, {0}, true, Reason::kBudget, 0, 17, 7, 0},
      // Tuesday's budget used at 22:00: Wednesday has none, Thursday opens at 7.
      {"used, then a day of 0", nullptr, 15, 22, 0, {60}, true, Reason::kTime, 0, 17, 7, 0},
      {"paused", nullptr, 14, 10, 0, {0, 0, Local(z, 14, 12, 0)}, true, Reason::kPause, 0, 14, 12, 0},
      {"paused, the budget used", nullptr, 14, 10, 0, {60, 0, Local(z, 14, 12, 0)}, true, Reason::kPause, 0, 15, 7, 0},
      {"a pause that ended", nullptr, 14, 12, 0, {0, 0, Local(z, 14, 12, 0)}, false, Reason::kBudget, 60, 0, 0, 0},
      {"a program's budget", nullptr, 14, 10, 0, {10, 0, 0, 30, 25}, false, Reason::kBudget, 5, 0, 0, 0},
      {"a program's budget used", nullptr, 14, 10, 0, {10, 0, 0, 30, 30}, true, Reason::kBudget, 0, 15, 7, 0},
      {"the budget switched off", &noBudget, 14, 10, 0, {500, 0, 0, 30, 30}, false, Reason::kTime, 660, 0, 0, 0},
      {"no rule", &nothing, 14, 23, 0, {5000}, false, Reason::kNone, -1, 0, 0, 0},
  };
  const TimeRules school = SchoolRules();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TimeLeft t = ComputeTimeLeft(c.rules ? *c.rules : school, z, Local(z, c.day, c.hour, c.minute), c.account);
    EXPECT_EQ(t.blocked, c.blocked);
    EXPECT_EQ(c.blocked ? t.why : t.endsBy, c.why) << ReasonName(c.blocked ? t.why : t.endsBy);
    EXPECT_EQ(t.minutesLeft, c.left);
    EXPECT_EQ(t.backAt, c.blocked && c.backDay ? Local(z, c.backDay, c.backHour, c.backMinute) : 0);
  }
}

TEST(TimeLeft, ABudgetOfZeroEveryDayNeverComesBack) {
  TimeRules r;
  r.budget.enabled = true;
  for (int& m : r.budget.minutes) m = 0;
  const TimeLeft t = ComputeTimeLeft(r, Beijing(), Local(Beijing(), 14, 10, 0), AccountTime());
  EXPECT_TRUE(t.blocked);
  EXPECT_EQ(t.why, Reason::kBudget);
  EXPECT_EQ(t.backAt, 0);
}

// The day is the saved zone's, with its real length where summer time
// begins or ends; a window open to midnight that opens again at midnight
// has no end today.
TEST(TimeLeft, DaysAcrossSummerTime) {
  const ZoneRule z = Berlin();
  const struct {
    int month, day;
    long hours;
  } days[] = {{3, 29, 23}, {3, 28, 24}, {10, 25, 25}, {10, 26, 24}};
  for (const auto& d : days) {
    SCOPED_TRACE(d.day);
    const UtcSeconds noon = UtcOfLocal(z, DayNumber(2026, d.month, d.day), 12 * 3600);
    const LocalDay day = LocalDayAt(z, noon);
    EXPECT_EQ(day.number, DayNumber(2026, d.month, d.day));
    EXPECT_EQ(day.end - day.start, d.hours * 3600);
    EXPECT_EQ(LocalDayAt(z, day.start).number, day.number);
    EXPECT_EQ(LocalDayAt(z, day.end - 1).number, day.number);
    EXPECT_EQ(LocalDayAt(z, day.end).number, day.number + 1);
  }
  // 02:30 does not exist on the 29th of March: the clock jumps to 03:00.
  EXPECT_EQ(UtcOfLocal(z, DayNumber(2026, 3, 29), 2 * 3600 + 1800), UtcOfLocal(z, DayNumber(2026, 3, 29), 3 * 3600));

  // A window to 23:59:59 on the short day, Monday's opening at 1:00: 22:00
  // leaves two hours, and 00:30 the day but the skipped hour.
  TimeRules r;
  r.window = true;
  for (int d = 0; d < 7; ++d) r.end[d] = 86399;
  r.start[0] = 1 * 3600;
  const int64_t sunday = DayNumber(2026, 3, 29);
  TimeLeft t = ComputeTimeLeft(r, z, UtcOfLocal(z, sunday, 22 * 3600), AccountTime());
  EXPECT_EQ(t.minutesLeft, 120);
  EXPECT_EQ(t.endsBy, Reason::kTime);
  t = ComputeTimeLeft(r, z, UtcOfLocal(z, sunday, 1800), AccountTime());
  EXPECT_EQ(t.minutesLeft, 22 * 60 + 30) << "00:30 to midnight is 22 and a half hours on this day";
  r.start[0] = 0;
  t = ComputeTimeLeft(r, z, UtcOfLocal(z, sunday, 22 * 3600), AccountTime());
  EXPECT_EQ(t.minutesLeft, -1) << "open on into Monday";
}

// The step the engine takes at every decision: the same verdicts without
// the day's arithmetic; programs found by their normalised path.
TEST(TimeLeft, TheBudgetStepOfADecision) {
  TimeBudget b = SchoolRules().budget;
  b.programs = {{30, "C:\\Games\\Game.EXE"}, {10, "c:/games//game.exe"}, {0, "D:\\blocked.exe"}};
  ProgramBudgets programs;
  programs.Build(b);
  const std::string game = "c:\\games\\game.exe", other = "c:\\tools\\t.exe", blocked = "d:\\blocked.exe";
  EXPECT_EQ(programs.MinutesOf(ProgramKey(game.data(), game.size())), 10) << "the same program twice: the smaller";
  EXPECT_EQ(programs.MinutesOf(ProgramKey(other.data(), other.size())), kNoBudget);
  EXPECT_EQ(programs.MinutesOf(ProgramKey(blocked.data(), blocked.size())), 0);

  const UtcSeconds now = 1000000;
  const struct {
    const char* what;
    int weekday;
    AccountTime account;
    bool system;
    Reason why;
  } cases[] = {
      {"Monday, a minute left", 1, {59}, false, Reason::kNone},
      {"Monday, used", 1, {60}, false, Reason::kBudget},
      {"Monday, used, extra time", 1, {60, 5}, false, Reason::kNone},
      {"Wednesday's 0", 3, {0}, false, Reason::kBudget},
      {"Sunday has none", 0, {900}, false, Reason::kNone},
      {"paused", 0, {0, 0, now + 1}, false, Reason::kPause},
      {"a pause ended", 0, {0, 0, now}, false, Reason::kNone},
      {"a program's own used", 0, {0, 0, 0, 10, 10}, false, Reason::kBudget},
      {"SYSTEM", 1, {600, 0, now + 1, 10, 10}, true, Reason::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(JudgeBudget(b, c.account, c.weekday, now, c.system), c.why);
  }
  b.enabled = false;
  EXPECT_EQ(JudgeBudget(b, {600, 0, 0, 10, 10}, 1, now, false), Reason::kNone) << "the budget switched off";
  EXPECT_EQ(JudgeBudget(b, {0, 0, now + 1}, 1, now, false), Reason::kPause) << "a pause holds without a budget";
}
