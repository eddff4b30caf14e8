/*
 * Makes a static control a clickable link. It opens its target through the shell, or else through
 * the browser command registered for .htm, and shows an error box when both fail.
 * PreSubclassWindow sets SS_NOTIFY, makes a plain and an underlined copy of the control's font,
 * sizes the window to its text, loads a hand cursor and adds a tooltip showing the target. Hover
 * is tracked by a 100 ms timer that checks the cursor position and swaps fonts and colours;
 * OnChildNotify picks the text colour and turns STN_CLICKED into OpenLink. The fonts remember the
 * DPI they were made for, so OnDpiChanged can rescale them.
 */
#include "controls/hyperlink.h"

#include <commctrl.h>
#include <shellapi.h>

#include <cassert>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "framework/dpi.h"
#include "framework/msgbox.h"

namespace {
// Maps ShellExecute's failure codes to text; any other code gives nullptr, and HyperlinkErrorText
// prints the number instead.
const wchar_t* ErrorDetail(int code) {
  switch (code) {
    case 0: return L"The operating system is out\nof memory or resources.";
    case SE_ERR_FNF: return L"The specified file was not found.";
    case SE_ERR_PNF: return L"The specified path was not found.";
    case SE_ERR_ACCESSDENIED: return L"The operating system denied\naccess to the specified file.";
    case SE_ERR_OOM: return L"There was not enough memory to complete the operation.";
    case ERROR_BAD_FORMAT: return L"The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).";
    case SE_ERR_SHARE: return L"A sharing violation occurred. ";
    case SE_ERR_ASSOCINCOMPLETE: return L"The filename association is\nincomplete or invalid.";
    case SE_ERR_DDETIMEOUT: return L"The DDE transaction could not\nbe completed because the request timed out.";
    case SE_ERR_DDEFAIL: return L"The DDE transaction failed.";
    case SE_ERR_DDEBUSY:
      return L"The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed.";
    case SE_ERR_NOASSOC: return L"There is no application associated\nwith the given filename extension.";
    case SE_ERR_DLLNOTFOUND: return L"The specified dynamic-link library was not found.";
    default: return nullptr;
  }
}

// The tooltip's one tool: the whole control.
TOOLINFOW LinkTool(HWND control) {
  TOOLINFOW ti = {};
  // The same hwnd and uId 1 in every call name the single tool that TTM_ADDTOOLW,
  // TTM_UPDATETIPTEXTW and TTM_NEWTOOLRECTW act on.
  ti.cbSize = TTTOOLINFOW_V2_SIZE;
  ti.hwnd = control;
  ti.uId = 1;
  return ti;
}
}  // namespace

std::wstring HyperlinkErrorText(int code) {
  std::wstring text = L"Unable to open hyperlink:\n\n";
  if (const wchar_t* detail = ErrorDetail(code)) {
    text += detail;
  } else {
    wchar_t buf[64];
    // Example: code 99 gives "Unknown Error (99) occurred." after the fixed heading.
    std::swprintf(buf, sizeof buf / sizeof buf[0], L"Unknown Error (%d) occurred.", code);
    text += buf;
  }
  return text;
}

bool BuildBrowserCommandLine(const wchar_t* command, const wchar_t* target, wchar_t* out, size_t cap) {
  if (!out || cap == 0) return false;
  out[0] = L'\0';
  if (!command) command = L"";
  if (!target) target = L"";
  size_t keep = std::wcslen(command);
  if (const wchar_t* quoted = std::wcsstr(command, L"\"%1\""))
    keep = static_cast<size_t>(quoted - command);
  else if (const wchar_t* bare = std::wcsstr(command, L"%1"))
    keep = static_cast<size_t>(bare - command);
  const size_t targetLen = std::wcslen(target);
  // Refused rather than cut: a shortened target would open something else.
  if (keep + 1 + targetLen + 1 > cap) return false;
  std::wmemcpy(out, command, keep);
  out[keep] = L' ';
  std::wmemcpy(out + keep + 1, target, targetLen);
  out[keep + 1 + targetLen] = L'\0';
  return true;
}

CHyperlink::CHyperlink() = default;

CHyperlink::~CHyperlink() {
  if (m_hToolTip && ::IsWindow(m_hToolTip)) ::DestroyWindow(m_hToolTip);
  m_hToolTip = nullptr;
  // The cursor is a copy made by LoadLinkCursor, so it is destroyed here.
  if (m_hLinkCursor) ::DestroyCursor(m_hLinkCursor);
  m_hLinkCursor = nullptr;
}

// lf is taken by value, so the caller's LOGFONTW is untouched; the two fonts differ only in
// underline, and m_fontDpi records the DPI they were sized for.
void CHyperlink::MakeFonts(LOGFONTW lf, UINT dpi) {
  lf.lfUnderline = FALSE;
  m_StdFont.CreateFontIndirect(&lf);
  lf.lfUnderline = TRUE;
  m_UnderlineFont.CreateFontIndirect(&lf);
  m_fontDpi = dpi;
}

void CHyperlink::PreSubclassWindow() {
  ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>(GetStyle() | SS_NOTIFY));

  std::wstring text = GetWindowText();
  // The caption and the target fill each other: with no target the caption is used, and with no
  // caption the target is shown.
  if (m_strURL.empty()) m_strURL = text;
  if (text.empty()) SetWindowText(m_strURL.c_str());
  assert(!m_strURL.empty());

  HFONT font = GetFont();
  if (!font) font = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
  if (!font) font = static_cast<HFONT>(::GetStockObject(ANSI_VAR_FONT));
  assert(font);
  LOGFONTW lf = {};
  // When the font's LOGFONTW cannot be read, no fonts are made; later code checks each font before
  // using it.
  if (font && ::GetObjectW(font, sizeof(lf), &lf)) MakeFonts(lf, WindowDpi(m_hWnd));

  FitToText();
  LoadLinkCursor();
  // The font for the mode already set (a mode set before subclassing holds).
  HFONT current = m_nUnderline == 1 ? m_UnderlineFont : m_StdFont;
  if (current) SetFont(current, FALSE);

  INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES};
  ::InitCommonControlsEx(&icc);
  m_hToolTip = ::CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                 CW_USEDEFAULT, m_hWnd, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  if (m_hToolTip) {
    TOOLINFOW ti = LinkTool(m_hWnd);
    // The tool covers the client area as sized by FitToText just before.
    GetClientRect(&ti.rect);
    ti.lpszText = const_cast<wchar_t*>(m_strURL.c_str());
    ::SendMessageW(m_hToolTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  }
  CStatic::PreSubclassWindow();
}

void CHyperlink::SetLinkTarget(const wchar_t* target) {
  m_strURL = target ? target : L"";
  // Before the window exists only the string changes, and PreSubclassWindow uses it later.
  if (!m_hWnd || !::IsWindow(m_hWnd)) return;
  FitToText();
  if (m_hToolTip) {
    TOOLINFOW ti = LinkTool(m_hWnd);
    ti.lpszText = const_cast<wchar_t*>(m_strURL.c_str());
    ::SendMessageW(m_hToolTip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
  }
}

void CHyperlink::OnDpiChanged(UINT dpi) {
  // The fonts were made for the old DPI; the system may have given the
  // control its dialog's new font meanwhile, which has no underline.
  LOGFONTW lf = {};
  if (m_StdFont && m_fontDpi && ::GetObjectW(m_StdFont, sizeof(lf), &lf)) {
    // MulDiv rescales from the old DPI: an lfHeight of -12 made at 96 becomes -18 at 144.
    lf.lfHeight = MulDiv(lf.lfHeight, static_cast<int>(dpi), static_cast<int>(m_fontDpi));
    lf.lfWidth = MulDiv(lf.lfWidth, static_cast<int>(dpi), static_cast<int>(m_fontDpi));
    MakeFonts(lf, dpi);
  }
  // Mode 1, or hover under mode -1, takes the underlined font, the same choice WindowProc makes on
  // mouse moves.
  HFONT current = (m_nUnderline == 1 || (m_nUnderline == -1 && m_bOverControl)) ? m_UnderlineFont : m_StdFont;
  if (current) SetFont(current, FALSE);
  FitToText();
  if (m_hToolTip) {
    TOOLINFOW ti = LinkTool(m_hWnd);
    // The tool rectangle follows the refitted client area.
    GetClientRect(&ti.rect);
    ::SendMessageW(m_hToolTip, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&ti));
  }
  Invalidate();
}

void CHyperlink::SetUnderlineMode(int mode) {
  // Without a window only the mode is stored, and PreSubclassWindow applies it; mode 1 keeps the
  // underline, and mode -1 adds it only while hovered.
  if (mode != m_nUnderline && m_hWnd && ::IsWindow(m_hWnd)) {
    HFONT font = mode == 1 ? m_UnderlineFont : m_StdFont;
    if (font) SetFont(font, FALSE);
    Invalidate();
  }
  m_nUnderline = mode;
}

void CHyperlink::MarkVisited(bool visited) {
  m_bVisited = visited;
  if (m_hWnd && ::IsWindow(m_hWnd)) Invalidate();
}

void CHyperlink::FitToText() {
  if (!m_bAdjustToFit || !m_hWnd || !::IsWindow(m_hWnd)) return;
  HWND parent = GetParent();
  RECT wnd, client;
  // Both rectangles go into the parent's coordinates, so the difference in their sizes is the
  // border.
  GetWindowRect(&wnd);
  ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&wnd), 2);
  GetClientRect(&client);
  ::MapWindowPoints(m_hWnd, parent, reinterpret_cast<POINT*>(&client), 2);

  std::wstring text = GetWindowText();
  SIZE extent = {0, 0};
  {
    CClientDC dc(m_hWnd);
    // The underlined font is measured when it exists, otherwise DEFAULT_GUI_FONT.
    HGDIOBJ font = m_UnderlineFont ? static_cast<HGDIOBJ>(m_UnderlineFont) : ::GetStockObject(DEFAULT_GUI_FONT);
    CSelectObject select(dc, font);
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
  }
  const int wndW = wnd.right - wnd.left, wndH = wnd.bottom - wnd.top;
  // Example: window 100×20, client 98×18 and text 40×13 give 42×15. Left-aligned, the window
  // becomes 42 wide; with SS_CENTERIMAGE, top and bottom move in by (20 − 15) / 2 = 2, leaving it
  // 16 high.
  const int textW = extent.cx + wndW - (client.right - client.left);
  const int textH = extent.cy + wndH - (client.bottom - client.top);

  const DWORD style = GetStyle();
  if (style & SS_CENTERIMAGE) {
    const int d = (wndH - textH) / 2;
    wnd.top += d;
    wnd.bottom -= d;
  } else {
    wnd.bottom = wnd.top + textH;
  }
  // Centred text keeps the middle, right-aligned text keeps the right edge, and anything else
  // keeps the left edge.
  const DWORD align = style & SS_TYPEMASK;
  if (align == SS_CENTER) {
    const int d = (wndW - textW) / 2;
    wnd.left += d;
    wnd.right -= d;
  } else if (align == SS_RIGHT) {
    wnd.left = wnd.right - textW;
  } else {
    wnd.right = wnd.left + textW;
  }
  ::SetWindowPos(m_hWnd, nullptr, wnd.left, wnd.top, wnd.right - wnd.left, wnd.bottom - wnd.top, SWP_NOZORDER);
}

void CHyperlink::LoadLinkCursor() {
  if (m_hLinkCursor) return;
  wchar_t dir[MAX_PATH];
  UINT n = ::GetWindowsDirectoryW(dir, MAX_PATH);
  // n at or above MAX_PATH means the path did not fit; the control then keeps the default cursor.
  if (n == 0 || n >= MAX_PATH) return;
  std::wstring path = std::wstring(dir) + L"\\winhlp32.exe";
  // Only its resources are wanted: map it as data, run none of its code.
  HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return;
  if (HCURSOR hand = ::LoadCursorW(module, MAKEINTRESOURCEW(106)))
    m_hLinkCursor = static_cast<HCURSOR>(::CopyIcon(reinterpret_cast<HICON>(hand)));
  ::FreeLibrary(module);
}

bool CHyperlink::ReadClassesRootValue(const wchar_t* key, std::wstring* value) {
  // true only means the key opened; value may still be empty when the default value cannot be
  // read.
  value->clear();
  HKEY h = nullptr;
  if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, key, 0, KEY_QUERY_VALUE, &h) != ERROR_SUCCESS) return false;
  wchar_t buf[MAX_PATH] = {};
  LONG size = sizeof(buf);
  // size is in bytes; wcsnlen bounds the copy to the buffer even when the data has no terminator.
  if (::RegQueryValueW(h, nullptr, buf, &size) == ERROR_SUCCESS) value->assign(buf, wcsnlen(buf, MAX_PATH));
  ::RegCloseKey(h);
  return true;
}

INT_PTR CHyperlink::OpenLink(const wchar_t* target, int showCmd) {
  INT_PTR result =
      reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", target, nullptr, nullptr, showCmd));
  // Above HINSTANCE_ERROR (32) means the shell started something.
  if (result > HINSTANCE_ERROR) return result;

  // The shell could not: start the browser registered for web pages.
  std::wstring fileClass, command;
  // Any failure in the fallback returns the shell's own code, so the error shown is the shell's.
  if (!ReadClassesRootValue(L".htm", &fileClass)) return result;
  if (!ReadClassesRootValue((fileClass + L"\\shell\\open\\command").c_str(), &command)) return result;
  wchar_t line[kBrowserCommandCap];
  if (!BuildBrowserCommandLine(command.c_str(), target, line, kBrowserCommandCap)) return result;
  return RunCommandLine(line, showCmd);
}

INT_PTR CHyperlink::RunCommandLine(const wchar_t* commandLine, int showCmd) {
  // WinExec knows only the ANSI code page: the process is made directly.
  std::wstring line = commandLine;
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = static_cast<WORD>(showCmd);
  PROCESS_INFORMATION pi = {};
  if (!::CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    const DWORD error = ::GetLastError();
    // Codes up to 31 stay at or below HINSTANCE_ERROR, where callers see failure, and can be named
    // by ErrorDetail; all others become 0, shown as out of memory or resources.
    return error <= 31 ? static_cast<INT_PTR>(error) : 0;
  }
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  // A value above HINSTANCE_ERROR reads as success to OpenLink's callers; the process is not
  // waited for.
  return 33;
}

void CHyperlink::ReportError(int code) { AfxMessageBox(HyperlinkErrorText(code).c_str(), MB_ICONEXCLAMATION); }

BOOL CHyperlink::PreTranslateMessage(MSG* pMsg) {
  if (m_hToolTip) ::SendMessageW(m_hToolTip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(pMsg));
  return CStatic::PreTranslateMessage(pMsg);
}

LRESULT CHyperlink::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND: {
      RECT r;
      // The background is filled with the button-face colour, and OnChildNotify's null brush lets
      // it show under the text.
      GetClientRect(&r);
      ::FillRect(reinterpret_cast<HDC>(wParam), &r, ::GetSysColorBrush(COLOR_BTNFACE));
      return TRUE;
    }
    case WM_MOUSEMOVE:
      // The first move starts hover: mode -1 switches to the underlined font, and a timer polls
      // every 100 ms for the cursor leaving the client area.
      if (!m_bOverControl) {
        m_bOverControl = true;
        if (m_nUnderline == -1 && m_UnderlineFont) SetFont(m_UnderlineFont, FALSE);
        Invalidate();
        ::SetTimer(m_hWnd, m_nTimerID, 100, nullptr);
      }
      return Default();
    case WM_TIMER:
      if (wParam == m_nTimerID) {
        DWORD pos = ::GetMessagePos();
        // GetMessagePos gives screen coordinates; the short casts keep positions on monitors left
        // of or above the primary one negative.
        POINT pt = {static_cast<short>(LOWORD(pos)), static_cast<short>(HIWORD(pos))};
        ::ScreenToClient(m_hWnd, &pt);
        RECT r;
        GetClientRect(&r);
        if (!::PtInRect(&r, pt)) {
          m_bOverControl = false;
          ::KillTimer(m_hWnd, m_nTimerID);
          if (m_nUnderline != 1 && m_StdFont) SetFont(m_StdFont, FALSE);
          // The repainted area reaches 10 px at 100 %, scaled to the DPI, below the client
          // rectangle.
          r.bottom += ScaleToDpi(10, WindowDpi(m_hWnd));
          ::InvalidateRect(m_hWnd, &r, TRUE);
        }
      }
      return Default();
    case WM_SETCURSOR:
      if (m_hLinkCursor) {
        ::SetCursor(m_hLinkCursor);
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      ::KillTimer(m_hWnd, m_nTimerID);
      return Default();
    case WM_MG_DPICHANGED:
      OnDpiChanged(static_cast<UINT>(wParam));
      return 0;
    default:
      return CStatic::WindowProc(message, wParam, lParam);
  }
}

BOOL CHyperlink::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  if (message == WM_CTLCOLORSTATIC) {
    HDC hdc = reinterpret_cast<HDC>(wParam);
    // Hover wins over visited, and visited wins over the normal link colour.
    COLORREF colour = m_bOverControl ? m_crHoverColour : m_bVisited ? m_crVisitedColour : m_crLinkColour;
    ::SetTextColor(hdc, colour);
    ::SetBkMode(hdc, TRANSPARENT);
    *pResult = reinterpret_cast<LRESULT>(::GetStockObject(NULL_BRUSH));
    return TRUE;
  }
  if (message == WM_COMMAND && HIWORD(wParam) == STN_CLICKED) {
    // Hover is cleared before opening, so the next paint uses the visited or link colour.
    m_bOverControl = false;
    INT_PTR result = OpenLink(m_strURL.c_str(), SW_SHOW);
    // On success the link turns visited; on failure the beep and box show the code, which came
    // from the shell or from RunCommandLine.
    if (result > HINSTANCE_ERROR) {
      MarkVisited(true);
    } else {
      ::MessageBeep(MB_ICONEXCLAMATION);
      ReportError(static_cast<int>(result));
    }
    *pResult = 0;
    return TRUE;
  }
  return CStatic::OnChildNotify(message, wParam, lParam, pResult);
}
