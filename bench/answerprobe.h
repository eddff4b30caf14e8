// What the window benches share: pumping the thread's messages, and a
// probe that measures how long a window goes without answering.
#pragma once
#include <windows.h>

#include <algorithm>
#include <atomic>

#include "benchtime.h"

inline void Pump() {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
}

// One posted message, as a message loop takes them: work the window posts to
// itself does not hide that it answers in between.
inline void PumpOne() {
  MSG m;
  if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
}

// Asks a window from another thread, again and again, whether it answers,
// and keeps the longest time between two answers.
class CAnswerProbe {
 public:
  explicit CAnswerProbe(HWND target) : m_target(target) {
    m_thread = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    while (m_answers.load() == 0) {  // one answer first: the probe stands
      Pump();
      Sleep(1);
    }
  }
  ~CAnswerProbe() {
    m_stop = true;
    while (WaitForSingleObject(m_thread, 10) == WAIT_TIMEOUT) Pump();
    CloseHandle(m_thread);
  }
  // The answers so far; the longest gap counts from the last one on.
  int Answers() const { return m_answers.load(); }
  void ResetGap() { m_longestGap = 0; }
  double LongestGap() const { return m_longestGap; }

 private:
  static DWORD WINAPI Run(LPVOID self) {
    auto* p = static_cast<CAnswerProbe*>(self);
    double last = Now();
    while (!p->m_stop.load()) {
      DWORD_PTR r = 0;
      SendMessageTimeoutA(p->m_target, WM_NULL, 0, 0, SMTO_NORMAL, 120000, &r);
      const double t = Now();
      p->m_longestGap = std::max(p->m_longestGap.load(), t - last);
      last = t;
      ++p->m_answers;
      Sleep(1);
    }
    return 0;
  }
  HWND m_target;
  HANDLE m_thread = nullptr;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_answers{0};
  std::atomic<double> m_longestGap{0};
};
