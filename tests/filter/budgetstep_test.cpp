// The budget's step in the engine's walk, after the window: each account's
// profile with its own budget, a program's own minutes, a pause, extra
// time, and a system account, which has none.
#include <gtest/gtest.h>

#include <string>

#include "filter/engine.h"
#include "filter/ruleset.h"
#include "filtertestutil.h"

using namespace qvtest;

namespace {

const char kChild[] = "S-1-5-21-1004336348-1177238915-682003330-1001";
const char kOther[] = "S-1-5-21-1004336348-1177238915-682003330-1002";
const int64_t kNow = 1765600000;  // 2025-12-13, an instant the grants below are judged at

std::string BudgetSettings() {
  return Settings({"Enable time budget:1", "MonBudget:60", "TueBudget:60", "WedBudget:0", "ThuBudget:60",
                   "FriBudget:60", "SatBudget:120", "SunBudget:",
                   "Program budget:30|C:\\Games\\Game.exe",
                   "Profile 2 name:b", "Account:" + std::string(kOther) + "=2",
                   "Pause:" + std::string(kChild) + "=2025-12-13T05:00Z",
                   "Extra time:" + std::string(kOther) + "=30,2025-12-13T16:00Z"});
}

}  // namespace

TEST(BudgetStep, ByAccountProgramPauseAndWindow) {
  qv::Engine e;
  LoadEngine(&e, BudgetSettings());
  const struct {
    const char* what;
    const char* sid;
    int weekday;
    int used, programUsed;
    const char* program;
    int64_t at;
    qv::Reason reason;
  } cases[] = {
      {"Monday, a minute left", kOther, 1, 59, 0, nullptr, kNow, qv::Reason::kNone},
      {"profile 2 has no budget", kOther, 1, 600, 0, nullptr, kNow, qv::Reason::kNone},
      {"profile 1, the minute at the limit", "S-1-5-21-9-9-9-1003", 1, 60, 0, nullptr, kNow, qv::Reason::kBudget},
      {"profile 1, a minute left", "S-1-5-21-9-9-9-1003", 1, 59, 0, nullptr, kNow, qv::Reason::kNone},
      {"a budget of 0", "S-1-5-21-9-9-9-1003", 3, 0, 0, nullptr, kNow, qv::Reason::kBudget},
      {"no budget on Sunday", "S-1-5-21-9-9-9-1003", 0, 900, 0, nullptr, kNow, qv::Reason::kNone},
      {"the game's own minutes", "S-1-5-21-9-9-9-1003", 0, 40, 30, "C:\\GAMES\\game.exe", kNow, qv::Reason::kBudget},
      {"another program", "S-1-5-21-9-9-9-1003", 0, 40, 30, "C:\\Tools\\t.exe", kNow, qv::Reason::kNone},
      {"paused", kChild, 0, 0, 0, nullptr, 1765600000 - 3600, qv::Reason::kPause},
      {"the pause has ended", kChild, 0, 0, 0, nullptr, kNow + 3600 * 24, qv::Reason::kNone},
      {"SYSTEM", "S-1-5-18", 3, 900, 0, nullptr, kNow, qv::Reason::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qv::Context ctx = At(c.weekday, 12, 0, 0, c.program);
    ctx.rules = e.RulesFor(c.sid);
    ctx.usedMinutes = c.used;
    ctx.programUsedMinutes = c.programUsed;
    ctx.utcSeconds = c.at;
    e.Grants(c.sid, c.at, &ctx.extraMinutes, &ctx.pausedUntil);
    const qv::Verdict v = e.Decide(ctx);
    EXPECT_EQ(v.reason, c.reason) << qv::ReasonName(v.reason);
    EXPECT_EQ(v.block, c.reason != qv::Reason::kNone);
  }
  // The count not known: no budget is judged, the window still is.
  qv::Context unknown = At(3, 12, 0, 0);
  EXPECT_FALSE(e.Decide(unknown).block);
  // Extra time lifts profile 2's nothing and another's limit.
  int extra = 0;
  int64_t paused = 0;
  e.Grants(kOther, kNow, &extra, &paused);
  EXPECT_EQ(extra, 30);
  EXPECT_EQ(paused, 0);
  EXPECT_TRUE(e.NeedsTime(e.RulesFor("S-1-5-21-9-9-9-1003")));
  EXPECT_FALSE(e.NeedsTime(e.RulesFor("S-1-5-18")));
  EXPECT_TRUE(e.ReadsClock(e.RulesFor("S-1-5-21-9-9-9-1003")));
  EXPECT_FALSE(e.ReadsClock(e.RulesFor("S-1-5-18")));
  // Today's budget with the extra minutes: 60 + 30 for an account of profile 1.
  qv::Context more = At(1, 12, 0, 0);
  more.rules = e.RulesFor("S-1-5-21-9-9-9-1003");
  more.usedMinutes = 80;
  more.extraMinutes = 30;
  more.utcSeconds = kNow;
  EXPECT_FALSE(e.Decide(more).block);
  more.usedMinutes = 90;
  EXPECT_EQ(e.Decide(more).reason, qv::Reason::kBudget);
}
