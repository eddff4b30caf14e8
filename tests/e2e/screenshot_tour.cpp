// The screenshot tour of `make screenshots` (scripts/screenshots.sh): not a
// test, so it is disabled; the script runs it inside a Wine virtual desktop.
// At each view it writes "<name>.want" into the folder named by
// MOSSGRAVE_SHOT_DIR and waits for the script to answer with "<name>.done"
// once the screen is captured.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "e2edriver.h"
#include "shoot.h"
#include "filter/blocklog.h"
#include "filter/localday.h"
#include "filter/usagerecord.h"
#include "logfiles/activitylog.h"
#include "logfiles/blocklogfolder.h"
#include "resource.h"
#include "settings/settingsfile.h"
#include "testutil.h"

namespace {

using namespace e2e;


// A week of a child's blocked traffic, as the filter library logs it, in
// the prefix's own log folder for the activity page; the files there
// before are put back when the tour ends.
class SampleWeek {
 public:
  SampleWeek() : folder_(BlockLogFolder()) {}
  ~SampleWeek() {
    for (const auto& f : files_) {
      if (f.had) WriteFileBytes(f.path, f.bytes);
      else DeleteFileA(f.path.c_str());
    }
  }
  void Write() {
    const std::string chrome = "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe";
    const std::string edge = "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe";
    const std::string firefox = "C:\\Program Files\\Mozilla Firefox\\firefox.exe";
    const std::string wechat = "C:\\Program Files\\Tencent\\WeChat\\WeChat.exe";
    const std::string discord = "C:\\Users\\小明\\AppData\\Local\\Discord\\app-1.0.9163\\Discord.exe";
    const std::string roblox = "C:\\Users\\小明\\AppData\\Local\\Roblox\\Versions\\version-5e1f\\RobloxPlayerBeta.exe";
    const std::string steam = "C:\\Program Files (x86)\\Steam\\steam.exe";
    const struct {
      const std::string* program;
      const char* reason;
      const char* site;
      const char* detail;
      int weight;
    } kinds[] = {
        {&chrome, "popup", "pagead2.googlesyndication.com", nullptr, 14},
        {&edge, "popup", "ad.doubleclick.net", nullptr, 6},
        {&chrome, "popup", "pos.baidu.com", nullptr, 5},
        {&chrome, "video", "www.douyin.com", nullptr, 9},
        {&edge, "video", "v.qq.com", nullptr, 4},
        {&chrome, "video", "www.youtube.com", nullptr, 6},
        {&chrome, "adult", "www.pornhub.com", "list", 3},
        {&firefox, "adult", "xvideos.com", "list", 2},
        {&chrome, "adult", "free-porn-tube.example.net", "words:porn+tube", 2},
        {&chrome, "site", "www.4399.com", nullptr, 7},
        {&edge, "site", "www.roblox.com", nullptr, 3},
        {&wechat, "chat", "203.0.113.41:443", nullptr, 6},
        {&discord, "chat", "gateway.discord.gg", nullptr, 5},
        {&chrome, "chat", "discord.com", nullptr, 2},
        {&roblox, "time", "198.51.100.27:443", nullptr, 4},
        {&chrome, "time", "203.0.113.80:443", nullptr, 3},
        {&steam, "program", "198.51.100.9:27036", nullptr, 3},
        {&firefox, "bypass", "mozilla.cloudflare-dns.com", nullptr, 2},
    };
    int total = 0;
    for (const auto& k : kinds) total += k.weight;
    SYSTEMTIME now;
    GetLocalTime(&now);
    const long today = qv::BlockLog::DaysFromCivil(now.wYear, now.wMonth, now.wDay);
    unsigned seed = 20260107;
    for (int ago = 6; ago >= 0; --ago) {
      ActivityRow day;
      day.day = static_cast<int32_t>(today - ago);
      const std::string date = DayText(day.day);
      const std::string path = folder_ + "\\mossgrave-" + date.substr(0, 4) + date.substr(5, 2) + date.substr(8, 2) + ".log";
      std::string text;
      int second = 15 * 3600 + 40 * 60;
      for (int i = 0; i < 140 + 23 * ago; ++i) {
        seed = seed * 1103515245u + 12345u;
        second += 20 + static_cast<int>((seed >> 16) % 260);
        if (second >= 86400) break;
        int pick = static_cast<int>((seed >> 8) % static_cast<unsigned>(total));
        size_t k = 0;
        while (pick >= kinds[k].weight) pick -= kinds[k++].weight;
        char when[16];
        snprintf(when, sizeof when, " %02d:%02d:%02d\t", second / 3600, second / 60 % 60, second % 60);
        // Two children's accounts and now and then the system's; the oldest
        // days were written before blocks named their account.
        static const char* const kAccounts[] = {"\tS-1-5-21-1004336348-1177238915-682003330-1001\tPC\\小明",
                                                "\tS-1-5-21-1004336348-1177238915-682003330-1002\tPC\\小红",
                                                "\tS-1-5-18\tNT AUTHORITY\\SYSTEM"};
        const std::string account = ago >= 5 ? std::string() : kAccounts[(seed >> 4) % 7 < 4 ? 0 : (seed >> 4) % 7 < 6 ? 1 : 2];
        text += date + when + *kinds[k].program + "\t" + kinds[k].reason + "\t" + kinds[k].site +
                (kinds[k].detail || !account.empty() ? std::string("\t") + (kinds[k].detail ? kinds[k].detail : "") : std::string()) +
                account + "\r\n";
      }
      if (ago == 0) {
        // The newest row: a school's health pages caught by the adult words,
        // which the tour allows with one click.
        text += date + " 21:58:12\t" + chrome +
                "\tadult\twww.sexualhealth.example.edu\twords:sex\tS-1-5-21-1004336348-1177238915-682003330-1002\tPC\\小红\r\n";
      }
      Keep(path);
      WriteFileBytes(path, text);
    }
    WriteUsage();
  }

  // A month of the children's time online and a week of 小明's sites: an
  // hour or two after school, more at the weekend.
  void WriteUsage() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    const int64_t nowMinute = static_cast<int64_t>(
        (((static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) - 116444736000000000ull) / 600000000ull);
    TIME_ZONE_INFORMATION tz = {};
    GetTimeZoneInformation(&tz);
    const int64_t today = (nowMinute - tz.Bias) / 1440;  // local day, near enough for a picture
    static const char* const kSids[] = {"S-1-5-21-1004336348-1177238915-682003330-1001",
                                        "S-1-5-21-1004336348-1177238915-682003330-1002"};
    static const char* const kSites[] = {"www.bilibili.com", "www.xuexi.cn", "baike.baidu.com", "www.khanacademy.org",
                                         "v.qq.com", "www.douyin.com"};
    unsigned seed = 7;
    for (int who = 0; who < 2; ++who) {
      for (int ago = 29; ago >= 0; --ago) {
        const int64_t day = today - ago;
        const int weekday = static_cast<int>((day + 4) % 7);  // 1970-01-01 was a Thursday
        seed = seed * 1103515245u + 12345u;
        int minutes = (weekday == 0 || weekday == 6 ? 110 : 45) + static_cast<int>((seed >> 16) % 50) - who * 15;
        if (ago == 0) minutes = 73;
        if (ago == 9 && who == 0) minutes = 0;  // a day away
        // From 16:30 local, in UTC minutes.
        const int64_t from = day * 1440 + 16 * 60 + 30 + tz.Bias;
        std::map<std::string, std::string> files;
        for (int m = 0; m < minutes; ++m) {
          const int64_t at = from + m + (m >= 50 ? 90 : 0);  // a break for dinner
          const qv::LocalTime utc = qv::UtcTimeOf(at * 60);
          const std::string sid = kSids[who];
          files[qv::RecordFileName(qv::RecordKind::kUsage, utc.year, utc.month, utc.day, sid)] +=
              qv::UsageRecord(at, 0x3f2a9c0d11e0b7a4ull);
          if (ago < 7 && who == 0) {
            const char* site = kSites[(m / 7 + ago) % 6];
            files[qv::RecordFileName(qv::RecordKind::kSite, utc.year, utc.month, utc.day, sid)] +=
                qv::SiteRecord(at, site, strlen(site));
          }
        }
        for (const auto& f : files) {
          const std::string path = folder_ + "\\" + f.first;
          Keep(path);
          WriteFileBytes(path, ReadFileBytes(path) + f.second);
        }
      }
    }
  }

  void Keep(const std::string& path) {
    for (const File& known : files_)
      if (known.path == path) return;
    File f;
    f.path = path;
    f.had = FileIsThere(path);
    if (f.had) f.bytes = ReadFileBytes(path);
    files_.push_back(f);
  }

 private:
  struct File {
    std::string path, bytes;
    bool had = false;
  };
  std::string folder_;
  std::vector<File> files_;
};

WindowQuery Query(DWORD pid, const char* caption, std::function<bool(HWND)> extra = nullptr) {
  WindowQuery q;
  q.pid = pid;
  q.caption = caption;
  q.className = "#32770";
  q.extra = std::move(extra);
  return q;
}

TEST(DISABLED_ScreenshotTour, AllViews) {
  const char* dirEnv = std::getenv("MOSSGRAVE_SHOT_DIR");
  ASSERT_NE(nullptr, dirEnv) << "MOSSGRAVE_SHOT_DIR names the folder shared with the script";
  const std::string dir = ToWindowsPath(dirEnv);

  HANDLE other = OpenMutexA(SYNCHRONIZE, FALSE, "Mossgrave");
  if (other) CloseHandle(other);
  ASSERT_EQ(nullptr, other) << "Mossgrave already runs in this prefix; end it first";

  DeleteSettingsFiles();  // a first start: the initial password is known
  Program program;
  ASSERT_TRUE(program.Start(ToWindowsPath(MOSSGRAVE_EXE_PATH)));
  const DWORD pid = program.pid();

  HWND box = WaitForMessageBox(pid, 30000);
  ASSERT_NE(nullptr, box);
  Shoot(dir, "01-initial-password", program);
  ASSERT_TRUE(AnswerMessageBox(box, IDOK));

  HWND prompt = WaitForTopWindow(Query(pid, "密码验证"));
  ASSERT_NE(nullptr, prompt);
  // The program has made its log folder and dropped old files by now.
  SampleWeek week;
  week.Write();
  // Three wrong entries: the prompt makes the next one wait.
  for (int i = 0; i < 3; ++i) {
    SetControlText(prompt, IDC_PASSWORD, "wrong");
    ClickButton(prompt, IDOK);
    box = WaitForMessageBox(pid);
    ASSERT_NE(nullptr, box);
    ASSERT_TRUE(AnswerMessageBox(box, IDOK));
  }
  Shoot(dir, "02-password-wait", program);
  for (const DWORD start = GetTickCount(); !IsWindowEnabled(GetDlgItem(prompt, IDOK)) && GetTickCount() - start < 10000;)
    Sleep(50);
  SetControlText(prompt, IDC_PASSWORD, "480273");
  Shoot(dir, "02-password-prompt", program);
  ClickButton(prompt, IDOK);
  // The factory password: the advice to set an own one.
  box = WaitForMessageBox(pid, 30000);
  ASSERT_NE(nullptr, box);
  Shoot(dir, "02a-own-password-advice", program);
  ASSERT_TRUE(AnswerMessageBox(box, IDOK));

  HWND main = WaitForTopWindow(Query(pid, "Halvenor", [](HWND h) { return !IsMessageBox(h); }), 30000);
  ASSERT_NE(nullptr, main);
  Shoot(dir, "03-main-window", program);

  const char* pages[] = {"04-page-password", "05-page-content-filter", "06-page-time-limit",
                         "07-page-program-filter", "08-page-chat-limit"};
  HWND list = GetDlgItem(main, IDC_NAVLIST);
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(ClickListItem(list, i)) << pages[i];
    Shoot(dir, pages[i], program);
  }

  // The activity page with a week of blocks; the log switched on and kept
  // for a month, as a parent sets it.
  EXPECT_TRUE(ClickListItem(list, 5));
  HWND activity = FindChildDialog(main, IDC_LOG_LIST, "SysListView32");
  ASSERT_NE(nullptr, activity);
  ClickButtonAndWait(activity, IDC_LOG_ENABLE);
  SetControlText(activity, IDC_LOG_DAYS, "30");
  program.WaitForIdle(3000);
  Sleep(500);
  HWND rows = GetDlgItem(activity, IDC_LOG_LIST);
  EXPECT_TRUE(ClickListItem(rows, 0));
  Shoot(dir, "14-page-activity", program);
  // One click for a wrong block.
  ClickButton(activity, IDC_LOG_ALLOW);
  box = WaitForMessageBox(pid);
  EXPECT_NE(nullptr, box);
  if (box) AnswerMessageBox(box, IDOK);

  // The usage view: 小明's minutes over the week, today's sites and blocks.
  PostMessageA(activity, WM_COMMAND, MAKEWPARAM(IDC_LOG_USAGE, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(activity, IDC_LOG_USAGE)));
  HWND usage = WaitForTopWindow(Query(pid, "上网时间", [](HWND h) { return GetDlgItem(h, IDC_USAGE_CHART) != nullptr; }));
  EXPECT_NE(nullptr, usage);
  if (usage) {
    Shoot(dir, "14b-usage-week", program);
    HWND period = GetDlgItem(usage, IDC_USAGE_PERIOD);
    SendMessageA(period, CB_SETCURSEL, 1, 0);
    PostMessageA(usage, WM_COMMAND, MAKEWPARAM(IDC_USAGE_PERIOD, CBN_SELCHANGE), reinterpret_cast<LPARAM>(period));
    Shoot(dir, "14c-usage-month", program);
    PostMessageA(usage, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    WaitForWindowGone(usage);
  }

  // The site lists with a few names of the parent's own.
  EXPECT_TRUE(ClickListItem(list, 6));
  HWND sites = FindChildDialog(main, IDC_SITE_ALLOWED, "ListBox");
  ASSERT_NE(nullptr, sites);
  const struct {
    const char* typed;
    int button;
  } names[] = {{"https://www.khanacademy.org/math", IDC_SITE_ADD_ALLOWED},
               {"baike.baidu.com", IDC_SITE_ADD_ALLOWED},
               {"www.xuexi.cn", IDC_SITE_ADD_ALLOWED},
               {"www.4399.com", IDC_SITE_ADD_BLOCKED},
               {"roblox.com", IDC_SITE_ADD_BLOCKED},
               {"http://www.douyin.com/", IDC_SITE_ADD_BLOCKED},
               {"game.qq.com", IDC_SITE_ADD_BLOCKED}};
  for (const auto& n : names) {
    SetControlText(sites, IDC_SITE_NAME, n.typed);
    ClickButtonAndWait(sites, n.button);
  }
  SetControlText(sites, IDC_SITE_NAME, "www.bilibili.com");
  Shoot(dir, "15-page-site-lists", program);

  // A shared computer: a profile for each child, this account on one.
  EXPECT_TRUE(ClickListItem(list, 7));
  HWND accounts = FindChildDialog(main, IDC_ACCOUNT_LIST, "SysListView32");
  ASSERT_NE(nullptr, accounts);
  for (const char* name : {"小明", "小红"}) {
    SetControlText(accounts, IDC_PROFILE_NAME, name);
    ClickButtonAndWait(accounts, IDC_PROFILE_ADD);
  }
  // The first account's list: the default, 规则1, 小明, 小红, 不过滤.
  HWND choice = GetDlgItem(accounts, IDC_ACCOUNT_PROFILE);
  SendMessageA(choice, CB_SETCURSEL, 2, 0);
  PostMessageA(accounts, WM_COMMAND, MAKEWPARAM(IDC_ACCOUNT_PROFILE, CBN_SELCHANGE), reinterpret_cast<LPARAM>(choice));
  // Wine's one user is an administrator: the warning comes first.
  box = WaitForMessageBox(pid, 3000);
  if (box) {
    Sleep(500);  // the box paints after it appears
    Shoot(dir, "16a-administrator-warning", program);
    AnswerMessageBox(box, IDOK);
  }
  program.WaitForIdle(3000);
  SetControlText(accounts, IDC_PROFILE_NAME, "小红");
  Shoot(dir, "16-page-accounts", program);

  // The rule pages under the chooser, switched to 小明.
  EXPECT_TRUE(ClickListItem(list, 1));
  HWND chooser = FindChildDialog(main, IDC_CHOOSER_COMBO, "ComboBox");
  ASSERT_NE(nullptr, chooser);
  HWND profiles = GetDlgItem(chooser, IDC_CHOOSER_COMBO);
  SendMessageA(profiles, CB_SETCURSEL, 1, 0);
  PostMessageA(chooser, WM_COMMAND, MAKEWPARAM(IDC_CHOOSER_COMBO, CBN_SELCHANGE), reinterpret_cast<LPARAM>(profiles));
  program.WaitForIdle(3000);
  Sleep(300);
  Shoot(dir, "17-chooser", program);

  // 小明's daily budget: an hour on school days, two at the weekend.
  EXPECT_TRUE(ClickListItem(list, 2));
  HWND time = FindChildDialog(main, IDC_BUDGET_ENABLE, "Button");
  ASSERT_NE(nullptr, time);
  ClickButtonAndWait(time, IDC_BUDGET_ENABLE);
  for (int day = 0; day < 7; ++day) SetControlText(time, IDC_BUDGET_FIRST + day, day < 5 ? "60" : "120");
  ClickButtonAndWait(time, IDC_RECORD_SITES);
  Shoot(dir, "18-page-time-budget", program);
  PostMessageA(time, WM_COMMAND, MAKEWPARAM(IDC_PROGRAM_BUDGETS, BN_CLICKED), 0);
  HWND budgets = WaitForTopWindow(Query(pid, "程序每日时长"));
  EXPECT_NE(nullptr, budgets);
  if (budgets) {
    SetControlText(budgets, IDC_PB_MINUTES, "30");
    Shoot(dir, "18a-program-budgets", program);
    ClickButton(budgets, IDCANCEL);
    WaitForWindowGone(budgets);
  }

  // The parent's quick controls, from the window's button.
  PostMessageA(main, WM_COMMAND, MAKEWPARAM(IDC_QUICK_CONTROLS, BN_CLICKED), 0);
  HWND quick = WaitForTopWindow(Query(pid, "暂停上网与今日加时"));
  EXPECT_NE(nullptr, quick);
  if (quick) {
    ClickButtonAndWait(quick, IDC_QC_EXTRA);
    Shoot(dir, "19-quick-controls", program);
    ClickButton(quick, IDCANCEL);
    WaitForWindowGone(quick);
  }

  PostMessageA(main, WM_COMMAND, MAKEWPARAM(ID_APP_ABOUT_MENU, 0), 0);
  HWND about = WaitForTopWindow(
      Query(pid, "Halvenor", [](HWND h) { return h && GetDlgItem(h, IDC_MAILLINK) != nullptr; }));
  EXPECT_NE(nullptr, about);
  if (about) {
    Shoot(dir, "09-about", program);
    ClickButton(about, IDOK);
    WaitForWindowGone(about);
  }

  // The script right-clicks the notification-area icon for this shot.
  Shoot(dir, "10-tray-menu", program);
  WindowQuery menu;
  menu.pid = pid;
  menu.className = "#32768";
  HWND popup = WaitForTopWindow(menu, 5000);
  EXPECT_NE(nullptr, popup);
  if (popup) PostMessageA(popup, WM_KEYDOWN, VK_ESCAPE, 0);

  program.Kill();
}

}  // namespace
