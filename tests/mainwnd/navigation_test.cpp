// The settings window's set-up, page navigation and keys.
#include <windows.h>
#include <commctrl.h>

#include "gbktest.h"
#include "mainwnd/messages.h"
#include "mainwnd_fixture.h"
#include "resource.h"

namespace {

// The pages in navigation order.
std::vector<HWND> NavPages(TestMainDlg& dlg) {
  // These indices match the navigation list's items and WM_SHOWPAGE's index, so item 3 maps to the
  // program page.
  return {dlg.m_passwordPage.m_hWnd, dlg.m_contentPage.m_hWnd, dlg.m_timePage.m_hWnd, dlg.m_programPage.m_hWnd,
          dlg.m_talkPage.m_hWnd,     dlg.m_logPage.m_hWnd,     dlg.m_sitePage.m_hWnd,    dlg.m_accountsPage.m_hWnd};
}

// Returns the index of the only visible page, or -1 when none is visible. A second visible page
// fails the test, and the later index is returned.
int VisiblePage(TestMainDlg& dlg) {
  int found = -1;
  auto pages = NavPages(dlg);
  for (int i = 0; i < static_cast<int>(pages.size()); ++i)
    if (::IsWindowVisible(pages[i])) {
      EXPECT_EQ(found, -1) << "two pages visible";
      found = i;
    }
  return found;
}

// A left press in the middle of a navigation item.
void PressItem(TestMainDlg& dlg, int item) {
  RECT r;
  // An ASSERT in a void helper returns from it on failure, so no press is sent for an item without
  // a rectangle.
  ASSERT_TRUE(dlg.m_navList.GetItemRect(item, &r, LVIR_LABEL));
  // The centre of the label rectangle, in the list's client coordinates, hits the item itself.
  LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  ::SendMessageA(dlg.m_navList.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
  ::SendMessageA(dlg.m_navList.m_hWnd, WM_LBUTTONUP, 0, at);
}

}  // namespace

TEST_F(MainWindowTest, StartsWithPasswordPageAndNoSelection) {
  TestMainDlg dlg;
  RunModal(dlg, [&] {
    EXPECT_EQ(VisiblePage(dlg), 0);
    EXPECT_FALSE(::IsWindowVisible(dlg.m_logPage.m_hWnd));
    EXPECT_EQ(dlg.m_navList.GetItemCount(), 8);
    EXPECT_EQ(dlg.m_navList.GetSelectedCount(), 0);
    const char* expected[] = {"密码设置",     "内容过滤设置", "时间限制设置", "程序过滤设置",
                              "聊天限制设置", "上网记录",     "网站黑白名单", "用户与规则"};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(ToGbk(dlg.m_navList.GetItemText(i, 0)), expected[i]);
    EXPECT_EQ(dlg.m_saveButton.GetWindowText(), L"保存");
    EXPECT_EQ(dlg.m_exitButton.GetWindowText(), L"退出");
    EXPECT_FALSE(dlg.m_uninstallButton.IsWindowVisible());
    EXPECT_EQ(g_hMainWnd, dlg.m_hWnd);
    EXPECT_EQ(g_hProgramPageWnd, dlg.m_programPage.m_hWnd);
    // Page area: right two thirds above the 30-pixel button strip.
    RECT client, page;
    dlg.GetClientRect(&client);
    ::GetWindowRect(dlg.m_contentPage.m_hWnd, &page);
    ::MapWindowPoints(nullptr, dlg.m_hWnd, reinterpret_cast<POINT*>(&page), 2);
    // The page area begins one third of the way across: with a client 600 pixels wide, left is
    // 200.
    EXPECT_EQ(page.left, client.right / 3);
    EXPECT_EQ(page.right, client.right);
    EXPECT_EQ(page.bottom, client.bottom - 30);
    // List and pages start under the toolbar, which would otherwise cover the first item.
    RECT bar, list;
    ::GetWindowRect(dlg.m_toolBar.m_hWnd, &bar);
    ::MapWindowPoints(nullptr, dlg.m_hWnd, reinterpret_cast<POINT*>(&bar), 2);
    ::GetWindowRect(dlg.m_navList.m_hWnd, &list);
    ::MapWindowPoints(nullptr, dlg.m_hWnd, reinterpret_cast<POINT*>(&list), 2);
    // A toolbar bottom above zero shows that the bar takes up space, so the equalities below
    // really place things under it.
    EXPECT_GT(bar.bottom, 0);
    // A rule page starts under the profile chooser, which starts under the toolbar.
    RECT chooser, password;
    ::GetWindowRect(dlg.m_chooser.m_hWnd, &chooser);
    ::MapWindowPoints(nullptr, dlg.m_hWnd, reinterpret_cast<POINT*>(&chooser), 2);
    ::GetWindowRect(dlg.m_passwordPage.m_hWnd, &password);
    ::MapWindowPoints(nullptr, dlg.m_hWnd, reinterpret_cast<POINT*>(&password), 2);
    EXPECT_EQ(chooser.top, bar.bottom);
    EXPECT_GT(chooser.bottom, chooser.top);
    EXPECT_EQ(page.top, chooser.bottom);
    EXPECT_EQ(password.top, bar.bottom);
    EXPECT_EQ(list.top, bar.bottom);
    EXPECT_EQ(list.right, client.right / 3);
    // The program page lays itself out again in its final size: the switch
    // under the list, the two radios under the switch, all within the page.
    HWND program = dlg.m_programPage.m_hWnd;
    // Maps a control's rectangle into the program page's client coordinates, the frame that the
    // layout checks use.
    auto rectOf = [&](int id) {
      RECT r;
      ::GetWindowRect(::GetDlgItem(program, id), &r);
      ::MapWindowPoints(nullptr, program, reinterpret_cast<POINT*>(&r), 2);
      return r;
    };
    RECT pageClient;
    ::GetClientRect(program, &pageClient);
    const RECT programList = rectOf(IDC_PROGRAM_LIST), sw = rectOf(IDC_PROGRAM_FILTER);
    // The list stops 60 pixels above the page's bottom, leaving that strip for the switch and the
    // radios.
    EXPECT_EQ(programList.bottom, pageClient.bottom - 60);
    EXPECT_EQ(sw.top, programList.bottom);
    for (int radio : {IDC_PROGRAM_DENY, IDC_PROGRAM_ALLOW}) {
      const RECT r = rectOf(radio);
      EXPECT_GE(r.top, sw.bottom) << radio;
      EXPECT_LE(r.bottom, pageClient.bottom) << radio;
    }
    EXPECT_LT(rectOf(IDC_PROGRAM_DENY).left, rectOf(IDC_PROGRAM_ALLOW).left);
    // Ending the dialog inside the body is what makes DoModal return; without it the modal loop
    // would keep running.
    dlg.EndDialog(IDCANCEL);
  });
}

TEST_F(MainWindowTest, PublishedHandlesEndWithTheWindow) {
  {
    TestMainDlg dlg;
    RunModal(dlg, [&] { dlg.EndDialog(IDCANCEL); });
  }
  // Checked after the dialog object's scope ends, so the globally published handles must be
  // cleared by the time the window and the object are gone.
  EXPECT_EQ(g_hMainWnd, nullptr);
  EXPECT_EQ(g_hProgramPageWnd, nullptr);
}

TEST_F(MainWindowTest, PressOnEachItemShowsItsPage) {
  TestMainDlg dlg;
  RunModal(dlg, [&] {
    // A scattered order with repeats (2 and 5 twice) checks that each press hides the previous
    // page, whichever page it was.
    for (int order : {3, 1, 4, 5, 2, 6, 0, 7, 2, 5}) {
      PressItem(dlg, order);
      EXPECT_EQ(VisiblePage(dlg), order) << "after pressing item " << order;
      // The chooser heads the pages of one profile's rules, and they start under it.
      const bool rulePage = order == 1 || order == 2 || order == 3 || order == 4 || order == 6;
      EXPECT_EQ(dlg.m_chooser.IsWindowVisible() != FALSE, rulePage) << "item " << order;
      RECT chooser, page;
      ::GetWindowRect(dlg.m_chooser.m_hWnd, &chooser);
      ::GetWindowRect(NavPages(dlg)[order], &page);
      if (rulePage) {
        EXPECT_GE(page.top, chooser.bottom) << "item " << order;
      }
    }
    dlg.EndDialog(IDCANCEL);
  });
}

TEST_F(MainWindowTest, PressOnEmptySpaceKeepsThePage) {
  TestMainDlg dlg;
  RunModal(dlg, [&] {
    PressItem(dlg, 2);
    RECT r;
    dlg.m_navList.GetClientRect(&r);
    // Well below the seven items.
    ::SendMessageA(dlg.m_navList.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.right - 2, r.bottom - 2));
    ::SendMessageA(dlg.m_navList.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(r.right - 2, r.bottom - 2));
    EXPECT_EQ(VisiblePage(dlg), 2);
    dlg.EndDialog(IDCANCEL);
  });
}

TEST_F(MainWindowTest, OutOfRangeIndicesChangeNothing) {
  TestMainDlg dlg;
  RunModal(dlg, [&] {
    PressItem(dlg, 1);
    for (LPARAM index : {LPARAM{-1}, LPARAM{8}, LPARAM{100}, LPARAM{-8}}) {
      // WM_SHOWPAGE answers 0 and leaves the page as it is for indices below 0 or past 7,
      // including 8, one past the last item.
      EXPECT_EQ(dlg.SendMessage(WM_SHOWPAGE, 0, index), 0);
      EXPECT_EQ(VisiblePage(dlg), 1) << "index " << index;
    }
    dlg.EndDialog(IDCANCEL);
  });
}

TEST_F(MainWindowTest, KeyboardSelectionDoesNotSwitch) {
  TestMainDlg dlg;
  RunModal(dlg, [&] {
    PressItem(dlg, 1);
    // Selection and focus are set on item 3 directly, and then Down moves them by keyboard. The
    // page must stay at 1, because only a press switches pages.
    dlg.m_navList.SetItemState(3, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ::SetFocus(dlg.m_navList.m_hWnd);
    ::PostMessageA(dlg.m_navList.m_hWnd, WM_KEYDOWN, VK_DOWN, 0);
    Pump();
    EXPECT_EQ(VisiblePage(dlg), 1);
    dlg.EndDialog(IDCANCEL);
  });
}

TEST_F(MainWindowTest, EnterAndEscapeDoNotEndTheWindow) {
  TestMainDlg dlg;
  bool stillOpen = false;
  RunModal(dlg, [&] {
    // Each of the four targets gets Enter and Escape, the keys a dialog would turn into OK and
    // Cancel.
    for (HWND target : {dlg.m_navList.m_hWnd, dlg.m_saveButton.m_hWnd, dlg.m_exitButton.m_hWnd, dlg.m_hWnd}) {
      for (WPARAM key : {WPARAM{VK_RETURN}, WPARAM{VK_ESCAPE}}) {
        ::SetFocus(target);
        ::PostMessageA(target, WM_KEYDOWN, key, 0);
        ::PostMessageA(target, WM_KEYUP, key, 0);
        Pump();
      }
    }
    // Keys on a page's own controls go through the page, which does not end either.
    PressItem(dlg, 1);
    HWND box = ::GetDlgItem(dlg.m_contentPage.m_hWnd, IDC_ADULT_FILTER);
    ::SetFocus(box);
    ::PostMessageA(box, WM_KEYDOWN, VK_RETURN, 0);
    ::PostMessageA(box, WM_KEYDOWN, VK_ESCAPE, 0);
    Pump();
    EXPECT_TRUE(::IsWindowVisible(dlg.m_contentPage.m_hWnd));
    // Read before EndDialog, because after it the window is going away and the check would prove
    // nothing.
    stillOpen = ::IsWindow(dlg.m_hWnd) && dlg.IsWindowVisible();
    dlg.EndDialog(IDCANCEL);
  });
  EXPECT_TRUE(stillOpen);
  EXPECT_TRUE(boxTexts.empty());
}

TEST_F(MainWindowTest, CaptionCloseHidesInsteadOfEnding) {
  TestMainDlg dlg;
  bool hidden = false;
  RunModal(dlg, [&] {
    // Sent the way the caption's close button sends it. The window must stay and only be hidden.
    dlg.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    Pump();
    hidden = ::IsWindow(dlg.m_hWnd) && !dlg.IsWindowVisible();
    dlg.EndDialog(IDCANCEL);
  });
  EXPECT_TRUE(hidden);
}

TEST_F(MainWindowTest, SystemMenuHasAboutItem) {
  TestMainDlg dlg;
  RunModal(dlg, [&] {
    HMENU sys = ::GetSystemMenu(dlg.m_hWnd, FALSE);
    char text[64] = {};
    ::GetMenuStringA(sys, IDM_ABOUTBOX, text, sizeof text, MF_BYCOMMAND);
    EXPECT_STREQ(text, "&About Mossgrave...");
    // 0xE800 is MFC's default control ID for a toolbar, AFX_IDW_TOOLBAR.
    EXPECT_EQ(::GetDlgCtrlID(dlg.m_toolBar.m_hWnd), 0xE800);
    EXPECT_EQ(dlg.m_toolBar.GetButtonCount(), 1);
    dlg.EndDialog(IDCANCEL);
  });
}
