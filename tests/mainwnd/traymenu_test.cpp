// The notification-area icon's menu: it opens on the right button's press.
#include <cstring>
#include <string>
#include <vector>

#include "gbktest.h"
#include "mainwnd/messages.h"
#include "mainwnd_fixture.h"
#include "resource.h"

namespace {

struct MenuSeen {
  bool open = false;
  std::vector<std::string> items;  // "-" for a separator
  std::vector<UINT> ids;
} g_menu;

BOOL CALLBACK FindMenu(HWND h, LPARAM) {
  char cls[16] = {};
  ::GetClassNameA(h, cls, sizeof cls);
  if (strcmp(cls, "#32768") != 0 || !::IsWindowVisible(h)) return TRUE;
  HMENU menu = reinterpret_cast<HMENU>(::SendMessageA(h, 0x01E1 /* MN_GETHMENU */, 0, 0));
  g_menu.open = true;
  for (int i = 0; menu && i < ::GetMenuItemCount(menu); ++i) {
    wchar_t text[64] = {};
    MENUITEMINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = 64;
    ::GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
    g_menu.items.push_back((info.fType & MFT_SEPARATOR) ? "-" : ToGbk(text));
    g_menu.ids.push_back(info.wID);
  }
  return FALSE;
}

void CALLBACK CloseMenu(HWND, UINT, UINT_PTR id, DWORD) {
  ::EnumThreadWindows(::GetCurrentThreadId(), FindMenu, 0);
  if (g_menu.open) {
    ::KillTimer(nullptr, id);
    ::EndMenu();
  }
}

}  // namespace

TEST_F(MainWindowTest, RightButtonPressOpensTheTrayMenu) {
  TestMainDlg dlg;
  RunModal(dlg, [&] {
    // Without a real click Wine closes a menu of a hidden owner at once, so
    // this looks at the shown window; the screenshot tour clicks for real.
    {
      g_menu = {};
      UINT_PTR timer = ::SetTimer(nullptr, 0, 20, CloseMenu);
      dlg.SendMessage(WM_TRAYNOTIFY, 128, WM_RBUTTONDOWN);  // returns once the menu is closed
      ::KillTimer(nullptr, timer);
      EXPECT_TRUE(g_menu.open);
      EXPECT_EQ(g_menu.items,
                (std::vector<std::string>{"显示主窗口", "暂停上网...", "今日加时...", "卸载软件", "-", "退出程序"}));
      EXPECT_EQ(g_menu.ids, (std::vector<UINT>{ID_TRAY_SHOW, ID_TRAY_PAUSE, ID_TRAY_EXTRA_TIME, ID_UNINSTALL, 0,
                                               ID_TRAY_EXIT}));
    }
    // The release, a single click and a move open nothing.
    g_menu = {};
    for (LPARAM mouse : {LPARAM{WM_RBUTTONUP}, LPARAM{WM_LBUTTONDOWN}, LPARAM{WM_LBUTTONUP}, LPARAM{WM_MOUSEMOVE}})
      dlg.SendMessage(WM_TRAYNOTIFY, 128, mouse);
    ::EnumThreadWindows(::GetCurrentThreadId(), FindMenu, 0);
    EXPECT_FALSE(g_menu.open);
    EXPECT_EQ(dlg.passwordChecks, 0);
    dlg.EndDialog(IDCANCEL);
  });
}
