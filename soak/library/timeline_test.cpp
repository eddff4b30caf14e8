// The soak's judge of a verdict against the states of the run: which verdict
// fits an operation that ran while the settings and the clocks changed.
#include <gtest/gtest.h>

#include "timeline.h"

using namespace soak;

namespace {

constexpr ULONGLONG kGrace = 1000, kLate = 10000;

// Case 0 is blocked by text 1 only; case 1 by the budget (2 minutes) only;
// case 2 once the window has ended, by text 0 only.
Expectations Table() {
  Expectations e;
  for (int text = 0; text < 2; ++text)
    for (int after = 0; after < 2; ++after)
      for (int used = 0; used < 5; ++used) {
        std::string v = "aaa";
        if (text == 1) v[0] = 'b';
        if (used >= 2) v[1] = 'b';
        if (after && text == 0) v[2] = 'b';
        e.Set(text, after, used, v);
      }
  return e;
}

struct CheckCase {
  const char* name;
  size_t c;
  char verdict;
  ULONGLONG start, end;
  Match match;
  ULONGLONG stale;
};

// Text 0 from 1000, text 1 from 5000; the window ends at 6000; the fake
// day's minute 1 from 7000, 2 from 20000; text 0 again from 30000.
class TimelineTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(TimelineTest, Fits) {
  const CheckCase& k = GetParam();
  Expectations e = Table();
  Timeline t(&e);
  State s;
  t.Push(s, 1000);
  s.text = 1;
  t.Push(s, 5000);
  s.afterWindow = 1;
  t.Push(s, 6000);
  s.minute = 1;
  t.Push(s, 7000);
  s.minute = 2;
  t.Push(s, 20000);
  s.text = 0;
  t.Push(s, 30000);
  ULONGLONG stale = 12345;
  std::string expected;
  EXPECT_EQ(t.Check(k.c, k.verdict, k.start, k.end, kGrace, kLate, &stale, &expected), k.match) << expected;
  EXPECT_EQ(stale, k.stale);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TimelineTest,
    ::testing::Values(
        CheckCase{"InForce", 0, 'a', 2000, 2100, Match::kNow, 0},
        CheckCase{"WrongWhileInForce", 0, 'b', 2000, 2100, Match::kWrong, 0},
        CheckCase{"SpanningTheSave", 0, 'b', 4900, 5100, Match::kNow, 0},
        CheckCase{"WithinTheReloadDelay", 0, 'a', 5600, 5700, Match::kNow, 600},
        CheckCase{"PastTheReloadDelay", 0, 'a', 6500, 6600, Match::kStale, 1500},
        // The old text with the clock of the moment, a pair never in force together.
        CheckCase{"OldTextWithTheClockOfTheMoment", 2, 'b', 6500, 6600, Match::kStale, 1500},
        // Minute 1 of the budget of 2 may read as 1 or 2 used.
        CheckCase{"BudgetMinuteReadAsOne", 1, 'a', 8500, 8600, Match::kNow, 0},
        CheckCase{"BudgetMinuteReadAsTwo", 1, 'b', 8500, 8600, Match::kNow, 0},
        // The clocks get the grace and no more: no old minute is late.
        CheckCase{"BudgetUsed", 1, 'a', 21500, 21600, Match::kWrong, 0},
        CheckCase{"BlockedOnceTheWindowEnded", 2, 'b', 31500, 31600, Match::kNow, 0},
        CheckCase{"TextOlderThanTheLateLimit", 0, 'a', 25000, 25100, Match::kWrong, 0},
        CheckCase{"LateByTheTextsAge", 0, 'b', 33000, 33100, Match::kStale, 3000}),
    [](const ::testing::TestParamInfo<CheckCase>& i) { return std::string(i.param.name); });

}  // namespace
