/*
 * Lists a profile book's profiles in the strip's combo box, each entry carrying its profile number
 * as item data, and tells the parent window which number the user picks. Show stores the number
 * now on the pages; OnCommand compares a new pick against it, so only a real change is sent.
 */
#include "pages/profilechooser.h"

#include "resource.h"

CProfileChooser::CProfileChooser() : CSettingsPage(IDD_PROFILE_CHOOSER, true) {}

CProfileChooser::~CProfileChooser() = default;

void CProfileChooser::DoDataExchange(CDataExchange* pDX) {
  CSettingsPage::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_CHOOSER_TEXT, m_text);
  DDX_Control(pDX, IDC_CHOOSER_COMBO, m_profiles);
}

std::wstring CProfileChooser::Caption(const CProfileBook& book, int n) {
  return L"正在设置：" + book.DisplayName(n);
}

void CProfileChooser::Show(const CProfileBook& book, int shown) {
  m_shown = shown;
  m_text.SetWindowText(Caption(book, shown).c_str());
  m_profiles.ResetContent();
  for (int n : book.Numbers()) {
    std::wstring item = book.DisplayName(n);
    if (n == book.DefaultProfile()) item += L"（默认）";
    const int at = m_profiles.AddString(item.c_str());
    m_profiles.SetItemData(at, n);
    // Only the entry whose number equals shown is selected; if none matches, the combo is left
    // with no selection.
    if (n == shown) m_profiles.SetCurSel(at);
  }
}

int CProfileChooser::Height() const {
  // Twenty dialog units tall, turned into pixels at the dialog's own font.
  RECT r = {0, 0, 0, 20};
  ::MapDialogRect(m_hWnd, &r);
  return r.bottom;
}

BOOL CProfileChooser::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == IDC_CHOOSER_COMBO && HIWORD(wParam) == CBN_SELCHANGE) {
    const int at = m_profiles.GetCurSel();
    // With nothing selected (-1), the number falls back to the one shown, so no message is sent.
    const int n = at >= 0 ? static_cast<int>(m_profiles.GetItemData(at)) : m_shown;
    // The parent switches the pages and shows the strip again; a parent
    // that does not answer leaves the list where the pages are.
    if (n != m_shown) {
      HWND parent = ::GetParent(m_hWnd);
      if (parent) ::SendMessageW(parent, WM_PROFILE_CHOSEN, static_cast<WPARAM>(n), 0);
    }
    return TRUE;
  }
  return CSettingsPage::OnCommand(wParam, lParam);
}
