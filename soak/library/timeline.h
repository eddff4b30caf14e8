// What the library should be judging by at each moment of the run: the
// settings text in force, whether the real clock has passed the window's
// end, and the minute of the day on the fake clock the budget counts. Each
// change is a new state; a verdict is checked against every state in force
// while its operation ran, and the reload delay a program may see before it.
#pragma once
#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

namespace soak {

struct State {
  ULONGLONG tick = 0;  // GetTickCount64 when it began
  int text = 0;        // index of the settings text
  int afterWindow = 0; // 1 once the window's end has passed
  int minute = 0;      // minutes counted on the fake day so far (0 at its first)
};

// Verdicts ('a' allow, 'b' block, one a case) by text, window phase and
// minutes used.
class Expectations {
 public:
  void Set(int text, int afterWindow, int used, const std::string& verdicts);
  // Null when the table has no row for it.
  const std::string* Get(int text, int afterWindow, int used) const;
  size_t cases() const { return cases_; }

 private:
  std::vector<std::string> rows_;  // index: (text * 2 + afterWindow) * kUsed + used
  size_t cases_ = 0;
  static constexpr int kUsed = 8;
  friend class Timeline;
};

enum class Match { kNow, kStale, kWrong };

class Timeline {
 public:
  explicit Timeline(const Expectations* e) : expect_(e) {}
  // A new state from tick on (0: now).
  void Push(State s, ULONGLONG tick = 0);
  State Current();
  // Whether the verdict ('a'/'b') of case c fits an operation that ran from
  // start to end, by a settings text and the clocks of the moment: kNow
  // with a text in force then or saved over within graceMs before;
  // kStale with an older one; *staleMs: how long before the start the newest
  // fitting state had been replaced (0: in force);
  // kWrong with none within lateMs. *expected gets the verdicts that fit.
  Match Check(size_t c, char verdict, ULONGLONG start, ULONGLONG end, ULONGLONG graceMs, ULONGLONG lateMs,
              ULONGLONG* staleMs, std::string* expected);

 private:
  bool Fits(int text, int afterWindow, int minute, size_t c, char verdict, std::string* expected) const;
  const Expectations* expect_;
  std::mutex mutex_;
  std::vector<State> states_;
};

}  // namespace soak
