// What the child's notifier says, look after look: the tooltip with the
// minutes left, a balloon 10 minutes and 1 minute before the end, and once
// the network has stopped, why and when it comes back. Pure: each look
// gives the time left as computed then; no window, no clock of its own.
#pragma once
#include <string>

#include "filter/timeleft.h"

namespace notifier {

constexpr int kFirstWarning = 10;  // minutes before the end
constexpr int kLastWarning = 1;

struct Notice {
  // Whether the icon shows at all: the account has a limit today, or its
  // network is stopped.
  bool shown = false;
  std::wstring tip;
  // A balloon to show now; an empty title is none.
  std::wstring balloonTitle, balloonText;
};

class NoticeState {
 public:
  // One look: left as ComputeTimeLeft gives it at now; zone: the parent's
  // saved zone, for the clock time the network comes back.
  Notice Look(const qv::TimeLeft& left, qv::UtcSeconds now, const ZoneRule& zone);

 private:
  // A warning is armed while more minutes than its own are left; it fires
  // once on the way down and again only when the end has moved past it.
  bool armed10_ = true, armed1_ = true;
  bool blocked_ = false;
  qv::Reason why_ = qv::Reason::kNone;
  qv::UtcSeconds backAt_ = 0;
};

// "今天 18:00", "明天 07:00", else "12月16日 07:00", in the zone.
std::wstring WhenText(qv::UtcSeconds at, qv::UtcSeconds now, const ZoneRule& zone);

}  // namespace notifier
