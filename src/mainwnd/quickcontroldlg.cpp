/*
 * Runs the parent's quick-control dialog. It fills the account box from the computer's accounts,
 * and each button builds a QuickGrant for the chosen account's SID and hands it to Store. Store
 * writes the grant with StoreQuickGrant and then refreshes the state line. m_accounts and the
 * combo box are tied by item data, so ChosenSid can map a selection back to its account. Grants
 * and the state line take their time from Now(), which SetNow can fix to a given minute.
 */
#include "mainwnd/quickcontroldlg.h"

#include "accounts/computeraccounts.h"
#include "framework/msgbox.h"
#include "pages/budgetfield.h"
#include "resource.h"

CQuickControlDlg::CQuickControlDlg(Start start, CWnd* parent) : CDialog(IDD_QUICK_CONTROLS, parent), m_start(start) {}

CQuickControlDlg::~CQuickControlDlg() = default;

void CQuickControlDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_QC_ACCOUNT, m_account);
  DDX_Control(pDX, IDC_QC_UNTIL_TOMORROW, m_untilTomorrow);
  DDX_Control(pDX, IDC_QC_UNTIL_TIME, m_untilTime);
  DDX_Control(pDX, IDC_QC_TIME, m_time);
  DDX_Control(pDX, IDC_QC_MINUTES, m_minutes);
}

BOOL CQuickControlDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  std::vector<ComputerAccount> listed;
  GetComputerAccounts().List(&listed);
  int firstChild = -1;
  for (const ComputerAccount& a : listed) {
    // An account without a SID is left out of the box: ChosenSid would return "" for it, and every
    // action refuses an empty SID.
    if (a.sid.empty()) continue;
    std::wstring shown = a.fullName.empty() || a.fullName == a.logonName ? a.logonName
                                                                         : a.fullName + L" (" + a.logonName + L")";
    if (a.administrator) shown += L" - 管理员";
    const int at = m_account.AddString(shown.c_str());
    // The item data is the index into m_accounts, so the mapping holds whatever position AddString
    // gives the string.
    m_account.SetItemData(at, static_cast<LPARAM>(m_accounts.size()));
    // firstChild is the first non-administrator by position in the box, not by the order of the
    // list.
    if (firstChild < 0 && !a.administrator) firstChild = at;
    m_accounts.push_back(a);
  }
  // A child's account first: the parent's own is seldom the one paused.
  m_account.SetCurSel(firstChild >= 0 ? firstChild : 0);
  m_untilTomorrow.SetCheck(BST_CHECKED);
  m_time.SetFormat(L"HH:mm");
  SYSTEMTIME st;
  ::GetLocalTime(&st);
  // The default time is the next whole hour: at 14:37 it shows 15:00, and at 23:10 it wraps to
  // 00:00.
  st.wHour = static_cast<WORD>((st.wHour + 1) % 24);
  st.wMinute = 0;
  st.wSecond = 0;
  st.wMilliseconds = 0;
  m_time.SetTime(&st);
  m_minutes.SendMessage(EM_LIMITTEXT, 5);
  m_minutes.SetWindowText(L"30");
  // With no accounts the three actions are disabled, and ShowState reports the empty list.
  if (m_accounts.empty()) {
    for (int id : {IDC_QC_PAUSE, IDC_QC_RESUME, IDC_QC_EXTRA}) ::EnableWindow(GetDlgItem(id), FALSE);
  }
  ShowState();
  // Returning FALSE keeps the focus on the minutes field rather than letting the dialog pick the
  // first control.
  if (m_start == Start::kExtraTime) {
    m_minutes.SetFocus();
    m_minutes.SetSel(0, -1);
    return FALSE;  // the focus is set
  }
  return TRUE;
}

BOOL CQuickControlDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  if (HIWORD(wParam) == BN_CLICKED) {
    switch (id) {
      case IDC_QC_PAUSE:
        Pause();
        return TRUE;
      case IDC_QC_RESUME:
        Resume();
        return TRUE;
      case IDC_QC_EXTRA:
        AddExtraTime();
        return TRUE;
      default:
        break;
    }
  }
  // A new selection refreshes the state line for that account; other commands reach the base
  // class, so OK and Cancel still close.
  if (id == IDC_QC_ACCOUNT && HIWORD(wParam) == CBN_SELCHANGE) {
    ShowState();
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

std::string CQuickControlDlg::ChosenSid() const {
  // This can be called before the window exists, for example through Pause, and then nothing is
  // chosen.
  if (!m_account.m_hWnd) return std::string();
  const int sel = m_account.GetCurSel();
  if (sel < 0) return std::string();
  // The stored index is checked against the list, so stray item data gives "" instead of reading
  // past the end.
  const size_t i = static_cast<size_t>(m_account.GetItemData(sel));
  return i < m_accounts.size() ? m_accounts[i].sid : std::string();
}

bool CQuickControlDlg::Store(const QuickGrant& grant) {
  const GrantWrite result = StoreQuickGrant(grant, Now());
  // ShowState runs even when the write fails, so the state line shows what the file holds.
  ShowState();
  if (result == GrantWrite::kWritten) return true;
  AppMessageBox(GrantWriteFailureText(result).c_str(), MB_OK);
  return false;
}

bool CQuickControlDlg::Pause() {
  QuickGrant g;
  g.action = QuickAction::kPauseUntil;
  g.sid = ChosenSid();
  if (g.sid.empty()) return false;
  const UtcMinutes now = Now();
  AccountGrants grants;
  ZoneRule zone;
  // If the stored grants cannot be read, the zone comes from GrantZoneOf(nullptr), and the pause
  // can still be written.
  if (!ReadStoredGrants(&grants, &zone, now)) zone = GrantZoneOf(nullptr);
  if (m_untilTime.GetCheck() == BST_CHECKED) {
    SYSTEMTIME st = {};
    m_time.GetTime(&st);
    // Only the hour and minute of the picker are passed; its date part is ignored.
    g.until = NextClockTime(zone, now, st.wHour, st.wMinute);
  } else {
    g.until = EndOfLocalDay(zone, now);
  }
  return Store(g);
}

bool CQuickControlDlg::Resume() {
  QuickGrant g;
  g.action = QuickAction::kResume;
  g.sid = ChosenSid();
  // With no SID, Store is not called and no message appears.
  return !g.sid.empty() && Store(g);
}

bool CQuickControlDlg::AddExtraTime() {
  QuickGrant g;
  g.action = QuickAction::kExtraTime;
  g.sid = ChosenSid();
  if (g.sid.empty()) return false;
  const MinutesFault fault = ParseMinutesField(m_minutes.GetWindowText(), 1, &g.minutes);
  // On a bad entry the field is focused and fully selected so the parent can type over it.
  if (fault != MinutesFault::kNone) {
    AppMessageBox(MinutesFaultText(L"加时", fault, 1).c_str(), MB_OK);
    m_minutes.SetFocus();
    m_minutes.SetSel(0, -1);
    return false;
  }
  return Store(g);
}

void CQuickControlDlg::ShowState() {
  // Without a window there is no state line to set.
  if (!m_hWnd) return;
  std::wstring text;
  const std::string sid = ChosenSid();
  const UtcMinutes now = Now();
  AccountGrants grants;
  ZoneRule zone;
  // The checks run in order: no accounts, then an unreadable file, then the chosen account's
  // state.
  if (m_accounts.empty())
    text = L"找不到这台电脑上的账户。";
  else if (!ReadStoredGrants(&grants, &zone, now))
    text = L"无法读取设置文件。";
  else
    text = L"现在：" + GrantStateText(grants, sid, zone, now);
  ::SetDlgItemTextW(m_hWnd, IDC_QC_STATE, text.c_str());
}
