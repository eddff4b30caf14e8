/*
 * Edits a copy of the per-program daily minute budgets in a dialog. SetBudgets takes the budgets
 * and the programs offered for choice before the dialog opens. OnInitDialog fills the program box
 * and draws the list. Selecting a list row loads its program and minutes back into the box and the
 * field. The put and remove buttons change m_budgets and rebuild the list. Rows go in budget
 * order, so a row index is also a budget index.
 */
#include "pages/programbudgetdlg.h"

#include "framework/dpi.h"
#include "framework/msgbox.h"
#include "pages/budgetfield.h"
#include "resource.h"
#include "settings/gbktext.h"

namespace {
// Paths compare as Windows compares them: ASCII letters without case.
bool SamePath(const std::string& a, const std::string& b) {
  // Only ASCII letters are folded; every other byte must match exactly.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}
}  // namespace

std::wstring ProgramBudgetName(const ProgramBudget& budget, const std::vector<ProgramChoice>& choices) {
  // A path among the choices shows the choice's name. Otherwise the text after the last slash or
  // backslash is shown, so a path "D:\\Games\\x.exe" shows "x.exe".
  for (const ProgramChoice& c : choices)
    if (SamePath(c.path, budget.path)) return c.name;
  const std::wstring path = WideFromGbk(budget.path);
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

CProgramBudgetDlg::CProgramBudgetDlg(CWnd* parent) : CDialog(IDD_PROGRAM_BUDGETS, parent) {}

CProgramBudgetDlg::~CProgramBudgetDlg() = default;

void CProgramBudgetDlg::SetBudgets(const std::vector<ProgramBudget>& budgets,
                                   const std::vector<ProgramChoice>& choices) {
  m_budgets = budgets;
  m_choices = choices;
}

void CProgramBudgetDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_PB_PROGRAM, m_program);
  DDX_Control(pDX, IDC_PB_MINUTES, m_minutes);
  DDX_Control(pDX, IDC_PB_LIST, m_list);
}

BOOL CProgramBudgetDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  for (size_t i = 0; i < m_choices.size(); ++i) {
    const int at = m_program.AddString(m_choices[i].name.c_str());
    // The box may place the string anywhere, so each item keeps its index into m_choices as item
    // data.
    if (at >= 0) m_program.SetItemData(at, static_cast<LPARAM>(i));
  }
  if (m_choices.empty()) {
    // Says why the box is empty; its data is no program, so it is never put.
    const int at = m_program.AddString(L"(还没有可选的程序：“程序过滤设置”页列出的程序才能选)");
    // -1 becomes a huge size_t, so PutChosen and ShowSelected treat this item as no choice.
    m_program.SetItemData(at, -1);
    m_program.SetCurSel(at);
  }
  // Limits the minutes field to five characters.
  m_minutes.SendMessage(EM_LIMITTEXT, 5);
  m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
  RECT r;
  m_list.GetClientRect(&r);
  const int minutesWidth = ScaleToDpi(110, WindowDpi(m_hWnd));
  m_list.InsertColumn(0, L"程序", LVCFMT_LEFT, r.right - minutesWidth);
  m_list.InsertColumn(1, L"每天最多(分钟)", LVCFMT_RIGHT, minutesWidth);
  FillList();
  return TRUE;
}

void CProgramBudgetDlg::FillList() {
  m_list.DeleteAllItems();
  for (size_t i = 0; i < m_budgets.size(); ++i) {
    const int row = m_list.InsertItem(static_cast<int>(i), ProgramBudgetName(m_budgets[i], m_choices).c_str());
    m_list.SetItemText(row, 1, std::to_wstring(m_budgets[i].minutes).c_str());
  }
}

BOOL CProgramBudgetDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(wParam) == BN_CLICKED) {
    switch (LOWORD(wParam)) {
      case IDC_PB_PUT:
        PutChosen();
        return TRUE;
      case IDC_PB_REMOVE:
        RemoveSelected();
        return TRUE;
      default:
        break;
    }
  }
  return CDialog::OnCommand(wParam, lParam);
}

BOOL CProgramBudgetDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  const NMLISTVIEW* nm = reinterpret_cast<const NMLISTVIEW*>(lParam);
  // Acts only when a row becomes selected, not when a row loses selection.
  if (nm && nm->hdr.idFrom == IDC_PB_LIST && nm->hdr.code == LVN_ITEMCHANGED && (nm->uNewState & LVIS_SELECTED)) {
    ShowSelected();
    *pResult = 0;
    return TRUE;
  }
  return CDialog::OnNotify(wParam, lParam, pResult);
}

void CProgramBudgetDlg::ShowSelected() {
  const int row = m_list.GetNextSelected();
  if (row < 0 || row >= static_cast<int>(m_budgets.size())) return;
  const ProgramBudget& b = m_budgets[static_cast<size_t>(row)];
  // Cleared first, so a budget whose path matches no choice leaves the box empty instead of
  // showing the last program.
  m_program.SetCurSel(-1);
  for (int i = 0; i < m_program.GetCount(); ++i) {
    const size_t c = static_cast<size_t>(m_program.GetItemData(i));
    if (c < m_choices.size() && SamePath(m_choices[c].path, b.path)) m_program.SetCurSel(i);
  }
  m_minutes.SetWindowText(std::to_wstring(b.minutes).c_str());
}

bool CProgramBudgetDlg::PutChosen() {
  const int sel = m_program.GetCurSel();
  // With nothing selected, the index is m_choices.size(), which takes the refusal path below.
  const size_t c = sel >= 0 ? static_cast<size_t>(m_program.GetItemData(sel)) : m_choices.size();
  if (c >= m_choices.size()) {
    // With no choices at all, the message says the list is not ready rather than asking for a
    // choice.
    AppMessageBox(m_choices.empty() ? L"程序列表还没有准备好：请等“程序过滤设置”页列出程序后再试。"
                                    : L"请先在“程序”中选择一个程序。",
                  MB_OK);
    m_program.SetFocus();
    return false;
  }
  int minutes = 0;
  const MinutesFault fault = ParseMinutesField(m_minutes.GetWindowText(), 0, &minutes);
  if (fault != MinutesFault::kNone) {
    AppMessageBox(MinutesFaultText(L"程序的每日时长", fault, 0).c_str(), MB_OK);
    m_minutes.SetFocus();
    m_minutes.SetSel(0, -1);
    return false;
  }
  const ProgramChoice& choice = m_choices[c];
  // If no budget has this path, at stays at the old size, which becomes the index of the pushed
  // budget. Either way, the row selected below is the one just put.
  size_t at = m_budgets.size();
  for (size_t i = 0; i < m_budgets.size(); ++i)
    if (SamePath(m_budgets[i].path, choice.path)) at = i;
  if (at == m_budgets.size()) {
    m_budgets.push_back({minutes, choice.path});
  } else {
    m_budgets[at].minutes = minutes;
  }
  FillList();
  m_list.SetItemState(static_cast<int>(at), LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  return true;
}

void CProgramBudgetDlg::RemoveSelected() {
  const int row = m_list.GetNextSelected();
  if (row < 0 || row >= static_cast<int>(m_budgets.size())) return;
  // The erase uses the row index as a budget index, which is why FillList must keep rows in budget
  // order.
  m_budgets.erase(m_budgets.begin() + row);
  FillList();
}
