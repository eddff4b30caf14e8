/*
 * Runs the child's prompt for extra time. OnOK checks the minutes, takes and clears the password,
 * hands both to the sender and shows its answer. After a refused try, the answer's wait seconds
 * start a countdown: StartWait disables OK and sets a 250 ms timer, which WindowProc routes to
 * RefreshWait. RefreshWait updates the note on each tick and re-enables OK when the time is up.
 * m_bBusy and m_bGranted keep OnOK from sending again while a message is showing or after a grant.
 */
#include "notifier/asktimedlg.h"

#include <cwchar>

#include "notifier/notifierres.h"

namespace {
constexpr UINT_PTR kWaitTimerId = 0x4D48;
constexpr int kDefaultMinutes = 30;

void WipeText(std::wstring* text) {
  // Zeroing through a volatile pointer keeps the stores from being dropped; an empty string has no
  // characters to wipe.
  volatile wchar_t* v = text->empty() ? nullptr : &(*text)[0];
  for (size_t i = 0; i < text->size(); ++i) v[i] = 0;
  text->clear();
}
}  // namespace

CAskTimeDlg::CAskTimeDlg(Sender sender)
    : CDialog(IDD_ASK_TIME), m_sender(std::move(sender)), m_whiteBrush(RGB(255, 255, 255)) {}

void CAskTimeDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDCANCEL, m_btnCancel);
  DDX_Control(pDX, IDOK, m_btnOK);
  DDX_Control(pDX, IDC_ASK_PASSWORD, m_editPassword);
  DDX_Control(pDX, IDC_ASK_MINUTES, m_editMinutes);
}

BOOL CAskTimeDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_btnCancel.AttachThemeHelper(&m_themeHelper);
  m_btnOK.AttachThemeHelper(&m_themeHelper);
  ::SendMessageW(m_editPassword, EM_LIMITTEXT, 256, 0);
  ::SendMessageW(m_editMinutes, EM_LIMITTEXT, 4, 0);
  ::SetDlgItemInt(m_hWnd, IDC_ASK_MINUTES, kDefaultMinutes, FALSE);
  ::SetForegroundWindow(m_hWnd);
  m_editPassword.SetFocus();
  return FALSE;  // the focus is set
}

LRESULT CAskTimeDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER && wParam == kWaitTimerId) {
    RefreshWait();
    return 0;
  }
  return CDialog::WindowProc(message, wParam, lParam);
}

void CAskTimeDlg::StartWait(int seconds) {
  // A wait of zero or less leaves OK as it is.
  if (seconds <= 0) return;
  m_waitUntil = ::GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
  HWND ok = GetDlgItem(IDOK);
  // Focus leaves OK before it is disabled, so the keyboard focus is not left on a disabled
  // control.
  if (::GetFocus() == ok) ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, 0, TRUE);
  ::EnableWindow(ok, FALSE);
  ::SetTimer(m_hWnd, kWaitTimerId, 250, nullptr);
  RefreshWait();
}

void CAskTimeDlg::RefreshWait() {
  const ULONGLONG now = ::GetTickCount64();
  // The wait is over, or there is none: the timer stops, the note clears and OK comes back.
  if (m_waitUntil == 0 || now >= m_waitUntil) {
    m_waitUntil = 0;
    ::KillTimer(m_hWnd, kWaitTimerId);
    ::SetDlgItemTextW(m_hWnd, IDC_ASK_WAIT, L"");
    ::EnableWindow(GetDlgItem(IDOK), TRUE);
    return;
  }
  wchar_t note[64];
  // The seconds round up, so 1500 ms left shows 2 and the note never shows 0 while OK is still
  // disabled.
  swprintf(note, sizeof note / sizeof note[0], L"请等待%u秒后再试", static_cast<unsigned>((m_waitUntil - now + 999) / 1000));
  ::SetDlgItemTextW(m_hWnd, IDC_ASK_WAIT, note);
}

void CAskTimeDlg::OnOK() {
  // During a wait nothing is sent: the service would refuse it unseen.
  if (m_bBusy || m_bGranted || m_waitUntil != 0) return;
  BOOL read = FALSE;
  const UINT minutes = ::GetDlgItemInt(m_hWnd, IDC_ASK_MINUTES, &read, FALSE);
  // Only 1 to 1440 minutes are taken, at most one day's worth. m_bBusy stays set while the message
  // box is open, so an OnOK arriving meanwhile returns at once.
  if (!read || minutes < 1 || minutes > 1440) {
    m_bBusy = true;
    AppMessageBox(L"请输入1到1440之间的分钟数。", MB_OK);
    m_bBusy = false;
    m_editMinutes.SetFocus();
    return;
  }
  std::wstring password = m_editPassword.GetWindowText();
  // The field is cleared before sending, so the password does not stay on screen whatever the
  // answer.
  m_editPassword.SetWindowText(L"");
  if (password.empty()) {
    m_editPassword.SetFocus();
    return;
  }
  m_bBusy = true;
  ::SetCursor(::LoadCursorA(nullptr, IDC_WAIT));
  // The sender blocks until the answer comes; m_bBusy holds off a second send meanwhile.
  const notifier::GrantAnswer answer = m_sender(password, static_cast<int>(minutes));
  WipeText(&password);
  wchar_t text[160];
  switch (answer.kind) {
    case notifier::GrantAnswer::kGranted:
      // m_bGranted tells the caller that time was added, and it blocks any further send.
      m_bGranted = true;
      swprintf(text, sizeof text / sizeof text[0], L"已加时%u分钟，今天共加时%d分钟。", minutes, answer.minutesToday);
      AppMessageBox(text, MB_OK);
      m_bBusy = false;
      CDialog::OnOK();
      return;
    case notifier::GrantAnswer::kWrongPassword:
      AppMessageBox(L"密码错误", MB_OK);
      break;
    case notifier::GrantAnswer::kWait:
      // A wait answer gets no box of its own; the countdown note shown by StartWait says it.
      break;
    case notifier::GrantAnswer::kNoService:
      AppMessageBox(L"无法连接到过滤服务，现在不能在这里加时。请家长在控制程序中加时。", MB_OK);
      break;
    case notifier::GrantAnswer::kFailed:
      AppMessageBox(L"加时没有成功。请家长在控制程序中加时。", MB_OK);
      break;
  }
  m_bBusy = false;
  // Any answer with wait seconds starts the countdown; with 0, OK stays enabled.
  StartWait(answer.waitSeconds);
  m_editPassword.SetFocus();
}

HBRUSH CAskTimeDlg::OnCtlColor(HDC hdc, HWND hCtl, UINT nCtlColor) {
  HBRUSH brush = CDialog::OnCtlColor(hdc, hCtl, nCtlColor);
  switch (nCtlColor) {
    case CTLCOLOR_DLG:
      return m_whiteBrush;
    case CTLCOLOR_STATIC:
      ::SetBkMode(hdc, TRANSPARENT);
      return m_whiteBrush;
    default:
      return brush;
  }
}
