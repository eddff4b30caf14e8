// The program filter page: the programs found in the Start menu, ticked when
// chosen, and whether the ticked ones are allowed or forbidden the network.
#pragma once
#include <climits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pages/programscan.h"
#include "pages/settingspage.h"
#include "settings/savetext.h"

// The tooltip of a program the settings cannot keep.
extern const wchar_t kUnstorableProgramTip[];

class CProgramSelectedSetupDlg : public CSettingsPage {
 public:
  CProgramSelectedSetupDlg();
  ~CProgramSelectedSetupDlg() override;

  // Shows a profile's switch, filter type and chosen programs: rows in the
  // list are ticked by name, and so are those the scan hands over later.
  void LoadRules(const ProfileRules& r);
  // The switch, the filter type and the chosen programs into a profile's
  // rules. Before the scan has handed over, the list is not known yet: the
  // programs of the profile last loaded are carried over unchanged.
  void StoreRules(ProfileRules& r) const;
  bool HasScanHandedOver() const { return m_bScanDone; }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

 private:
  LRESULT OnScanDone();
  void FillSomeRows();
  void PrepareProgramIcons(int count);
  void LoadIconOfItem(int item);
  HICON FileIcon(const std::wstring& path);
  void ReleaseFileIcons();
  void LayOutControls();
  void SelectFilterType(int id);
  void MakeGenericIcon(UINT dpi);
  void OnDpiChanged(UINT dpi) override;
  bool IsUnstorableRow(int item) const { return item >= m_firstUnstorable; }

  CImageList m_imageList;
  CListCtrl m_programList;
  CButton m_programFilter;
  CButton m_allowRadio;
  CButton m_denyRadio;
  bool m_bScanDone = false;
  // The programs of the profile shown, as stored (GBK), and their names.
  std::vector<ProgramEntry> m_storedPrograms;
  std::unordered_set<std::string> m_chosenNames;

  // The rows still to go in after the scan handed over, in the table's order.
  struct PendingRow {
    std::wstring name;
    bool chosen;
    bool storable;  // false: GBK cannot hold its name or path (UnstorablePrograms)
  };
  static constexpr LONGLONG kFirstShareMs = 15;  // about this long, the rows shown first
  static constexpr LONGLONG kFillShareMs = 40;   // about this long, each further turn
  static constexpr UINT_PTR kFillTimer = 0x4d47;
  std::vector<PendingRow> m_pending;
  size_t m_filled = 0;
  bool m_bFilling = false;
  bool m_bFirstShareShown = false;

  // Image i is the icon of the table's entry i, put in when a row showing it
  // is first drawn: extracting thousands of icons up front froze the window.
  static constexpr int kIconSize = 16;       // at 100 %
  HICON m_genericIcon = nullptr;             // at m_genericIconDpi
  UINT m_genericIconDpi = 0;
  std::vector<std::wstring> m_iconFiles;     // per image: file to extract from, empty: generic
  std::vector<bool> m_iconLoaded;            // per image
  std::unordered_map<std::wstring, HICON> m_fileIcons;  // by lower-case path; null: none in it
  // Rows from this one on are programs the settings cannot keep: greyed,
  // without a check box, never ticked, with a tooltip that says why.
  int m_firstUnstorable = INT_MAX;
};
