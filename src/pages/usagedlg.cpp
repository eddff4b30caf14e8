#include "pages/usagedlg.h"

#include <commctrl.h>
#include <sddl.h>

#include <algorithm>

#include "framework/dpi.h"
#include "framework/msgbox.h"
#include "framework/widetext.h"
#include "pages/logdlg.h"
#include "resource.h"
#include "settings/currentzone.h"

namespace {

constexpr int kMonth = 30, kWeek = 7;

qv::UtcSeconds NowSeconds() {
  FILETIME ft;
  ::GetSystemTimeAsFileTime(&ft);
  const ULONGLONG t = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return static_cast<qv::UtcSeconds>((t - 116444736000000000ull) / 10000000ull);
}

// The account's name as the computer knows it now, without its domain; ""
// for a SID the computer cannot name.
std::wstring NameOfSid(const std::string& sid) {
  PSID binary = nullptr;
  if (!::ConvertStringSidToSidA(sid.c_str(), &binary)) return std::wstring();
  wchar_t name[256] = {}, domain[256] = {};
  DWORD nameLength = 256, domainLength = 256;
  SID_NAME_USE use;
  const BOOL ok = ::LookupAccountSidW(nullptr, binary, name, &nameLength, domain, &domainLength, &use);
  ::LocalFree(binary);
  return ok ? std::wstring(name) : std::wstring();
}

std::wstring ShortDate(int64_t day) { return WideFromUtf8(DayText(static_cast<int32_t>(day)).substr(5)); }

void CopyText(const std::wstring& text, wchar_t* out, int cap) {
  if (!out || cap <= 0) return;
  const size_t n = std::min(text.size(), static_cast<size_t>(cap - 1));
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), out);
  out[n] = L'\0';
}

}  // namespace

CUsageDlg::CUsageDlg(const std::string& folder, const ActivityLog* log, std::function<void(const ActivityRow&)> allow,
                     CWnd* owner)
    : CDialog(IDD_USAGE, owner), m_folder(folder), m_log(log), m_allow(std::move(allow)) {}

void CUsageDlg::SetClock(const ZoneRule& zone, qv::UtcSeconds now) {
  m_zone = zone;
  m_now = now;
  m_clockSet = true;
}

int CUsageDlg::Period() const { return m_period.m_hWnd && m_period.GetCurSel() == 1 ? kMonth : kWeek; }

void CUsageDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_USAGE_ACCOUNT, m_account);
  DDX_Control(pDX, IDC_USAGE_PERIOD, m_period);
  DDX_Control(pDX, IDC_USAGE_CHART, m_chart);
  DDX_Control(pDX, IDC_USAGE_DATE, m_date);
  DDX_Control(pDX, IDC_USAGE_SITES, m_siteList);
  DDX_Control(pDX, IDC_USAGE_BLOCKS, m_blockList);
}

BOOL CUsageDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (!m_clockSet) {
    TIME_ZONE_INFORMATION tz = {};
    if (::GetTimeZoneInformation(&tz) != TIME_ZONE_ID_INVALID) m_zone = ZoneRuleFromPlatform(tz);
    m_now = NowSeconds();
  }
  m_period.AddString(L"最近7天");
  m_period.AddString(L"最近30天");
  m_period.SetCurSel(0);
  m_date.SetFormat(L"yyyy-MM-dd");

  const UINT dpi = WindowDpi(m_hWnd);
  m_siteList.SetExtendedStyle(m_siteList.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
  m_siteList.InsertColumn(0, L"访问的网站", LVCFMT_LEFT, ScaleToDpi(120, dpi));
  m_siteList.InsertColumn(1, L"分钟", LVCFMT_RIGHT, ScaleToDpi(44, dpi));
  m_blockList.SetExtendedStyle(m_blockList.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
  const struct {
    const wchar_t* title;
    int width;
  } blockColumns[] = {{L"时间", 56}, {L"程序", 70}, {L"原因", 64}, {L"被拦截的网站", 130}};
  for (int i = 0; i < 4; ++i)
    m_blockList.InsertColumn(i, blockColumns[i].title, LVCFMT_LEFT, ScaleToDpi(blockColumns[i].width, dpi));

  Load();
  return TRUE;
}

void CUsageDlg::Load() {
  m_files = RecordFilesAmong(FolderNames(m_folder));
  m_month = LastLocalDays(m_zone, m_now, kMonth);
  m_usage = UsageOfDays(m_files, m_month, FolderReader(m_folder));
  // The accounts with minutes, then those the block log names; the one
  // asked for first.
  m_sids.clear();
  for (const AccountUsage& a : m_usage) m_sids.push_back(a.sid);
  if (m_log)
    for (uint32_t id : m_log->Accounts())
      if (std::find(m_sids.begin(), m_sids.end(), m_log->Name(id)) == m_sids.end()) m_sids.push_back(m_log->Name(id));
  // Accounts with a name first, by name; then those known by SID alone.
  struct Entry {
    bool bySid;
    std::wstring text;
    std::string sid;
    bool operator<(const Entry& o) const { return bySid != o.bySid ? !bySid : text < o.text; }
  };
  std::vector<Entry> named;
  for (const std::string& sid : m_sids) {
    const std::wstring text = AccountText(sid);
    named.push_back({text == WideFromUtf8(sid), text, sid});
  }
  std::sort(named.begin(), named.end());
  m_sids.clear();
  m_account.ResetContent();
  // Shown first: the account asked for, else the one most online this month.
  int first = 0, most = -1;
  for (const Entry& n : named) {
    const int at = static_cast<int>(m_sids.size());
    int total = 0;
    for (const AccountUsage& a : m_usage)
      if (a.sid == n.sid)
        for (int m : a.minutes) total += m;
    if (total > most) most = total, first = at;
    m_sids.push_back(n.sid);
    m_account.AddString(n.text.c_str());
  }
  for (size_t i = 0; i < m_sids.size(); ++i)
    if (m_sids[i] == m_firstSid) first = static_cast<int>(i);
  m_account.SetCurSel(m_sids.empty() ? -1 : first);
  ShowAccount();
}

std::wstring CUsageDlg::AccountText(const std::string& sid) const {
  const std::wstring name = NameOfSid(sid);
  if (!name.empty()) return name;
  if (m_log)
    for (uint32_t id : m_log->Accounts())
      if (m_log->Name(id) == sid) {
        const uint32_t n = m_log->AccountName(id);
        return RowText(AccountLabel(sid, m_log->Name(n)), m_log->NameIsUtf8(n));
      }
  return WideFromUtf8(sid);
}

const AccountUsage* CUsageDlg::Usage() const {
  const int at = m_account.m_hWnd ? m_account.GetCurSel() : -1;
  if (at < 0 || static_cast<size_t>(at) >= m_sids.size()) return nullptr;
  for (const AccountUsage& a : m_usage)
    if (a.sid == m_sids[static_cast<size_t>(at)]) return &a;
  return nullptr;
}

void CUsageDlg::ShowAccount() {
  const int period = Period();
  m_days.assign(m_month.end() - std::min<std::ptrdiff_t>(period, static_cast<std::ptrdiff_t>(m_month.size())), m_month.end());
  const AccountUsage* usage = Usage();
  std::vector<int> minutes(m_days.size(), 0);
  if (usage) std::copy(usage->minutes.end() - static_cast<std::ptrdiff_t>(m_days.size()), usage->minutes.end(), minutes.begin());
  std::vector<std::wstring> labels;
  for (const qv::LocalDay& d : m_days) labels.push_back(ShortDate(d.number));
  // The day chosen stays chosen when it is still shown; else today.
  int chosen = static_cast<int>(m_days.size()) - 1;
  if (m_chosen >= 0 && !m_days.empty()) {
    for (size_t i = 0; i < m_days.size(); ++i)
      if (m_days[i].number == m_chosenNumber) chosen = static_cast<int>(i);
  }
  m_chart.SetDays(minutes, labels, chosen);

  int total = 0;
  for (int m : minutes) total += m;
  std::wstring text;
  if (m_sids.empty()) {
    text = L"还没有上网时间的记录。";
  } else {
    text = L"最近" + std::to_wstring(m_days.size()) + L"天共上网 " + MinutesText(total) + L"，平均每天 " +
           MinutesText(m_days.empty() ? 0 : (total + static_cast<int>(m_days.size()) / 2) / static_cast<int>(m_days.size())) +
           L"。";
  }
  ::SetDlgItemTextW(m_hWnd, IDC_USAGE_TOTAL, text.c_str());
  if (!m_days.empty()) {
    SYSTEMTIME range[2] = {};
    for (int i = 0; i < 2; ++i) {
      const std::string date = DayText(static_cast<int32_t>((i ? m_days.back() : m_days.front()).number));
      range[i].wYear = static_cast<WORD>(std::stoi(date.substr(0, 4)));
      range[i].wMonth = static_cast<WORD>(std::stoi(date.substr(5, 2)));
      range[i].wDay = static_cast<WORD>(std::stoi(date.substr(8, 2)));
    }
    m_date.SendMessage(DTM_SETRANGE, GDTR_MIN | GDTR_MAX, reinterpret_cast<LPARAM>(range));
  }
  ChooseDay(chosen);
}

void CUsageDlg::ChooseDay(int index) {
  if (index < 0 || static_cast<size_t>(index) >= m_days.size()) return;
  m_chosen = index;
  m_chosenNumber = m_days[static_cast<size_t>(index)].number;
  m_chart.Choose(index);
  const qv::LocalDay& day = m_days[static_cast<size_t>(index)];
  const std::string date = DayText(static_cast<int32_t>(day.number));
  SYSTEMTIME t = {};
  t.wYear = static_cast<WORD>(std::stoi(date.substr(0, 4)));
  t.wMonth = static_cast<WORD>(std::stoi(date.substr(5, 2)));
  t.wDay = static_cast<WORD>(std::stoi(date.substr(8, 2)));
  m_date.SetTime(&t);

  const int at = m_account.GetCurSel();
  const std::string sid = at >= 0 && static_cast<size_t>(at) < m_sids.size() ? m_sids[static_cast<size_t>(at)] : std::string();
  const std::vector<int>& minutes = m_chart.Minutes();
  std::wstring text;
  if (!sid.empty()) text = WideFromUtf8(date) + L" 上网 " + MinutesText(minutes[static_cast<size_t>(index)]);
  ::SetDlgItemTextW(m_hWnd, IDC_USAGE_DAYTEXT, text.c_str());

  m_sites = sid.empty() ? std::vector<qv::SiteMinutes>() : SitesOfDay(m_files, sid, day, FolderReader(m_folder));
  // Both lists are drawn on demand: a day of many sites or blocks fills
  // them at once.
  for (CListCtrl* list : {&m_siteList, &m_blockList}) {
    const int selected = list->GetNextSelected();
    if (selected >= 0) list->SetItemState(selected, 0, LVIS_SELECTED | LVIS_FOCUSED);
  }
  m_siteList.SendMessage(LVM_SETITEMCOUNT, static_cast<WPARAM>(m_sites.size()));
  m_siteList.Invalidate();
  const bool noSites = m_sites.empty() && !sid.empty();
  ::SetDlgItemTextW(m_hWnd, IDC_USAGE_SITES_NOTE,
                    noSites ? L"这一天没有访问网站的记录。规则中开启“记录访问的网站”后才记录。" : L"");
  ::ShowWindow(GetDlgItem(IDC_USAGE_SITES_NOTE), noSites ? SW_SHOW : SW_HIDE);

  m_blocks = m_log && !sid.empty() ? m_log->RowsOfDay(static_cast<int32_t>(day.number), sid)
                                   : std::vector<const ActivityRow*>();
  m_blockList.SendMessage(LVM_SETITEMCOUNT, static_cast<WPARAM>(m_blocks.size()));
  m_blockList.Invalidate();
}

BOOL CUsageDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam), code = HIWORD(wParam);
  if ((id == IDC_USAGE_ACCOUNT || id == IDC_USAGE_PERIOD) && code == CBN_SELCHANGE) {
    ShowAccount();
    return TRUE;
  }
  if (id == IDC_USAGE_ALLOW && code == BN_CLICKED) {
    const int row = m_blockList.GetNextSelected();
    if (row < 0 || static_cast<size_t>(row) >= m_blocks.size()) {
      AppMessageBox(L"请先在这一天的拦截记录中选中一条。", MB_OK);
    } else if (m_allow) {
      m_allow(*m_blocks[static_cast<size_t>(row)]);
    }
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

BOOL CUsageDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  const NMHDR* nm = reinterpret_cast<const NMHDR*>(lParam);
  if (nm && nm->idFrom == IDC_USAGE_DATE && nm->code == DTN_DATETIMECHANGE) {
    const auto* change = reinterpret_cast<const NMDATETIMECHANGE*>(lParam);
    if (change->dwFlags == GDT_VALID) {
      const int64_t number = qv::DayNumber(change->st.wYear, change->st.wMonth, change->st.wDay);
      for (size_t i = 0; i < m_days.size(); ++i)
        if (m_days[i].number == number) ChooseDay(static_cast<int>(i));
    }
    *pResult = 0;
    return TRUE;
  }
  if (nm && nm->hwndFrom == m_siteList.m_hWnd && nm->code == LVN_GETDISPINFOW) {
    auto* w = reinterpret_cast<NMLVDISPINFOW*>(lParam);
    const size_t row = static_cast<size_t>(w->item.iItem);
    if ((w->item.mask & LVIF_TEXT) && row < m_sites.size())
      CopyText(w->item.iSubItem == 0 ? WideFromUtf8(m_sites[row].host) : std::to_wstring(m_sites[row].minutes),
               w->item.pszText, w->item.cchTextMax);
    *pResult = 0;
    return TRUE;
  }
  if (nm && nm->hwndFrom == m_blockList.m_hWnd && nm->code == LVN_GETDISPINFOW) {
    auto* w = reinterpret_cast<NMLVDISPINFOW*>(lParam);
    const size_t row = static_cast<size_t>(w->item.iItem);
    if ((w->item.mask & LVIF_TEXT) && row < m_blocks.size() && m_log) {
      const ActivityRow& r = *m_blocks[row];
      std::wstring text;
      switch (w->item.iSubItem) {
        case 0: text = WideFromUtf8(RowTimeText(r).substr(6)); break;
        case 1: text = m_log->Name(r.program).empty() ? L"(未知程序)" : RowText(m_log->Name(r.program), r.utf8); break;
        case 2: text = ReasonText(r.reason); break;
        case 3: text = m_log->Name(r.site).empty() ? L"(未知)" : RowText(m_log->Name(r.site), r.utf8); break;
        default: break;
      }
      CopyText(text, w->item.pszText, w->item.cchTextMax);
    }
    *pResult = 0;
    return TRUE;
  }
  return CDialog::OnNotify(wParam, lParam, pResult);
}

LRESULT CUsageDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USAGE_DAY_CLICKED) {
    ChooseDay(static_cast<int>(lParam));
    return 0;
  }
  return CDialog::WindowProc(message, wParam, lParam);
}
