// The site list page: the names the parent allows past the content filters
// and the names blocked whatever else the settings say. As on the other
// pages, nothing is stored until the save.
#pragma once
#include <string>
#include <vector>

#include "controls/themehelperst.h"
#include "controls/xpstylebuttonst.h"
#include "pages/settingspage.h"
#include "settings/savetext.h"
#include "settings/sitename.h"

class CSiteListDlg : public CSettingsPage {
 public:
  CSiteListDlg();
  ~CSiteListDlg() override;

  // The two lists of a profile's rules, or as shown into them.
  void LoadRules(const ProfileRules& r);
  void StoreRules(ProfileRules& r) const;

  // Puts a name on the allowed list (taking it off the blocked one), as the
  // page's own button does; the activity page's "allow this site" comes
  // here. *host is the name as it is kept. kNone when it is on the list.
  SiteNameFault AllowSite(const std::wstring& typed, std::wstring* host);
  // The message for a name refused.
  static std::wstring RefusalText(const std::wstring& typed, SiteNameFault fault);

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  // Adds what the field holds to one list; a refusal is told in a box.
  void AddTyped(CListBox& to, CListBox& other);
  // Puts host on to and off other; false when to held it already.
  bool Put(const std::wstring& host, CListBox& to, CListBox& other);
  void RemoveSelected();
  void LayOutControls();
  static std::vector<std::wstring> Items(const CListBox& list);

  CEdit m_name;
  CListBox m_allowed;
  CListBox m_blocked;
  CXPStyleButtonSt m_addAllowed;
  CXPStyleButtonSt m_addBlocked;
  CXPStyleButtonSt m_remove;
  CThemeHelperSt m_themeHelper;
};
