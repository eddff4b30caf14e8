// The parent's quick controls, behind the password: pause an account's
// Internet now (until tomorrow or until a time of day) or lift the pause,
// and give it extra minutes for today. Each press writes the grant into the
// settings files at once; the filter reads it within a second.
#pragma once
#include <string>
#include <vector>

#include "accounts/accountrows.h"
#include "accounts/grantstore.h"
#include "framework/afxwin.h"

class CQuickControlDlg : public CDialog {
 public:
  enum class Start { kPause, kExtraTime };
  explicit CQuickControlDlg(Start start = Start::kPause, CWnd* parent = nullptr);
  ~CQuickControlDlg() override;

  // The clock the grants are reckoned from; 0 (the default) is the real one.
  void SetNow(UtcMinutes now) { m_fixedNow = now; }

  // What the buttons do; false when nothing was written (the parent is told).
  bool Pause();
  bool Resume();
  bool AddExtraTime();
  // The account chosen in the box; "" when there is none.
  std::string ChosenSid() const;
  const std::vector<ComputerAccount>& Accounts() const { return m_accounts; }

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  UtcMinutes Now() const { return m_fixedNow ? m_fixedNow : UtcMinutesNow(); }
  bool Store(const QuickGrant& grant);
  void ShowState();

  Start m_start;
  UtcMinutes m_fixedNow = 0;
  CComboBox m_account;
  CButton m_untilTomorrow;
  CButton m_untilTime;
  CDateTimeCtrl m_time;
  CEdit m_minutes;
  std::vector<ComputerAccount> m_accounts;
};
