// The settings window: navigation list, page area, buttons, tray icon, menus
// and the save, exit and uninstall flows.
#pragma once
#include "framework/afxwin.h"

#include <shellapi.h>

#include <functional>

#include "controls/themehelperst.h"
#include "controls/xpstylebuttonst.h"
#include "mainwnd/leftlist.h"
#include "pages/accountsdlg.h"
#include "pages/contentfilterdlg.h"
#include "pages/logdlg.h"
#include "pages/passwordsetupdlg.h"
#include "pages/profilechooser.h"
#include "pages/programselectedsetupdlg.h"
#include "pages/sitelistdlg.h"
#include "pages/talklimitdlg.h"
#include "pages/timelimitdlg.h"
#include "settings/profilebook.h"

class CMossgraveDlg : public CDialog {
 public:
  explicit CMossgraveDlg(CWnd* parent = nullptr);
  ~CMossgraveDlg() override;

  BOOL PreTranslateMessage(MSG* pMsg) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void PostNcDestroy() override;

  // What became of a full save's two files.
  enum class SaveResult { kSaved, kTooLong, kNothingWritten, kPartlyWritten };
  // Rebuilds the whole settings text from the pages and writes both files.
  SaveResult SaveAllSettings();
  // Flows started by the buttons, menus and the tray.
  void OnSave();
  void OnExit();
  void OnUninstall();
  void OnShowMainWindow();
  void OnTrayNotify(UINT mouseMessage);
  void OnAbout();
  void OnHelpTopics();
  void StartProgramScan();
  // The quick controls (pause, extra time): behind the password when the
  // window is locked, as from the tray.
  void OnQuickControls(bool extraTime);

  // The password check of the tray and of uninstall; tests replace it.
  // *factoryPassword: the factory password was the one entered.
  virtual bool CheckPassword(bool* factoryPassword);
  // Starts a program through the shell; tests replace it.
  virtual void ShellOpen(const wchar_t* file, const wchar_t* parameters);
  // Shell_NotifyIconW; tests replace it.
  virtual BOOL NotifyIcon(DWORD message, NOTIFYICONDATAW* data);
  // Runs the quick controls' dialog; tests replace it.
  virtual void RunQuickControls(bool extraTime);
  // Lets a message through the system's filter of messages from less
  // privileged processes; false where the system has no such filter.
  virtual bool AllowMessageFromShell(UINT message);

  // Hidden windows are locked: only the password check shows them again.
  bool IsLocked() const { return m_bLocked; }

  // The profile the rule pages show and edit; switching keeps what the
  // pages held in the book, unsaved, until the save or the exit.
  int ShownProfile() const { return m_shownProfile; }
  void ShowProfile(int n);
  const CProfileBook& Profiles() const { return m_profiles; }

 protected:
  void DoDataExchange(CDataExchange* pDX) override;

 private:
  LRESULT OnShowPage(LPARAM index);
  void OnClose();
  void AddTrayIcon();
  void DrawFrame();
  void PlaceBelowToolbar();
  void PlaceButtons(UINT dpi);
  // The navigation list's icons at dpi.
  bool MakeToolBar(UINT dpi);
  void MakeNavImages(UINT dpi);
  void OnDpiChanged(UINT dpi) override;
  void ShowMainWindow(int cmd);
  CWnd* PageOfIndex(LPARAM index);
  // The password check, at most one at a time; false once a close is due.
  // toOpenSettings: a factory password then gets the advice to change it.
  bool AskPassword(bool toOpenSettings);
  void ShowAfterPassword();
  void SetLocked(bool locked);
  bool NestedOpen() const { return m_bInFlow || m_bAboutOpen || m_bPromptOpen; }
  // Runs a close that waited for the nested dialogs, once the last is over.
  void RunWaitingClose();
  bool FinishSave();
  // Whether the pages hold only what a save can keep; if not, shows the
  // page and the field at fault with the reason.
  bool PagesInputSound();
  // A page's nested dialog, kept apart from the flows and from a close as
  // they are; nothing while one of them is open.
  void RunNested(const std::function<void()>& body);
  // The programs the scan found, once it has handed them over.
  std::vector<ProgramChoice> ScannedPrograms() const;
  // The rule pages' values into the shown profile's rules in the book.
  void StoreShownProfile();
  // The shown profile's rules onto the rule pages, and the chooser.
  void LoadShownProfile();
  void OnProfilesChanged();
  // The pages that show one profile's rules, under the chooser.
  bool IsRulePage(LPARAM index) const;
  // The chooser's and the pages' places under the toolbar.
  void PlacePages(int top);

 public:
  CToolBar m_toolBar;
  NOTIFYICONDATAW m_nid{};
  CImageList m_navImages;
  CPasswordSetupDlg m_passwordPage;
  CProgramSelectedSetupDlg m_programPage;
  CContentFilterDlg m_contentPage;
  CLogDlg m_logPage;
  CTalkLimitDlg m_talkPage;
  CTimeLimitDlg m_timePage;
  CSiteListDlg m_sitePage;
  CAccountsDlg m_accountsPage;
  CProfileChooser m_chooser;
  CThemeHelperSt m_themeHelper;
  CXPStyleButtonSt m_uninstallButton;
  CXPStyleButtonSt m_exitButton;
  CXPStyleButtonSt m_saveButton;
  CXPStyleButtonSt m_quickButton;
  CLeftList m_navList;
  HICON m_hIcon;

 private:
  UINT m_taskbarCreatedMsg;
  // A flow's question, the About box or a password check is open: no second
  // of its kind opens inside it, and a close that arrives meanwhile waits
  // until all of them are over.
  bool m_bInFlow = false;
  bool m_bAboutOpen = false;
  bool m_bPromptOpen = false;
  bool m_bLocked = false;
  bool m_bCloseWaiting = false;
  bool m_bClosed = false;
  CProfileBook m_profiles;
  int m_shownProfile = 1;
  LPARAM m_shownPage = 0;
};
