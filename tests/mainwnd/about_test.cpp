// The About box, from the system menu and from the menu bar.
#include <cstring>

#include "gbktest.h"
#include "mainwnd/aboutdlg.h"
#include "mainwnd_fixture.h"
#include "resource.h"

namespace {

// Shared between the test body and the enumeration and timer callbacks, which get no context
// pointer; the test resets it before each way of opening the box.
struct AboutSeen {
  HWND main = nullptr;
  bool seen = false;
  std::string version, link;
  bool linkUnderlined = false;
} g_about;

// The About box is found as the visible window, other than the main one, that has an IDC_MAILLINK
// child; returning FALSE stops the enumeration once the box is found.
BOOL CALLBACK FindAbout(HWND h, LPARAM) {
  if (h == g_about.main || !::IsWindowVisible(h)) return TRUE;
  HWND link = ::GetDlgItem(h, IDC_MAILLINK);
  if (!link) return TRUE;
  g_about.link = WindowTextGbk(link);
  for (HWND c = ::GetWindow(h, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
    const std::string text = WindowTextGbk(c);
    // If more than one child contains "version", the last one found wins.
    if (text.find("version") != std::string::npos) g_about.version = text;
  }
  LOGFONTA lf = {};
  HFONT font = reinterpret_cast<HFONT>(::SendMessageA(link, WM_GETFONT, 0, 0));
  // A link with no font counts as not underlined.
  g_about.linkUnderlined = font && ::GetObjectA(font, sizeof lf, &lf) && lf.lfUnderline;
  g_about.seen = true;
  ::PostMessageA(h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  return FALSE;
}

// Runs from the About box's own modal loop; the timer keeps firing every 20 ms until the box has
// been seen.
void CALLBACK CloseAbout(HWND, UINT, UINT_PTR id, DWORD) {
  ::EnumThreadWindows(::GetCurrentThreadId(), FindAbout, 0);
  if (g_about.seen) ::KillTimer(nullptr, id);
}

}  // namespace

TEST_F(MainWindowTest, AboutBoxFromSystemMenuAndMenuBar) {
  TestMainDlg dlg;
  RunModal(dlg, [&] {
    struct {
      const char* name;
      UINT message;
      WPARAM wParam;
    } const ways[] = {{"system menu", WM_SYSCOMMAND, IDM_ABOUTBOX}, {"menu bar", WM_COMMAND, ID_APP_ABOUT_MENU}};
    for (const auto& way : ways) {
      SCOPED_TRACE(way.name);
      g_about = {};
      g_about.main = dlg.m_hWnd;
      // A thread timer with no window is used because SendMessage blocks inside the box's modal
      // loop, and only a timer lets the test act from there.
      UINT_PTR timer = ::SetTimer(nullptr, 0, 20, CloseAbout);
      dlg.SendMessage(way.message, way.wParam, 0);  // returns once the box is closed
      ::KillTimer(nullptr, timer);
      EXPECT_TRUE(g_about.seen);
      EXPECT_EQ(g_about.version, "Halvenor version 2.0");
      EXPECT_EQ(g_about.link, "Email:" + ToGbk(kContactAddress));
      EXPECT_TRUE(g_about.linkUnderlined) << "the contact link is always underlined";
    }
    dlg.EndDialog(IDCANCEL);
  });
}
