// The time window on the clock of the zone the parent saved under: the
// computer's zone set 8 hours ahead after the save opens nothing, a save
// under the new zone takes it up, and without a readable zone line the
// computer's own clock holds as it always did. Independent of the zone the
// tests run in (ctest runs them in more than one).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "settings/currentzone.h"
#include "traffic.h"

using namespace qvtest;

namespace {

TIME_ZONE_INFORMATION ComputerZone() {
  TIME_ZONE_INFORMATION z = {};
  GetTimeZoneInformation(&z);
  return z;
}

// The computer's zone as it was before someone moved it 8 hours ahead.
TIME_ZONE_INFORMATION EightHoursBehind() {
  TIME_ZONE_INFORMATION z = ComputerZone();
  z.Bias += 8 * 60;
  return z;
}

// Every day's window: 20 minutes either side of now on the clock of zone.
std::string WindowAroundNowIn(const TIME_ZONE_INFORMATION& zone) {
  SYSTEMTIME utc, local;
  GetSystemTime(&utc);
  TIME_ZONE_INFORMATION z = zone;
  if (!SystemTimeToTzSpecificLocalTime(&z, &utc, &local)) return std::string();
  const int now = local.wHour * 60 + local.wMinute;
  auto at = [](int minutes) {
    minutes = ((minutes % 1440) + 1440) % 1440;
    char text[16];
    snprintf(text, sizeof text, "%02d:%02d:00", minutes / 60, minutes % 60);
    return std::string(text);
  };
  std::string lines = "Enable time limit:1\r\n";
  for (const char* day : {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"})
    lines += std::string(day) + "StartTime:" + at(now - 20) + "\r\n" + day + "EndTime:" + at(now + 20) + "\r\n";
  return lines;
}

std::string ZoneLine(const std::string& value) { return "Time zone:" + value + "\r\n"; }

std::string ValueOf(const TIME_ZONE_INFORMATION& zone) { return FormatTimeZoneValue(ZoneRuleFromPlatform(zone)); }

TEST(SavedZone, TheWindowKeepsToTheClockOfTheSave) {
  const TIME_ZONE_INFORMATION computer = ComputerZone(), saved = EightHoursBehind();
  const std::string savedWindow = WindowAroundNowIn(saved), computerWindow = WindowAroundNowIn(computer);
  ASSERT_FALSE(savedWindow.empty());
  ASSERT_FALSE(computerWindow.empty());
  const struct {
    const char* what;
    std::string lines;
    bool open;
  } cases[] = {
      {"saved 8 h behind the computer's zone: its own window", savedWindow + ZoneLine(ValueOf(saved)), true},
      {"saved 8 h behind: the computer's clock opens nothing", computerWindow + ZoneLine(ValueOf(saved)), false},
      {"a save under the computer's zone takes it up", computerWindow + ZoneLine(CurrentTimeZoneValue()), true},
      {"and the old zone's window closes", savedWindow + ZoneLine(CurrentTimeZoneValue()), false},
      {"no zone line: the computer's clock", computerWindow, true},
      {"no zone line: not the saved clock", savedWindow, false},
      {"a damaged zone line: the computer's clock", computerWindow + ZoneLine("-480 0 0 x"), true},
      {"a damaged zone line: not half of it", savedWindow + ZoneLine(ValueOf(saved) + " 0"), false},
  };
  Server server;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UseSettings(SettingsWith(c.lines));
    Client client;
    ASSERT_NE(client.get(), INVALID_SOCKET) << client.createError();
    EXPECT_EQ(client.Connect(server.port()), c.open ? 0 : WSAECONNREFUSED);
  }
}

}  // namespace
