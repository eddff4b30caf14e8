// What the child's notifier says over a run of looks: the warnings at 10
// and 1 minutes fire once each, again only when the end moved past them
// (extra time, a new day); the texts after the end name the reason and the
// time the network comes back.
#include <gtest/gtest.h>

#include <vector>

#include "filter/localday.h"
#include "notifier/notice.h"

using namespace notifier;
using qv::Reason;
using qv::TimeLeft;
using qv::UtcSeconds;

namespace {

ZoneRule Beijing() {
  ZoneRule z;
  z.bias = -480;
  return z;
}

// Monday 14 December 2026 in Beijing, at a time of day.
UtcSeconds At(int day, int hour, int minute) {
  return qv::UtcOfLocal(Beijing(), qv::DayNumber(2026, 12, day), hour * 3600 + minute * 60);
}

TimeLeft Left(int minutes, Reason by = Reason::kBudget) {
  TimeLeft t;
  t.minutesLeft = minutes;
  t.endsBy = minutes < 0 ? Reason::kNone : by;
  return t;
}

TimeLeft Stopped(Reason why, UtcSeconds back) {
  TimeLeft t;
  t.blocked = true;
  t.why = why;
  t.minutesLeft = 0;
  t.backAt = back;
  return t;
}

struct Step {
  TimeLeft left;
  const wchar_t* balloon;  // a part of the balloon's title; null: no balloon
  const wchar_t* text;     // a part of the balloon's text or, without one, of the tip; null: none checked
};

struct Sequence {
  const char* name;
  std::vector<Step> steps;
};

}  // namespace

TEST(Notice, WarningsAndStopsOverRunsOfLooks) {
  const UtcSeconds now = At(14, 15, 0);
  const UtcSeconds tomorrow7 = At(15, 7, 0), today18 = At(14, 18, 0), thursday7 = At(17, 7, 0);
  const std::vector<Sequence> runs = {
      {"the budget counted down, extra time, down again",
       {{Left(30), nullptr, L"今天还可上网 30 分钟（今日上网时间）"},
        {Left(11), nullptr, nullptr},
        {Left(10), L"还剩 10 分钟", L"今天的上网时间快要用完了"},
        {Left(10), nullptr, nullptr},
        {Left(9), nullptr, nullptr},
        {Left(2), nullptr, nullptr},
        {Left(1), L"还剩 1 分钟", L"1 分钟后网络将停止"},
        {Left(1), nullptr, nullptr},
        {Stopped(Reason::kBudget, tomorrow7), L"今天的上网时间已用完", L"明天 07:00 恢复"},
        {Stopped(Reason::kBudget, tomorrow7), nullptr, L"网络已停止：今天的上网时间已用完。明天 07:00 恢复"},
        {Left(20), L"网络已恢复", L"今天还可上网 20 分钟"},
        {Left(15), nullptr, nullptr},
        {Left(10), L"还剩 10 分钟", nullptr},
        {Left(1), L"还剩 1 分钟", nullptr}}},
      {"extra time that leaves the end short of 10 minutes warns no more at 10",
       {{Left(12), nullptr, nullptr},
        {Left(8), L"还剩 8 分钟", nullptr},
        {Left(9), nullptr, nullptr},
        {Left(5), nullptr, nullptr},
        {Left(1), L"还剩 1 分钟", nullptr},
        {Left(4), nullptr, nullptr},
        {Left(1), L"还剩 1 分钟", nullptr}}},
      {"started in the last minutes: the nearer warning alone",
       {{Left(0, Reason::kTime), L"还剩 不到 1 分钟", L"允许上网的时段快要结束了"},
        {Left(0, Reason::kTime), nullptr, L"今天还可上网 不到 1 分钟（上网时段将结束）"}}},
      {"started with 5 minutes left",
       {{Left(5), L"还剩 5 分钟", nullptr}, {Left(4), nullptr, nullptr}, {Left(1), L"还剩 1 分钟", nullptr}}},
      {"nothing limits today: no icon, no balloon",
       {{Left(-1), nullptr, nullptr}}},
      {"a pause, lifted the same day",
       {{Left(40), nullptr, nullptr},
        {Stopped(Reason::kPause, today18), L"家长暂停了上网", L"今天 18:00 恢复"},
        {Left(-1), L"网络已恢复", nullptr}}},
      {"outside the window; the reason or the return changing is said again",
       {{Stopped(Reason::kTime, tomorrow7), L"现在不是允许上网的时段", L"明天 07:00 恢复"},
        {Stopped(Reason::kTime, thursday7), L"现在不是允许上网的时段", L"12月17日 07:00 恢复"},
        {Stopped(Reason::kBudget, thursday7), L"今天的上网时间已用完", L"申请加时"},
        {Stopped(Reason::kBudget, 0), L"今天的上网时间已用完", L"一周内不会自动恢复"}}},
  };
  for (const Sequence& run : runs) {
    NoticeState state;
    for (size_t i = 0; i < run.steps.size(); ++i) {
      const Step& s = run.steps[i];
      const Notice n = state.Look(s.left, now, Beijing());
      SCOPED_TRACE(std::string(run.name) + ", look " + std::to_string(i + 1));
      EXPECT_EQ(n.shown, s.left.blocked || s.left.minutesLeft >= 0);
      if (s.balloon) {
        EXPECT_NE(n.balloonTitle.find(s.balloon), std::wstring::npos) << n.balloonTitle.size();
      } else {
        EXPECT_TRUE(n.balloonTitle.empty());
      }
      if (s.text) {
        const std::wstring& where = s.balloon ? n.balloonText : n.tip;
        EXPECT_NE(where.find(s.text), std::wstring::npos);
      }
      // The tooltip must fit the notification area's 128 characters.
      EXPECT_LT(n.tip.size(), 128u);
      EXPECT_LT(n.balloonText.size(), 256u);
    }
  }
}

TEST(Notice, WhenTheNetworkComesBack) {
  const UtcSeconds now = At(14, 23, 30);
  EXPECT_EQ(WhenText(At(14, 23, 45), now, Beijing()), L"今天 23:45");
  EXPECT_EQ(WhenText(At(15, 0, 0), now, Beijing()), L"明天 00:00");
  EXPECT_EQ(WhenText(At(21, 7, 5), now, Beijing()), L"12月21日 07:05");
}
