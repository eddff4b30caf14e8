#include "notifier/notice.h"

#include <cwchar>

#include "filter/localday.h"
#include "filter/zonetime.h"

namespace notifier {
namespace {

std::wstring Format(const wchar_t* format, int a, int b = 0, int c = 0) {
  wchar_t text[128];
  swprintf(text, sizeof text / sizeof text[0], format, a, b, c);
  return text;
}

// "45 分钟", or "不到 1 分钟" in the last minute.
std::wstring Minutes(int minutes) {
  if (minutes <= 0) return L"不到 1 分钟";
  return Format(L"%d 分钟", minutes);
}

const wchar_t* StoppedTitle(qv::Reason why) {
  switch (why) {
    case qv::Reason::kBudget: return L"今天的上网时间已用完";
    case qv::Reason::kPause: return L"家长暂停了上网";
    default: return L"现在不是允许上网的时段";
  }
}

std::wstring BackText(const qv::TimeLeft& left, qv::UtcSeconds now, const ZoneRule& zone) {
  if (left.backAt <= now) return L"一周内不会自动恢复";
  return WhenText(left.backAt, now, zone) + L" 恢复";
}

std::wstring LeftTip(const qv::TimeLeft& left) {
  std::wstring tip = L"今天还可上网 " + Minutes(left.minutesLeft);
  tip += left.endsBy == qv::Reason::kTime ? L"（上网时段将结束）" : L"（今日上网时间）";
  return tip;
}

}  // namespace

std::wstring WhenText(qv::UtcSeconds at, qv::UtcSeconds now, const ZoneRule& zone) {
  const int64_t days = qv::LocalDayAt(zone, at).number - qv::LocalDayAt(zone, now).number;
  const qv::LocalTime l = qv::ZoneLocalTime(zone, qv::UtcTimeOf(at));
  std::wstring day;
  if (days == 0) day = L"今天";
  else if (days == 1) day = L"明天";
  else day = Format(L"%d月%d日", l.month, l.day);
  return day + Format(L" %02d:%02d", l.hour, l.minute);
}

Notice NoticeState::Look(const qv::TimeLeft& left, qv::UtcSeconds now, const ZoneRule& zone) {
  Notice n;
  if (left.blocked) {
    n.shown = true;
    const std::wstring back = BackText(left, now, zone);
    n.tip = L"网络已停止：" + std::wstring(StoppedTitle(left.why)) + L"。" + back;
    // Said once when the network stops, and again only when the reason or
    // the time it comes back changes.
    if (!blocked_ || why_ != left.why || backAt_ != left.backAt) {
      n.balloonTitle = StoppedTitle(left.why);
      n.balloonText = L"网络已停止，" + back + L"。";
      if (left.why == qv::Reason::kBudget) n.balloonText += L"需要加时，请家长在此图标的菜单中点“申请加时”。";
    }
    blocked_ = true;
    why_ = left.why;
    backAt_ = left.backAt;
    return n;
  }
  const bool wasBlocked = blocked_;
  blocked_ = false;
  why_ = qv::Reason::kNone;
  backAt_ = 0;
  if (left.minutesLeft < 0) {
    armed10_ = armed1_ = true;
    if (wasBlocked) {
      n.balloonTitle = L"网络已恢复";
      n.balloonText = L"今天没有上网时间的限制了。";
    }
    return n;
  }
  n.shown = true;
  n.tip = LeftTip(left);
  // Minutes left only fall while the end stays where it is: more than a
  // warning's minutes again means the end moved (extra time, a new day).
  if (left.minutesLeft > kFirstWarning) armed10_ = true;
  if (left.minutesLeft > kLastWarning) armed1_ = true;
  const bool fire1 = armed1_ && left.minutesLeft <= kLastWarning;
  const bool fire10 = !fire1 && armed10_ && left.minutesLeft <= kFirstWarning;
  if (fire1 || fire10 || wasBlocked) {
    // A balloon for the nearer end stands for the one before it.
    if (left.minutesLeft <= kFirstWarning) armed10_ = false;
    if (left.minutesLeft <= kLastWarning) armed1_ = false;
  }
  if (wasBlocked) {
    n.balloonTitle = L"网络已恢复";
    n.balloonText = n.tip + L"。";
  } else if (fire1 || fire10) {
    n.balloonTitle = L"上网时间还剩 " + Minutes(left.minutesLeft);
    n.balloonText = (left.endsBy == qv::Reason::kTime ? L"允许上网的时段快要结束了" : L"今天的上网时间快要用完了") +
                    std::wstring(L"，") + Minutes(left.minutesLeft) + L"后网络将停止，请保存好正在做的事。";
  }
  return n;
}

}  // namespace notifier
