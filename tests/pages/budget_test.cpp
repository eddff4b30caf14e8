// The time page's budget: the minutes per weekday and their switch, the
// record switch, the program budgets' dialog, and what a field may hold.
#include <functional>

#include "pages/budgetfield.h"
#include "pages/programbudgetdlg.h"
#include "pages/timelimitdlg.h"

#include "gbktest.h"
#include "pagesfixture.h"
#include "resource.h"
#include "settings/profilerules.h"

namespace {

// Reads a control's text as GBK so it compares with the narrow literals.
std::string Field(const CWnd& page, int id) { return WindowTextGbk(page.GetDlgItem(id)); }

class BudgetPageTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // Records the text of each message box and answers OK, so refusals can be counted.
    SetMessageBoxHook([this](const wchar_t* text, const wchar_t*, UINT) {
      boxTexts.push_back(ToGbk(text));
      return IDOK;
    });
  }
  std::vector<std::string> boxTexts;
};

// Answers the program budgets' dialog without showing it: the budgets it
// was handed, changed as the test says.
class ScriptedTimePage : public CTimeLimitDlg {
 public:
  // Stands in for the user: it receives the page's budgets to change and returns whether they were
  // accepted.
  std::function<bool(std::vector<ProgramBudget>*)> answer;
  // How many times the page asked for the dialog.
  int runs = 0;

 protected:
  // With no answer set it reports a cancel; otherwise it returns the answer's result, after
  // whatever the answer did to the vector.
  bool RunProgramBudgetDialog(std::vector<ProgramBudget>* budgets) override {
    ++runs;
    return answer && answer(budgets);
  }
};

}  // namespace

TEST(MinutesField, WhatAParentMayType) {
  const struct {
    const wchar_t* typed;
    int minimum;
    MinutesFault fault;
    int minutes;
  } cases[] = {
      {L"60", 0, MinutesFault::kNone, 60},
      {L" 90\t", 0, MinutesFault::kNone, 90},
      {L"0", 0, MinutesFault::kNone, 0},
      {L"1440", 0, MinutesFault::kNone, 1440},
      {L"0060", 0, MinutesFault::kNone, 60},
      {L"\xFF14\xFF15", 0, MinutesFault::kNone, 45},  // full-width digits of a Chinese input method
      {L"", 0, MinutesFault::kEmpty, 0},
      {L"   ", 0, MinutesFault::kEmpty, 0},
      {L"1441", 0, MinutesFault::kTooMany, 0},
      {L"99999999999999999999", 0, MinutesFault::kTooMany, 0},
      {L"-1", 0, MinutesFault::kNotNumber, 0},
      {L"1.5", 0, MinutesFault::kNotNumber, 0},
      {L"6 0", 0, MinutesFault::kNotNumber, 0},
      {L"一小时", 0, MinutesFault::kNotNumber, 0},
      {L"0", 1, MinutesFault::kZero, 0},
  };
  // Spaces around the number are trimmed, and leading zeros and full-width digits are read.
  // Anything above 1440, however long, is kTooMany. A sign, a point, an inner space or words are
  // kNotNumber, and 0 is kZero only when the minimum is 1.
  for (const auto& c : cases) {
    SCOPED_TRACE(ToGbk(c.typed));
    // -7 cannot come from a valid field, so it shows whether a refusal wrote the number.
    int minutes = -7;
    EXPECT_EQ(ParseMinutesField(c.typed, c.minimum, &minutes), c.fault);
    if (c.fault == MinutesFault::kNone) EXPECT_EQ(minutes, c.minutes);
    else EXPECT_EQ(minutes, -7) << "a refusal leaves the number alone";
  }
  // The too-many message names the 1440 limit.
  EXPECT_NE(ToGbk(MinutesFaultText(L"星期一的上网时长", MinutesFault::kTooMany, 0)).find("1440"), std::string::npos);
}

TEST_F(BudgetPageTest, TheStoredBudgetShowsAndComesBackUnchanged) {
  // Monday to Sunday in order: an empty, unreadable or missing day has no budget, while 0 and 1440
  // are kept. Both program budgets count, though one is 0 minutes.
  const std::string text = Lines({"Enable time limit:0", "Enable time budget:1", "MonBudget:60", "TueBudget:",
                                  "WedBudget:0", "ThuBudget:1440", "FriBudget:abc", "SatBudget:120",
                                  "Program budget:30|C:\\Games\\game.exe", "Program budget:0|C:\\Games\\b.exe",
                                  "Record visited sites:1"});
  Store(text);
  CTimeLimitDlg page;
  Open(page, IDD_TIME_LIMIT);
  EXPECT_EQ(Check(page, IDC_BUDGET_ENABLE), BST_CHECKED);
  EXPECT_EQ(Check(page, IDC_RECORD_SITES), BST_CHECKED);
  const char* const shown[7] = {"60", "", "0", "1440", "", "120", ""};  // a damaged value reads as none
  for (int d = 0; d < 7; ++d) EXPECT_EQ(Field(page, IDC_BUDGET_FIRST + d), shown[d]) << d;
  EXPECT_NE(Field(page, IDC_PROGRAM_BUDGET_TEXT).find("2 个程序"), std::string::npos);
  EXPECT_FALSE(g_bSettingsChanged) << "loading is no change";
  // What the page stores must equal what the text itself reads as.
  const ProfileRules stored = ReadProfileRules(text.c_str(), 1);
  ProfileRules back;
  page.StoreRules(back);
  EXPECT_EQ(back.budget.enabled, stored.budget.enabled);
  for (int d = 0; d < 7; ++d) EXPECT_EQ(back.budget.minutes[d], stored.budget.minutes[d]) << d;
  EXPECT_EQ(back.budget.programs, stored.budget.programs);
  EXPECT_TRUE(back.recordSites);
  // A file without a budget shows none and stores none.
  page.LoadRules(ProfileRules());
  EXPECT_EQ(Check(page, IDC_BUDGET_ENABLE), BST_UNCHECKED);
  EXPECT_EQ(Check(page, IDC_RECORD_SITES), BST_UNCHECKED);
  page.StoreRules(back);
  SaveValues v;
  static_cast<ProfileRules&>(v) = back;
  EXPECT_EQ(BuildSettingsText(v).find("Budget"), std::string::npos);
  EXPECT_EQ(BuildSettingsText(v).find("Record visited sites"), std::string::npos);
}

TEST_F(BudgetPageTest, EveryBudgetControlMarksAChange) {
  StoreDefault();
  CTimeLimitDlg page;
  Open(page, IDD_TIME_LIMIT);
  // Each of the two checks marks a change when clicked.
  for (int id : {IDC_BUDGET_ENABLE, IDC_RECORD_SITES}) {
    g_bSettingsChanged = false;
    Click(page, id);
    EXPECT_TRUE(g_bSettingsChanged) << id;
  }
  // The day fields run from IDC_BUDGET_FIRST to IDC_BUDGET_LAST. Setting an edit's text sends its
  // change notice, which must mark a change.
  for (int id = IDC_BUDGET_FIRST; id <= IDC_BUDGET_LAST; ++id) {
    g_bSettingsChanged = false;
    ::SetDlgItemTextW(page, id, L"45");
    EXPECT_TRUE(g_bSettingsChanged) << id;
  }
  ProfileRules r;
  page.StoreRules(r);
  // All seven stored minutes read the 45 that was typed.
  for (int m : r.budget.minutes) EXPECT_EQ(m, 45);
  EXPECT_TRUE(r.budget.enabled);
  EXPECT_TRUE(r.recordSites);
}

TEST_F(BudgetPageTest, AFieldTheSaveWouldRefuseIsNamedAndKeepsItsStoredMinutes) {
  Store(Lines({"Enable time budget:1", "MonBudget:60", "TueBudget:30"}));
  CTimeLimitDlg page;
  Open(page, IDD_TIME_LIMIT);
  // The stored values pass the check without a box.
  EXPECT_TRUE(page.CheckInput());
  EXPECT_TRUE(boxTexts.empty());
  ::SetDlgItemTextW(page, IDC_BUDGET_FIRST + 1, L"9999");
  ::SetDlgItemTextW(page, IDC_BUDGET_FIRST + 4, L"x");
  std::wstring message;
  // FirstBadDay reports Tuesday (index 1), the earlier of the two bad days.
  EXPECT_EQ(page.FirstBadDay(&message), 1);
  // The refused check shows one box naming that day and puts the focus on its field.
  EXPECT_FALSE(page.CheckInput());
  ASSERT_EQ(boxTexts.size(), 1u);
  EXPECT_NE(boxTexts[0].find("星期二的上网时长太大"), std::string::npos) << boxTexts[0];
  EXPECT_EQ(::GetFocus(), page.GetDlgItem(IDC_BUDGET_FIRST + 1));
  ProfileRules r;
  page.StoreRules(r);
  EXPECT_EQ(r.budget.minutes[1], 30) << "never a limit lifted unseen";
  // Friday had no stored minutes, so its bad text stores no budget.
  EXPECT_EQ(r.budget.minutes[4], kNoBudget);
}

TEST_F(BudgetPageTest, TheProgramBudgetsDialogEditsACopy) {
  StoreDefault();
  ScriptedTimePage page;
  Open(page, IDD_TIME_LIMIT);
  // Adds one program and accepts; the page takes it, marks a change and shows one program.
  page.answer = [](std::vector<ProgramBudget>* b) {
    b->push_back({20, "C:\\Games\\game.exe"});
    return true;
  };
  Click(page, IDC_PROGRAM_BUDGETS);
  EXPECT_EQ(page.runs, 1);
  EXPECT_TRUE(g_bSettingsChanged);
  EXPECT_NE(Field(page, IDC_PROGRAM_BUDGET_TEXT).find("1 个程序"), std::string::npos);
  // Cancelled: nothing changes.
  g_bSettingsChanged = false;
  // Clears the vector but cancels. The page's budget must survive, so the dialog is handed a copy.
  page.answer = [](std::vector<ProgramBudget>* b) {
    b->clear();
    return false;
  };
  Click(page, IDC_PROGRAM_BUDGETS);
  EXPECT_FALSE(g_bSettingsChanged);
  ProfileRules r;
  page.StoreRules(r);
  ASSERT_EQ(r.budget.programs.size(), 1u);
  EXPECT_EQ(r.budget.programs[0].minutes, 20);
}

TEST_F(BudgetPageTest, ProgramsArePutChangedAndRemovedInTheDialog) {
  // The scan's choices: a display name for each program path.
  const std::vector<ProgramChoice> choices = {{L"游戏", "C:\\Games\\game.exe"}, {L"Browser", "C:\\B\\b.exe"}};
  CProgramBudgetDlg dlg;
  // The first budget's path differs only in case from a choice; the second path matches no choice.
  dlg.SetBudgets({{30, "C:\\GAMES\\GAME.EXE"}, {10, "C:\\Old\\gone.exe"}}, choices);
  ASSERT_TRUE(dlg.Create(IDD_PROGRAM_BUDGETS, &host_));
  HWND list = dlg.GetDlgItem(IDC_PB_LIST);
  // Reads one cell of the dialog's list: item i, column sub.
  auto row = [&](int i, int sub) {
    wchar_t text[260] = {};
    LVITEMW item = {};
    item.iSubItem = sub;
    item.pszText = text;
    item.cchTextMax = 260;
    ::SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    return ToGbk(text);
  };
  EXPECT_EQ(row(0, 0), "游戏") << "named as the scan names its path, whatever the case";
  EXPECT_EQ(row(0, 1), "30");
  EXPECT_EQ(row(1, 0), "gone.exe") << "a program the scan did not find: its file name";
  HWND combo = dlg.GetDlgItem(IDC_PB_PROGRAM);
  // Selects the combo entry whose text is exactly that name.
  auto choose = [&](const wchar_t* name) {
    const LRESULT at = ::SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(name));
    ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
  };
  // Refused: no program, minutes that are none.
  ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  ::SetDlgItemTextW(dlg.m_hWnd, IDC_PB_MINUTES, L"20");
  EXPECT_FALSE(dlg.PutChosen());
  choose(L"Browser");
  for (const wchar_t* bad : {L"", L"2000", L"abc"}) {
    ::SetDlgItemTextW(dlg.m_hWnd, IDC_PB_MINUTES, bad);
    EXPECT_FALSE(dlg.PutChosen()) << ToGbk(bad);
  }
  EXPECT_EQ(boxTexts.size(), 4u);
  EXPECT_EQ(dlg.Budgets().size(), 2u);
  // Put a new one; change one there already (found whatever its case).
  ::SetDlgItemTextW(dlg.m_hWnd, IDC_PB_MINUTES, L"20");
  // Browser is new, so it is appended at the end.
  EXPECT_TRUE(dlg.PutChosen());
  choose(L"游戏");
  ::SetDlgItemTextW(dlg.m_hWnd, IDC_PB_MINUTES, L"45");
  // The game's budget is found despite the case difference and changed in place, keeping its
  // stored path.
  EXPECT_TRUE(dlg.PutChosen());
  ASSERT_EQ(dlg.Budgets().size(), 3u);
  EXPECT_EQ(dlg.Budgets()[0], (ProgramBudget{45, "C:\\GAMES\\GAME.EXE"}));
  EXPECT_EQ(dlg.Budgets()[2], (ProgramBudget{20, "C:\\B\\b.exe"}));
  // Remove the selected row.
  LVITEMW none = {};
  none.stateMask = LVIS_SELECTED;
  ::SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
  LVITEMW sel = {};
  sel.stateMask = LVIS_SELECTED;
  sel.state = LVIS_SELECTED;
  ::SendMessageW(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&sel));
  EXPECT_EQ(Field(dlg, IDC_PB_MINUTES), "10") << "a row chosen shows its minutes to change";
  // Removing row 1 drops the program the scan did not find and moves Browser up.
  Click(dlg, IDC_PB_REMOVE);
  ASSERT_EQ(dlg.Budgets().size(), 2u);
  EXPECT_EQ(dlg.Budgets()[1].path, "C:\\B\\b.exe");
  // The dialog was created modeless, so it is destroyed by hand.
  dlg.DestroyWindow();
}
