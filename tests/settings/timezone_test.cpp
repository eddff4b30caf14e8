// The "Time zone:" value: written from the platform's zone, read back
// whole, and anything else refused so that the current zone holds.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "settings/currentzone.h"
#include "settings/settingstext.h"
#include "settings/timezonevalue.h"

namespace {

const char kEastern[] = "300 0 -60 0 11 0 1 2 0 0 0 0 3 0 2 2 0 0 0";

TEST(TimeZoneValue, ReadsWhatItWrites) {
  ZoneRule r;
  r.bias = -570;
  r.standardBias = 0;
  r.daylightBias = -60;
  r.standardDate = {0, 4, 0, 1, 3, 0, 0, 0};
  r.daylightDate = {0, 10, 0, 1, 2, 0, 0, 0};
  const std::string value = FormatTimeZoneValue(r);
  EXPECT_EQ(value, "-570 0 -60 0 4 0 1 3 0 0 0 0 10 0 1 2 0 0 0");
  ZoneRule back;
  ASSERT_TRUE(ParseTimeZoneValue(value.c_str(), &back));
  EXPECT_EQ(FormatTimeZoneValue(back), value);
  ASSERT_TRUE(ParseTimeZoneValue(kEastern, &back));
  EXPECT_EQ(back.bias, 300);
  EXPECT_EQ(back.daylightBias, -60);
  EXPECT_EQ(back.standardDate.month, 11);
  EXPECT_EQ(back.daylightDate.day, 2);
  // The platform's largest fields: an absolute date, the last millisecond of a day.
  const char kEdges[] = "-840 1440 -1440 30827 12 6 31 23 59 59 999 0 1 0 5 0 0 0 0";
  ASSERT_TRUE(ParseTimeZoneValue(kEdges, &back));
  EXPECT_EQ(FormatTimeZoneValue(back), kEdges);
}

TEST(TimeZoneValue, RefusesAnythingElse) {
  const char* const bad[] = {
      "",
      " 300 0 -60 0 11 0 1 2 0 0 0 0 3 0 2 2 0 0 0",
      "300 0 -60 0 11 0 1 2 0 0 0 0 3 0 2 2 0 0 0 ",
      "300 0 -60 0 11 0 1 2 0 0 0 0 3 0 2 2 0 0",        // a number short
      "300 0 -60 0 11 0 1 2 0 0 0 0 3 0 2 2 0 0 0 0",    // one too many
      "300  0 -60 0 11 0 1 2 0 0 0 0 3 0 2 2 0 0 0",
      "300,0,-60,0,11,0,1,2,0,0,0,0,3,0,2,2,0,0,0",
      "+300 0 -60 0 11 0 1 2 0 0 0 0 3 0 2 2 0 0 0",
      "300 0 -60 0 -11 0 1 2 0 0 0 0 3 0 2 2 0 0 0",     // a sign where none belongs
      "1441 0 -60 0 11 0 1 2 0 0 0 0 3 0 2 2 0 0 0",     // an offset beyond a day
      "300 0 -1441 0 11 0 1 2 0 0 0 0 3 0 2 2 0 0 0",
      "300 0 -60 0 13 0 1 2 0 0 0 0 3 0 2 2 0 0 0",      // no such month
      "300 0 -60 0 11 7 1 2 0 0 0 0 3 0 2 2 0 0 0",      // no such weekday
      "300 0 -60 0 11 0 6 2 0 0 0 0 3 0 2 2 0 0 0",      // no sixth week
      "300 0 -60 0 11 0 0 2 0 0 0 0 3 0 2 2 0 0 0",      // nor a week 0
      "300 0 -60 2026 11 0 32 2 0 0 0 0 3 0 2 2 0 0 0",  // no 32nd day
      "300 0 -60 0 11 0 1 24 0 0 0 0 3 0 2 2 0 0 0",
      "300 0 -60 0 11 0 1 2 60 0 0 0 3 0 2 2 0 0 0",
      "300 0 -60 0 11 0 1 2 0 0 1000 0 3 0 2 2 0 0 0",
      "300 0 -60 0 11 0 1 2 0 0 0 0 3 0 2 2 0 0 0\r",
      "0000300 0 -60 0 11 0 1 2 0 0 0 0 3 0 2 2 0 0 0",   // more digits than any field needs
      "99999999999999999999 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0",
  };
  for (const char* value : bad) {
    ZoneRule r;
    r.bias = 12345;
    EXPECT_FALSE(ParseTimeZoneValue(value, &r)) << "\"" << value << "\"";
    EXPECT_EQ(r.bias, 12345) << "left untouched: \"" << value << "\"";
  }
}

TEST(TimeZoneValue, TheCurrentZoneAsThePlatformGivesIt) {
  TIME_ZONE_INFORMATION zone = {};
  ASSERT_NE(GetTimeZoneInformation(&zone), TIME_ZONE_ID_INVALID);
  const std::string value = CurrentTimeZoneValue();
  ZoneRule r;
  ASSERT_TRUE(ParseTimeZoneValue(value.c_str(), &r)) << value;
  EXPECT_EQ(r.bias, zone.Bias);
  EXPECT_EQ(r.standardBias, zone.StandardBias);
  EXPECT_EQ(r.daylightBias, zone.DaylightBias);
  EXPECT_EQ(r.standardDate.month, zone.StandardDate.wMonth);
  EXPECT_EQ(r.standardDate.day, zone.StandardDate.wDay);
  EXPECT_EQ(r.standardDate.hour, zone.StandardDate.wHour);
  EXPECT_EQ(r.daylightDate.month, zone.DaylightDate.wMonth);
  EXPECT_EQ(r.daylightDate.dayOfWeek, zone.DaylightDate.wDayOfWeek);
  EXPECT_EQ(r.daylightDate.minute, zone.DaylightDate.wMinute);
  EXPECT_STREQ(kKeyTimeZone, "Time zone:");
}

}  // namespace
