#include "timeline.h"

namespace soak {

void Expectations::Set(int text, int afterWindow, int used, const std::string& verdicts) {
  if (text < 0 || afterWindow < 0 || afterWindow > 1 || used < 0 || used >= kUsed) return;
  const size_t at = (static_cast<size_t>(text) * 2 + afterWindow) * kUsed + used;
  if (rows_.size() <= at) rows_.resize(at + 1);
  rows_[at] = verdicts;
  cases_ = verdicts.size();
}

const std::string* Expectations::Get(int text, int afterWindow, int used) const {
  if (text < 0 || used < 0 || used >= kUsed) return nullptr;
  const size_t at = (static_cast<size_t>(text) * 2 + afterWindow) * kUsed + used;
  return at < rows_.size() && !rows_[at].empty() ? &rows_[at] : nullptr;
}

void Timeline::Push(State s) {
  std::lock_guard<std::mutex> l(mutex_);
  s.tick = GetTickCount64();
  states_.push_back(s);
}

State Timeline::Current() {
  std::lock_guard<std::mutex> l(mutex_);
  return states_.empty() ? State() : states_.back();
}

// The minutes the budget may read at a state: the minute being counted may
// or may not be written yet when the decision reads the record.
bool Timeline::Fits(const State& s, size_t c, char verdict, std::string* expected) const {
  bool fits = false;
  for (int used = s.minute; used <= s.minute + 1; ++used) {
    const std::string* row = expect_->Get(s.text, s.afterWindow, used);
    if (!row || c >= row->size()) continue;
    if (expected && expected->find((*row)[c]) == std::string::npos) *expected += (*row)[c];
    if ((*row)[c] == verdict) fits = true;
  }
  return fits;
}

Match Timeline::Check(size_t c, char verdict, ULONGLONG start, ULONGLONG end, ULONGLONG graceMs, ULONGLONG lateMs,
                      ULONGLONG* staleMs, std::string* expected) {
  std::lock_guard<std::mutex> l(mutex_);
  // The last state begun at least lateMs before the start, and every one since.
  size_t first = 0;
  for (size_t i = states_.size(); i-- > 0;) {
    if (states_[i].tick + lateMs <= start) {
      first = i;
      break;
    }
  }
  bool fits = false;
  ULONGLONG best = ~0ull;  // how long before the start the newest fitting state was replaced
  for (size_t i = first; i < states_.size() && states_[i].tick <= end; ++i) {
    const ULONGLONG until = i + 1 < states_.size() ? states_[i + 1].tick : ~0ull;
    const ULONGLONG late = until < start ? start - until : 0;
    if (!Fits(states_[i], c, verdict, late < graceMs ? expected : nullptr)) continue;
    fits = true;
    if (late < best) best = late;
  }
  *staleMs = fits ? best : 0;
  if (!fits || best >= lateMs) return Match::kWrong;
  return best < graceMs ? Match::kNow : Match::kStale;
}

}  // namespace soak
