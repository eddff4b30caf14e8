// Moved to a screen of another scaling, the window draws its own parts for
// the new DPI: the navigation icons, the buttons, the program icons.
#include <windows.h>
#include <commctrl.h>

#include "framework/dpi.h"
#include "mainwnd_fixture.h"
#include "resource.h"

namespace {

// Returns the icon edge length of an image list, or -1 when the handle is null or the size query
// fails, so a missing list fails the size comparison instead of crashing. It also expects the
// icons to be square.
int ImageSize(HIMAGELIST images) {
  int cx = 0, cy = 0;
  if (!images || !ImageList_GetIconSize(images, &cx, &cy)) return -1;
  EXPECT_EQ(cx, cy);
  return cx;
}

// Outer height in screen pixels, taken from the window rectangle, so any border counts.
int Height(const CWnd& w) {
  RECT r;
  w.GetWindowRect(&r);
  return r.bottom - r.top;
}

}  // namespace

TEST_F(MainWindowTest, ADpiChangeRedrawsTheHandDrawnPartsAtTheNewSize) {
  TestMainDlg dlg;
  auto check = [&] {
    // Every expected size is derived from the DPI the window starts on, so the test holds whatever
    // scaling the test machine's screen has.
    const UINT start = WindowDpi(dlg.m_hWnd);
    ASSERT_EQ(ImageSize(dlg.m_navImages), ScaleToDpi(32, start));
    ASSERT_EQ(Height(dlg.m_saveButton), ScaleToDpi(25, start));
    HWND programList = dlg.m_programPage.GetDlgItem(IDC_PROGRAM_LIST);
    ::SendMessageW(dlg.m_programPage.m_hWnd, WM_SCANDONE, 0, 0);
    // The program list's small image list is read only after the page has handled WM_SCANDONE.
    ASSERT_EQ(ImageSize(reinterpret_cast<HIMAGELIST>(::SendMessageW(programList, LVM_GETIMAGELIST, LVSIL_SMALL, 0))),
              ScaleToDpi(16, start));

    // Going up twice and then back to 96 checks that the parts both grow and shrink. Each step
    // starts from the rectangle the previous step left.
    for (const UINT dpi : {144u, 192u, 96u}) {
      SCOPED_TRACE(dpi);
      RECT now;
      dlg.GetWindowRect(&now);
      RECT proposed = {now.left, now.top, now.left + ScaleToDpi(now.right - now.left, dpi) * 96 / static_cast<int>(start),
                       now.top + ScaleToDpi(now.bottom - now.top, dpi) * 96 / static_cast<int>(start)};
      // WM_DPICHANGED carries the new DPI in both halves of wParam and a pointer to the suggested
      // window rectangle in lParam.
      dlg.SendMessage(WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&proposed));
      EXPECT_EQ(WindowDpi(dlg.m_navList.m_hWnd), dpi) << "the window and what is in it go by the new DPI";
      EXPECT_EQ(ImageSize(dlg.m_navImages), ScaleToDpi(32, dpi));
      // Rebuilding the image list is not enough: the list view must have been handed the new
      // handle.
      EXPECT_EQ(reinterpret_cast<HIMAGELIST>(dlg.m_navList.SendMessage(LVM_GETIMAGELIST, LVSIL_SMALL)),
                dlg.m_navImages.m_hImageList)
          << "the list shows the new icons";
      EXPECT_EQ(Height(dlg.m_saveButton), ScaleToDpi(25, dpi));
      EXPECT_EQ(Height(dlg.m_exitButton), ScaleToDpi(25, dpi));
      EXPECT_EQ(ImageSize(reinterpret_cast<HIMAGELIST>(::SendMessageW(programList, LVM_GETIMAGELIST, LVSIL_SMALL, 0))),
                ScaleToDpi(16, dpi));
      RECT client;
      dlg.GetClientRect(&client);
      RECT save;
      dlg.m_saveButton.GetWindowRect(&save);
      ::MapWindowPoints(nullptr, dlg.m_hWnd, reinterpret_cast<POINT*>(&save), 2);
      EXPECT_EQ(save.bottom, client.bottom) << "the buttons sit on the window's bottom edge";
    }
  };
  // The checks run while the modal dialog is up; EndDialog is what lets RunModal return.
  RunModal(dlg, [&] {
    check();
    dlg.EndDialog(IDCANCEL);
  });
}
