#include "pages/sitelistdlg.h"

#include "resource.h"
#include "settings/settings.h"

CSiteListDlg::CSiteListDlg() : CSettingsPage(IDD_SITE_LISTS, true) {}

CSiteListDlg::~CSiteListDlg() {
  // The buttons point at the helper; let the window go before the helper does.
  if (m_hWnd) DestroyWindow();
}

void CSiteListDlg::DoDataExchange(CDataExchange* pDX) {
  CSettingsPage::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_SITE_NAME, m_name);
  DDX_Control(pDX, IDC_SITE_ALLOWED, m_allowed);
  DDX_Control(pDX, IDC_SITE_BLOCKED, m_blocked);
  DDX_Control(pDX, IDC_SITE_ADD_ALLOWED, m_addAllowed);
  DDX_Control(pDX, IDC_SITE_ADD_BLOCKED, m_addBlocked);
  DDX_Control(pDX, IDC_SITE_REMOVE, m_remove);
}

BOOL CSiteListDlg::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  for (CXPStyleButtonSt* b : {&m_addAllowed, &m_addBlocked, &m_remove}) b->AttachThemeHelper(&m_themeHelper);
  m_name.SendMessage(EM_LIMITTEXT, 1024);
  LoadRules(LoadStoredProfileRules(1));
  return TRUE;
}

void CSiteListDlg::LoadRules(const ProfileRules& r) {
  // What the profile holds, in the form the page keeps; a line that is no
  // host name (only a hand-edited file has one) is left out and goes at the save.
  struct {
    const std::vector<std::wstring>& names;
    CListBox* list;
  } const stored[] = {{r.allowedSites, &m_allowed}, {r.blockedSites, &m_blocked}};
  for (const auto& s : stored) {
    s.list->ResetContent();
    for (const std::wstring& name : s.names) {
      std::wstring host;
      if (NormalizeSiteName(name, &host) == SiteNameFault::kNone && s.list->FindStringExact(host.c_str()) < 0)
        s.list->AddString(host.c_str());
    }
  }
}

LRESULT CSiteListDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SIZE && m_allowed.m_hWnd) {
    const LRESULT r = CSettingsPage::WindowProc(message, wParam, lParam);
    LayOutControls();
    Invalidate();
    return r;
  }
  return CSettingsPage::WindowProc(message, wParam, lParam);
}

// The two lists take the height the page's final size gives; the removal
// button and the note keep to its bottom.
void CSiteListDlg::LayOutControls() {
  auto rectOf = [this](int id) {
    RECT r;
    ::GetWindowRect(GetDlgItem(id), &r);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    return r;
  };
  RECT client;
  GetClientRect(&client);
  const RECT group = rectOf(IDC_SITE_ALLOWED_GROUP), list = rectOf(IDC_SITE_ALLOWED);
  const RECT button = rectOf(IDC_SITE_REMOVE), note = rectOf(IDC_SITE_NOTE);
  const int noteHeight = note.bottom - note.top, margin = group.left;
  int bottomRow = client.bottom - margin / 2 - noteHeight;
  if (bottomRow < group.top + 4 * (list.top - group.top)) return;  // too small to gain anything
  const int groupBottom = bottomRow - (button.top - group.bottom);
  const int listBottom = groupBottom - (group.bottom - list.bottom);
  for (int id : {IDC_SITE_ALLOWED_GROUP, IDC_SITE_BLOCKED_GROUP}) {
    const RECT r = rectOf(id);
    ::MoveWindow(GetDlgItem(id), r.left, r.top, r.right - r.left, groupBottom - r.top, TRUE);
  }
  for (int id : {IDC_SITE_ALLOWED, IDC_SITE_BLOCKED}) {
    const RECT r = rectOf(id);
    ::MoveWindow(GetDlgItem(id), r.left, r.top, r.right - r.left, listBottom - r.top, TRUE);
  }
  ::MoveWindow(GetDlgItem(IDC_SITE_REMOVE), button.left, bottomRow, button.right - button.left,
               button.bottom - button.top, TRUE);
  ::MoveWindow(GetDlgItem(IDC_SITE_NOTE), note.left, bottomRow, note.right - note.left, noteHeight, TRUE);
}

BOOL CSiteListDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(wParam) == BN_CLICKED) {
    switch (LOWORD(wParam)) {
      case IDC_SITE_ADD_ALLOWED:
        AddTyped(m_allowed, m_blocked);
        return TRUE;
      case IDC_SITE_ADD_BLOCKED:
        AddTyped(m_blocked, m_allowed);
        return TRUE;
      case IDC_SITE_REMOVE:
        RemoveSelected();
        return TRUE;
      default:
        break;
    }
  }
  return CSettingsPage::OnCommand(wParam, lParam);
}

bool CSiteListDlg::Put(const std::wstring& host, CListBox& to, CListBox& other) {
  // A name on both lists would be blocked: it moves to the list chosen.
  const int there = other.FindStringExact(host.c_str());
  if (there >= 0) other.DeleteString(there);
  int at = to.FindStringExact(host.c_str());
  const bool added = at < 0;
  if (added) at = to.AddString(host.c_str());
  if (added || there >= 0) OnSettingChanged();
  // The name just put is the one selection: a removal next takes it alone.
  other.SetSel(-1, FALSE);
  to.SetSel(-1, FALSE);
  to.SetSel(at, TRUE);
  to.SendMessage(LB_SETTOPINDEX, static_cast<WPARAM>(at));
  return added;
}

void CSiteListDlg::AddTyped(CListBox& to, CListBox& other) {
  const std::wstring typed = m_name.GetWindowText();
  std::wstring host;
  const SiteNameFault fault = NormalizeSiteName(typed, &host);
  if (fault != SiteNameFault::kNone) {
    AppMessageBox(RefusalText(typed, fault).c_str(), MB_OK);
    m_name.SetFocus();
    return;
  }
  Put(host, to, other);
  m_name.SetWindowText(L"");
}

SiteNameFault CSiteListDlg::AllowSite(const std::wstring& typed, std::wstring* host) {
  const SiteNameFault fault = NormalizeSiteName(typed, host);
  if (fault == SiteNameFault::kNone) Put(*host, m_allowed, m_blocked);
  return fault;
}

void CSiteListDlg::RemoveSelected() {
  for (CListBox* list : {&m_allowed, &m_blocked})
    for (int i = list->GetCount() - 1; i >= 0; --i)
      if (list->GetSel(i)) {
        list->DeleteString(i);
        OnSettingChanged();
      }
}

std::vector<std::wstring> CSiteListDlg::Items(const CListBox& list) {
  std::vector<std::wstring> out;
  if (!list.m_hWnd) return out;
  for (int i = 0; i < list.GetCount(); ++i) out.push_back(list.GetText(i));
  return out;
}

void CSiteListDlg::StoreRules(ProfileRules& v) const {
  v.allowedSites = Items(m_allowed);
  v.blockedSites = Items(m_blocked);
}

std::wstring CSiteListDlg::RefusalText(const std::wstring& typed, SiteNameFault fault) {
  const wchar_t* why = L"";
  switch (fault) {
    case SiteNameFault::kNone: return std::wstring();
    case SiteNameFault::kEmpty: return L"请先输入网站名，例如 www.example.com。";
    case SiteNameFault::kSpace: why = L"网站名中不能有空格。"; break;
    case SiteNameFault::kNotAscii:
      why = L"请用英文字母形式输入网站名；中文网站名请输入它以 xn-- 开头的形式。";
      break;
    case SiteNameFault::kAddress:
      why = L"这是一个地址，不是网站名。只按地址的连接不受网站名单限制，请输入网站名，例如 www.example.com。";
      break;
    case SiteNameFault::kNoDot: why = L"网站名至少含有一个点，例如 example.com。"; break;
    case SiteNameFault::kTooLong: why = L"网站名太长：最多 253 个字符，两点之间最多 63 个字符。"; break;
    case SiteNameFault::kBadCharacter:
      why = L"网站名只能由英文字母、数字、“-”、“_”和点组成，两点之间不能为空。";
      break;
  }
  // A long entry is shown by its start, never half a character; the box
  // has no room for more. The width counts as it did in GBK: a character
  // beyond ASCII is two.
  size_t end = 0, width = 0;
  while (end < typed.size()) {
    const bool pair = typed[end] >= 0xD800 && typed[end] <= 0xDBFF && end + 1 < typed.size();
    const size_t step = pair ? 2 : 1;
    const size_t w = typed[end] < 0x80 ? 1 : 2;
    if (width + w > 60) break;
    end += step;
    width += w;
  }
  std::wstring shown = typed.substr(0, end);
  if (end < typed.size()) shown += L"...";
  return L"“" + shown + L"”不能加入名单：" + why;
}
