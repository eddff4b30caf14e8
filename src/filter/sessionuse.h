// Whether the account's session is in use, from what the library can see
// of it: a minute online counts only then, so that a download left running
// while the child is away, the screen locked or off, is not paid for.
#pragma once
#include <cstdint>

namespace qv {

// Five minutes without keyboard or mouse input and no program keeping the
// display on: the session is idle.
constexpr int64_t kIdleAfterMs = 5 * 60 * 1000;

struct SessionState {
  bool atConsole = true;        // the process's session is the one shown at the computer
  int locked = -1;              // 1 locked, 0 not, -1 unknown
  int64_t inputAgeMs = -1;      // since the session's last input; -1 unknown
  bool displayRequired = false;  // a program keeps the display on (a playing video)
};

// Not at the console, or locked: no. Then a program keeping the display on,
// or input within kIdleAfterMs: yes. What cannot be seen counts as in use,
// so that a process that cannot look never lets a minute go unpaid.
inline bool SessionInUse(const SessionState& s) {
  if (!s.atConsole || s.locked == 1) return false;
  if (s.displayRequired) return true;
  return s.inputAgeMs < 0 || s.inputAgeMs < kIdleAfterMs;
}

}  // namespace qv
