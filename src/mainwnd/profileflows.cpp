// CMossgraveDlg: the profiles of rules. The rule pages show one profile at a
// time; the book keeps every profile between two saves, so a switch loses
// nothing and the save writes them all.
#include "mainwnd/mossgravedlg.h"

#include "framework/dpi.h"

bool CMossgraveDlg::IsRulePage(LPARAM index) const {
  switch (index) {
    case 1:  // content
    case 2:  // time
    case 3:  // programs
    case 4:  // chat
    case 6:  // site lists
      return true;
    default:
      return false;
  }
}

void CMossgraveDlg::PlacePages(int top) {
  RECT client;
  GetClientRect(&client);
  const int w = client.right, h = client.bottom;
  const int bottom = h - ScaleToDpi(30, WindowDpi(m_hWnd));
  const int chooser = m_chooser.m_hWnd ? m_chooser.Height() : 0;
  if (m_chooser.m_hWnd) m_chooser.MoveWindow(w / 3, top, w - w / 3, chooser);
  for (LPARAM i = 0; PageOfIndex(i); ++i) {
    const RECT page = {w / 3, IsRulePage(i) ? top + chooser : top, w, bottom};
    PageOfIndex(i)->MoveWindow(page);
  }
}

void CMossgraveDlg::StoreShownProfile() {
  if (!m_profiles.Has(m_shownProfile)) return;
  ProfileRules& r = m_profiles.Rules(m_shownProfile);
  m_contentPage.StoreRules(r);
  m_timePage.StoreRules(r);
  m_programPage.StoreRules(r);
  m_talkPage.StoreRules(r);
  m_sitePage.StoreRules(r);
}

void CMossgraveDlg::LoadShownProfile() {
  if (!m_profiles.Has(m_shownProfile)) m_shownProfile = m_profiles.DefaultProfile();
  const ProfileRules& r = m_profiles.Rules(m_shownProfile);
  m_contentPage.LoadRules(r);
  m_timePage.LoadRules(r);
  m_programPage.LoadRules(r);
  m_talkPage.LoadRules(r);
  m_sitePage.LoadRules(r);
  m_chooser.Show(m_profiles, m_shownProfile);
}

void CMossgraveDlg::ShowProfile(int n) {
  if (!m_profiles.Has(n)) return;
  // Minutes the profile could not keep are mended before it is left.
  if (n != m_shownProfile && !PagesInputSound()) {
    m_chooser.Show(m_profiles, m_shownProfile);
    return;
  }
  if (n != m_shownProfile) {
    StoreShownProfile();
    m_shownProfile = n;
    LoadShownProfile();
  }
  m_chooser.Show(m_profiles, m_shownProfile);
}

void CMossgraveDlg::OnProfilesChanged() {
  // The page stored the shown profile before it changed the book: a profile
  // deleted takes nothing unsaved with it but its own rules.
  if (!m_profiles.Has(m_shownProfile)) {
    m_shownProfile = m_profiles.DefaultProfile();
    LoadShownProfile();
    return;
  }
  m_chooser.Show(m_profiles, m_shownProfile);
}
