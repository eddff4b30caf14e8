// The notifier's icon as the notification area gets it: added with the
// minutes left as its tooltip, a warning balloon at 10 minutes, the
// reason and the return once the network stopped, gone while nothing
// limits; 申请加时 from its menu looks again when time was given; the icon
// put back when the taskbar is made anew.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter/localday.h"
#include "notifier/notifierwnd.h"

namespace {

struct Call {
  DWORD message;
  UINT flags;
  std::wstring tip, title, info;
};

class TestNotifier : public CNotifierWnd {
 public:
  explicit TestNotifier(Source source) : CNotifierWnd(std::move(source)) {}
  std::vector<Call> calls;
  int asks = 0;
  bool grant = false;

 protected:
  BOOL NotifyIcon(DWORD message, NOTIFYICONDATAW* data) override {
    EXPECT_EQ(data->cbSize, static_cast<DWORD>(NOTIFYICONDATAW_V2_SIZE));
    calls.push_back({message, data->uFlags, data->szTip, data->szInfoTitle, data->szInfo});
    return TRUE;
  }
  bool AskForTime() override {
    ++asks;
    return grant;
  }
};

ZoneRule Beijing() {
  ZoneRule z;
  z.bias = -480;
  return z;
}

}  // namespace

TEST(NotifierWindow, TheIconFollowsTheTimeLeft) {
  CNotifierWnd::Look look;
  look.zone = Beijing();
  look.now = qv::UtcOfLocal(look.zone, qv::DayNumber(2026, 12, 14), 15 * 3600);
  look.left.minutesLeft = 30;
  look.left.endsBy = qv::Reason::kBudget;
  int looks = 0;
  TestNotifier wnd([&] {
    ++looks;
    return look;
  });
  ASSERT_TRUE(wnd.Create());
  ASSERT_EQ(wnd.calls.size(), 1u);
  EXPECT_EQ(wnd.calls[0].message, static_cast<DWORD>(NIM_ADD));
  EXPECT_EQ(wnd.calls[0].tip, L"今天还可上网 30 分钟（今日上网时间）");
  EXPECT_FALSE(wnd.calls[0].flags & NIF_INFO);

  look.left.minutesLeft = 10;
  SendMessageW(wnd.hwnd(), WM_TIMER, CNotifierWnd::kLookTimer, 0);
  ASSERT_EQ(wnd.calls.size(), 2u);
  EXPECT_EQ(wnd.calls[1].message, static_cast<DWORD>(NIM_MODIFY));
  EXPECT_TRUE(wnd.calls[1].flags & NIF_INFO);
  EXPECT_EQ(wnd.calls[1].title, L"上网时间还剩 10 分钟");
  EXPECT_EQ(wnd.calls[1].tip, L"今天还可上网 10 分钟（今日上网时间）");

  look.left = qv::TimeLeft();
  look.left.blocked = true;
  look.left.why = qv::Reason::kBudget;
  look.left.minutesLeft = 0;
  look.left.backAt = qv::UtcOfLocal(look.zone, qv::DayNumber(2026, 12, 15), 0);
  wnd.Refresh();
  ASSERT_EQ(wnd.calls.size(), 3u);
  EXPECT_EQ(wnd.calls[2].title, L"今天的上网时间已用完");
  EXPECT_EQ(wnd.calls[2].tip, L"网络已停止：今天的上网时间已用完。明天 00:00 恢复");

  // 申请加时 from the menu: a grant brings a look at once, a refusal none.
  const int before = looks;
  SendMessageW(wnd.hwnd(), WM_COMMAND, CNotifierWnd::kMenuAskTime, 0);
  EXPECT_EQ(wnd.asks, 1);
  EXPECT_EQ(looks, before);
  wnd.grant = true;
  look.left = qv::TimeLeft();
  look.left.minutesLeft = 20;
  look.left.endsBy = qv::Reason::kBudget;
  SendMessageW(wnd.hwnd(), WM_COMMAND, CNotifierWnd::kMenuAskTime, 0);
  EXPECT_EQ(wnd.asks, 2);
  EXPECT_EQ(looks, before + 1);
  EXPECT_EQ(wnd.calls.back().title, L"网络已恢复");

  // Explorer made anew: the icon is added again.
  const size_t n = wnd.calls.size();
  SendMessageW(wnd.hwnd(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  ASSERT_EQ(wnd.calls.size(), n + 1);
  EXPECT_EQ(wnd.calls.back().message, static_cast<DWORD>(NIM_ADD));

  // Nothing limits any more: the icon goes.
  look.left = qv::TimeLeft();
  wnd.Refresh();
  EXPECT_EQ(wnd.calls.back().message, static_cast<DWORD>(NIM_DELETE));
}
