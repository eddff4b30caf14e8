/*
 * Shows and stores the content filter switches of a profile. OnInitDialog loads profile 1's stored
 * rules into four checkboxes and three degree radios. Clicks only mark the page changed, except
 * for radio clicks, which also set the one selected radio. StoreRules reads the controls back into
 * a ProfileRules.
 */
#include "pages/contentfilterdlg.h"

#include "resource.h"
#include "settings/settings.h"

CContentFilterDlg::CContentFilterDlg() : CSettingsPage(IDD_CONTENT_FILTER, true) {}

CContentFilterDlg::~CContentFilterDlg() = default;

void CContentFilterDlg::DoDataExchange(CDataExchange* pDX) {
  CSettingsPage::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_ADULT_FILTER, m_adultFilter);
  DDX_Control(pDX, IDC_DEGREE_HIGH, m_degreeHigh);
  DDX_Control(pDX, IDC_DEGREE_MEDIUM, m_degreeMedium);
  DDX_Control(pDX, IDC_DEGREE_LOW, m_degreeLow);
  DDX_Control(pDX, IDC_POPUP_FILTER, m_popupFilter);
  DDX_Control(pDX, IDC_FLASH_FILTER, m_flashFilter);
  DDX_Control(pDX, IDC_VIDEO_FILTER, m_videoFilter);
}

BOOL CContentFilterDlg::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  // The page always loads profile number 1.
  LoadRules(LoadStoredProfileRules(1));
  return TRUE;
}

void CContentFilterDlg::LoadRules(const ProfileRules& r) {
  auto check = [](bool on) { return on ? BST_CHECKED : BST_UNCHECKED; };
  m_adultFilter.SetCheck(check(r.adultFilter));
  // adultDegree 1, 2 and 3 map to high, medium and low; any other value leaves all three clear,
  // and GetFilterDegree then gives 0.
  m_degreeHigh.SetCheck(check(r.adultDegree == 1));
  m_degreeMedium.SetCheck(check(r.adultDegree == 2));
  m_degreeLow.SetCheck(check(r.adultDegree == 3));
  m_flashFilter.SetCheck(check(r.flashFilter));
  m_popupFilter.SetCheck(check(r.popupFilter));
  m_videoFilter.SetCheck(check(r.videoFilter));
}

// The radios each start a group of their own, so the system does not clear
// the others; the page keeps exactly one selected.
void CContentFilterDlg::SelectDegree(int id) {
  // Marks the page changed even when the clicked radio was already selected.
  OnSettingChanged();
  m_degreeHigh.SetCheck(id == IDC_DEGREE_HIGH ? BST_CHECKED : BST_UNCHECKED);
  m_degreeMedium.SetCheck(id == IDC_DEGREE_MEDIUM ? BST_CHECKED : BST_UNCHECKED);
  m_degreeLow.SetCheck(id == IDC_DEGREE_LOW ? BST_CHECKED : BST_UNCHECKED);
}

BOOL CContentFilterDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(wParam) == BN_CLICKED) {
    switch (LOWORD(wParam)) {
      case IDC_ADULT_FILTER:
      case IDC_POPUP_FILTER:
      case IDC_FLASH_FILTER:
      case IDC_VIDEO_FILTER:
        // These only mark the page changed; the check state is read later, in StoreRules.
        OnSettingChanged();
        return TRUE;
      case IDC_DEGREE_HIGH:
      case IDC_DEGREE_MEDIUM:
      case IDC_DEGREE_LOW:
        SelectDegree(LOWORD(wParam));
        return TRUE;
      default:
        break;
    }
  }
  return CSettingsPage::OnCommand(wParam, lParam);
}

int CContentFilterDlg::GetFilterDegree() const {
  if (CheckOf(m_degreeHigh) == BST_CHECKED) return 1;
  if (CheckOf(m_degreeMedium) == BST_CHECKED) return 2;
  if (CheckOf(m_degreeLow) == BST_CHECKED) return 3;
  // 0 when no radio is checked.
  return 0;
}

// Writes only these five fields; the rest of v keeps its values.
void CContentFilterDlg::StoreRules(ProfileRules& v) const {
  v.adultFilter = CheckOf(m_adultFilter) == BST_CHECKED;
  v.adultDegree = GetFilterDegree();
  v.flashFilter = CheckOf(m_flashFilter) == BST_CHECKED;
  v.popupFilter = CheckOf(m_popupFilter) == BST_CHECKED;
  v.videoFilter = CheckOf(m_videoFilter) == BST_CHECKED;
}
