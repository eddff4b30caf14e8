/*
 * Shows one check box per entry of kChatTools: LoadRules ticks them from a profile's chatChecked
 * flags and StoreRules reads them back in the same order. A click on a box only marks the settings
 * changed.
 */
#include "pages/talklimitdlg.h"

#include "resource.h"
#include "settings/settings.h"

CTalkLimitDlg::CTalkLimitDlg() : CSettingsPage(IDD_TALK_LIMIT, true) {}

CTalkLimitDlg::~CTalkLimitDlg() = default;

void CTalkLimitDlg::DoDataExchange(CDataExchange* pDX) {
  CSettingsPage::DoDataExchange(pDX);
  for (int i = 0; i < kChatToolCount; ++i) DDX_Control(pDX, kChatTools[i].boxId, m_boxes[i]);
}

// Walks kChatTools in order and returns the box at the index whose boxId matches; OnCommand uses
// the null result to pass other controls on.
const CButton* CTalkLimitDlg::BoxOf(int id) const {
  for (int i = 0; i < kChatToolCount; ++i)
    if (kChatTools[i].boxId == id) return &m_boxes[i];
  return nullptr;
}

BOOL CTalkLimitDlg::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  LoadRules(LoadStoredProfileRules(1));
  return TRUE;
}

void CTalkLimitDlg::LoadRules(const ProfileRules& r) {
  // A box is ticked by its first name alone ("icq.exe", not "icqlite.exe").
  for (int i = 0; i < kChatToolCount; ++i) m_boxes[i].SetCheck(r.chatChecked[i] ? BST_CHECKED : BST_UNCHECKED);
}

BOOL CTalkLimitDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(wParam) == BN_CLICKED && BoxOf(LOWORD(wParam))) {
    OnSettingChanged();
    return TRUE;
  }
  return CSettingsPage::OnCommand(wParam, lParam);
}

void CTalkLimitDlg::StoreRules(ProfileRules& v) const {
  // Only a fully checked box counts as ticked.
  for (int i = 0; i < kChatToolCount; ++i) v.chatChecked[i] = CheckOf(m_boxes[i]) == BST_CHECKED;
}
