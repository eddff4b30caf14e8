/*
 * Keeps a pointer to the application object and runs it: AfxWinMain registers the common control
 * classes, calls InitInstance and, on success, Run's message loop.
 */
#include "framework/winapp.h"

#include <windows.h>
#include <commctrl.h>

namespace {
// Points to the most recently constructed CWinApp; a destructor clears it only while it still
// points there.
CWinApp* g_pApp = nullptr;
}

CWinApp::CWinApp(const wchar_t* appName) : m_pszAppName(appName) {
  g_pApp = this;
  m_hInstance = ::GetModuleHandleW(nullptr);
}

CWinApp::~CWinApp() {
  if (g_pApp == this) g_pApp = nullptr;
}

CWinApp* AfxGetApp() { return g_pApp; }

// An application that does not override this exits at once with ExitInstance's result.
BOOL CWinApp::InitInstance() { return FALSE; }

int CWinApp::ExitInstance() { return 0; }

int CWinApp::Run() {
  MSG msg;
  // GetMessageW gives 0 on WM_QUIT and -1 on error, and both end the loop.
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (!AfxPreTranslateMessage(&msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
  return ExitInstance();
}

HICON CWinApp::LoadIcon(UINT id) const { return ::LoadIconW(m_hInstance, MAKEINTRESOURCEW(id)); }

int AfxWinMain(HINSTANCE instance) {
  CWinApp* app = AfxGetApp();
  if (!app) return -1;
  app->m_hInstance = instance;
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES | ICC_DATE_CLASSES | ICC_BAR_CLASSES};
  ::InitCommonControlsEx(&icc);
  if (!app->InitInstance()) return app->ExitInstance();
  return app->Run();
}
