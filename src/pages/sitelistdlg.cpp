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
  // What the file holds, in the form the page keeps; a line that is no host
  // name (only a hand-edited file has one) is left out and goes at the save.
  struct {
    std::vector<std::string> names;
    CListBox* list;
  } const stored[] = {{GetAllowedSites(), &m_allowed}, {GetBlockedSites(), &m_blocked}};
  for (const auto& s : stored)
    for (const std::string& name : s.names) {
      std::string host;
      if (NormalizeSiteName(name, &host) == SiteNameFault::kNone && s.list->FindStringExact(host.c_str()) < 0)
        s.list->AddString(host.c_str());
    }
  return TRUE;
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

bool CSiteListDlg::Put(const std::string& host, CListBox& to, CListBox& other) {
  // A name on both lists would be blocked: it moves to the list chosen.
  const int there = other.FindStringExact(host.c_str());
  if (there >= 0) other.DeleteString(there);
  int at = to.FindStringExact(host.c_str());
  const bool added = at < 0;
  if (added) at = to.AddString(host.c_str());
  if (added || there >= 0) OnSettingChanged();
  for (int i = 0; i < to.GetCount(); ++i) to.SetSel(i, i == at);
  to.SendMessage(LB_SETTOPINDEX, static_cast<WPARAM>(at));
  return added;
}

void CSiteListDlg::AddTyped(CListBox& to, CListBox& other) {
  const std::string typed = m_name.GetWindowText();
  std::string host;
  const SiteNameFault fault = NormalizeSiteName(typed, &host);
  if (fault != SiteNameFault::kNone) {
    AppMessageBox(RefusalText(typed, fault).c_str(), MB_OK);
    m_name.SetFocus();
    return;
  }
  Put(host, to, other);
  m_name.SetWindowText("");
}

SiteNameFault CSiteListDlg::AllowSite(const std::string& typed, std::string* host) {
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

std::vector<std::string> CSiteListDlg::Items(const CListBox& list) {
  std::vector<std::string> out;
  if (!list.m_hWnd) return out;
  for (int i = 0; i < list.GetCount(); ++i) out.push_back(list.GetText(i));
  return out;
}

void CSiteListDlg::CollectSaveValues(SaveValues& v) const {
  v.allowedSites = Items(m_allowed);
  v.blockedSites = Items(m_blocked);
}

std::string CSiteListDlg::RefusalText(const std::string& typed, SiteNameFault fault) {
  const char* why = "";
  switch (fault) {
    case SiteNameFault::kNone: return std::string();
    case SiteNameFault::kEmpty: return "请先输入网站名，例如 www.example.com。";
    case SiteNameFault::kSpace: why = "网站名中不能有空格。"; break;
    case SiteNameFault::kNotAscii:
      why = "请用英文字母形式输入网站名；中文网站名请输入它以 xn-- 开头的形式。";
      break;
    case SiteNameFault::kAddress:
      why = "这是一个地址，不是网站名。只按地址的连接不受网站名单限制，请输入网站名，例如 www.example.com。";
      break;
    case SiteNameFault::kNoDot: why = "网站名至少含有一个点，例如 example.com。"; break;
    case SiteNameFault::kTooLong: why = "网站名太长：最多 253 个字符，两点之间最多 63 个字符。"; break;
    case SiteNameFault::kBadCharacter:
      why = "网站名只能由英文字母、数字、“-”、“_”和点组成，两点之间不能为空。";
      break;
  }
  // A long entry is shown by its start, never half a character; the box
  // has no room for more.
  size_t end = 0;
  while (end < typed.size()) {
    const size_t step = static_cast<unsigned char>(typed[end]) >= 0x81 && end + 1 < typed.size() ? 2 : 1;
    if (end + step > 60) break;
    end += step;
  }
  std::string shown = typed.substr(0, end);
  if (end < typed.size()) shown += "...";
  return "“" + shown + "”不能加入名单：" + why;
}
