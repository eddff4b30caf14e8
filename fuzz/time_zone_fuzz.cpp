// The "Time zone:" value reader over any value a file can hold, and the
// local time under every rule it accepts.
#include <cstdint>
#include <string>

#include "filter/zonetime.h"
#include "settings/settingstext.h"
#include "settings/timezonevalue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kValueSize - 1) size = kValueSize - 1;  // what a lookup hands over
  const std::string value(reinterpret_cast<const char*>(data), size);
  ZoneRule rule;
  if (!ParseTimeZoneValue(value.c_str(), &rule)) return 0;
  // What it accepts, it writes back the same.
  ZoneRule again;
  if (!ParseTimeZoneValue(FormatTimeZoneValue(rule).c_str(), &again) ||
      FormatTimeZoneValue(again) != FormatTimeZoneValue(rule))
    __builtin_trap();
  // Any instant the platform's clock can give, taken from the value's bytes.
  uint32_t seed = 2166136261u;
  for (size_t i = 0; i < size; ++i) seed = (seed ^ data[i]) * 16777619u;
  qv::LocalTime utc;
  utc.year = 1601 + static_cast<int>(seed % 28000);
  utc.month = 1 + static_cast<int>(seed / 7 % 12);
  utc.day = 1 + static_cast<int>(seed / 11 % 28);
  utc.hour = static_cast<int>(seed / 13 % 24);
  utc.minute = static_cast<int>(seed / 17 % 60);
  utc.second = static_cast<int>(seed / 19 % 60);
  const qv::LocalTime t = qv::ZoneLocalTime(rule, utc);
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour < 0 || t.hour > 23 || t.minute < 0 ||
      t.minute > 59 || t.second < 0 || t.second > 59 || t.weekday < 0 || t.weekday > 6)
    __builtin_trap();
  return 0;
}
