/*
 * Edits a profile's time rules: the time-limit switch, fourteen time pickers, a minutes field per
 * weekday with its switch, the site record switch and the program budgets. LoadRules fills the
 * controls with m_bLoading set, so the change notifications it causes do not mark the settings
 * changed. Before a save the window calls CheckInput, which uses FirstBadDay to refuse unreadable
 * minutes. StoreRules then reads every control back, keeping a refused day's loaded minutes.
 * Program budgets are edited on a copy in a modal dialog, run through m_nestedHost when one is
 * set.
 */
#include "pages/timelimitdlg.h"

#include "framework/msgbox.h"
#include "pages/budgetfield.h"
#include "resource.h"
#include "settings/settings.h"

namespace {
// Monday first, as m_budgetFields and IDC_BUDGET_FIRST + d are; used only to name the day in a
// refusal.
const wchar_t* const kDayNames[7] = {L"星期一", L"星期二", L"星期三", L"星期四", L"星期五", L"星期六", L"星期天"};
}  // namespace

// Bounds are inclusive: 23:59:59 passes, while 24:00:00 fails on the hour and 12:60:00 on the
// minute.
bool IsValidTimeOfDay(int hour, int minute, int second) {
  return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

CTimeLimitDlg::CTimeLimitDlg() : CSettingsPage(IDD_TIME_LIMIT, true) {}

CTimeLimitDlg::~CTimeLimitDlg() {
  // The button points at the helper; let the window go before the helper does.
  if (m_hWnd) DestroyWindow();
}

void CTimeLimitDlg::DoDataExchange(CDataExchange* pDX) {
  CSettingsPage::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_TIME_LIMIT, m_timeLimit);
  for (int i = 0; i < kTimeKeyCount; ++i) DDX_Control(pDX, IDC_TIME_FIRST + i, m_pickers[i]);
  DDX_Control(pDX, IDC_BUDGET_ENABLE, m_budgetEnable);
  for (int d = 0; d < 7; ++d) DDX_Control(pDX, IDC_BUDGET_FIRST + d, m_budgetFields[d]);
  DDX_Control(pDX, IDC_RECORD_SITES, m_recordSites);
  DDX_Control(pDX, IDC_PROGRAM_BUDGETS, m_programBudgetButton);
}

BOOL CTimeLimitDlg::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  m_programBudgetButton.AttachThemeHelper(&m_themeHelper);
  for (int i = 0; i < kTimeKeyCount; ++i) {
    m_pickers[i].SetFormat(L"HH:mm:ss");
    // Taken before any profile is loaded, so an invalid stored time can later put back exactly
    // this.
    m_pickers[i].GetTime(&m_createdTimes[i]);
  }
  // At most five characters can be typed; what they say is judged only by ParseMinutesField.
  for (CEdit& field : m_budgetFields) field.SendMessage(EM_LIMITTEXT, 5);
  LoadRules(LoadStoredProfileRules(1));
  return TRUE;
}

void CTimeLimitDlg::LoadRules(const ProfileRules& r) {
  m_bLoading = true;  // setting the controls is not a change by the user
  m_timeLimit.SetCheck(r.timeLimit ? BST_CHECKED : BST_UNCHECKED);
  // Only hour, minute and second are read back by StoreRules; the date is a fixed one shared by
  // all fourteen pickers.
  SYSTEMTIME st = {};
  st.wYear = 1990;
  st.wMonth = 1;
  st.wDay = 1;
  for (int i = 0; i < kTimeKeyCount; ++i) {
    const TimeOfDay& t = r.times[i];
    // A time that is no time of day is refused: the picker shows the time
    // it was created with, whichever profile it showed before. Checked here
    // too, so no picker version takes it.
    if (!IsValidTimeOfDay(t.hour, t.minute, t.second)) {
      m_pickers[i].SetTime(&m_createdTimes[i]);
      continue;
    }
    st.wHour = static_cast<WORD>(t.hour);
    st.wMinute = static_cast<WORD>(t.minute);
    st.wSecond = static_cast<WORD>(t.second);
    st.wMilliseconds = 0;
    m_pickers[i].SetTime(&st);
  }
  m_budgetEnable.SetCheck(r.budget.enabled ? BST_CHECKED : BST_UNCHECKED);
  for (int d = 0; d < 7; ++d) {
    // Kept so StoreRules can fall back to these minutes for a field CheckInput would refuse.
    m_loadedMinutes[d] = r.budget.minutes[d];
    const std::string text = FormatBudgetMinutes(r.budget.minutes[d]);
    // Each byte of the narrow text becomes one wide character.
    m_budgetFields[d].SetWindowText(std::wstring(text.begin(), text.end()).c_str());
  }
  m_recordSites.SetCheck(r.recordSites ? BST_CHECKED : BST_UNCHECKED);
  m_programBudgets = r.budget.programs;
  ShowProgramBudgetSummary();
  // Cleared only after every field is set, so the EN_CHANGE each SetWindowText sends is not taken
  // as an edit.
  m_bLoading = false;
}

BOOL CTimeLimitDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  if (HIWORD(wParam) == BN_CLICKED) {
    switch (id) {
      case IDC_TIME_LIMIT:
      case IDC_BUDGET_ENABLE:
      case IDC_RECORD_SITES:
        OnSettingChanged();
        return TRUE;
      case IDC_PROGRAM_BUDGETS:
        EditProgramBudgets();
        return TRUE;
      default:
        break;
    }
  }
  // Any edit in the seven fields counts as a change; the text itself is judged only by CheckInput
  // and StoreRules.
  if (HIWORD(wParam) == EN_CHANGE && id >= IDC_BUDGET_FIRST && id <= IDC_BUDGET_LAST) {
    if (!m_bLoading) OnSettingChanged();
    return TRUE;
  }
  return CSettingsPage::OnCommand(wParam, lParam);
}

BOOL CTimeLimitDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  const NMHDR* nm = reinterpret_cast<const NMHDR*>(lParam);
  // Only the fourteen pickers, IDC_TIME_FIRST to IDC_TIME_LAST, are handled here.
  if (nm && nm->code == DTN_DATETIMECHANGE && nm->idFrom >= IDC_TIME_FIRST && nm->idFrom <= IDC_TIME_LAST) {
    if (!m_bLoading) OnSettingChanged();
    *pResult = 0;
    return TRUE;
  }
  return CSettingsPage::OnNotify(wParam, lParam, pResult);
}

int CTimeLimitDlg::FirstBadDay(std::wstring* message) const {
  for (int d = 0; d < 7; ++d) {
    // A field without a window is never refused.
    if (!m_budgetFields[d].m_hWnd) continue;
    int minutes = 0;
    const MinutesFault fault = ParseMinutesField(m_budgetFields[d].GetWindowText(), 0, &minutes);
    // An empty field means no budget for that day and passes. Example: Monday "90", Tuesday "abc"
    // returns 1 with a message naming 星期二.
    if (fault == MinutesFault::kNone || fault == MinutesFault::kEmpty) continue;
    if (message) *message = MinutesFaultText(std::wstring(kDayNames[d]) + L"的上网时长", fault, 0);
    return d;
  }
  return -1;
}

bool CTimeLimitDlg::CheckInput() {
  std::wstring message;
  const int day = FirstBadDay(&message);
  if (day < 0) return true;
  AppMessageBox(message.c_str(), MB_OK);
  if (m_budgetFields[day].m_hWnd) {
    m_budgetFields[day].SetFocus();
    // All of the refused text is selected so typing replaces it.
    m_budgetFields[day].SetSel(0, -1);
  }
  return false;
}

void CTimeLimitDlg::StoreRules(ProfileRules& v) const {
  v.timeLimit = CheckOf(m_timeLimit) == BST_CHECKED;
  for (int i = 0; i < kTimeKeyCount; ++i) {
    SYSTEMTIME st = {};
    // Without a window st stays zero and the time stored is 00:00:00.
    if (m_pickers[i].m_hWnd) m_pickers[i].GetTime(&st);
    v.times[i].hour = st.wHour;
    v.times[i].minute = st.wMinute;
    v.times[i].second = st.wSecond;
  }
  v.budget.enabled = CheckOf(m_budgetEnable) == BST_CHECKED;
  for (int d = 0; d < 7; ++d) {
    int minutes = 0;
    // A field without a window counts as refused, so that day keeps its loaded minutes.
    const MinutesFault fault = m_budgetFields[d].m_hWnd
                                   ? ParseMinutesField(m_budgetFields[d].GetWindowText(), 0, &minutes)
                                   : MinutesFault::kNotNumber;
    if (fault == MinutesFault::kNone)
      v.budget.minutes[d] = minutes;
    else if (fault == MinutesFault::kEmpty)
      v.budget.minutes[d] = kNoBudget;
    else
      v.budget.minutes[d] = m_loadedMinutes[d];  // refused by CheckInput; never lifts a limit unseen
  }
  v.budget.programs = m_programBudgets;
  v.recordSites = CheckOf(m_recordSites) == BST_CHECKED;
}

void CTimeLimitDlg::ShowProgramBudgetSummary() {
  if (!m_hWnd) return;
  std::wstring text = L"程序每日时长：";
  if (m_programBudgets.empty()) {
    text += L"没有设置";
  } else {
    text += std::to_wstring(m_programBudgets.size()) + L" 个程序有自己的每日时长";
  }
  ::SetDlgItemTextW(m_hWnd, IDC_PROGRAM_BUDGET_TEXT, text.c_str());
}

bool CTimeLimitDlg::RunProgramBudgetDialog(std::vector<ProgramBudget>* budgets) {
  // Owned by the settings window, which stays disabled while it is open.
  CProgramBudgetDlg dlg(CWnd::FromHandlePermanent(::GetAncestor(m_hWnd, GA_ROOT)));
  // With no source set the dialog gets an empty program list.
  dlg.SetBudgets(*budgets, m_programSource ? m_programSource() : std::vector<ProgramChoice>());
  // Anything but OK leaves *budgets untouched.
  if (dlg.DoModal() != IDOK) return false;
  *budgets = dlg.Budgets();
  return true;
}

void CTimeLimitDlg::EditProgramBudgets() {
  auto edit = [this] {
    std::vector<ProgramBudget> budgets = m_programBudgets;
    // An OK that changes nothing neither marks the settings changed nor rewrites the summary.
    if (!RunProgramBudgetDialog(&budgets) || budgets == m_programBudgets) return;
    m_programBudgets = budgets;
    OnSettingChanged();
    ShowProgramBudgetSummary();
  };
  // Without a host the dialog runs at once, inside this call.
  if (m_nestedHost)
    m_nestedHost(edit);
  else
    edit();
}
