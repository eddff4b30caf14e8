// CAskTimeDlg: 申请加时, the notifier's prompt in which the parent types the
// password and the minutes to add today. The service checks the password
// and writes the time (grantclient.h); the prompt only shows its answer,
// and during the wait the service orders after wrong entries it sends nothing.
#pragma once
#include <functional>
#include <string>

#include "controls/themehelperst.h"
#include "controls/xpstylebuttonst.h"
#include "framework/afxwin.h"
#include "notifier/grantclient.h"

class CAskTimeDlg : public CDialog {
 public:
  using Sender = std::function<notifier::GrantAnswer(const std::wstring& password, int minutes)>;
  explicit CAskTimeDlg(Sender sender = &notifier::RequestGrant);

  bool m_bGranted = false;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  HBRUSH OnCtlColor(HDC hdc, HWND hCtl, UINT nCtlColor) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void StartWait(int seconds);
  void RefreshWait();

  Sender m_sender;
  CThemeHelperSt m_themeHelper;
  CBrush m_whiteBrush;
  CXPStyleButtonSt m_btnCancel;
  CXPStyleButtonSt m_btnOK;
  CEdit m_editPassword;
  CEdit m_editMinutes;
  ULONGLONG m_waitUntil = 0;  // tick count; 0 none
  bool m_bBusy = false;       // an answer is being shown
};
