#include "app/mossgrave.h"

#include "logfiles/blocklogfolder.h"
#include "access/inputpassdlg.h"
#include "app/notifierstartup.h"
#include "mainwnd/mossgravedlg.h"
#include "provider/filterprovider.h"
#include "service/servicecontrol.h"
#include "settings/settings.h"

const wchar_t kInstanceMutexName[] = L"Mossgrave";
HANDLE g_hInstanceMutex = nullptr;

CMossgraveApp theApp;

CMossgraveApp::CMossgraveApp() : CWinApp(nullptr) {}

BOOL CMossgraveApp::InitInstance() {
  g_hInstanceMutex = ::CreateMutexW(nullptr, FALSE, kInstanceMutexName);
  const DWORD error = ::GetLastError();
  // Another instance owns the name (access denied: it runs under another
  // account): end silently and leave it alone.
  if (error == ERROR_ALREADY_EXISTS || (!g_hInstanceMutex && error == ERROR_ACCESS_DENIED)) return FALSE;

  EnsureSettingsFile();
  InstallFilterProvider();
  // The service too, when the setup put it in the program folder.
  const std::wstring programDir = InstalledProgramDir();
  if (!programDir.empty()) EnsureService(programDir);
  // And the child's notifier at every sign-in.
  if (!programDir.empty()) EnsureNotifierStartup(programDir);
  SYSTEMTIME today;
  ::GetLocalTime(&today);
  PrepareBlockLogFolder(BlockLogFolder(), GetLogSaveDays(), today);

  CInputPassDlg prompt;
  prompt.DoModal();
  if (!prompt.m_bAccepted) return FALSE;
  // The window below starts on the password page, where the advice points.
  if (prompt.m_bFactoryPassword) AdviseOwnPassword();

  CMossgraveDlg dlg;
  m_pMainWnd = &dlg;
  dlg.DoModal();
  m_pMainWnd = nullptr;
  return FALSE;
}

int CMossgraveApp::ExitInstance() {
  if (g_hInstanceMutex) ::ReleaseMutex(g_hInstanceMutex);
  return CWinApp::ExitInstance();
}
