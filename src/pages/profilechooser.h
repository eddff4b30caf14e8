// The strip above the rule pages: which profile of rules they show and
// edit, and a list to switch to another. Switching is the main window's
// part: the strip tells it the profile picked (WM_PROFILE_CHOSEN).
#pragma once
#include <string>

#include "pages/settingspage.h"
#include "settings/profilebook.h"

// To the strip's parent when the parent picks a profile: wParam its number.
constexpr UINT WM_PROFILE_CHOSEN = WM_APP + 0x351;

class CProfileChooser : public CSettingsPage {
 public:
  CProfileChooser();
  ~CProfileChooser() override;

  // Lists the book's profiles and says that profile shown is the one on the
  // pages.
  void Show(const CProfileBook& book, int shown);
  int Shown() const { return m_shown; }
  // "正在设置：" and the profile's name.
  static std::wstring Caption(const CProfileBook& book, int n);
  // The strip's height at its current font.
  int Height() const;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  CStatic m_text;
  CComboBox m_profiles;
  int m_shown = 1;
};
