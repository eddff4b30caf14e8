// MossgraveNotifier.exe: started in every account's session at sign-in
// (the machine's Run key). Shows the account its time; needs no rights,
// holds no password, changes nothing. The filter does not depend on it.
#include <windows.h>
#include <commctrl.h>

#include "notifier/accountsource.h"
#include "notifier/notifierwnd.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  // One in each session.
  HANDLE once = ::CreateMutexW(nullptr, FALSE, L"Local\\MossgraveNotifier");
  if (!once || ::GetLastError() == ERROR_ALREADY_EXISTS) return 0;
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  ::InitCommonControlsEx(&icc);
  notifier::CAccountSource source;
  CNotifierWnd wnd([&source] { return source(); });
  if (!wnd.Create()) return 1;
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  ::CloseHandle(once);
  return 0;
}
