// Local time under a stored zone rule: offsets, daylight-saving dates in
// both hemispheres, the turn of the day and the year, the engine's use of
// the "Time zone:" line; under Windows, every zone the platform knows
// against the platform's own conversion.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "filter/zonetime.h"
#include "filtertestutil.h"

#ifdef _WIN32
#include <windows.h>

#include <vector>

#include "settings/currentzone.h"
#endif

using namespace qvtest;

namespace {

ZoneDate Relative(int month, int week, int hour, int minute = 0) {
  ZoneDate d;
  d.month = month;
  d.dayOfWeek = 0;  // Sunday, as every zone of these tests changes
  d.day = week;
  d.hour = hour;
  d.minute = minute;
  return d;
}

ZoneRule Rule(int bias, int daylightBias = 0, ZoneDate standard = {}, ZoneDate daylight = {}) {
  ZoneRule r;
  r.bias = bias;
  r.daylightBias = daylightBias;
  r.standardDate = standard;
  r.daylightDate = daylight;
  return r;
}

const ZoneRule kChina = Rule(-480);
const ZoneRule kEastern = Rule(300, -60, Relative(11, 1, 2), Relative(3, 2, 2));
const ZoneRule kSydney = Rule(-600, -60, Relative(4, 1, 3), Relative(10, 1, 2));
const ZoneRule kCentralEurope = Rule(-60, -60, Relative(10, 5, 3), Relative(3, 5, 2));
const ZoneRule kNewfoundland = Rule(210, -60, Relative(11, 1, 2), Relative(3, 2, 2));
const ZoneRule kLineIslands = Rule(-840);
const ZoneRule kNepal = Rule(-345);

ZoneRule Absolute() {
  ZoneDate begins = Relative(3, 15, 2), ends = Relative(10, 15, 2);
  begins.year = ends.year = 2026;
  return Rule(0, -60, ends, begins);
}

qv::LocalTime Utc(int year, int month, int day, int hour, int minute, int second) {
  qv::LocalTime t;
  t.year = year, t.month = month, t.day = day, t.hour = hour, t.minute = minute, t.second = second;
  t.weekday = 9;  // not read
  return t;
}

std::string Text(const qv::LocalTime& t) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  char s[48];
  snprintf(s, sizeof s, "%s %04d-%02d-%02d %02d:%02d:%02d", t.weekday >= 0 && t.weekday < 7 ? kDays[t.weekday] : "?",
           t.year, t.month, t.day, t.hour, t.minute, t.second);
  return s;
}

struct ZoneCase {
  const char* what;
  ZoneRule rule;
  qv::LocalTime utc;
  const char* local;
};

std::ostream& operator<<(std::ostream& o, const ZoneCase& c) { return o << c.what; }

class ZoneTimeTest : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(ZoneTimeTest, FromUtc) {
  EXPECT_EQ(Text(qv::ZoneLocalTime(GetParam().rule, GetParam().utc)), GetParam().local);
}

INSTANTIATE_TEST_SUITE_P(Zones, ZoneTimeTest, ::testing::Values(
    ZoneCase{"China, into the new year", kChina, Utc(2026, 12, 31, 16, 30, 0), "Fri 2027-01-01 00:30:00"},
    ZoneCase{"China, leap day", kChina, Utc(2028, 2, 28, 20, 0, 0), "Tue 2028-02-29 04:00:00"},
    ZoneCase{"Line Islands, a day ahead", kLineIslands, Utc(2026, 2, 28, 12, 0, 0), "Sun 2026-03-01 02:00:00"},
    ZoneCase{"Nepal, a quarter hour", kNepal, Utc(2026, 6, 1, 0, 0, 0), "Mon 2026-06-01 05:45:00"},
    ZoneCase{"Eastern, before spring", kEastern, Utc(2026, 3, 8, 6, 59, 59), "Sun 2026-03-08 01:59:59"},
    ZoneCase{"Eastern, spring forward", kEastern, Utc(2026, 3, 8, 7, 0, 0), "Sun 2026-03-08 03:00:00"},
    ZoneCase{"Eastern, last daylight second", kEastern, Utc(2026, 11, 1, 5, 59, 59), "Sun 2026-11-01 01:59:59"},
    ZoneCase{"Eastern, fall back", kEastern, Utc(2026, 11, 1, 6, 0, 0), "Sun 2026-11-01 01:00:00"},
    ZoneCase{"Eastern, the day before in UTC's next day", kEastern, Utc(2026, 7, 4, 2, 0, 0), "Fri 2026-07-03 22:00:00"},
    ZoneCase{"Newfoundland, half an hour, summer", kNewfoundland, Utc(2026, 7, 1, 12, 0, 0), "Wed 2026-07-01 09:30:00"},
    ZoneCase{"Newfoundland, winter", kNewfoundland, Utc(2026, 1, 1, 12, 0, 0), "Thu 2026-01-01 08:30:00"},
    ZoneCase{"Sydney, summer across the year", kSydney, Utc(2026, 1, 15, 0, 0, 0), "Thu 2026-01-15 11:00:00"},
    ZoneCase{"Sydney, winter", kSydney, Utc(2026, 7, 15, 0, 0, 0), "Wed 2026-07-15 10:00:00"},
    ZoneCase{"Sydney, last daylight second", kSydney, Utc(2026, 4, 4, 15, 59, 59), "Sun 2026-04-05 02:59:59"},
    ZoneCase{"Sydney, fall back", kSydney, Utc(2026, 4, 4, 16, 0, 0), "Sun 2026-04-05 02:00:00"},
    ZoneCase{"Sydney, before spring", kSydney, Utc(2026, 10, 3, 15, 59, 59), "Sun 2026-10-04 01:59:59"},
    ZoneCase{"Sydney, spring forward", kSydney, Utc(2026, 10, 3, 16, 0, 0), "Sun 2026-10-04 03:00:00"},
    ZoneCase{"Europe, the fifth Sunday", kCentralEurope, Utc(2026, 3, 29, 1, 0, 0), "Sun 2026-03-29 03:00:00"},
    ZoneCase{"Europe, before it", kCentralEurope, Utc(2026, 3, 29, 0, 59, 59), "Sun 2026-03-29 01:59:59"},
    ZoneCase{"Europe, no fifth Sunday: the last", kCentralEurope, Utc(2027, 3, 28, 1, 0, 0), "Sun 2027-03-28 03:00:00"},
    ZoneCase{"Europe, not a week early", kCentralEurope, Utc(2027, 3, 21, 1, 0, 0), "Sun 2027-03-21 02:00:00"},
    ZoneCase{"Europe, fall back", kCentralEurope, Utc(2026, 10, 25, 1, 0, 0), "Sun 2026-10-25 02:00:00"},
    ZoneCase{"Europe, before it", kCentralEurope, Utc(2026, 10, 25, 0, 59, 59), "Sun 2026-10-25 02:59:59"},
    ZoneCase{"a standard bias of its own", [] { ZoneRule r = Rule(0); r.standardBias = 60; return r; }(),
             Utc(2026, 5, 5, 12, 0, 0), "Tue 2026-05-05 11:00:00"},
    ZoneCase{"absolute dates, inside", Absolute(), Utc(2026, 3, 15, 2, 0, 0), "Sun 2026-03-15 03:00:00"},
    ZoneCase{"absolute dates, before", Absolute(), Utc(2026, 3, 15, 1, 59, 59), "Sun 2026-03-15 01:59:59"},
    ZoneCase{"daylight dates of one side only: none", Rule(300, -60, Relative(11, 1, 2), ZoneDate{}),
             Utc(2026, 7, 1, 12, 0, 0), "Wed 2026-07-01 07:00:00"}));

// The time window and the zone the settings were saved under.
TEST(SavedZone, TheEngineReadsItFromTheSettings) {
  const std::string zone = "Time zone:" + FormatTimeZoneValue(kEastern);
  const struct {
    const char* what;
    std::string line;
    bool saved;
  } cases[] = {
      {"saved", zone, true},
      {"missing", "", false},
      {"damaged", "Time zone:-300 0 -60 x", false},
      {"empty", "Time zone:", false},
      {"cut short", zone.substr(0, zone.size() - 2), false},
  };
  for (const auto& c : cases) {
    qv::Engine e;
    LoadEngine(&e, c.line.empty() ? Settings({}) : Settings({c.line}));
    qv::LocalTime local;
    local.hour = 99;
    EXPECT_EQ(e.SavedZoneTime(Utc(2026, 7, 4, 2, 0, 0), &local), c.saved) << c.what;
    EXPECT_EQ(local.hour, c.saved ? 22 : 99) << c.what;
  }
  qv::Engine never;
  qv::LocalTime local;
  EXPECT_FALSE(never.SavedZoneTime(Utc(2026, 7, 4, 2, 0, 0), &local));
}

#ifdef _WIN32
// Every zone in the platform's list, over three years and around each of
// its changes, against SystemTimeToTzSpecificLocalTime; and each rule
// comes back whole from its settings value.
struct PlatformZone {
  std::string name;
  TIME_ZONE_INFORMATION info = {};
};

std::vector<PlatformZone> PlatformZones() {
  std::vector<PlatformZone> zones;
  HKEY root;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones", 0, KEY_READ,
                    &root) != ERROR_SUCCESS)
    return zones;
  char name[256];
  for (DWORD i = 0;; ++i) {
    DWORD len = sizeof name;
    if (RegEnumKeyExA(root, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    struct {
      LONG bias, standardBias, daylightBias;
      SYSTEMTIME standardDate, daylightDate;
    } tzi;
    DWORD size = sizeof tzi;
    if (RegGetValueA(root, name, "TZI", RRF_RT_REG_BINARY, nullptr, &tzi, &size) != ERROR_SUCCESS ||
        size != sizeof tzi)
      continue;
    PlatformZone z;
    z.name = name;
    z.info.Bias = tzi.bias;
    z.info.StandardBias = tzi.standardBias;
    z.info.DaylightBias = tzi.daylightBias;
    z.info.StandardDate = tzi.standardDate;
    z.info.DaylightDate = tzi.daylightDate;
    zones.push_back(z);
  }
  RegCloseKey(root);
  return zones;
}

ULONGLONG Ticks(const SYSTEMTIME& t) {
  FILETIME f;
  SystemTimeToFileTime(&t, &f);
  return (static_cast<ULONGLONG>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
}

SYSTEMTIME FromTicks(ULONGLONG ticks) {
  FILETIME f = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME t;
  FileTimeToSystemTime(&f, &t);
  return t;
}

TEST(SavedZone, EveryPlatformZoneAsThePlatformReckonsIt) {
  const std::vector<PlatformZone> zones = PlatformZones();
  ASSERT_GT(zones.size(), 50u);
  constexpr ULONGLONG kSecond = 10000000;
  const SYSTEMTIME from = {2025, 1, 0, 1, 0, 0, 0, 0};
  const ULONGLONG start = Ticks(from), stop = start + 3 * 366 * 86400 * kSecond;
  int compared = 0, withDaylight = 0;
  for (const PlatformZone& z : zones) {
    const ZoneRule rule = ZoneRuleFromPlatform(z.info);
    ZoneRule back;
    ASSERT_TRUE(ParseTimeZoneValue(FormatTimeZoneValue(rule).c_str(), &back)) << z.name;
    ASSERT_EQ(FormatTimeZoneValue(back), FormatTimeZoneValue(rule)) << z.name;
    if (rule.HasDaylightSaving()) ++withDaylight;
    std::vector<ULONGLONG> instants;
    for (ULONGLONG t = start; t < stop; t += (7 * 3600 + 13 * 60 + 17) * kSecond) instants.push_back(t);
    // Around each change: where the platform's local clock jumps.
    int64_t lastOffset = 0;
    for (ULONGLONG t = start; t < stop; t += 3600 * kSecond) {
      SYSTEMTIME u = FromTicks(t), l;
      SystemTimeToTzSpecificLocalTime(&z.info, &u, &l);
      const int64_t offset = static_cast<int64_t>(Ticks(l) - t);
      if (t != start && offset != lastOffset)
        for (int64_t d : {-3601, -3600, -1801, -1, 0, 1, 1799, 3599, 3600})
          instants.push_back(t + d * static_cast<int64_t>(kSecond));
      lastOffset = offset;
    }
    for (ULONGLONG t : instants) {
      SYSTEMTIME u = FromTicks(t), l;
      ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(&z.info, &u, &l));
      qv::LocalTime expected;
      expected.year = l.wYear, expected.month = l.wMonth, expected.day = l.wDay, expected.weekday = l.wDayOfWeek;
      expected.hour = l.wHour, expected.minute = l.wMinute, expected.second = l.wSecond;
      const qv::LocalTime got = qv::ZoneLocalTime(rule, Utc(u.wYear, u.wMonth, u.wDay, u.wHour, u.wMinute, u.wSecond));
      ASSERT_EQ(Text(got), Text(expected)) << z.name << " at UTC " << Text(Utc(u.wYear, u.wMonth, u.wDay, u.wHour,
                                                                                u.wMinute, u.wSecond));
      ++compared;
    }
  }
  EXPECT_GT(withDaylight, 20);
  printf("%d instants in %zu zones\n", compared, zones.size());
}
#endif

}  // namespace
