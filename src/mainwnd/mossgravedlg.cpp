#include "mainwnd/mossgravedlg.h"

#include <objbase.h>

#include <string>

#include "access/inputpassdlg.h"
#include "framework/dpi.h"
#include "mainwnd/aboutdlg.h"
#include "mainwnd/flowscope.h"
#include "mainwnd/messages.h"
#include "pages/programscan.h"
#include "provider/filterprovider.h"
#include "resource.h"
#include "settings/globals.h"
#include "settings/savetext.h"
#include "settings/settings.h"
#include "settings/settingsfile.h"

HWND g_hMainWnd = nullptr;
HWND g_hProgramPageWnd = nullptr;

namespace {
constexpr COLORREF kFrameColour = RGB(70, 130, 180);
constexpr COLORREF kBackColour = RGB(250, 250, 250);
// Sizes at 100 %; the window works them out for its DPI.
constexpr int kButtonStripHeight = 30;
constexpr int kNavIconSize = 32;
constexpr int kNavColumnWidth = 120;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 25;
constexpr UINT kTrayIconId = 128;

const wchar_t kHelpFileName[] = L"Telvaris.chm";

const wchar_t* const kNavItems[] = {L"密码设置",     L"内容过滤设置", L"时间限制设置", L"程序过滤设置",
                                 L"聊天限制设置", L"上网记录",     L"网站黑白名单", L"用户与规则"};
constexpr int kAccountsPageIndex = 7;
constexpr int kNavCount = sizeof kNavItems / sizeof kNavItems[0];
}  // namespace


CMossgraveDlg::CMossgraveDlg(CWnd* parent) : CDialog(IDD_MOSSGRAVE_DIALOG, parent) {
  m_hIcon = AfxGetApp() ? AfxGetApp()->LoadIcon(IDR_MAINFRAME)
                        : ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME));
  m_taskbarCreatedMsg = ::RegisterWindowMessageW(L"TaskbarCreated");
}

CMossgraveDlg::~CMossgraveDlg() {
  // A window destroyed without its close (a test, say) must not leave the icon behind.
  if (m_nid.hWnd && !m_bClosed) ::Shell_NotifyIconW(NIM_DELETE, &m_nid);
}

void CMossgraveDlg::PostNcDestroy() {
  // The published handles must not outlive their windows.
  g_hMainWnd = nullptr;
  g_hProgramPageWnd = nullptr;
}

void CMossgraveDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_UNINSTALL, m_uninstallButton);
  DDX_Control(pDX, IDC_EXIT, m_exitButton);
  DDX_Control(pDX, IDC_SAVE, m_saveButton);
  DDX_Control(pDX, IDC_QUICK_CONTROLS, m_quickButton);
  DDX_Control(pDX, IDC_NAVLIST, m_navList);
}

BOOL CMossgraveDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // The program runs elevated; the shell's announcement of its restart comes
  // from a process with fewer rights and would be filtered out.
  if (m_taskbarCreatedMsg) AllowMessageFromShell(m_taskbarCreatedMsg);
  AddTrayIcon();
  ::CoInitialize(nullptr);

  const UINT dpi = WindowDpi(m_hWnd);
  MakeNavImages(dpi);

  RECT client;
  GetClientRect(&client);
  const int w = client.right, h = client.bottom;
  const int strip = ScaleToDpi(kButtonStripHeight, dpi);
  m_navList.MoveWindow(0, 0, w / 3, h - strip);
  Invalidate();
  m_navList.InsertColumn(0, L"设置", LVCFMT_LEFT, ScaleToDpi(kNavColumnWidth, dpi));
  for (int i = 0; i < kNavCount; ++i) m_navList.InsertItem(i, kNavItems[i], i == kAccountsPageIndex ? 1 : 0);

  const RECT page = {w / 3, 0, w, h - strip};
  m_passwordPage.Create(IDD_PASSWORD_SETUP, this);
  m_passwordPage.MoveWindow(page);
  m_passwordPage.ShowWindow(SW_SHOW);

  m_saveButton.AttachThemeHelper(&m_themeHelper);
  m_saveButton.SetWindowText(L"保存");
  m_exitButton.AttachThemeHelper(&m_themeHelper);
  m_exitButton.SetWindowText(L"退出");
  m_uninstallButton.AttachThemeHelper(&m_themeHelper);
  m_quickButton.AttachThemeHelper(&m_themeHelper);
  PlaceButtons(dpi);
  m_uninstallButton.ShowWindow(SW_HIDE);

  struct {
    CDialog* dlg;
    UINT id;
  } const hidden[] = {{&m_timePage, IDD_TIME_LIMIT},
                      {&m_programPage, IDD_PROGRAM_SELECTED},
                      {&m_contentPage, IDD_CONTENT_FILTER},
                      {&m_logPage, IDD_LOG},
                      {&m_talkPage, IDD_TALK_LIMIT},
                      {&m_sitePage, IDD_SITE_LISTS},
                      {&m_accountsPage, IDD_ACCOUNTS},
                      {&m_chooser, IDD_PROFILE_CHOOSER}};
  for (const auto& p : hidden) {
    p.dlg->Create(p.id, this);
    p.dlg->MoveWindow(page);
    p.dlg->ShowWindow(SW_HIDE);
    if (p.dlg == &m_programPage) g_hProgramPageWnd = m_programPage.m_hWnd;
  }
  m_logPage.SetSitePage(&m_sitePage);
  m_timePage.SetProgramSource([this] { return ScannedPrograms(); });
  m_timePage.SetNestedHost([this](const std::function<void()>& body) { RunNested(body); });
  AllowRouting routing;
  routing.profileOf = [this](const std::string& sid) { return m_profiles.ProfileOf(sid); };
  routing.profileName = [this](int n) { return m_profiles.DisplayName(n); };
  routing.showProfile = [this](int n) { ShowProfile(n); };
  m_logPage.SetAllowRouting(std::move(routing));
  // Every profile from the file; the rule pages show the default one.
  std::string stored;
  if (ReadMainSettingsText(&stored)) m_profiles.Load(stored.c_str());
  m_accountsPage.SetBook(&m_profiles);
  m_shownProfile = m_profiles.DefaultProfile();
  LoadShownProfile();

  StartProgramScan();
  g_hMainWnd = m_hWnd;

  if (!MakeToolBar(WindowDpi(m_hWnd))) {
    ::OutputDebugStringW(L"failed to create toolbar\n");
    return FALSE;
  }
  RepositionBars(AFX_IDW_TOOLBAR, AFX_IDW_TOOLBAR + 0xFF);
  PlaceBelowToolbar();

  wchar_t about[256] = {};
  ::LoadStringW(::GetModuleHandleW(nullptr), IDS_ABOUTBOX, about, sizeof about / sizeof about[0]);
  if (about[0]) {
    HMENU sys = ::GetSystemMenu(m_hWnd, FALSE);
    if (sys) {
      ::AppendMenuW(sys, MF_SEPARATOR, 0, nullptr);
      ::AppendMenuW(sys, MF_STRING, IDM_ABOUTBOX, about);
    }
  }
  SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
  SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
  return TRUE;
}

void CMossgraveDlg::PlaceBelowToolbar() {
  // The toolbar takes the top of the client area; the list and the pages
  // start under it, or it would hide the first navigation item.
  RECT bar;
  m_toolBar.GetWindowRect(&bar);
  const int top = bar.bottom - bar.top;
  RECT client;
  GetClientRect(&client);
  const int w = client.right, h = client.bottom;
  const int strip = ScaleToDpi(kButtonStripHeight, WindowDpi(m_hWnd));
  m_navList.MoveWindow(0, top, w / 3, h - strip - top);
  PlacePages(top);
}

void CMossgraveDlg::PlaceButtons(UINT dpi) {
  RECT client;
  GetClientRect(&client);
  const int w = client.right, h = client.bottom;
  const int bw = ScaleToDpi(kButtonWidth, dpi), bh = ScaleToDpi(kButtonHeight, dpi);
  // Their gaps scale with them: 20 at 100 % after each button.
  m_quickButton.MoveWindow(w - ScaleToDpi(300, dpi), h - bh, bw, bh);
  m_saveButton.MoveWindow(w - ScaleToDpi(200, dpi), h - bh, bw, bh);
  m_exitButton.MoveWindow(w - ScaleToDpi(100, dpi), h - bh, bw, bh);
  m_uninstallButton.MoveWindow(ScaleToDpi(100, dpi), h - bh, bw, bh);
}

bool CMossgraveDlg::MakeToolBar(UINT dpi) {
  // Its buttons' size is fixed when its bitmap goes in: at another DPI the
  // toolbar is made anew from the bitmap drawn for it.
  if (m_toolBar.m_hWnd) m_toolBar.DestroyWindow();
  if (!m_toolBar.CreateEx(this, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP | CBRS_GRIPPER | CBRS_TOOLTIPS,
                          RECT{0, 0, 0, 0}, AFX_IDW_TOOLBAR) ||
      !m_toolBar.LoadToolBar(PictureFor(dpi, IDR_TOOLBAR, IDR_TOOLBAR_150, IDR_TOOLBAR_200)))
    return false;
  m_toolBar.ShowWindow(SW_SHOW);
  return true;
}

void CMossgraveDlg::MakeNavImages(UINT dpi) {
  // Drawn for this DPI from the icon's own larger images, not stretched.
  const int size = ScaleToDpi(kNavIconSize, dpi);
  m_navList.SetImageList(nullptr, LVSIL_SMALL);
  m_navImages.DeleteImageList();
  m_navImages.Create(size, size, ILC_COLOR32 | ILC_MASK, 2, 2);
  for (UINT id : {IDI_ARROW_RIGHT, IDI_ACCOUNTS})
    if (HICON icon = LoadIconForDpi(id, kNavIconSize, dpi)) {
      m_navImages.Add(icon);
      ::DestroyIcon(icon);
    }
  // The list only shares it (LVS_SHAREIMAGELISTS): m_navImages destroys it.
  m_navList.SetImageList(m_navImages, LVSIL_SMALL);
}

void CMossgraveDlg::OnDpiChanged(UINT dpi) {
  MakeNavImages(dpi);
  MakeToolBar(dpi);
  m_navList.SendMessage(LVM_SETCOLUMNWIDTH, 0, ScaleToDpi(kNavColumnWidth, dpi));
  PlaceButtons(dpi);
  RepositionBars(AFX_IDW_TOOLBAR, AFX_IDW_TOOLBAR + 0xFF);
  PlaceBelowToolbar();
  Invalidate();
}

void CMossgraveDlg::StartProgramScan() { ::StartProgramScan(m_programPage.m_hWnd); }

void CMossgraveDlg::AddTrayIcon() {
  m_nid = {};
  m_nid.cbSize = NOTIFYICONDATAW_V1_SIZE;
  m_nid.hWnd = m_hWnd;
  m_nid.uID = kTrayIconId;
  m_nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  m_nid.uCallbackMessage = WM_TRAYNOTIFY;
  lstrcpynW(m_nid.szTip, kAppCaption, 64);
  // The notification area draws small icons at the screen's DPI.
  HICON icon = LoadIconForDpi(IDR_MAINFRAME, 16, SystemDpi());
  m_nid.hIcon = icon;
  NotifyIcon(NIM_ADD, &m_nid);
  ::DestroyIcon(icon);
  m_nid.hIcon = nullptr;
}

BOOL CMossgraveDlg::NotifyIcon(DWORD message, NOTIFYICONDATAW* data) { return ::Shell_NotifyIconW(message, data); }

bool CMossgraveDlg::AllowMessageFromShell(UINT message) {
  // Looked up at run time: systems before Vista have no such filter and no such function.
  using FilterFn = BOOL(WINAPI*)(HWND, UINT, DWORD, void*);
  HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
  auto allow = user32 ? reinterpret_cast<FilterFn>(reinterpret_cast<void*>(
                            ::GetProcAddress(user32, "ChangeWindowMessageFilterEx")))
                      : nullptr;
  constexpr DWORD kMsgFltAllow = 1;
  return allow && allow(m_hWnd, message, kMsgFltAllow, nullptr);
}

namespace {
// Whether a message queued for a window inside the settings window works
// that window's controls. Painting and timers go on while it is hidden.
bool WorksControls(const MSG& msg) {
  switch (msg.message) {
    case WM_NULL:
    case WM_PAINT:
    case WM_TIMER:
    case 0x0118:  // the system's caret and scrolling timer
      return false;
    default:
      break;
  }
  if (msg.message < WM_USER) return true;
  // Control messages of the common controls (list view, date picker, ...);
  // the pages' private messages lie below them.
  wchar_t cls[16] = {};
  ::GetClassNameW(msg.hwnd, cls, sizeof cls / sizeof cls[0]);
  return msg.message >= 0x1000 && msg.message < 0x2000 && lstrcmpW(cls, L"#32770") != 0;
}
}  // namespace

BOOL CMossgraveDlg::PreTranslateMessage(MSG* pMsg) {
  // Neither key may end the settings window.
  if (pMsg->message == WM_KEYDOWN && (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE)) return TRUE;
  // While locked nothing works the pages, whoever posts the clicks.
  if (m_bLocked && pMsg->hwnd != m_hWnd && ::IsChild(m_hWnd, pMsg->hwnd) && WorksControls(*pMsg)) return TRUE;
  return CDialog::PreTranslateMessage(pMsg);
}

void CMossgraveDlg::SetLocked(bool locked) {
  if (m_bLocked == locked) return;
  m_bLocked = locked;
  for (LPARAM i = 0; i < kNavCount; ++i)
    if (CWnd* p = PageOfIndex(i); p->m_hWnd) p->EnableWindow(!locked);
  if (m_chooser.m_hWnd) m_chooser.EnableWindow(!locked);
}

void CMossgraveDlg::DrawFrame() {
  RECT r;
  GetWindowRect(&r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  CWindowDC dc(m_hWnd);
  CPen pen(PS_SOLID, 1, kFrameColour);
  CSelectObject sel(dc, pen);
  ::MoveToEx(dc, 0, 0, nullptr);
  ::LineTo(dc, 0, h);
  ::MoveToEx(dc, 0, 0, nullptr);
  ::LineTo(dc, w, 0);
  ::MoveToEx(dc, w - 2, 0, nullptr);
  ::LineTo(dc, w - 2, h);
  ::MoveToEx(dc, 0, h - 2, nullptr);
  ::LineTo(dc, w - 2, h - 2);
}

LRESULT CMossgraveDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SYSCOMMAND:
      if (wParam == SC_CLOSE) {
        // Closing only hides: the program stays in the notification area.
        ShowMainWindow(SW_HIDE);
        return 0;
      }
      if ((wParam & 0xFFF0) == IDM_ABOUTBOX) {
        OnAbout();
        return 0;
      }
      switch (wParam & 0xFFF0) {
        case SC_RESTORE:
        case SC_MAXIMIZE:
        case SC_MINIMIZE:
          // Each of them would show a hidden window.
          if (m_bLocked || m_bClosed) return 0;
          break;
        default:
          break;
      }
      return Default();
    case WM_WINDOWPOSCHANGING: {
      // Every way of showing a window meets here: a locked one stays hidden.
      auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
      if ((m_bLocked || m_bClosed) && pos) pos->flags &= ~SWP_SHOWWINDOW;
      return Default();
    }
    case WM_WINDOWPOSCHANGED: {
      const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
      if (pos && (pos->flags & SWP_HIDEWINDOW)) SetLocked(true);
      return Default();
    }
    case WM_TRAYNOTIFY:
      OnTrayNotify(static_cast<UINT>(lParam));
      return 0;
    case WM_SHOWPAGE:
      return OnShowPage(lParam);
    case WM_PROFILE_CHOSEN:
      if (!m_bLocked) ShowProfile(static_cast<int>(wParam));
      return 0;
    case WM_PROFILES_CHANGING:
      StoreShownProfile();
      return 0;
    case WM_PROFILES_CHANGED:
      OnProfilesChanged();
      return 0;
    case WM_NCPAINT: {
      LRESULT r = Default();
      DrawFrame();
      return r;
    }
    case WM_PAINT: {
      DrawFrame();
      CPaintDC dc(m_hWnd);
      return 0;
    }
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(&r);
      CBrush back(kBackColour);
      ::FillRect(reinterpret_cast<HDC>(wParam), &r, back);
      return TRUE;
    }
    case WM_QUERYDRAGICON:
      return reinterpret_cast<LRESULT>(m_hIcon);
    case WM_CLOSE:
      OnClose();
      return 0;
    default:
      if (message == m_taskbarCreatedMsg && m_taskbarCreatedMsg != 0) {
        // The shell restarted and forgot the icon; without it a hidden window could never come back.
        if (!m_bClosed) AddTrayIcon();
        return 0;
      }
      return CDialog::WindowProc(message, wParam, lParam);
  }
}

BOOL CMossgraveDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  // The settings window has neither an OK nor a Cancel: it ends only by its
  // close, which runs the close handler.
  if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) return TRUE;
  if (HIWORD(wParam) == BN_CLICKED) {
    switch (LOWORD(wParam)) {
      case IDC_SAVE:
        if (!m_bLocked) OnSave();  // settings change only behind the password
        return TRUE;
      case IDC_EXIT:
      case ID_TRAY_EXIT:
      case ID_FILE_EXIT:
        OnExit();
        return TRUE;
      case IDC_UNINSTALL:
      case ID_UNINSTALL:
        OnUninstall();
        return TRUE;
      case ID_TRAY_SHOW:
        OnShowMainWindow();
        return TRUE;
      case IDC_QUICK_CONTROLS:
        if (!m_bLocked) OnQuickControls(false);
        return TRUE;
      case ID_TRAY_PAUSE:
      case ID_TRAY_EXTRA_TIME:
        OnQuickControls(LOWORD(wParam) == ID_TRAY_EXTRA_TIME);
        return TRUE;
      case ID_APP_ABOUT_MENU:
        OnAbout();
        return TRUE;
      case ID_HELP_TOPICS:
        OnHelpTopics();
        return TRUE;
      default:
        break;
    }
  }
  return CDialog::OnCommand(wParam, lParam);
}

CWnd* CMossgraveDlg::PageOfIndex(LPARAM index) {
  switch (index) {
    case 0:
      return &m_passwordPage;
    case 1:
      return &m_contentPage;
    case 2:
      return &m_timePage;
    case 3:
      return &m_programPage;
    case 4:
      return &m_talkPage;
    case 5:
      return &m_logPage;
    case 6:
      return &m_sitePage;
    case kAccountsPageIndex:
      return &m_accountsPage;
    default:
      return nullptr;
  }
}

LRESULT CMossgraveDlg::OnShowPage(LPARAM index) {
  CWnd* shown = PageOfIndex(index);
  if (!shown) return 0;
  m_shownPage = index;
  // Accounts may have come or gone since the page was last shown.
  if (index == kAccountsPageIndex) m_accountsPage.Refresh();
  m_chooser.ShowWindow(IsRulePage(index) ? SW_SHOWNORMAL : SW_HIDE);
  shown->ShowWindow(SW_SHOWNORMAL);
  for (LPARAM i = 0; i < kNavCount; ++i)
    if (CWnd* other = PageOfIndex(i); other != shown) other->ShowWindow(SW_HIDE);
  return 0;
}

void CMossgraveDlg::ShowMainWindow(int cmd) {
  CWinApp* app = AfxGetApp();
  HWND main = (app && app->m_pMainWnd) ? app->m_pMainWnd->m_hWnd : m_hWnd;
  ::ShowWindow(main, cmd);
}

bool CMossgraveDlg::AskPassword(bool toOpenSettings) {
  if (m_bPromptOpen || m_bClosed) return false;
  bool accepted = false;
  {
    FlowScope prompt(m_bPromptOpen);
    bool factory = false;
    accepted = CheckPassword(&factory);
    // The advice is for changing settings; an uninstall needs none.
    if (accepted && factory && toOpenSettings && !m_bClosed) {
      AdviseOwnPassword();
      OnShowPage(0);
    }
  }
  return accepted && !m_bClosed && !m_bCloseWaiting;
}

void CMossgraveDlg::ShowAfterPassword() {
  SetLocked(false);
  ShowMainWindow(SW_SHOW);
}

bool CMossgraveDlg::CheckPassword(bool* factoryPassword) {
  CInputPassDlg prompt;
  prompt.DoModal();
  *factoryPassword = prompt.m_bFactoryPassword;
  return prompt.m_bAccepted;
}

void CMossgraveDlg::ShellOpen(const wchar_t* file, const wchar_t* parameters) {
  ::ShellExecuteW(nullptr, nullptr, file, parameters, nullptr, SW_SHOW);
}

void CMossgraveDlg::OnTrayNotify(UINT mouseMessage) {
  switch (mouseMessage) {
    case WM_RBUTTONDOWN: {
      HMENU menu = ::LoadMenuW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_TRAY_MENU));
      HMENU popup = menu ? ::GetSubMenu(menu, 0) : nullptr;
      if (!popup) break;
      POINT pt;
      ::GetCursorPos(&pt);
      CWinApp* app = AfxGetApp();
      HWND owner = (app && app->m_pMainWnd) ? app->m_pMainWnd->m_hWnd : m_hWnd;
      // Without the owner in front, and a message after it, the menu would
      // not close when the user clicks elsewhere.
      ::SetForegroundWindow(owner);
      ::TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_RIGHTBUTTON, pt.x, pt.y, 0, owner, nullptr);
      ::PostMessageW(owner, WM_NULL, 0, 0);
      ::DestroyMenu(menu);
      break;
    }
    case WM_LBUTTONDBLCLK: {
      if (g_bPromptOpen || m_bClosed) break;
      const bool visible = IsWindowVisible(), minimised = IsIconic();
      if (visible && minimised) {
        ShowMainWindow(SW_SHOWNORMAL);
      } else if (!visible) {
        if (AskPassword(true)) ShowAfterPassword();
        RunWaitingClose();
      }
      break;
    }
    default:
      break;
  }
}

void CMossgraveDlg::OnShowMainWindow() {
  if (m_bClosed || IsWindowVisible()) return;
  if (AskPassword(true)) ShowAfterPassword();
  RunWaitingClose();
}

void CMossgraveDlg::OnAbout() {
  if (m_bAboutOpen || m_bClosed) return;
  {
    FlowScope open(m_bAboutOpen);
    CAboutDlg about;
    about.DoModal();
  }
  RunWaitingClose();
}

void CMossgraveDlg::RunWaitingClose() {
  if (m_bCloseWaiting && !NestedOpen()) SendMessage(WM_CLOSE);
}

void CMossgraveDlg::OnHelpTopics() {
  wchar_t path[MAX_PATH] = {};
  GetProgramDirectory(path);
  std::wstring help = std::wstring(path) + kHelpFileName;
  ShellOpen(help.c_str(), L"");
}

