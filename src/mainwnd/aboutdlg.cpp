#include "mainwnd/aboutdlg.h"

#include <string>

#include "framework/dpi.h"
#include "resource.h"

const wchar_t kContactAddress[] = L"support@mossgrave.example";

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX) {}

namespace {
// The texture drawn for dpi: 100, 150 or 200 %, never a stretched one.
UINT TextureFor(UINT dpi) {
  return PictureFor(dpi, IDB_TEXTURE, IDB_TEXTURE_150, IDB_TEXTURE_200);
}
}  // namespace

void CAboutDlg::MakeBackground(UINT dpi) {
  CBitmap texture;
  texture.LoadBitmap(TextureFor(dpi));
  m_brushBack.CreatePatternBrush(texture);  // the brush keeps its own copy of the bitmap
}

void CAboutDlg::OnDpiChanged(UINT dpi) {
  MakeBackground(dpi);
  Invalidate();
}

CAboutDlg::~CAboutDlg() = default;

void CAboutDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDOK, m_okButton);
  DDX_Control(pDX, IDC_MAILLINK, m_mailLink);
}

BOOL CAboutDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  MakeBackground(WindowDpi(m_hWnd));
  m_okButton.AttachThemeHelper(&m_themeHelper);
  const std::wstring target = std::wstring(L"mailto:") + kContactAddress;
  m_mailLink.SetLinkTarget(target.c_str());
  m_mailLink.SetUnderlineMode(1);
  return TRUE;
}

HBRUSH CAboutDlg::OnCtlColor(HDC hdc, HWND hCtl, UINT nCtlColor) {
  HBRUSH base = CDialog::OnCtlColor(hdc, hCtl, nCtlColor);
  switch (nCtlColor) {
    case CTLCOLOR_DLG:
      return m_brushBack;
    case CTLCOLOR_STATIC:
      // The texture shows behind the texts and the link.
      ::SetBkMode(hdc, TRANSPARENT);
      return m_brushBack;
    default:
      return base;
  }
}
