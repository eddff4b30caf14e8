// The activity page (上网记录): the log switch and keep time, and a view of
// the block log, newest first, by day, reason and account, with the sites and
// programs blocked most. The log is read off the window's thread and its
// rows drawn on demand, so a month of heavy use opens at once.
#pragma once
#include <functional>
#include <string>

#include "controls/themehelperst.h"
#include "controls/xpstylebuttonst.h"
#include "logfiles/activitylog.h"
#include "logfiles/logreader.h"
#include "pages/settingspage.h"
#include "settings/savetext.h"

class CSiteListDlg;

// The reader's batches are ready (posted to the page by its reader).
constexpr UINT WM_LOGROWS = WM_USER + 0x322;
// The account choice and its label, which the page makes beside the others.
constexpr int IDC_LOG_ACCOUNT = 1098;
constexpr int IDC_LOG_ACCOUNT_LABEL = 1099;

// The text of a name the block log holds: UTF-8, or GBK in files the
// filter wrote before it moved to UTF-8.
std::wstring RowText(const std::string& text, bool utf8);

// Where "allow this site" puts a name: the profile of rules the row's
// account follows (kNotFiltered: none), its name, and showing it on the
// rule pages so that the site page is that profile's.
struct AllowRouting {
  std::function<int(const std::string& sid)> profileOf;
  std::function<std::wstring(int profile)> profileName;
  std::function<void(int profile)> showProfile;
};

class CLogDlg : public CSettingsPage {
 public:
  CLogDlg();
  ~CLogDlg() override;

  // The log flag and the days combo box's text as shown.
  void CollectSaveValues(SaveValues& v) const;
  // Where "allow this site" puts a name.
  void SetSitePage(CSiteListDlg* page) { m_sitePage = page; }
  // Without it, a name goes to the profile the site page shows.
  void SetAllowRouting(AllowRouting routing) { m_routing = std::move(routing); }
  // The folder the view reads (the block log's own unless a test or the
  // bench gives another); takes effect at the next read.
  void SetLogFolder(const std::string& folder) { m_folder = folder; }

  // Reads the log anew into the view, as "查看日志" does.
  void StartReading();
  bool IsReading() const { return m_bReading; }
  // A read under way has not shown its first rows yet.
  bool AwaitsFirstRows() const { return m_bFresh; }
  const ActivityLog& Log() const { return m_log; }
  const std::string& LogFolder() const { return m_folder; }

  // "Allow this site" for a block's row: to the site page of the profile
  // the row's account follows, where allowing can help; a message says
  // what was done or why not.
  void AllowRow(const ActivityRow& row);
  // Opens the usage view (上网时间) over the page's folder and rows.
  void OpenUsageView();
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

 private:
  void OnRows();
  void ApplyFilter();
  void ForgetSelection();
  void ShowSummary();
  void ShowStatus();
  void ShowLogSwitchNote();
  void ClearLog();
  void AllowSelectedSite();
  void LayOutControls();
  void MakeAccountChoice();
  // Offers the accounts the rows read so far name.
  void OfferAccounts();
  void ResetAccounts();
  // The text of a cell, GBK.
  std::wstring CellText(size_t row, int column) const;

  CButton m_logEnable;
  CComboBox m_saveDays;
  CXPStyleButtonSt m_clearLog;
  CXPStyleButtonSt m_viewLog;
  CXPStyleButtonSt m_allowSite;
  CXPStyleButtonSt m_usageView;
  CComboBox m_dayChoice;
  CComboBox m_reasonChoice;
  CComboBox m_accountChoice;
  // What each entry of the account choice after "every account" stands
  // for: a SID's text, or "" for the rows that name none.
  std::vector<std::string> m_accountSids;
  CListCtrl m_list;
  CThemeHelperSt m_themeHelper;

  std::string m_folder;
  CSiteListDlg* m_sitePage = nullptr;
  AllowRouting m_routing;
  ActivityLog m_log;
  CLogReader m_reader;
  CLogReader::Progress m_progress;
  bool m_bReading = false;
  bool m_bFresh = false;  // a read under way has not replaced the rows shown yet
  bool m_bEverRead = false;
};
