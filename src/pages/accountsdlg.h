// The accounts page (用户与规则): the computer's accounts with the profile
// each follows, and the profiles themselves: add, rename, delete, and the
// default that accounts without a profile of their own follow. The profiles
// live in the main window's book; the page edits them there, and tells its
// parent before (WM_PROFILES_CHANGING, so the rule pages put their unsaved
// changes in the book) and after (WM_PROFILES_CHANGED).
#pragma once
#include <string>
#include <vector>

#include "accounts/accountrows.h"
#include "controls/themehelperst.h"
#include "controls/xpstylebuttonst.h"
#include "pages/settingspage.h"
#include "settings/profilebook.h"

constexpr UINT WM_PROFILES_CHANGING = WM_APP + 0x352;
constexpr UINT WM_PROFILES_CHANGED = WM_APP + 0x353;

// The warning before an administrator account is given rules.
extern const wchar_t kAdministratorWarning[];

class CAccountsDlg : public CSettingsPage {
 public:
  CAccountsDlg();
  ~CAccountsDlg() override;

  // The book the page edits; until one is set, the page keeps its own,
  // read from the settings file.
  void SetBook(CProfileBook* book);
  // Lists the accounts and profiles again (accounts may have been made or
  // removed since).
  void Refresh();
  const std::vector<AccountRow>& Rows() const { return m_rows; }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // What the combo box of an account offers, in order: the default, each
  // profile, not filtered.
  static constexpr int kFollowDefault = -1;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
  void OnDpiChanged(UINT dpi) override;

 private:
  // The accounts listed again with the book's profiles; false when the
  // system gave no list.
  bool LoadRows();
  void FillAccounts();
  void FillProfiles(int select);
  void ShowChoiceOfSelected();
  void OnAccountChoice();
  void OnAdd();
  void OnRename();
  void OnDelete();
  void OnSetDefault();
  int SelectedAccount() const;
  int SelectedProfile() const;
  void Changing();
  void Changed(int select);
  void SizeColumns();
  std::wstring RuleText(const AccountRow& row) const;
  static std::wstring NameFaultText(ProfileNameFault fault);

  CProfileBook m_ownBook;
  CProfileBook* m_book = &m_ownBook;
  std::vector<AccountRow> m_rows;
  std::vector<std::string> m_accountSids;  // of the rows the list shows, in its order
  CListCtrl m_accounts;
  CComboBox m_choice;
  CListBox m_profiles;
  CEdit m_name;
  CXPStyleButtonSt m_add;
  CXPStyleButtonSt m_rename;
  CXPStyleButtonSt m_delete;
  CXPStyleButtonSt m_default;
  CThemeHelperSt m_themeHelper;
  bool m_bFilling = false;
};
