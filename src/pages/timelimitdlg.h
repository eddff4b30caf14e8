// The Internet time limit page: the switch and a daily window per weekday,
// beside them the daily budget in minutes per weekday with its own switch,
// the programs with minutes of their own, and the record of visited sites.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "controls/themehelperst.h"
#include "controls/xpstylebuttonst.h"
#include "pages/programbudgetdlg.h"
#include "pages/settingspage.h"
#include "settings/savetext.h"

class CTimeLimitDlg : public CSettingsPage {
 public:
  CTimeLimitDlg();
  ~CTimeLimitDlg() override;

  // The page's values of a profile's rules, or as shown into them: the
  // switch and the fourteen pickers' times (kTimeKeys order), the budget
  // and the record switch. A day's field the page would refuse keeps the
  // minutes it was loaded with.
  void LoadRules(const ProfileRules& r);
  void StoreRules(ProfileRules& r) const;

  // Whether every minutes field holds what a save can keep; if not, tells
  // the parent which and why and puts the focus there. The window asks
  // before a save and before showing another profile.
  bool CheckInput();
  // The first field refused and the message for it; -1 when all are sound.
  int FirstBadDay(std::wstring* message) const;

  // The programs the program page's scan found, for the program budgets;
  // empty while the scan runs.
  void SetProgramSource(std::function<std::vector<ProgramChoice>()> source) { m_programSource = std::move(source); }
  // Runs a nested dialog's work where the window keeps its nested dialogs
  // apart from a close (none: at once).
  void SetNestedHost(std::function<void(const std::function<void()>&)> host) { m_nestedHost = std::move(host); }
  // Opens the program budgets' dialog, as the page's button does.
  void EditProgramBudgets();
  const std::vector<ProgramBudget>& ProgramBudgets() const { return m_programBudgets; }

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
  // Runs the program budgets' dialog on a copy; true when the parent took it.
  virtual bool RunProgramBudgetDialog(std::vector<ProgramBudget>* budgets);

 private:
  void ShowProgramBudgetSummary();

  CButton m_timeLimit;
  CDateTimeCtrl m_pickers[kTimeKeyCount];  // 1049 (Monday start) to 1062 (Sunday end)
  SYSTEMTIME m_createdTimes[kTimeKeyCount] = {};  // what each picker showed when made
  CButton m_budgetEnable;
  CEdit m_budgetFields[7];  // Monday first
  CButton m_recordSites;
  CXPStyleButtonSt m_programBudgetButton;
  CThemeHelperSt m_themeHelper;
  int m_loadedMinutes[7] = {kNoBudget, kNoBudget, kNoBudget, kNoBudget, kNoBudget, kNoBudget, kNoBudget};
  std::vector<ProgramBudget> m_programBudgets;
  std::function<std::vector<ProgramChoice>()> m_programSource;
  std::function<void(const std::function<void()>&)> m_nestedHost;
  bool m_bLoading = false;
};

// Whether hour, minute and second form a time of day a picker takes.
bool IsValidTimeOfDay(int hour, int minute, int second);
