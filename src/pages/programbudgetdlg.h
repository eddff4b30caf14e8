// The programs with daily minutes of their own (games, typically): chosen
// from the programs the program page's scan found, each with its minutes.
// Works on a copy; the time page takes it when the parent presses OK.
#pragma once
#include <string>
#include <vector>

#include "framework/afxwin.h"
#include "settings/budgetrules.h"

// A program of the scan: its name as listed and its path as stored (GBK).
struct ProgramChoice {
  std::wstring name;
  std::string path;
};

// The name a budget's program is shown by: the scan's name for its path,
// else the path's file name.
std::wstring ProgramBudgetName(const ProgramBudget& budget, const std::vector<ProgramChoice>& choices);

class CProgramBudgetDlg : public CDialog {
 public:
  explicit CProgramBudgetDlg(CWnd* parent = nullptr);
  ~CProgramBudgetDlg() override;

  void SetBudgets(const std::vector<ProgramBudget>& budgets, const std::vector<ProgramChoice>& choices);
  const std::vector<ProgramBudget>& Budgets() const { return m_budgets; }

  // The program chosen in the box with the minutes typed: into the list, or
  // its minutes changed when it is there. A refusal is told in a box.
  bool PutChosen();
  void RemoveSelected();

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

 private:
  void FillList();
  // The list's selected row into the box and the field, to change it.
  void ShowSelected();

  CComboBox m_program;
  CEdit m_minutes;
  CListCtrl m_list;
  std::vector<ProgramBudget> m_budgets;
  std::vector<ProgramChoice> m_choices;
};
