/*
 * Shows a GuessLimiter's wait in one dialog. Each noted entry, and each tick of the dialog's
 * timer, rewrites the seconds-left note. Only when the waiting state flips does it move the focus,
 * switch the button and start or stop a 250 ms timer.
 */
#include "access/guesswait.h"

#include <cwchar>

#include <cstdio>

void CGuessWait::Attach(HWND dlg, int buttonId, int noteId) {
  m_dlg = dlg;
  m_buttonId = buttonId;
  m_noteId = noteId;
  Refresh();  // a wait begun in an earlier dialog still runs
}

void CGuessWait::NoteWrong() {
  m_limiter.NoteWrong();
  Refresh();
}

void CGuessWait::NoteRight() {
  m_limiter.NoteRight();
  Refresh();
}

bool CGuessWait::OnTimer(UINT_PTR id) {
  if (id != m_timerId) return false;
  Refresh();
  return true;
}

void CGuessWait::Refresh() {
  // Does nothing before Attach, or once the dialog is gone.
  if (!m_dlg || !::IsWindow(m_dlg)) return;
  const uint32_t seconds = m_limiter.RemainingSeconds();
  wchar_t note[64] = L"";
  // With no wait left the note stays empty, which clears the text shown before.
  if (seconds > 0) swprintf(note, sizeof note / sizeof note[0], L"请等待%u秒后再试", static_cast<unsigned>(seconds));
  ::SetDlgItemTextW(m_dlg, m_noteId, note);
  const bool waiting = seconds > 0;
  // m_waiting keeps the focus, the button and the timer from being touched again on every tick.
  if (waiting == m_waiting) return;
  m_waiting = waiting;
  HWND button = ::GetDlgItem(m_dlg, m_buttonId);
  // A disabled button with the focus would leave the keyboard nowhere.
  if (waiting && ::GetFocus() == button) ::SendMessageW(m_dlg, WM_NEXTDLGCTL, 1, FALSE);
  ::EnableWindow(button, !waiting);
  if (waiting) {
    ::SetTimer(m_dlg, m_timerId, 250, nullptr);
  } else {
    ::KillTimer(m_dlg, m_timerId);
  }
}
