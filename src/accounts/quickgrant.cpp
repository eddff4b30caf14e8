/*
 * Works out when the parent's quick controls end on the saved zone's clock, and writes the
 * resulting grants back into the settings text. Instants travel as whole minutes and are widened
 * to seconds for the qv day and zone functions, then rounded up again, so a computed end never
 * falls before the real boundary. WithQuickGrant reads the grants, applies one action, drops
 * expired ones and writes them back; GrantStateText turns the same grants into the sentence the
 * parent reads.
 */
#include "accounts/quickgrant.h"

#include <cstdio>
#include <vector>

#include "filter/localday.h"
#include "filter/zonetime.h"
#include "settings/settingstext.h"

namespace {
// The cast comes first, so the multiply by 60 is done in qv::UtcSeconds.
qv::UtcSeconds Seconds(UtcMinutes m) { return static_cast<qv::UtcSeconds>(m) * 60; }
// Rounded up: a day that ends within a minute still ends at a whole minute.
UtcMinutes MinutesUp(qv::UtcSeconds s) { return s >= 0 ? (s + 59) / 60 : s / 60; }
}  // namespace

UtcMinutes EndOfLocalDay(const ZoneRule& zone, UtcMinutes now) {
  return MinutesUp(qv::LocalDayAt(zone, Seconds(now)).end);
}

UtcMinutes NextClockTime(const ZoneRule& zone, UtcMinutes now, int hour, int minute) {
  const qv::LocalDay today = qv::LocalDayAt(zone, Seconds(now));
  // Seconds into the local day: 18:00 gives (18 * 60 + 0) * 60 = 64800.
  const int second = (hour * 60 + minute) * 60;
  const UtcMinutes later = MinutesUp(qv::UtcOfLocal(zone, today.number, second));
  // An end equal to now is refused, so at exactly 18:00 the answer is tomorrow's 18:00.
  if (later > now) return later;
  return MinutesUp(qv::UtcOfLocal(zone, today.number + 1, second));
}

std::wstring LocalTimeText(const ZoneRule& zone, UtcMinutes at) {
  const qv::LocalTime t = qv::ZoneLocalTime(zone, qv::UtcTimeOf(Seconds(at)));
  wchar_t text[48];
  swprintf(text, sizeof text / sizeof text[0], L"%d月%d日 %02d:%02d", t.month, t.day, t.hour, t.minute);
  return text;
}

bool SavedZoneOf(const char* text, ZoneRule* zone) {
  if (!text) return false;
  const std::vector<std::string> values = FindLineValues(text, kKeyTimeZone);
  return !values.empty() && ParseTimeZoneValue(values.front().c_str(), zone);
}

std::string WithQuickGrant(const std::string& text, const QuickGrant& g, const ZoneRule& zone, UtcMinutes now) {
  AccountGrants grants = ReadAccountGrants(text.c_str());
  switch (g.action) {
    case QuickAction::kPauseUntil:
      grants.Pause(g.sid, g.until, now);
      break;
    case QuickAction::kResume:
      grants.Pause(g.sid, now, now);  // an end not after now lifts it
      break;
    case QuickAction::kExtraTime:
      // Extra time is capped at the first minute of the next local day, so it lapses at midnight
      // on the saved zone's clock.
      grants.AddExtraTime(g.sid, g.minutes, EndOfLocalDay(zone, now), now);
      break;
  }
  // This runs after every action, so the text written back holds no expired grant.
  grants.DropExpired(now);
  return WithGrants(text, grants);
}

std::wstring GrantStateText(const AccountGrants& grants, const std::string& sid, const ZoneRule& zone,
                            UtcMinutes now) {
  std::wstring text;
  // PausedUntil gives 0 when no pause is in force, and the if treats that as none.
  if (const UtcMinutes until = grants.PausedUntil(sid, now)) text = L"已暂停上网，到 " + LocalTimeText(zone, until) + L" 恢复。";
  if (const int extra = grants.ExtraMinutes(sid, now)) {
    if (!text.empty()) text += L" ";
    text += L"今日已加时 " + std::to_wstring(extra) + L" 分钟。";
  }
  return text.empty() ? L"没有暂停，今日没有加时。" : text;
}
