#include "pages/logdlg.h"

#include <commctrl.h>

#include <cstdio>
#include <cwchar>

#include "filter/blocklog.h"
#include "logfiles/blocklogfolder.h"
#include "pages/sitelistdlg.h"
#include "pages/usagedlg.h"
#include "resource.h"
#include "framework/widetext.h"
#include "settings/gbktext.h"
#include "settings/profiles.h"
#include "settings/settings.h"

namespace {

const struct {
  const wchar_t* text;
  DayChoice day;
} kDays[] = {{L"今天", DayChoice::kToday},
             {L"昨天", DayChoice::kYesterday},
             {L"最近7天", DayChoice::kLastWeek},
             {L"全部", DayChoice::kAll}};
constexpr int kDefaultDay = 3;  // everything kept: the newest rows are on top anyway

const qv::Reason kReasons[] = {qv::Reason::kNone,   qv::Reason::kAdult, qv::Reason::kSite,  qv::Reason::kPopup,
                               qv::Reason::kVideo,  qv::Reason::kFlash, qv::Reason::kBypass, qv::Reason::kChat,
                               qv::Reason::kProgram, qv::Reason::kTime, qv::Reason::kBudget, qv::Reason::kPause};

const struct {
  const wchar_t* title;
  int width;
} kColumns[] = {{L"时间", 92}, {L"用户", 56}, {L"程序", 68}, {L"原因", 64}, {L"网站或地址", 160}, {L"判定依据", 120}};
constexpr int kSiteColumn = 4;

int32_t Today() {
  SYSTEMTIME t;
  ::GetLocalTime(&t);
  return static_cast<int32_t>(qv::BlockLog::DaysFromCivil(t.wYear, t.wMonth, t.wDay));
}

// Copies a text into a buffer of cap characters, never splitting a
// surrogate pair.
void CopyCell(const std::wstring& text, wchar_t* out, int cap) {
  if (!out || cap <= 0) return;
  size_t n = text.size() < static_cast<size_t>(cap) ? text.size() : static_cast<size_t>(cap) - 1;
  if (n > 0 && n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  wmemcpy(out, text.data(), n);
  out[n] = L'\0';
}

// What decided an adult block, in the parent's words where it is known.
std::wstring DetailText(const std::string& detail, bool utf8) {
  if (detail == "list") return L"网站名单";
  if (detail.compare(0, 6, "words:") == 0) return L"关键词 " + RowText(detail.substr(6), utf8);
  return RowText(detail, utf8);
}

std::wstring Thousands(size_t n) {
  std::wstring digits = std::to_wstring(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

std::wstring RowText(const std::string& text, bool utf8) { return utf8 ? WideFromUtf8(text) : WideFromGbk(text); }

CLogDlg::CLogDlg() : CSettingsPage(IDD_LOG, true), m_folder(BlockLogFolder()) {}

CLogDlg::~CLogDlg() {
  m_reader.Stop();
  // The buttons point at the helper; let the window go before the helper does.
  if (m_hWnd) DestroyWindow();
}

void CLogDlg::DoDataExchange(CDataExchange* pDX) {
  CSettingsPage::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_LOG_ENABLE, m_logEnable);
  DDX_Control(pDX, IDC_LOG_DAYS, m_saveDays);
  DDX_Control(pDX, IDC_LOG_CLEAR, m_clearLog);
  DDX_Control(pDX, IDC_LOG_VIEW, m_viewLog);
  DDX_Control(pDX, IDC_LOG_ALLOW, m_allowSite);
  DDX_Control(pDX, IDC_LOG_USAGE, m_usageView);
  DDX_Control(pDX, IDC_LOG_DAY, m_dayChoice);
  DDX_Control(pDX, IDC_LOG_REASON, m_reasonChoice);
  DDX_Control(pDX, IDC_LOG_LIST, m_list);
}

BOOL CLogDlg::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  for (CXPStyleButtonSt* b : {&m_clearLog, &m_viewLog, &m_allowSite, &m_usageView}) b->AttachThemeHelper(&m_themeHelper);
  // The template's initial list may not have reached the combo box (no
  // dialog-init data in this resource compiler's output): put "3" in.
  if (m_saveDays.FindStringExact(L"3") < 0) m_saveDays.AddString(L"3");
  m_logEnable.SetCheck(IsLogEnabled() ? BST_CHECKED : BST_UNCHECKED);
  m_saveDays.SetWindowText(std::to_wstring(GetLogSaveDays()).c_str());
  ShowLogSwitchNote();

  for (const auto& d : kDays) m_dayChoice.AddString(d.text);
  m_dayChoice.SendMessage(CB_SETCURSEL, kDefaultDay);
  for (qv::Reason r : kReasons) {
    const int at = m_reasonChoice.AddString(ReasonText(r));
    m_reasonChoice.SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(r));
  }
  m_reasonChoice.SendMessage(CB_SETCURSEL, 0);

  m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
  for (int i = 0; i < static_cast<int>(sizeof kColumns / sizeof kColumns[0]); ++i)
    m_list.InsertColumn(i, kColumns[i].title, LVCFMT_LEFT, kColumns[i].width);
  MakeAccountChoice();
  m_log.SetFilter(FilterFor(kDays[kDefaultDay].day, qv::Reason::kNone, Today()));
  LayOutControls();
  ::SetDlgItemTextW(m_hWnd, IDC_LOG_STATUS, L"按“查看日志”显示拦截记录。");
  return TRUE;
}

void CLogDlg::MakeAccountChoice() {
  // Made here rather than in the template: a line of its own under the
  // day and reason, laid out with them.
  const HINSTANCE instance = reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(m_hWnd, GWLP_HINSTANCE));
  HWND label = ::CreateWindowExW(0, L"STATIC", L"用户", WS_CHILD | WS_VISIBLE | SS_NOPREFIX, 0, 0, 0, 0, m_hWnd,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_LOG_ACCOUNT_LABEL)), instance, nullptr);
  HWND combo = ::CreateWindowExW(0, L"COMBOBOX", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST,
                                 0, 0, 0, 0, m_hWnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_LOG_ACCOUNT)),
                                 instance, nullptr);
  // In the tab order after the reason.
  ::SetWindowPos(combo, m_reasonChoice.m_hWnd, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  for (HWND h : {label, combo}) ::SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(GetFont()), FALSE);
  m_accountChoice.SubclassWindow(combo);
  ResetAccounts();
}

void CLogDlg::ResetAccounts() {
  m_accountChoice.SendMessage(CB_RESETCONTENT);
  m_accountSids.clear();
  m_accountChoice.AddString(L"全部用户");
  m_accountChoice.SendMessage(CB_SETCURSEL, 0);
}

void CLogDlg::OfferAccounts() {
  auto offer = [this](const std::string& sid, const std::wstring& text) {
    for (const std::string& known : m_accountSids)
      if (known == sid) return;
    m_accountSids.push_back(sid);
    m_accountChoice.AddString(text.c_str());
  };
  for (uint32_t id : m_log.Accounts()) {
    const uint32_t name = m_log.AccountName(id);
    offer(m_log.Name(id), RowText(AccountLabel(m_log.Name(id), m_log.Name(name)), m_log.NameIsUtf8(name)));
  }
  if (m_log.RowsWithoutAccount()) offer(std::string(), L"(未记录用户)");
}

void CLogDlg::LayOutControls() {
  // The account choice takes a line under the day and reason; the list
  // takes what the page's final size leaves between the choices above it
  // and the three lines of summary below it.
  RECT client;
  GetClientRect(&client);
  HWND lines[] = {GetDlgItem(IDC_LOG_STATUS), GetDlgItem(IDC_LOG_TOP_SITES), GetDlgItem(IDC_LOG_TOP_PROGRAMS)};
  RECT list, line, day, reason;
  m_list.GetWindowRect(&list);
  ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&list), 2);
  ::GetWindowRect(lines[0], &line);
  const int lineHeight = line.bottom - line.top, gap = lineHeight / 4 + 2;
  const int margin = list.left;
  m_dayChoice.GetWindowRect(&day);
  m_reasonChoice.GetWindowRect(&reason);
  ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&day), 2);
  ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&reason), 2);
  const int choiceHeight = day.bottom - day.top, accountTop = day.bottom + gap;
  // The label's text where the day's label starts, the choice under the day's.
  ::MoveWindow(GetDlgItem(IDC_LOG_ACCOUNT_LABEL), margin, accountTop + (choiceHeight - lineHeight) / 2,
               day.left - margin, lineHeight, TRUE);
  // Its height with the list dropped down: ten entries.
  m_accountChoice.MoveWindow(day.left, accountTop, reason.right - day.left, choiceHeight * 10);
  // The usage view's button at the end of that line, under the two buttons above.
  RECT view, allow;
  m_viewLog.GetWindowRect(&view);
  m_allowSite.GetWindowRect(&allow);
  ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&view), 2);
  ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&allow), 2);
  const int buttonHeight = view.bottom - view.top;
  m_usageView.MoveWindow(view.left, accountTop + (choiceHeight - buttonHeight) / 2, allow.right - view.left, buttonHeight);
  list.top = accountTop + choiceHeight + gap;
  int y = client.bottom - margin / 2 - 3 * (lineHeight + gap);
  if (y < list.top + 4 * lineHeight) y = list.top + 4 * lineHeight;
  m_list.MoveWindow(margin, list.top, client.right - 2 * margin, y - gap - list.top);
  for (HWND h : lines) {
    ::MoveWindow(h, margin, y, client.right - 2 * margin, lineHeight, TRUE);
    y += lineHeight + gap;
  }
  // The site takes what the list's width leaves after the columns before
  // it; what decided a block follows, a scroll away.
  RECT inside;
  m_list.GetClientRect(&inside);
  int used = 0;
  for (int i = 0; i < kSiteColumn; ++i) used += kColumns[i].width;
  const int site = inside.right - ::GetSystemMetrics(SM_CXVSCROLL) - used;
  m_list.SendMessage(LVM_SETCOLUMNWIDTH, kSiteColumn, site > kColumns[kSiteColumn].width ? site : kColumns[kSiteColumn].width);
}

LRESULT CLogDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_LOGROWS:
      OnRows();
      return 0;
    case WM_SHOWWINDOW:
      // The view fills the first time the page is shown.
      if (wParam && !m_bEverRead) StartReading();
      break;
    case WM_SIZE:
      if (m_list.m_hWnd) {
        const LRESULT r = CSettingsPage::WindowProc(message, wParam, lParam);
        LayOutControls();
        Invalidate();
        return r;
      }
      break;
    default:
      break;
  }
  return CSettingsPage::WindowProc(message, wParam, lParam);
}

BOOL CLogDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam), code = HIWORD(wParam);
  if (code == BN_CLICKED) {
    switch (id) {
      case IDC_LOG_ENABLE:
        OnSettingChanged();
        ShowLogSwitchNote();
        return TRUE;
      case IDC_LOG_VIEW:
        StartReading();
        return TRUE;
      case IDC_LOG_CLEAR:
        ClearLog();
        return TRUE;
      case IDC_LOG_ALLOW:
        AllowSelectedSite();
        return TRUE;
      case IDC_LOG_USAGE:
        OpenUsageView();
        return TRUE;
      default:
        break;
    }
  }
  if (id == IDC_LOG_DAYS && (code == CBN_EDITCHANGE || code == CBN_SELCHANGE)) {
    OnSettingChanged();
    return TRUE;
  }
  if ((id == IDC_LOG_DAY || id == IDC_LOG_REASON || id == IDC_LOG_ACCOUNT) && code == CBN_SELCHANGE) {
    ApplyFilter();
    return TRUE;
  }
  return CSettingsPage::OnCommand(wParam, lParam);
}

BOOL CLogDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  const NMHDR* nm = reinterpret_cast<const NMHDR*>(lParam);
  if (nm && nm->hwndFrom == m_list.m_hWnd && nm->code == LVN_GETDISPINFOW) {
    // A row is drawn: its text is made now, from the row itself.
    auto* w = reinterpret_cast<NMLVDISPINFOW*>(lParam);
    const size_t row = static_cast<size_t>(w->item.iItem);
    if ((w->item.mask & LVIF_TEXT) && row < m_log.Shown())
      CopyCell(CellText(row, w->item.iSubItem), w->item.pszText, w->item.cchTextMax);
    *pResult = 0;
    return TRUE;
  }
  return CSettingsPage::OnNotify(wParam, lParam, pResult);
}

std::wstring CLogDlg::CellText(size_t index, int column) const {
  const ActivityRow& r = m_log.ShownRow(index);
  switch (column) {
    case 0: return WideFromUtf8(RowTimeText(r));
    case 1: {
      // The row's own name of the account, or the newest a row gives.
      const uint32_t name = r.accountName != kNoName ? r.accountName : m_log.AccountName(r.account);
      return RowText(AccountLabel(m_log.Name(r.account), m_log.Name(name)), m_log.NameIsUtf8(name));
    }
    case 2: {
      const std::string& name = m_log.Name(r.program);
      return name.empty() ? L"(未知程序)" : RowText(name, r.utf8);
    }
    case 3: return ReasonText(r.reason);
    case 4: {
      const std::string& site = m_log.Name(r.site);
      return site.empty() ? L"(未知)" : RowText(site, r.utf8);
    }
    case 5: return DetailText(m_log.Name(r.detail), r.utf8);
    default: return std::wstring();
  }
}

void CLogDlg::StartReading() {
  m_bEverRead = true;
  // The rows shown stay until the new read's first rows replace them: the
  // list is not emptied and drawn empty in between.
  m_reader.Stop();
  m_progress = CLogReader::Progress();
  m_bReading = m_bFresh = true;
  ShowStatus();
  m_reader.Start(m_folder, m_hWnd, WM_LOGROWS);
}

void CLogDlg::OnRows() {
  if (!m_bReading) return;  // a message of a read since stopped
  std::vector<ActivityBatch> batches = m_reader.Take(&m_progress);
  const bool fresh = m_bFresh && (!batches.empty() || m_progress.done);
  if (fresh) {
    m_bFresh = false;
    m_log.Clear();
    ForgetSelection();
  }
  const size_t before = m_log.Shown();
  for (ActivityBatch& b : batches) m_log.Append(std::move(b));
  OfferAccounts();
  if (fresh) {
    m_list.SendMessage(LVM_SETITEMCOUNT, static_cast<WPARAM>(m_log.Shown()));
    m_list.SendMessage(LVM_ENSUREVISIBLE, 0, FALSE);
    m_list.Invalidate();
  } else if (m_log.Shown() != before) {
    // Older rows go below those shown: what is on the screen stays put.
    m_list.SendMessage(LVM_SETITEMCOUNT, static_cast<WPARAM>(m_log.Shown()),
                       LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
  }
  if (m_progress.done) {
    m_bReading = false;
    m_reader.Stop();
  }
  ShowSummary();
  ShowStatus();
}

void CLogDlg::ForgetSelection() {
  // The row selected and the one focused alone: item -1 (all of them)
  // would visit every row of the list, a month's log taking seconds.
  for (UINT which : {UINT{LVNI_SELECTED}, UINT{LVNI_FOCUSED}}) {
    const int i = static_cast<int>(m_list.SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(-1), which));
    if (i >= 0) m_list.SetItemState(i, 0, LVIS_SELECTED | LVIS_FOCUSED);
  }
}

void CLogDlg::ApplyFilter() {
  const int day = static_cast<int>(m_dayChoice.SendMessage(CB_GETCURSEL));
  const int reason = static_cast<int>(m_reasonChoice.SendMessage(CB_GETCURSEL));
  const DayChoice d = day >= 0 && day < 4 ? kDays[day].day : DayChoice::kAll;
  const qv::Reason r =
      reason >= 0 ? static_cast<qv::Reason>(m_reasonChoice.SendMessage(CB_GETITEMDATA, static_cast<WPARAM>(reason)))
                  : qv::Reason::kNone;
  ActivityFilter filter = FilterFor(d, r, Today());
  const int account = static_cast<int>(m_accountChoice.SendMessage(CB_GETCURSEL));
  if (account >= 1 && static_cast<size_t>(account) <= m_accountSids.size()) {
    filter.byAccount = true;
    filter.account = m_accountSids[static_cast<size_t>(account - 1)];
  }
  m_log.SetFilter(filter);
  ForgetSelection();  // a selection would point elsewhere now
  m_list.SendMessage(LVM_SETITEMCOUNT, static_cast<WPARAM>(m_log.Shown()));
  m_list.SendMessage(LVM_ENSUREVISIBLE, 0, FALSE);
  m_list.Invalidate();
  ShowSummary();
  ShowStatus();
}

void CLogDlg::ShowSummary() {
  struct {
    int id;
    const wchar_t* title;
    std::vector<TopEntry> top;
  } const lines[] = {{IDC_LOG_TOP_SITES, L"拦截最多的网站：", m_log.TopSites(3)},
                     {IDC_LOG_TOP_PROGRAMS, L"拦截最多的程序：", m_log.TopPrograms(3)}};
  for (const auto& l : lines) {
    std::wstring text;
    if (!l.top.empty()) {
      text = l.title;
      for (size_t i = 0; i < l.top.size(); ++i) {
        const std::string& name = m_log.Name(l.top[i].name);
        text += (i ? L"、" : L"") + (name.empty() ? std::wstring(L"(未知)") : RowText(name, m_log.NameIsUtf8(l.top[i].name))) + L" (" +
                Thousands(l.top[i].count) + L")";
      }
    }
    ::SetDlgItemTextW(m_hWnd, l.id, text.c_str());
  }
}

void CLogDlg::ShowStatus() {
  std::wstring text;
  if (m_bReading) {
    text = L"正在读取上网记录…";
    if (!m_bFresh) text += L" 已读 " + Thousands(m_log.Total()) + L" 条";
  } else if (m_progress.files == 0 && m_log.Total() == 0) {
    text = L"还没有上网记录。";
  } else {
    text = L"共 " + Thousands(m_log.Total()) + L" 条拦截记录";
    if (m_log.Shown() != m_log.Total()) text += L"，显示 " + Thousands(m_log.Shown()) + L" 条";
    text += L"。";
  }
  if (m_progress.dropped) text += L"另有 " + Thousands(m_progress.dropped) + L" 行已损坏或无法识别，未显示。";
  if (m_progress.cutOff) text += L"记录太多，只读取了最新的部分。";
  if (m_progress.failed) text += L"内存不足，只显示了已读取的部分。";
  ::SetDlgItemTextW(m_hWnd, IDC_LOG_STATUS, text.c_str());
}

void CLogDlg::ShowLogSwitchNote() {
  const bool on = CheckOf(m_logEnable) == BST_CHECKED;
  ::SetDlgItemTextW(m_hWnd, IDC_LOG_OFF_NOTE,
                    on ? L"" : L"日志保存未开启：过滤器现在不记录拦截。勾选“启动日志保存”并保存后开始记录。");
}

void CLogDlg::ClearLog() {
  if (AppMessageBox(L"确定要删除全部上网记录吗? 删除后无法恢复。", MB_OKCANCEL) != IDOK) return;
  m_reader.Stop();
  m_bReading = m_bFresh = false;
  const int failed = DeleteLogFiles(m_folder);
  m_log.Clear();
  // No account is named any more: every account's rows, when they come.
  ResetAccounts();
  ApplyFilter();
  m_progress = CLogReader::Progress();
  m_list.SendMessage(LVM_SETITEMCOUNT, 0);
  m_list.Invalidate();
  ShowSummary();
  ShowStatus();
  if (failed > 0) {
    const std::wstring text = L"有 " + std::to_wstring(failed) + L" 个记录文件正在使用，没有删除。请稍后再清除一次。";
    AppMessageBox(text.c_str(), MB_OK);
  }
}

void CLogDlg::AllowSelectedSite() {
  const int index = static_cast<int>(m_list.SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  if (index < 0 || static_cast<size_t>(index) >= m_log.Shown()) {
    AppMessageBox(L"请先在列表中选中一条被拦截的网站。", MB_OK);
    return;
  }
  AllowRow(m_log.ShownRow(static_cast<size_t>(index)));
}

void CLogDlg::AllowRow(const ActivityRow& row) {
  const std::string& raw = m_log.Name(row.site);
  const std::wstring site = RowText(raw, row.utf8);
  std::wstring text;
  switch (row.reason) {
    case qv::Reason::kTime:
    case qv::Reason::kProgram:
    case qv::Reason::kChat:
    case qv::Reason::kBudget:
    case qv::Reason::kPause:
      // Time, budget and pause hold every site: allowing one changes nothing.
      text = std::wstring(L"这条记录是因为“") + ReasonText(row.reason) +
             L"”被拦截的。允许的网站依然受时间限制、上网时间、暂停、程序过滤和聊天限制，加入允许的网站不会改变它。";
      break;
    case qv::Reason::kSite:
      text = L"“" + site + L"”在“禁止的网站”名单中。要允许它，请在“网站黑白名单”页把它从禁止的网站中删除。";
      break;
    default: {
      if (site.empty() || IsAddressText(raw)) {
        text = L"这条记录只有地址，没有网站名，不能加入允许的网站。";
        break;
      }
      if (!m_sitePage) break;
      // The rules of the row's account; a row that names none was written
      // by an older build, under the rules every account then followed.
      std::wstring profile;
      if (m_routing.profileOf && m_routing.showProfile) {
        const std::string sid = row.account != kNoName ? m_log.Name(row.account) : std::string();
        const int n = m_routing.profileOf(sid);
        if (n == kNotFiltered) {
          text = L"这个用户现在不过滤，不需要把网站加入允许的网站。";
          break;
        }
        m_routing.showProfile(n);
        if (m_routing.profileName) profile = m_routing.profileName(n);
      }
      std::wstring host;
      const SiteNameFault fault = m_sitePage->AllowSite(site, &host);
      if (fault != SiteNameFault::kNone)
        text = CSiteListDlg::RefusalText(site, fault);
      else if (profile.empty())
        text = L"已把“" + host + L"”加入允许的网站。按“保存”后生效。";
      else
        text = L"已把“" + host + L"”加入“" + profile + L"”的允许的网站。按“保存”后生效。";
      break;
    }
  }
  if (!text.empty()) AppMessageBox(text.c_str(), MB_OK);
}

void CLogDlg::OpenUsageView() {
  if (!m_bEverRead) StartReading();
  // Owned by the main window, which it keeps from input while it is open.
  CWnd top;
  top.m_hWnd = ::GetAncestor(m_hWnd, GA_ROOT);
  CUsageDlg view(m_folder, &m_log, [this](const ActivityRow& row) { AllowRow(row); }, &top);
  const int account = static_cast<int>(m_accountChoice.SendMessage(CB_GETCURSEL));
  if (account >= 1 && static_cast<size_t>(account) <= m_accountSids.size())
    view.SetFirstAccount(m_accountSids[static_cast<size_t>(account - 1)]);
  view.DoModal();
  top.m_hWnd = nullptr;
}

void CLogDlg::CollectSaveValues(SaveValues& v) const {
  v.logEnabled = CheckOf(m_logEnable) == BST_CHECKED;
  // The value is one line of the settings: at most 255 bytes.
  if (m_saveDays.m_hWnd) v.logSaveTime = m_saveDays.GetWindowText();
  if (SettingsByteLength(v.logSaveTime) > static_cast<long long>(kValueSize - 1)) v.logSaveTime.clear();
}
