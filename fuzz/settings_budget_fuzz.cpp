// The budget's keys and the accounts' pauses and extra time read from any
// settings text: the values stay in their ranges, and the grants patched
// into the text read back as they were written.
#include <cstdint>
#include <string>

#include "settings/budgetrules.h"
#include "settings/grants.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);  // the readers stop at a NUL, as the file's
  const TimeBudget b = ReadTimeBudget(text.c_str());
  for (int m : b.minutes)
    if (m != kNoBudget && (m < 0 || m > kMaxBudgetMinutes)) __builtin_trap();
  for (const ProgramBudget& p : b.programs)
    if (p.minutes < 0 || p.minutes > kMaxBudgetMinutes || p.path.empty()) __builtin_trap();
  ReadRecordSites(text.c_str());

  const AccountGrants g = ReadAccountGrants(text.c_str());
  const std::string lines = GrantLines(g);
  const std::string patched = WithGrants(text.c_str(), g);
  if (GrantLines(ReadAccountGrants(patched.c_str())) != lines) __builtin_trap();
  return 0;
}
