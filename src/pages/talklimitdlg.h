// The chat tool page: chat programs kept off the network, and their web
// versions off the browser.
#pragma once
#include "pages/settingspage.h"
#include "settings/savetext.h"

class CTalkLimitDlg : public CSettingsPage {
 public:
  CTalkLimitDlg();
  ~CTalkLimitDlg() override;

  // Check states in the order of kChatTools, from a profile or into one.
  void LoadRules(const ProfileRules& r);
  void StoreRules(ProfileRules& r) const;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  // The box of an id; null for any other id.
  const CButton* BoxOf(int id) const;

  CButton m_boxes[kChatToolCount];  // in the order of kChatTools
};
