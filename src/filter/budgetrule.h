// The budget's step of the decision walk, beside the time window: a pause
// of the parent's, the day's minutes used, a program's own minutes used.
// Cheap enough for every decision: no day arithmetic, the caller gives the
// local weekday it judges the window by and the account's minutes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "filter/engine.h"
#include "filter/localday.h"
#include "settings/budgetrules.h"

namespace qv {

struct AccountTime;

// kPause while the account is paused; kBudget when today's budget (with
// the extra minutes) is used, or the program's own; else kNone. A system
// account has none of these.
Reason JudgeBudget(const TimeBudget& budget, const AccountTime& account, int weekday, UtcSeconds now,
                   bool systemAccount);

// The programs with minutes of their own, by the key of their normalised
// path (usagerecord.h), as the engine builds it from the settings (UTF-8).
class ProgramBudgets {
 public:
  void Build(const TimeBudget& budget);
  // The program's minutes a day, or kNoBudget.
  int MinutesOf(uint64_t programKey) const;
  bool empty() const { return keys_.empty(); }

 private:
  std::vector<std::pair<uint64_t, int>> keys_;
};

}  // namespace qv
