/*
 * Decides the budget step of a decision and builds the table of per-program minutes. JudgeBudget
 * checks in this order: a system account, then a pause, then the day's minutes, then the program's
 * own minutes, and the first that applies is answered. ProgramBudgets::Build must run before
 * MinutesOf can find anything, and MinutesOf scans a short vector.
 */
#include "filter/budgetrule.h"

#include "filter/textnorm.h"
#include "filter/timeleft.h"
#include "filter/usagerecord.h"

namespace qv {

Reason JudgeBudget(const TimeBudget& budget, const AccountTime& a, int weekday, UtcSeconds now, bool systemAccount) {
  if (systemAccount) return Reason::kNone;
  if (a.pausedUntil > now) return Reason::kPause;
  const int minutes = budget.MinutesOn(weekday);
  // Example: with 60 minutes on this weekday and 15 extra, the account is blocked once 75 minutes
  // are used.
  if (minutes != kNoBudget && a.usedMinutes >= minutes + a.extraMinutes) return Reason::kBudget;
  // Unlike the day check, this one also needs budget.enabled.
  if (budget.enabled && a.programBudget != kNoBudget && a.programUsed >= a.programBudget) return Reason::kBudget;
  return Reason::kNone;
}

void ProgramBudgets::Build(const TimeBudget& budget) {
  keys_.clear();
  for (const ProgramBudget& p : budget.programs) {
    std::string normalized;
    NormalizePath(p.path.data(), p.path.size(), &normalized);
    if (normalized.empty()) continue;
    const uint64_t key = ProgramKey(normalized.data(), normalized.size());
    bool seen = false;
    // Paths that normalise alike share one key, so they merge here into a single entry.
    for (auto& k : keys_)
      if (k.first == key) {
        // The same program twice: the smaller budget holds.
        if (p.minutes < k.second) k.second = p.minutes;
        seen = true;
      }
    if (!seen) keys_.emplace_back(key, p.minutes);
  }
}

int ProgramBudgets::MinutesOf(uint64_t programKey) const {
  for (const auto& k : keys_)
    if (k.first == programKey) return k.second;
  return kNoBudget;
}

}  // namespace qv
