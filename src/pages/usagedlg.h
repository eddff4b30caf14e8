// The usage view of the activity page (上网时间): for one account, its
// minutes online a day over the last 7 or 30 days as a chart, and for the
// day chosen (a click on its bar, or its date) the sites it visited with
// their minutes, when they were recorded, and the blocks of that day.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "controls/usagechart.h"
#include "framework/afxwin.h"
#include "logfiles/activitylog.h"
#include "logfiles/usageview.h"

class CUsageDlg : public CDialog {
 public:
  // The record files of folder, the blocks of log (read already by the
  // page); allow is what "allow this site" does with a block's row.
  CUsageDlg(const std::string& folder, const ActivityLog* log, std::function<void(const ActivityRow&)> allow,
            CWnd* owner = nullptr);

  // The zone and the time the view takes as now (tests and the bench give
  // their own; by default the computer's).
  void SetClock(const ZoneRule& zone, qv::UtcSeconds now);
  // The account to show first, when it has records.
  void SetFirstAccount(const std::string& sid) { m_firstSid = sid; }

  // What the view shows.
  const std::vector<std::string>& AccountSids() const { return m_sids; }
  int Period() const;  // 7 or 30
  const std::vector<qv::LocalDay>& Days() const { return m_days; }
  const CUsageChart& Chart() const { return m_chart; }
  const std::vector<qv::SiteMinutes>& Sites() const { return m_sites; }
  const std::vector<const ActivityRow*>& Blocks() const { return m_blocks; }
  // Chooses the day by its index among Days().
  void ChooseDay(int index);

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

 private:
  void Load();
  void ShowAccount();
  void ShowDay();
  std::wstring AccountText(const std::string& sid) const;
  const AccountUsage* Usage() const;

  std::string m_folder;
  const ActivityLog* m_log;
  std::function<void(const ActivityRow&)> m_allow;
  ZoneRule m_zone;
  qv::UtcSeconds m_now = 0;
  bool m_clockSet = false;
  std::string m_firstSid;

  std::vector<RecordFile> m_files;
  std::vector<qv::LocalDay> m_month;  // the 30 days, oldest first
  std::vector<AccountUsage> m_usage;
  std::vector<std::string> m_sids;
  std::vector<qv::LocalDay> m_days;  // those shown
  int m_chosen = -1;                 // among m_days
  int64_t m_chosenNumber = 0;        // its day number
  std::vector<qv::SiteMinutes> m_sites;
  std::vector<const ActivityRow*> m_blocks;

  CComboBox m_account;
  CComboBox m_period;
  CUsageChart m_chart;
  CDateTimeCtrl m_date;
  CListCtrl m_siteList;
  CListCtrl m_blockList;
};
