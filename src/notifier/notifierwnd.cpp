/*
 * Runs the notifier's hidden window and its tray icon. Create registers the class, makes the
 * window with this object as its create parameter, starts a repeating timer and takes a first
 * look. Each timer tick calls Refresh: the source gives a Look, state_ turns it into notice_, and
 * PutIcon adds, changes or removes the icon to match. Tray clicks arrive as kIconMessage and lead
 * to the menu or a balloon, and the menu's command opens the time prompt. iconShown_ is shared by
 * every path and records whether the shell holds the icon at that moment.
 */
#include "notifier/notifierwnd.h"

#include <cwchar>

#include "notifier/asktimedlg.h"
#include "notifier/notifierres.h"

namespace {
const wchar_t kClassName[] = L"MossgraveNotifier";

// Copies at most size - 1 characters and then always writes the terminator, so a tip longer than
// the fixed NOTIFYICONDATAW buffer is cut short; size must be at least 1.
void Copy(wchar_t* to, size_t size, const std::wstring& from) {
  wcsncpy(to, from.c_str(), size - 1);
  to[size - 1] = L'\0';
}
}  // namespace

CNotifierWnd::CNotifierWnd(Source source) : source_(std::move(source)) {}

// The user data is cleared before DestroyWindow, so the WM_DESTROY that follows finds no object
// and goes to DefWindowProcW; the icon is therefore removed here, and no quit message is posted.
CNotifierWnd::~CNotifierWnd() {
  if (hwnd_ && ::IsWindow(hwnd_)) {
    if (iconShown_) {
      NOTIFYICONDATAW nid = {};
      nid.cbSize = NOTIFYICONDATAW_V2_SIZE;
      nid.hWnd = hwnd_;
      nid.uID = 1;
      ::Shell_NotifyIconW(NIM_DELETE, &nid);
    }
    ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    ::DestroyWindow(hwnd_);
  }
}

bool CNotifierWnd::Create() {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW wc = {sizeof wc};
  wc.lpfnWndProc = &CNotifierWnd::Proc;
  wc.hInstance = instance;
  wc.lpszClassName = kClassName;
  ::RegisterClassExW(&wc);  // already there in a second window of a test
  // A zero-sized window without WS_VISIBLE that is never shown; it exists only to receive the
  // timer, tray and menu messages. this travels as lpCreateParams to Proc.
  hwnd_ = ::CreateWindowExW(0, kClassName, L"Halvenor", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, instance, this);
  if (!hwnd_) return false;
  // Explorer started again: the icon is put back.
  taskbarCreated_ = ::RegisterWindowMessageW(L"TaskbarCreated");
  ::SetTimer(hwnd_, kLookTimer, kLookMs, nullptr);
  // Takes one look straight away, so the icon appears without waiting kLookMs (10000 ms) for the
  // first tick.
  Refresh();
  return true;
}

LRESULT CALLBACK CNotifierWnd::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // WM_NCCREATE is the first message that carries lpCreateParams. The object pointer is stored
  // there, and hwnd_ is set so WindowProc can use it during creation; any message before this
  // finds user data 0 and goes to DefWindowProcW.
  if (message == WM_NCCREATE) {
    const CREATESTRUCTW* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    static_cast<CNotifierWnd*>(cs->lpCreateParams)->hwnd_ = hwnd;
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  CNotifierWnd* self = reinterpret_cast<CNotifierWnd*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return ::DefWindowProcW(hwnd, message, wParam, lParam);
  return self->WindowProc(message, wParam, lParam);
}

LRESULT CNotifierWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      if (wParam == kLookTimer) Refresh();
      return 0;
    case kIconMessage:
      // With the callback format used here, lParam carries the mouse or menu event that happened
      // on the icon.
      switch (LOWORD(lParam)) {
        case WM_RBUTTONUP:
        case WM_CONTEXTMENU:
          ShowMenu();
          break;
        case WM_LBUTTONUP:
          // What the tooltip says, once more as a balloon.
          if (!notice_.tip.empty()) {
            notice_.balloonTitle = L"Halvenor";
            notice_.balloonText = notice_.tip;
            PutIcon(true);
          }
          break;
      }
      return 0;
    case WM_CLOSE:
      // The uninstaller asks: the program ends.
      ::DestroyWindow(hwnd_);
      return 0;
    case WM_DESTROY:
      if (iconShown_) {
        NOTIFYICONDATAW nid = {};
        nid.cbSize = NOTIFYICONDATAW_V2_SIZE;
        nid.hWnd = hwnd_;
        nid.uID = 1;
        NotifyIcon(NIM_DELETE, &nid);
        iconShown_ = false;
      }
      ::PostQuitMessage(0);
      return 0;
    case WM_COMMAND:
      // asking_ blocks a second prompt while the modal dialog runs its own message loop, where
      // tray messages still arrive; ShowMenu also grays the entry while it is set.
      if (LOWORD(wParam) == kMenuAskTime && !asking_) {
        asking_ = true;
        const bool granted = AskForTime();
        asking_ = false;
        // Looks again at once, so the tooltip shows the new minutes instead of the old ones for up
        // to 10 seconds.
        if (granted) Refresh();
      }
      return 0;
    default:
      // taskbarCreated_ is 0 when registration failed, and message 0 must not be taken for it. A
      // restarted tray holds no icons, so iconShown_ is cleared to force NIM_ADD.
      if (message == taskbarCreated_ && taskbarCreated_ != 0) {
        iconShown_ = false;
        PutIcon(false);
        return 0;
      }
      return ::DefWindowProcW(hwnd_, message, wParam, lParam);
  }
}

void CNotifierWnd::Refresh() {
  const Look look = source_();
  // state_ keeps what it has already announced; a non-empty balloonTitle in the result means a
  // balloon is due.
  notice_ = state_.Look(look.left, look.now, look.zone);
  PutIcon(!notice_.balloonTitle.empty());
}

void CNotifierWnd::PutIcon(bool balloon) {
  NOTIFYICONDATAW nid = {};
  nid.cbSize = NOTIFYICONDATAW_V2_SIZE;
  nid.hWnd = hwnd_;
  nid.uID = 1;
  if (!notice_.shown) {
    if (iconShown_) NotifyIcon(NIM_DELETE, &nid);
    iconShown_ = false;
    return;
  }
  nid.uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP;
  nid.uCallbackMessage = kIconMessage;
  // LR_SHARED lets the system own the icon, so it is not destroyed after each call.
  nid.hIcon = static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                                              ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON),
                                              LR_SHARED));
  Copy(nid.szTip, sizeof nid.szTip / sizeof nid.szTip[0], notice_.tip);
  if (balloon) {
    nid.uFlags |= NIF_INFO;
    Copy(nid.szInfoTitle, sizeof nid.szInfoTitle / sizeof nid.szInfoTitle[0], notice_.balloonTitle);
    Copy(nid.szInfo, sizeof nid.szInfo / sizeof nid.szInfo[0], notice_.balloonText);
    nid.dwInfoFlags = NIIF_INFO;
    // The balloon is asked to stay for 15000 ms.
    nid.uTimeout = 15000;
  }
  if (!iconShown_) {
    // No tray yet (the desktop is still starting): tried again at the next look.
    iconShown_ = NotifyIcon(NIM_ADD, &nid) != FALSE;
    return;
  }
  // If the modify fails because the shell lost the icon, it is added again.
  if (!NotifyIcon(NIM_MODIFY, &nid)) iconShown_ = NotifyIcon(NIM_ADD, &nid) != FALSE;
}

void CNotifierWnd::ShowMenu() {
  HMENU menu = ::CreatePopupMenu();
  if (!menu) return;
  if (!notice_.tip.empty()) {
    ::AppendMenuW(menu, MF_STRING | MF_GRAYED, 0, notice_.tip.c_str());
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  }
  ::AppendMenuW(menu, MF_STRING | (asking_ ? MF_GRAYED : 0), kMenuAskTime, L"申请加时(&A)...");
  POINT at;
  ::GetCursorPos(&at);
  // The menu closes when the user clicks elsewhere only if its owner is
  // in the foreground.
  ::SetForegroundWindow(hwnd_);
  ::TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, at.x, at.y, 0, hwnd_, nullptr);
  ::PostMessageW(hwnd_, WM_NULL, 0, 0);
  ::DestroyMenu(menu);
}

BOOL CNotifierWnd::NotifyIcon(DWORD message, NOTIFYICONDATAW* data) { return ::Shell_NotifyIconW(message, data); }

bool CNotifierWnd::AskForTime() {
  CAskTimeDlg dlg;
  // The dialog's return value is not used; the answer is taken from m_bGranted after it closes.
  dlg.DoModal();
  return dlg.m_bGranted;
}
