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

void Timeline::Push(State s, ULONGLONG tick) {
  std::lock_guard<std::mutex> l(mutex_);
  s.tick = tick ? tick : GetTickCount64();
  states_.push_back(s);
}

State Timeline::Current() {
  std::lock_guard<std::mutex> l(mutex_);
  return states_.empty() ? State() : states_.back();
}

// The minutes the budget may read at a minute of the fake day: the minute
// being counted may or may not be written yet when the decision reads it.
bool Timeline::Fits(int text, int afterWindow, int minute, size_t c, char verdict, std::string* expected) const {
  bool fits = false;
  for (int used = minute; used <= minute + 1; ++used) {
    const std::string* row = expect_->Get(text, afterWindow, used);
    if (!row || c >= row->size()) continue;
    if (expected && expected->find((*row)[c]) == std::string::npos) *expected += (*row)[c];
    if ((*row)[c] == verdict) fits = true;
  }
  return fits;
}

Match Timeline::Check(size_t c, char verdict, ULONGLONG start, ULONGLONG end, ULONGLONG graceMs, ULONGLONG lateMs,
                      ULONGLONG* staleMs, std::string* expected) {
  std::lock_guard<std::mutex> l(mutex_);
  // The settings and the clocks are apart: the library may still judge by
  // a text saved over a while ago (the reload delay) while its clocks are
  // those of the moment. Texts: each in force from lateMs before the start
  // to the end, with how long before the start it was saved over.
  size_t first = 0;
  for (size_t i = states_.size(); i-- > 0;) {
    if (states_[i].tick + lateMs <= start) {
      first = i;
      break;
    }
  }
  struct Text {
    int text;
    ULONGLONG late;
  };
  std::vector<Text> texts;
  struct Clock {
    int afterWindow, minute;
  };
  std::vector<Clock> clocks;
  for (size_t i = first; i < states_.size() && states_[i].tick <= end; ++i) {
    const State& s = states_[i];
    size_t next = i + 1;
    while (next < states_.size() && states_[next].text == s.text) ++next;
    const ULONGLONG textUntil = next < states_.size() ? states_[next].tick : ~0ull;
    const ULONGLONG late = textUntil < start ? start - textUntil : 0;
    bool known = false;
    for (Text& t : texts) {
      if (t.text != s.text) continue;
      known = true;
      if (late < t.late) t.late = late;
    }
    if (!known) texts.push_back({s.text, late});
    const ULONGLONG until = i + 1 < states_.size() ? states_[i + 1].tick : ~0ull;
    if (until == ~0ull || until + graceMs > start) clocks.push_back({s.afterWindow, s.minute});
  }
  bool fits = false;
  ULONGLONG best = ~0ull;
  for (const Text& t : texts) {
    bool any = false;
    for (const Clock& k : clocks)
      any = Fits(t.text, k.afterWindow, k.minute, c, verdict, t.late < graceMs ? expected : nullptr) || any;
    if (!any) continue;
    fits = true;
    if (t.late < best) best = t.late;
  }
  *staleMs = fits ? best : 0;
  if (!fits || best >= lateMs) return Match::kWrong;
  return best < graceMs ? Match::kNow : Match::kStale;
}

}  // namespace soak
