/*
 * Reads and writes the daily time budget keys of one profile's rules text.
 */
#include "settings/budgetrules.h"

#include "settings/settingstext.h"

const char kKeyEnableTimeBudget[] = "Enable time budget:";
const char* const kBudgetKeys[7] = {"MonBudget:", "TueBudget:", "WedBudget:", "ThuBudget:",
                                    "FriBudget:", "SatBudget:", "SunBudget:"};
const char kKeyProgramBudget[] = "Program budget:";
const char kKeyRecordSites[] = "Record visited sites:";

int TimeBudget::MinutesOn(int weekday) const {
  if (!enabled || weekday < 0 || weekday > 6) return kNoBudget;
  // The array is Monday-first and weekday is Sunday-first: Sunday (0+6)%7 = 6, Monday (1+6)%7 = 0.
  return minutes[(weekday + 6) % 7];  // Sunday 0 -> 6
}

int ReadBudgetMinutes(const std::string& value) {
  if (value.empty()) return kNoBudget;
  long n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return kNoBudget;
    // Growth stops once past the cap, so long digit strings cannot overflow. For "99999": 9, 99,
    // 999, 9999, then no more; the result is 1440.
    if (n <= kMaxBudgetMinutes) n = n * 10 + (c - '0');  // stops growing once past the cap
  }
  return n > kMaxBudgetMinutes ? kMaxBudgetMinutes : static_cast<int>(n);
}

std::string FormatBudgetMinutes(int minutes) {
  // Negative values, kNoBudget included, give an empty value.
  if (minutes < 0) return std::string();
  return std::to_string(minutes > kMaxBudgetMinutes ? kMaxBudgetMinutes : minutes);
}

bool ReadProgramBudget(const std::string& value, ProgramBudget* out) {
  const size_t bar = value.find('|');
  // The bar must have minutes before it and at least one character after it: "|x" and "30|" are
  // both refused.
  if (bar == std::string::npos || bar == 0 || bar + 1 >= value.size()) return false;
  const int minutes = ReadBudgetMinutes(value.substr(0, bar));
  // Minutes that are not plain digits refuse the whole line.
  if (minutes == kNoBudget) return false;
  out->minutes = minutes;
  out->path = value.substr(bar + 1);
  return true;
}

std::string FormatProgramBudget(const ProgramBudget& p) { return FormatBudgetMinutes(p.minutes) + "|" + p.path; }

namespace {
// The first value of a key that begins a line; "" when there is none.
std::string FirstLineValue(const char* text, const char* key) {
  const std::vector<std::string> values = FindLineValues(text, key);
  return values.empty() ? std::string() : values.front();
}
}  // namespace

TimeBudget ReadTimeBudget(const char* text) {
  TimeBudget b;
  if (!text) return b;
  b.enabled = ReadFlagValue(FirstLineValue(text, kKeyEnableTimeBudget).c_str());
  // Each day uses only its first line; a missing day reads as kNoBudget.
  for (int d = 0; d < 7; ++d) b.minutes[d] = ReadBudgetMinutes(FirstLineValue(text, kBudgetKeys[d]));
  // Every program line counts; malformed ones are skipped.
  for (const std::string& v : FindLineValues(text, kKeyProgramBudget)) {
    ProgramBudget p;
    if (ReadProgramBudget(v, &p)) b.programs.push_back(p);
  }
  return b;
}

bool ReadRecordSites(const char* text) {
  // Null text, or a missing key, means no recording.
  return text && ReadFlagValue(FirstLineValue(text, kKeyRecordSites).c_str());
}
