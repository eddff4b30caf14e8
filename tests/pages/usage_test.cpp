// The usage view of the activity page: an account's minutes a day as a
// chart over 7 or 30 days, the day chosen by a click on its bar or by its
// date, that day's sites and blocks, "allow this site" from a block row to
// the profile of the row's account, and a month of heavy use.
#include "gbktest.h"
#include "pages/usagedlg.h"

#include <commctrl.h>

#include <cstring>

#include "filter/usagerecord.h"
#include "pages/logdlg.h"
#include "pages/sitelistdlg.h"
#include "pagesfixture.h"
#include "resource.h"
#include "settings/profiles.h"

namespace {

const std::string kKid = "S-1-5-21-1004336348-1177238915-682003330-1001";
const std::string kSister = "S-1-5-21-1004336348-1177238915-682003330-1002";

qv::UtcMinute At(int y, int mo, int d, int h, int mi) { return qv::DayNumber(y, mo, d) * 1440 + h * 60 + mi; }
// Beijing time, and noon of 2026-12-13 there.
ZoneRule China() {
  ZoneRule z;
  z.bias = -480;
  return z;
}
const qv::UtcSeconds kNow = At(2026, 12, 13, 4, 0) * 60;

std::string Minutes(qv::UtcMinute from, int count, uint64_t program = 7) {
  std::string out;
  for (int i = 0; i < count; ++i) out += qv::UsageRecord(from + i, program);
  return out;
}
std::string Site(qv::UtcMinute m, const char* host) { return qv::SiteRecord(m, host, strlen(host)); }
std::string Name(qv::RecordKind kind, int d, const std::string& sid, int variant = 0) {
  return qv::RecordFileName(kind, 2026, 12, d, sid, variant);
}

class UsageViewTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    StoreDefault();
    SetMessageBoxHook([this](const wchar_t* text, const wchar_t*, UINT) {
      boxes.push_back(ToGbk(text));
      return IDOK;
    });
    using qv::RecordKind;
    // Local 12-13 (UTC 12-12 16:00 on): 30 minutes, 10 of them in a
    // variant, one damaged line; local 12-10: 90 minutes; the sister 12-13.
    std::string damaged = qv::UsageRecord(At(2026, 12, 13, 2, 0), 7);
    damaged[4] ^= 1;
    Write(Name(RecordKind::kUsage, 12, kKid), Minutes(At(2026, 12, 12, 20, 0), 20));
    Write(Name(RecordKind::kUsage, 13, kKid, 1), Minutes(At(2026, 12, 13, 1, 0), 10) + damaged);
    Write(Name(RecordKind::kUsage, 10, kKid), Minutes(At(2026, 12, 10, 2, 0), 90));
    Write(Name(RecordKind::kUsage, 13, kSister), Minutes(At(2026, 12, 13, 0, 0), 5));
    Write(Name(RecordKind::kSite, 12, kKid), Site(At(2026, 12, 12, 20, 0), "video.example") +
                                                 Site(At(2026, 12, 12, 20, 1), "video.example") +
                                                 Site(At(2026, 12, 12, 20, 1), "school.example"));
    // The blocks: the kid's of 12-13 and 12-10, the sister's of 12-13.
    Write("mossgrave-20261213.log",
          "2026-12-13 08:00:01\tC:\\b\\chrome.exe\tadult\twww.pornhub.com\tlist\t" + kKid + "\tPC\\\xD0\xA1\xC3\xF7\r\n" +
              "2026-12-13 09:00:00\tC:\\b\\chrome.exe\tbudget\twww.example.org\t\t" + kKid + "\tPC\\\xD0\xA1\xC3\xF7\r\n" +
              "2026-12-13 09:30:00\tC:\\b\\qq.exe\tchat\tqq.example\t\t" + kSister + "\tPC\\\xD0\xA1\xBA\xEC\r\n");
    Write("mossgrave-20261210.log",
          "2026-12-10 11:00:00\tC:\\b\\game.exe\tvideo\twww.youtube.com\t\t" + kKid + "\tPC\\\xD0\xA1\xC3\xF7\r\n");
  }
  void Write(const std::string& name, const std::string& bytes) { ASSERT_TRUE(WriteFileBytes(dir.file(name), bytes)); }

  void ReadLog(CLogDlg& page) {
    page.SetLogFolder(dir.path());
    Open(page, IDD_LOG);
    for (int i = 0; i < 1000 && page.IsReading(); ++i) {
      Pump();
      ::Sleep(5);
    }
    ASSERT_FALSE(page.IsReading());
  }
  void OpenView(CUsageDlg& view) {
    view.SetClock(China(), kNow);
    ASSERT_TRUE(view.Create(IDD_USAGE, &host_));
    view.ShowWindow(SW_SHOW);
    Pump();
  }
  static std::string Text(const CWnd& w, int id) { return WindowTextGbk(w.GetDlgItem(id)); }
  static void Choose(const CWnd& w, int combo, int index) {
    ::SendDlgItemMessageW(w, combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    ::SendMessageW(w, WM_COMMAND, MAKEWPARAM(combo, CBN_SELCHANGE), reinterpret_cast<LPARAM>(w.GetDlgItem(combo)));
  }
  static std::vector<std::string> ListRows(const CWnd& w, int id, int columns) {
    CListCtrl list;
    list.m_hWnd = w.GetDlgItem(id);
    std::vector<std::string> rows;
    for (int r = 0; r < list.GetItemCount(); ++r) {
      std::string row;
      for (int c = 0; c < columns; ++c) row += (c ? "|" : "") + ToGbk(list.GetItemText(r, c));
      rows.push_back(row);
    }
    list.m_hWnd = nullptr;
    return rows;
  }
  static void SelectRow(const CWnd& w, int id, int row) {
    LVITEMW it = {};
    it.stateMask = it.state = LVIS_SELECTED | LVIS_FOCUSED;
    ::SendDlgItemMessageW(w, id, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&it));
  }

  TempDir dir;
  std::vector<std::string> boxes;
};

TEST_F(UsageViewTest, TheChartOfEachAccountOverTheWeekAndTheMonth) {
  CLogDlg page;
  ReadLog(page);
  CUsageDlg view(dir.path(), &page.Log(), nullptr);
  view.SetFirstAccount(kSister);
  OpenView(view);
  // Both accounts, by the names the block log gives them; the one asked for first.
  ASSERT_EQ(view.AccountSids().size(), 2u);
  EXPECT_EQ(ToGbk(std::wstring(L"小红")), Text(view, IDC_USAGE_ACCOUNT));
  EXPECT_EQ(view.Chart().Minutes(), (std::vector<int>{0, 0, 0, 0, 0, 0, 5}));

  const int kid = view.AccountSids()[0] == kKid ? 0 : 1;
  Choose(view, IDC_USAGE_ACCOUNT, kid);
  const struct {
    int period;  // index: 0 the week, 1 the month
    size_t days;
    int today, threeDaysAgo;
    const char* total;
  } cases[] = {
      {0, 7, 30, 90, "最近7天共上网 2小时，平均每天 17分钟。"},
      {1, 30, 30, 90, "最近30天共上网 2小时，平均每天 4分钟。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.period);
    Choose(view, IDC_USAGE_PERIOD, c.period);
    const std::vector<int>& m = view.Chart().Minutes();
    ASSERT_EQ(m.size(), c.days);
    EXPECT_EQ(m.back(), c.today) << "20 minutes, 10 in a variant file, the damaged line skipped";
    EXPECT_EQ(m[c.days - 4], c.threeDaysAgo);
    EXPECT_EQ(m[c.days - 2], 0) << "a day without a file";
    EXPECT_EQ(Text(view, IDC_USAGE_TOTAL), c.total);
    EXPECT_EQ(view.Chart().Chosen(), static_cast<int>(c.days) - 1) << "today first";
  }
  EXPECT_EQ(Text(view, IDC_USAGE_DAYTEXT), "2026-12-13 上网 30分钟");
  EXPECT_FALSE(g_bSettingsChanged) << "looking changes no setting";
}

TEST_F(UsageViewTest, TheDayChosenByItsBarOrItsDateShowsItsSitesAndBlocks) {
  CLogDlg page;
  ReadLog(page);
  CUsageDlg view(dir.path(), &page.Log(), nullptr);
  view.SetFirstAccount(kKid);
  OpenView(view);
  // Today: the sites of the day with their minutes, the day's blocks of this account alone.
  EXPECT_EQ(ListRows(view, IDC_USAGE_SITES, 2), (std::vector<std::string>{"video.example|2", "school.example|1"}));
  EXPECT_EQ(ListRows(view, IDC_USAGE_BLOCKS, 4),
            (std::vector<std::string>{"09:00:00|chrome.exe|上网时间用完|www.example.org",
                                      "08:00:01|chrome.exe|黄色内容|www.pornhub.com"}));
  EXPECT_FALSE(::IsWindowVisible(view.GetDlgItem(IDC_USAGE_SITES_NOTE)));

  // A click on the bar of 12-10.
  const ChartLayout layout = view.Chart().Layout();
  ASSERT_EQ(layout.bars.size(), 7u);
  const RECT& bar = layout.bars[3];
  ::SendMessageW(view.GetDlgItem(IDC_USAGE_CHART), WM_LBUTTONDOWN, MK_LBUTTON,
                 MAKELPARAM((bar.left + bar.right) / 2, bar.bottom - 1));
  EXPECT_EQ(view.Chart().Chosen(), 3);
  EXPECT_EQ(Text(view, IDC_USAGE_DAYTEXT), "2026-12-10 上网 1小时30分钟");
  SYSTEMTIME shown = {};
  ::SendDlgItemMessageW(view, IDC_USAGE_DATE, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&shown));
  EXPECT_EQ(shown.wYear * 10000 + shown.wMonth * 100 + shown.wDay, 20261210);
  EXPECT_TRUE(ListRows(view, IDC_USAGE_SITES, 2).empty());
  EXPECT_TRUE(::IsWindowVisible(view.GetDlgItem(IDC_USAGE_SITES_NOTE))) << "says sites are recorded only when asked";
  EXPECT_EQ(ListRows(view, IDC_USAGE_BLOCKS, 4),
            (std::vector<std::string>{"11:00:00|game.exe|在线视音频|www.youtube.com"}));

  // The date picked: 12-12, a day without minutes or blocks.
  NMDATETIMECHANGE change = {};
  change.nmhdr.hwndFrom = view.GetDlgItem(IDC_USAGE_DATE);
  change.nmhdr.idFrom = IDC_USAGE_DATE;
  change.nmhdr.code = DTN_DATETIMECHANGE;
  change.dwFlags = GDT_VALID;
  change.st.wYear = 2026, change.st.wMonth = 12, change.st.wDay = 12;
  ::SendMessageW(view, WM_NOTIFY, IDC_USAGE_DATE, reinterpret_cast<LPARAM>(&change));
  EXPECT_EQ(view.Chart().Chosen(), 5);
  EXPECT_EQ(Text(view, IDC_USAGE_DAYTEXT), "2026-12-12 上网 0分钟");
  EXPECT_TRUE(ListRows(view, IDC_USAGE_BLOCKS, 4).empty());
  // The week past: the month's days keep the day chosen.
  Choose(view, IDC_USAGE_PERIOD, 1);
  EXPECT_EQ(view.Chart().Chosen(), 28);
}

TEST_F(UsageViewTest, AllowFromABlockRowGoesToTheProfileOfItsAccount) {
  CSiteListDlg sites;
  Open(sites, IDD_SITE_LISTS);
  CLogDlg page;
  page.SetSitePage(&sites);
  std::vector<int> shown;
  AllowRouting routing;
  routing.profileOf = [](const std::string& sid) { return sid == kKid ? 2 : sid == kSister ? kNotFiltered : 1; };
  routing.profileName = [](int n) { return n == 2 ? std::wstring(L"小明的规则") : std::wstring(L"规则1"); };
  routing.showProfile = [&shown](int n) { shown.push_back(n); };
  page.SetAllowRouting(routing);
  ReadLog(page);
  CUsageDlg view(dir.path(), &page.Log(), [&page](const ActivityRow& row) { page.AllowRow(row); });
  view.SetFirstAccount(kKid);
  OpenView(view);

  const struct {
    int row;  // in the day's block list; -1 none selected
    const char* message;
    std::vector<int> shown;  // profiles shown on the pages
    const char* allowed;
  } cases[] = {
      {-1, "请先在这一天的拦截记录中选中一条", {}, ""},
      {0, "因为“上网时间用完”被拦截", {}, ""},
      {1, "已把“pornhub.com”加入“小明的规则”的允许的网站。按“保存”后生效。", {2}, "pornhub.com"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    boxes.clear();
    shown.clear();
    if (c.row >= 0) SelectRow(view, IDC_USAGE_BLOCKS, c.row);
    Click(view, IDC_USAGE_ALLOW);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(c.message), std::string::npos) << boxes[0];
    EXPECT_EQ(shown, c.shown);
    SaveValues v;
    sites.StoreRules(v);
    std::string allowed;
    for (const std::wstring& s : v.allowedSites) allowed += (allowed.empty() ? "" : " ") + ToGbk(s);
    EXPECT_EQ(allowed, c.allowed);
  }
  // The sister's account is not filtered: nothing to allow.
  Choose(view, IDC_USAGE_ACCOUNT, view.AccountSids()[0] == kSister ? 0 : 1);
  boxes.clear();
  ActivityRow chat = *view.Blocks().at(0);
  chat.reason = qv::Reason::kAdult;
  page.AllowRow(chat);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("不过滤"), std::string::npos) << boxes[0];
}

// A month of a heavy user's minutes: every minute of 14 hours a day, from
// six programs each, for two accounts, and a site a minute. Opens, and
// counts each minute once.
TEST_F(UsageViewTest, AMonthOfHeavyUseOpens) {
  for (int ago = 0; ago < 31; ++ago) {
    const int64_t day = qv::DayNumber(2026, 12, 13) - ago;
    const qv::UtcMinute from = day * 1440;
    for (const std::string& sid : {kKid, kSister}) {
      std::string usage, sites;
      for (int m = 0; m < 14 * 60; ++m) {
        for (uint64_t p = 1; p <= 6; ++p) usage += qv::UsageRecord(from + m, p);
        sites += Site(from + m, m % 2 ? "video.example" : "game.example");
      }
      ActivityRow r;
      r.day = static_cast<int32_t>(day);
      const std::string date = DayText(r.day);
      const std::string file = date.substr(0, 4) + date.substr(5, 2) + date.substr(8, 2);
      Write("usage-" + file + "-" + sid + ".txt", usage);
      Write("sites-" + file + "-" + sid + ".txt", sites);
    }
  }
  CUsageDlg view(dir.path(), nullptr, nullptr);
  view.SetFirstAccount(kKid);
  OpenView(view);
  Choose(view, IDC_USAGE_PERIOD, 1);
  const std::vector<int>& m = view.Chart().Minutes();
  ASSERT_EQ(m.size(), 30u);
  // The minutes of a UTC date (00:00 to 13:59) fall in the local day of
  // the same date (08:00 to 21:59 in Beijing).
  for (size_t i = 0; i < m.size(); ++i) EXPECT_EQ(m[i], 14 * 60) << i;
  EXPECT_EQ(ListRows(view, IDC_USAGE_SITES, 2),
            (std::vector<std::string>{"game.example|420", "video.example|420"}));
}

}  // namespace
