// The activity page's view of the block log: rows newest first, damaged
// lines left out, the choices of day, reason and account, the summary,
// "allow this site" and clearing the log.
#include "gbktest.h"
#include "pages/logdlg.h"

#include <commctrl.h>

#include <cstring>

#include "filter/blocklog.h"
#include "pages/sitelistdlg.h"
#include "pagesfixture.h"
#include "resource.h"

namespace {

// The account id in two of today's lines. The 08:00:05 line leaves the name empty and the later
// 09:10 line gives one, so that older row is expected to show the name as well.
const std::string kKid = "S-1-5-21-1004336348-1177238915-682003330-1001";
// The account id of yesterday's 21:00 line, whose name holds a backslash; its row shows only the
// part after it.
const std::string kSystem = "S-1-5-18";

// The log file name of the day n days before today, and that day's date.
struct Day {
  // Three forms of one day: the log file's name with the date's digits run together, the full date
  // that starts each line, and the month and day the list shows.
  std::string file, date, shortDate;  // "mossgrave-YYYYMMDD.log", "YYYY-MM-DD", "MM-DD"
};
// Turns today into a day number, steps back n days, and formats the result with the page's own
// DayText. Expected names and cells therefore match what the page builds, and counting in days
// makes month and year crossings come out right.
Day DaysAgo(int n) {
  SYSTEMTIME t;
  ::GetLocalTime(&t);
  const long day = qv::BlockLog::DaysFromCivil(t.wYear, t.wMonth, t.wDay) - n;
  ActivityRow r;
  r.day = static_cast<int32_t>(day);
  const std::string date = DayText(r.day);
  // The file name keeps only the date's digits: characters 0 to 3, 5 to 6 and 8 to 9 of the
  // YYYY-MM-DD text.
  return {"mossgrave-" + date.substr(0, 4) + date.substr(5, 2) + date.substr(8, 2) + ".log", date, date.substr(5)};
}

class ActivityPageTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    StoreDefault();
    // Records each message box as GBK text and answers with the first queued answer, removing it.
    // Once the queue is empty every box is answered IDCANCEL, so a test that queues nothing turns
    // every question down.
    SetMessageBoxHook([this](const wchar_t* wideText, const wchar_t*, UINT) {
      const std::string text = ToGbk(wideText);
      boxes.push_back(text);
      const int answer = answers.empty() ? IDCANCEL : answers.front();
      if (!answers.empty()) answers.erase(answers.begin());
      return answer;
    });
    // Eight dated lines over three files. Today's 08:30 line and the unfinished 09:11 line are the
    // two the page counts as damaged and leaves out; the other six become rows.
    const Day today = DaysAgo(0), yesterday = DaysAgo(1), old = DaysAgo(10);
    ASSERT_TRUE(WriteFileBytes(
        dir.file(today.file),
        today.date + " 08:00:01\tC:\\Program Files\\Google\\Chrome\\Application\\chrome.exe\tadult\twww.pornhub.com\twords:porn\r\n" +
            today.date + " 08:00:05\tC:\\Program Files\\Tencent\\QQ\\qq.exe\tchat\t93.184.216.34:443\t\t" + kKid + "\t\r\n" +
            today.date + " 08:30:00\tC:\\\xE8\x85\xBE\xE8\xAE\xAF\\x.exe\tadult\tutf8.example\r\n" +  // another encoding
            today.date + " 09:10:00\tC:\\Program Files\\Google\\Chrome\\Application\\chrome.exe\tsite\texample.org\t\t" +
            kKid + "\tPC\\\xD0\xA1\xC3\xF7\r\n" +
            today.date + " 09:11:00\tC:\\Program Files\\Google\\Chrome\\Application\\chrome.exe\tadu"));  // being written
    ASSERT_TRUE(WriteFileBytes(
        dir.file(yesterday.file),
        yesterday.date + " 20:00:00\tC:\\Program Files\\Mozilla Firefox\\firefox.exe\tvideo\twww.youtube.com\r\n" +
            yesterday.date + " 21:00:00\tC:\\Program Files\\Google\\Chrome\\Application\\chrome.exe\tadult\twww.pornhub.com\tlist\t" +
            kSystem + "\tNT AUTHORITY\\SYSTEM\r\n"));
    ASSERT_TRUE(WriteFileBytes(dir.file(old.file),
                               old.date + " 07:00:00\tC:\\Games\\game.exe\ttime\tgame.example\r\n"));
    // Neither this file nor the next has the dated log name (the next one's date is one digit
    // short), so the page must not read them and clearing must not delete them.
    ASSERT_TRUE(WriteFileBytes(dir.file("notes.txt"), "not the log's\r\n"));
    ASSERT_TRUE(WriteFileBytes(dir.file("mossgrave-2026032.log"), "not the log's either\r\n"));
  }

  // Opens the page over the test folder and waits until it has read it.
  void OpenAndRead(CLogDlg& page) {
    // The folder must be set before opening, because showing the page starts the read.
    page.SetLogFolder(dir.path());
    Open(page, IDD_LOG);  // shown: it reads
    // Pumps messages and sleeps 5 ms at a time, up to 1000 times, while the read runs; the assert
    // then fails the test rather than let it check a half-filled list.
    for (int i = 0; i < 1000 && page.IsReading(); ++i) {
      Pump();
      ::Sleep(5);
    }
    ASSERT_FALSE(page.IsReading());
  }
  static std::string Text(const CWnd& page, int id) {
    return WindowTextGbk(page.GetDlgItem(id));
  }
  // A row as the list draws it: its cells joined by '|'.
  static std::string Row(const CWnd& page, int row) {
    // A temporary wrapper over the page's list; m_hWnd is cleared before the wrapper goes out of
    // scope so it lets go of the control again.
    CListCtrl list;
    list.m_hWnd = page.GetDlgItem(IDC_LOG_LIST);
    std::string out;
    // Six columns: time, account, program, reason, site and detail. An empty cell leaves two bars
    // side by side.
    for (int col = 0; col < 6; ++col) out += (col ? "|" : "") + ToGbk(list.GetItemText(row, col));
    list.m_hWnd = nullptr;
    return out;
  }
  static int Count(const CWnd& page) {
    return static_cast<int>(::SendDlgItemMessageA(page, IDC_LOG_LIST, LVM_GETITEMCOUNT, 0, 0));
  }
  // CB_SETCURSEL alone sends no notification, so the CBN_SELCHANGE the page reacts to is sent by
  // hand, with the combo's window as lParam.
  static void Choose(const CWnd& page, int combo, int index) {
    ::SendDlgItemMessageA(page, combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    ::SendMessageA(page, WM_COMMAND, MAKEWPARAM(combo, CBN_SELCHANGE), reinterpret_cast<LPARAM>(page.GetDlgItem(combo)));
  }
  // Sets both the selected and the focused bit on one row, leaving the other rows as they are.
  static void Select(const CWnd& page, int row) {
    LVITEMA it = {};
    it.stateMask = it.state = LVIS_SELECTED | LVIS_FOCUSED;
    ::SendDlgItemMessageA(page, IDC_LOG_LIST, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&it));
  }

  TempDir dir;
  // The text of every message box shown during a test, in order.
  std::vector<std::string> boxes;
  // Answers for the coming message boxes, used front first.
  std::vector<int> answers;
};

TEST_F(ActivityPageTest, NewestFirstWithoutTheLinesThatCannotBeRead) {
  CLogDlg page;
  OpenAndRead(page);
  const Day today = DaysAgo(0), yesterday = DaysAgo(1), old = DaysAgo(10);
  // Six rows: three of today's five lines, both of yesterday's and the older file's one.
  ASSERT_EQ(Count(page), 6);
  // The account by its name; by the newest name a row gives it where its
  // own line was written before the name was known; none on older lines.
  EXPECT_EQ(Row(page, 0), today.shortDate + " 09:10:00|小明|chrome.exe|禁止的网站|example.org|");
  // This line has the id but no name; the name comes from the newer 09:10 line with the same id.
  EXPECT_EQ(Row(page, 1), today.shortDate + " 08:00:05|小明|qq.exe|聊天工具|93.184.216.34:443|");
  // The detail words:porn is shown as a keyword, and a line without an id shows an empty account.
  EXPECT_EQ(Row(page, 2), today.shortDate + " 08:00:01||chrome.exe|黄色内容|www.pornhub.com|关键词 porn");
  // The list reason is shown as the site-list text, and the account as the part of the name after
  // the backslash.
  EXPECT_EQ(Row(page, 3), yesterday.shortDate + " 21:00:00|SYSTEM|chrome.exe|黄色内容|www.pornhub.com|网站名单");
  EXPECT_EQ(Row(page, 4), yesterday.shortDate + " 20:00:00||firefox.exe|在线视音频|www.youtube.com|");
  EXPECT_EQ(Row(page, 5), old.shortDate + " 07:00:00||game.exe|时间限制|game.example|");
  // The status counts all six rows and the two damaged lines.
  EXPECT_EQ(Text(page, IDC_LOG_STATUS), "共 6 条拦截记录。另有 2 行已损坏或无法识别，未显示。");
  EXPECT_EQ(Text(page, IDC_LOG_TOP_SITES),
            "拦截最多的网站：www.pornhub.com (2)、93.184.216.34:443 (1)、example.org (1)");
  // Programs are ranked the same way: qq.exe, with one row, loses the tie to firefox.exe and
  // game.exe and is left out.
  EXPECT_EQ(Text(page, IDC_LOG_TOP_PROGRAMS), "拦截最多的程序：chrome.exe (3)、firefox.exe (1)、game.exe (1)");
  EXPECT_FALSE(g_bSettingsChanged) << "looking at the log changes no setting";
}

TEST_F(ActivityPageTest, TheDayAndReasonChosenDecideTheRowsAndTheSummary) {
  CLogDlg page;
  OpenAndRead(page);
  // Combo indexes, then the row count and the status start expected for each pair.
  const struct {
    int day;     // 0 today, 1 yesterday, 2 last 7 days, 3 all
    int reason;  // index in the reason list: 0 all, 1 adult
    int rows;
    const char* status;
  } cases[] = {
      {0, 0, 3, "共 6 条拦截记录，显示 3 条。"}, {1, 0, 2, "共 6 条拦截记录，显示 2 条。"},
      {2, 0, 5, "共 6 条拦截记录，显示 5 条。"}, {3, 0, 6, "共 6 条拦截记录。"},
      {3, 1, 2, "共 6 条拦截记录，显示 2 条。"}, {0, 1, 1, "共 6 条拦截记录，显示 1 条。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.day) + "/" + std::to_string(c.reason));
    // The day is set before the reason, and each change refilters at once. {0, 1} leaves only
    // today's 08:00:01 line, {3, 1} adds yesterday's 21:00 one, and {2, 0} drops the ten-day-old
    // line.
    Choose(page, IDC_LOG_DAY, c.day);
    Choose(page, IDC_LOG_REASON, c.reason);
    EXPECT_EQ(Count(page), c.rows);
    // Only the start is compared, so any note about damaged lines after it does not matter. When
    // every row shows, the status carries no shown count.
    EXPECT_EQ(Text(page, IDC_LOG_STATUS).substr(0, strlen(c.status)), c.status);
  }
  Choose(page, IDC_LOG_DAY, 1);
  Choose(page, IDC_LOG_REASON, 0);
  // With yesterday alone the summary is rebuilt from its two rows.
  EXPECT_EQ(Text(page, IDC_LOG_TOP_SITES), "拦截最多的网站：www.pornhub.com (1)、www.youtube.com (1)");
  // Entry 1 of the reason list holds the adult reason's display text.
  wchar_t reason[64] = {};
  ::SendDlgItemMessageW(page, IDC_LOG_REASON, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(reason));
  EXPECT_STREQ(reason, L"黄色内容");
}

TEST_F(ActivityPageTest, TheAccountChosenDecidesTheRows) {
  CLogDlg page;
  OpenAndRead(page);
  // Every account, then each the log names, newest first, then the rows of none.
  std::vector<std::string> offered;
  const int n = static_cast<int>(::SendDlgItemMessageW(page, IDC_LOG_ACCOUNT, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    wchar_t text[64] = {};
    ::SendDlgItemMessageW(page, IDC_LOG_ACCOUNT, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    offered.push_back(ToGbk(text));
  }
  // All accounts first, then the names the log gives in order of their newest line, then the entry
  // for rows without an account.
  EXPECT_EQ(offered, (std::vector<std::string>{"全部用户", "小明", "SYSTEM", "(未记录用户)"}));
  const struct {
    int account;
    int day;  // 0 today, 3 all
    int rows;
  } cases[] = {{1, 3, 2}, {2, 3, 1}, {3, 3, 3}, {1, 0, 2}, {2, 0, 0}, {0, 3, 6}};
  // Account 1 holds both of today's rows with the id, account 2 only yesterday's 21:00 line, and
  // account 3 the three lines without an id.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.account) + "/" + std::to_string(c.day));
    Choose(page, IDC_LOG_DAY, c.day);
    Choose(page, IDC_LOG_ACCOUNT, c.account);
    EXPECT_EQ(Count(page), c.rows);
  }
  // The choice holds across a new read.
  Choose(page, IDC_LOG_DAY, 3);
  Choose(page, IDC_LOG_ACCOUNT, 2);
  // A fresh read of the same folder must keep the chosen day and account.
  page.StartReading();
  for (int i = 0; i < 1000 && page.IsReading(); ++i) {
    Pump();
    ::Sleep(5);
  }
  ASSERT_EQ(Count(page), 1);
  // The 14 characters of "MM-DD HH:MM:SS" come first, so the account cell's bar starts at index
  // 14.
  EXPECT_EQ(Row(page, 0).substr(14, 7), "|SYSTEM");
  // The summary follows the account filter as well.
  EXPECT_EQ(Text(page, IDC_LOG_TOP_PROGRAMS), "拦截最多的程序：chrome.exe (1)");
}

TEST_F(ActivityPageTest, AllowThisSiteGoesToTheSitePageWhereItCanHelp) {
  CSiteListDlg sites;
  Open(sites, IDD_SITE_LISTS);
  CLogDlg page;
  // Links the log page to the site page, whose allowed list the allow button adds to.
  page.SetSitePage(&sites);
  OpenAndRead(page);
  const struct {
    int row;  // -1: none selected
    const char* message;
    const char* allowed;  // the allowed list afterwards, joined
    bool changed;
  } cases[] = {
      {-1, "请先在列表中选中", "", false},
      {0, "“example.org”在“禁止的网站”名单中", "", false},
      {1, "因为“聊天工具”被拦截", "", false},
      {5, "因为“时间限制”被拦截", "", false},
      {2, "已把“pornhub.com”加入允许的网站。按“保存”后生效。", "pornhub.com", true},
      {4, "已把“youtube.com”加入允许的网站", "pornhub.com youtube.com", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    boxes.clear();
    g_bSettingsChanged = false;
    if (c.row >= 0) Select(page, c.row);
    Click(page, IDC_LOG_ALLOW);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(c.message), std::string::npos) << boxes[0];
    // Reads the site page's lists back out to see what was added.
    SaveValues v;
    sites.StoreRules(v);
    std::string allowed;
    for (const std::wstring& s : v.allowedSites) allowed += (allowed.empty() ? "" : " ") + ToGbk(s);
    EXPECT_EQ(allowed, c.allowed);
    EXPECT_EQ(g_bSettingsChanged, c.changed) << "only an added name is a change";
  }
  // An address alone cannot be allowed.
  const Day today = DaysAgo(0);
  // Overwrites today's file with one line whose site is a bracketed address with a port; after the
  // reread it is row 0, the newest.
  ASSERT_TRUE(WriteFileBytes(dir.file(today.file),
                             today.date + " 10:00:00\tC:\\b.exe\tadult\t[2001:db8::1]:443\r\n"));
  page.StartReading();
  for (int i = 0; i < 1000 && page.IsReading(); ++i) {
    Pump();
    ::Sleep(5);
  }
  boxes.clear();
  Select(page, 0);
  Click(page, IDC_LOG_ALLOW);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("只有地址"), std::string::npos) << boxes[0];
}

TEST_F(ActivityPageTest, ClearingDeletesTheLogsFilesAloneAfterTheQuestion) {
  CLogDlg page;
  OpenAndRead(page);
  // Cancelling the question deletes nothing and leaves all six rows.
  answers = {IDCANCEL};
  Click(page, IDC_LOG_CLEAR);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "确定要删除全部上网记录吗? 删除后无法恢复。");
  EXPECT_TRUE(FileIsThere(dir.file(DaysAgo(0).file)));
  EXPECT_EQ(Count(page), 6);

  // Once confirmed, the question is the only box shown.
  answers = {IDOK};
  Click(page, IDC_LOG_CLEAR);
  EXPECT_EQ(boxes.size(), 2u) << "no report when every file went";
  // The three dated files are gone while the two other files stay.
  for (int n : {0, 1, 10}) EXPECT_FALSE(FileIsThere(dir.file(DaysAgo(n).file))) << n;
  EXPECT_TRUE(FileIsThere(dir.file("notes.txt")));
  EXPECT_TRUE(FileIsThere(dir.file("mossgrave-2026032.log")));
  // The page empties at once: no rows, no summary, and the status for an empty log.
  EXPECT_EQ(Count(page), 0);
  EXPECT_EQ(Text(page, IDC_LOG_TOP_SITES), "");
  EXPECT_EQ(Text(page, IDC_LOG_STATUS), "还没有上网记录。");
  EXPECT_FALSE(g_bSettingsChanged);
}

}  // namespace

namespace {
// The log's names are UTF-8, or GBK in files written before; the row says which.
TEST(ActivityRowText, ReadsEachEncodingAsTheRowSays) {
  // Each case gives the bytes of a name, whether its line says UTF-8, and the text expected. ASCII
  // must read the same under both flags.
  const struct {
    const char* what;
    std::string bytes;
    bool utf8;
    std::wstring shown;
  } cases[] = {
      {"GBK of an older file", "\xD3\xCE\xCF\xB7.exe", false, L"游戏.exe"},
      {"UTF-8", "\xE6\xB8\xB8\xE6\x88\x8F.exe", true, L"游戏.exe"},
      {"UTF-8 beyond GBK", "\xEA\xB2\x8C\xEC\x9E\x84.exe", true, L"\uAC8C\uC784.exe"},
      {"ASCII either way", "www.example.com", true, L"www.example.com"},
      {"ASCII either way", "www.example.com", false, L"www.example.com"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RowText(c.bytes, c.utf8), c.shown);
  }
}
}  // namespace
