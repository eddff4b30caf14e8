// The daily budget in the settings window: each profile's budget saved as
// it stands, minutes a save cannot keep refused, the quick controls' grants
// as the filter reads them, and a save that keeps every grant in the file.
#include <windows.h>
#include <commctrl.h>

#include "accounts/computeraccounts.h"
#include "accounts/grantstore.h"
#include "filter/engine.h"
#include "filter/filterlists.h"
#include "gbktest.h"
#include "mainwnd/messages.h"
#include "mainwnd/quickcontroldlg.h"
#include "mainwnd_fixture.h"
#include "pages/programscan.h"
#include "resource.h"
#include "settings/currentzone.h"
#include "settings/globals.h"
#include "settings/savetext.h"
#include "settings/settingsfile.h"
#include "settingsfiles.h"

namespace {

const char kDad[] = "S-1-5-21-1004336348-1177238915-682003330-1000";
const char kMing[] = "S-1-5-21-1004336348-1177238915-682003330-1001";
const char kHong[] = "S-1-5-21-1004336348-1177238915-682003330-1002";

// China's zone: UTC+8, no summer time.
ZoneRule Beijing() {
  ZoneRule z;
  // Bias is in minutes and local time = UTC − bias, so −480 is UTC+8: 10:00 UTC is 18:00 local.
  z.bias = -480;
  return z;
}

// 2026-12-14 (a Monday) 10:00 UTC, 18:00 in Beijing.
const UtcMinutes kNow = UtcMinutesOf(2026, 12, 14, 10, 0);

// The values every settings file in these tests carries; the time zone is saved as Beijing's, so
// grant times are worked out in that zone.
SaveValues Computer() {
  SaveValues v;
  v.password = "480273";
  v.logSaveTime = L"3";
  v.installDate = "Mon Jan 05 08:09:10 2009\n";
  v.timeZone = FormatTimeZoneValue(Beijing());
  return v;
}

// Profile 1 with a budget of an hour a day and a game of its own; profile 2
// with weekend hours only, days without a budget, and the record switch.
SaveValues BudgetFamily() {
  SaveValues v = Computer();
  v.budget.enabled = true;
  // minutes has one entry per weekday starting at Monday: index 3 is reported as Thursday, and 5
  // and 6 are the weekend.
  for (int& m : v.budget.minutes) m = 60;
  v.budget.programs = {{30, "C:\\Games\\game.exe"}};
  ProfileRules weekend;
  weekend.budget.enabled = true;
  weekend.budget.minutes[5] = 120;
  // Sunday is 0, which is not the same as no budget: its field shows "0", while unset days show
  // empty.
  weekend.budget.minutes[6] = 0;
  weekend.budget.programs = {{15, "C:\\Games\\b.exe"}, {45, "C:\\Program Files\\c\\c.exe"}};
  weekend.recordSites = true;
  v.firstProfileName = L"全家";
  v.otherProfiles.push_back({2, L"小明", weekend});
  // kHong has no line here; the quick controls test below finds it judged by profile 1's hour a
  // day.
  v.accounts = {{kDad, 0}, {kMing, 2}};
  return v;
}

// Returns an empty string when the main file cannot be read; otherwise the buffer is used up to
// its first NUL.
std::string MainText() {
  std::vector<char> buf(kSettingsCapacity);
  if (!ReadSettingsFile(MainSettingsPath().c_str(), buf.data(), buf.size())) return std::string();
  return buf.data();
}

// Cuts out the install date line, so two texts can be compared whatever their install dates.
std::string WithoutDate(const std::string& text) {
  const size_t at = text.find("install date:");
  if (at == std::string::npos) return text;
  return text.substr(0, at) + text.substr(text.find('\n', at) + 1);
}

// The filter's answer for the account at the instant, with used minutes
// online today, as the library asks it with the stored file.
qv::Reason Judge(const std::string& settings, const std::string& sid, UtcMinutes at, int used) {
  // Only the account, the instant and the minutes used change from call to call; the program, the
  // remote address and port 443, and the local clock (Monday 18:00) are fixed.
  qv::Engine e;
  e.SetLists(qv::FilterLists::Builtin());
  e.Load(settings.c_str(), qv::Environment());
  qv::Context c;
  c.programPath = "C:\\Program Files\\Browser\\browser.exe";
  c.now.weekday = 1;
  c.now.year = 2026, c.now.month = 12, c.now.day = 14, c.now.hour = 18;
  c.remote.family = 4;
  c.remote.bytes[0] = 93, c.remote.bytes[3] = 34;
  c.remote.port = 443;
  c.rules = e.RulesFor(sid);
  c.usedMinutes = used;
  c.utcSeconds = at * 60;
  // Grants are looked up at utcSeconds, so a pause or extra time past its end no longer counts,
  // even though c.now stays at 18:00.
  e.Grants(sid, c.utcSeconds, &c.extraMinutes, &c.pausedUntil);
  return e.Decide(c).reason;
}

class BudgetWindowTest : public MainWindowTest {
 protected:
  // The simulated accounts replace the computer's accounts for the test, and TearDown puts the
  // previous ones back so later tests do not see them.
  void SetUp() override {
    MainWindowTest::SetUp();
    accounts.accounts = {{L"dad", L"", kDad, true}, {L"xiaoming", L"小明", kMing, false},
                         {L"xiaohong", L"", kHong, false}};
    previous = SetComputerAccounts(&accounts);
  }
  void TearDown() override {
    SetComputerAccounts(previous);
    MainWindowTest::TearDown();
  }
  void Save(TestMainDlg& dlg) {
    // One IDOK is queued for the save confirmation box before the click.
    boxAnswers = {IDOK};
    Click(dlg.m_saveButton.m_hWnd);
  }
  // The seven budget fields have consecutive IDs from IDC_BUDGET_FIRST, Monday first.
  static std::string Field(const CWnd& page, int day) { return WindowTextGbk(page.GetDlgItem(IDC_BUDGET_FIRST + day)); }

  CSimAccounts accounts;
  IComputerAccounts* previous = nullptr;
};

}  // namespace

TEST_F(BudgetWindowTest, EachProfilesBudgetShowsAndSavesByteForByte) {
  SaveValues v = BudgetFamily();
  // Saving writes the machine's current zone, so the text that is written must hold the same zone
  // for the byte-for-byte comparison to hold.
  v.timeZone = CurrentTimeZoneValue();  // what a save writes here
  const std::string text = BuildSettingsText(v);
  WriteSettings(text);
  TestMainDlg dlg;
  RunModal(dlg, [&] {
    StopProgramScan();
    const CWnd& page = dlg.m_timePage;
    EXPECT_EQ(Field(page, 0), "60");
    EXPECT_EQ(dlg.m_timePage.ProgramBudgets().size(), 1u);
    // Switching profiles reloads the page with that profile's values, which must not mark the
    // settings as changed.
    dlg.ShowProfile(2);
    EXPECT_EQ(Field(page, 0), "") << "no budget on Monday";
    EXPECT_EQ(Field(page, 5), "120");
    EXPECT_EQ(Field(page, 6), "0");
    EXPECT_EQ(::SendDlgItemMessageW(page.m_hWnd, IDC_RECORD_SITES, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(dlg.m_timePage.ProgramBudgets().size(), 2u);
    dlg.ShowProfile(1);
    EXPECT_EQ(::SendDlgItemMessageW(page.m_hWnd, IDC_RECORD_SITES, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_FALSE(g_bSettingsChanged) << "showing a profile is no change";
    Save(dlg);
    dlg.EndDialog(IDCANCEL);
  });
  EXPECT_EQ(WithoutDate(MainText()), WithoutDate(text));
}

TEST_F(BudgetWindowTest, AnEditedDayIsSavedForItsProfileAlone) {
  WriteSettings(BuildSettingsText(BudgetFamily()));
  TestMainDlg dlg;
  RunModal(dlg, [&] {
    StopProgramScan();
    dlg.ShowProfile(2);
    ::SetDlgItemTextW(dlg.m_timePage.m_hWnd, IDC_BUDGET_FIRST + 2, L" 45 ");
    EXPECT_TRUE(g_bSettingsChanged);
    dlg.ShowProfile(1);
    ::SetDlgItemTextW(dlg.m_timePage.m_hWnd, IDC_BUDGET_FIRST + 6, L"");
    Save(dlg);
    dlg.EndDialog(IDCANCEL);
  });
  const std::string saved = MainText();
  EXPECT_NE(saved.find("\r\nWedBudget:60\r\n"), std::string::npos);
  EXPECT_NE(saved.find("\r\nSunBudget:\r\n"), std::string::npos) << "emptied: no budget on Sunday";
  EXPECT_NE(saved.find("\r\nProfile 2 WedBudget:45\r\n"), std::string::npos);
  EXPECT_NE(saved.find("\r\nProfile 2 SunBudget:0\r\n"), std::string::npos);
}

TEST_F(BudgetWindowTest, MinutesASaveCannotKeepAreRefusedWithTheReason) {
  const std::string text = BuildSettingsText(BudgetFamily());
  WriteSettings(text);
  const struct {
    const wchar_t* typed;
    const char* says;
  } cases[] = {
      {L"abc", "只能填写数字"},
      {L"1441", "太大"},
      {L"-5", "只能填写数字"},
      {L"6 0", "只能填写数字"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToGbk(c.typed));
    TestMainDlg dlg;
    boxTexts.clear();
    RunModal(dlg, [&] {
      StopProgramScan();
      ::SendMessageW(dlg.m_hWnd, WM_SHOWPAGE, 0, 0);
      ::SetDlgItemTextW(dlg.m_timePage.m_hWnd, IDC_BUDGET_FIRST + 3, c.typed);
      // Two answers are queued, but only one box may appear: the refusal ends the save before the
      // save question is asked.
      boxAnswers = {IDOK, IDOK};
      Click(dlg.m_saveButton.m_hWnd);
      ASSERT_EQ(boxTexts.size(), 1u) << "no save question after the refusal";
      EXPECT_NE(boxTexts[0].find("星期四的上网时长"), std::string::npos) << boxTexts[0];
      EXPECT_NE(boxTexts[0].find(c.says), std::string::npos) << boxTexts[0];
      EXPECT_TRUE(::IsWindowVisible(dlg.m_timePage.m_hWnd)) << "the page with the field comes forward";
      EXPECT_EQ(::GetFocus(), dlg.m_timePage.GetDlgItem(IDC_BUDGET_FIRST + 3));
      // Nor can the profile be left with it.
      boxAnswers.clear();
      // With no answers queued, the switch to profile 2 is refused, and profile 1 stays shown.
      dlg.ShowProfile(2);
      EXPECT_EQ(dlg.ShownProfile(), 1);
      dlg.EndDialog(IDCANCEL);
    });
    // Each case opens a fresh dialog over the same file, which must still hold exactly the
    // original text.
    EXPECT_EQ(MainText(), text) << "nothing written";
  }
}

TEST_F(BudgetWindowTest, AnExitThatWouldSaveARefusedFieldStaysOpen) {
  const std::string text = BuildSettingsText(BudgetFamily());
  WriteSettings(text);
  TestMainDlg dlg;
  RunModal(dlg, [&] {
    StopProgramScan();
    ::SetDlgItemTextW(dlg.m_timePage.m_hWnd, IDC_BUDGET_FIRST, L"2000");
    boxAnswers = {IDOK, IDOK};
    Click(dlg.m_exitButton.m_hWnd);
    // The exit asks its question first, then shows the refusal; the window stays open and the
    // change is still pending.
    ASSERT_EQ(boxTexts.size(), 2u) << "the exit's question, then the reason; no save question";
    EXPECT_NE(boxTexts[1].find("星期一的上网时长太大"), std::string::npos) << boxTexts[1];
    EXPECT_TRUE(::IsWindow(dlg.m_hWnd));
    EXPECT_TRUE(g_bSettingsChanged);
    // Mended, the exit saves.
    ::SetDlgItemTextW(dlg.m_timePage.m_hWnd, IDC_BUDGET_FIRST, L"90");
    boxAnswers = {IDOK, IDOK};
    Click(dlg.m_exitButton.m_hWnd);
  });
  EXPECT_NE(MainText().find("\r\nMonBudget:90\r\n"), std::string::npos);
}

TEST_F(BudgetWindowTest, ASaveKeepsTheGrantsInTheFileAndDropsTheExpired) {
  // The real clock is used because StoreQuickGrant below takes UtcMinutesNow: kMing is paused for
  // two more hours, kDad's pause ended five minutes ago, and kHong has 30 extra minutes for ten
  // hours.
  const UtcMinutes now = UtcMinutesNow();
  SaveValues v = BudgetFamily();
  v.grants.pauses = {{kMing, now + 120}, {kDad, now - 5}};
  v.grants.extras = {{kHong, 30, now + 600}};
  WriteSettings(BuildSettingsText(v));
  TestMainDlg dlg;
  RunModal(dlg, [&] {
    StopProgramScan();
    // A grant given while the window is open, as the tray or the service gives it.
    QuickGrant g;
    g.action = QuickAction::kExtraTime;
    g.sid = kMing;
    g.minutes = 20;
    // Written straight to the file while the window is open, so the save must keep this grant
    // rather than write only what the window holds.
    ASSERT_EQ(StoreQuickGrant(g, UtcMinutesNow()), GrantWrite::kWritten);
    Save(dlg);
    dlg.EndDialog(IDCANCEL);
  });
  const AccountGrants kept = ReadAccountGrants(MainText().c_str());
  EXPECT_EQ(kept.PausedUntil(kMing, now), now + 120);
  EXPECT_EQ(kept.ExtraMinutes(kHong, now), 30);
  EXPECT_EQ(kept.ExtraMinutes(kMing, now), 20);
  EXPECT_EQ(MainText().find(std::string("Pause:") + kDad), std::string::npos) << "an expired pause goes";
  // After the save, the backup matches the main file byte for byte.
  EXPECT_EQ(MainFileBytes(), BackupFileBytes());
}

TEST(QuickGrantTime, DaysAndClockTimesOfTheSavedZone) {
  // The two dates are SYSTEMTIME rules: month, weekday 0 (Sunday), the week of the month, and hour
  // 2.
  ZoneRule eastern;  // UTC-5, summer time from the second Sunday of March to the first of November
  eastern.bias = 300;
  eastern.daylightBias = -60;
  eastern.standardDate = {0, 11, 0, 1, 2, 0, 0, 0};
  eastern.daylightDate = {0, 3, 0, 2, 2, 0, 0, 0};
  const struct {
    const char* what;
    ZoneRule zone;
    UtcMinutes now;
    int hour, minute;  // -1: the end of the day
    UtcMinutes expected;
  } cases[] = {
      {"Beijing, the end of today", Beijing(), kNow, -1, -1, UtcMinutesOf(2026, 12, 14, 16, 0)},
      {"Beijing, 20:00 later today", Beijing(), kNow, 20, 0, UtcMinutesOf(2026, 12, 14, 12, 0)},
      {"Beijing, 07:00 is tomorrow's", Beijing(), kNow, 7, 0, UtcMinutesOf(2026, 12, 14, 23, 0)},
      {"Beijing, the minute now is tomorrow's", Beijing(), kNow, 18, 0, UtcMinutesOf(2026, 12, 15, 10, 0)},
      {"Beijing, just after midnight", Beijing(), UtcMinutesOf(2026, 12, 14, 16, 1), -1, -1,
       UtcMinutesOf(2026, 12, 15, 16, 0)},
      {"the day summer time begins has 23 hours", eastern, UtcMinutesOf(2026, 3, 8, 12, 0), -1, -1,
       UtcMinutesOf(2026, 3, 9, 4, 0)},
      {"the day it ends has 25", eastern, UtcMinutesOf(2026, 11, 1, 12, 0), -1, -1, UtcMinutesOf(2026, 11, 2, 5, 0)},
      {"21:00 on a summer day", eastern, UtcMinutesOf(2026, 7, 1, 12, 0), 21, 0, UtcMinutesOf(2026, 7, 2, 1, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A clock time that has already come, or that is the current minute, goes to the next day: at
    // 18:00 local, 07:00 becomes the next morning, which is 23:00 UTC.
    const UtcMinutes got = c.hour < 0 ? EndOfLocalDay(c.zone, c.now) : NextClockTime(c.zone, c.now, c.hour, c.minute);
    EXPECT_EQ(FormatUtcMinutes(got), FormatUtcMinutes(c.expected));
  }
  // 16:00 UTC is midnight of the next local day in Beijing.
  EXPECT_EQ(ToGbk(LocalTimeText(Beijing(), UtcMinutesOf(2026, 12, 14, 16, 0))), "12月15日 00:00");
  EXPECT_EQ(ToGbk(LocalTimeText(eastern, UtcMinutesOf(2026, 7, 2, 1, 0))), "7月1日 21:00");
}

TEST(QuickGrantText, AGrantChangesOnlyTheGrantLines) {
  const std::string rules = "Password:480273\r\nEnable time budget:1\r\nMonBudget:60\r\nAccount:" +
                            std::string(kMing) + "=1\r\n";
  // This pause ended a minute before kNow.
  const std::string old = std::string("Pause:") + kDad + "=" + FormatUtcMinutes(kNow - 1) + "\r\n";
  std::string text = rules + old;
  QuickGrant pause;
  pause.sid = kMing;
  pause.until = kNow + 90;
  // kNow + 90 is 11:30 UTC; the new pause replaces the expired one, and the rule lines stay as
  // they were.
  text = WithQuickGrant(text, pause, Beijing(), kNow);
  EXPECT_EQ(text, rules + "Pause:" + kMing + "=2026-12-14T11:30Z\r\n") << "the expired pause goes";
  QuickGrant extra;
  extra.action = QuickAction::kExtraTime;
  extra.sid = kMing;
  extra.minutes = 30;
  text = WithQuickGrant(text, extra, Beijing(), kNow);
  // Two 30-minute grants on the same local day add up to 60.
  text = WithQuickGrant(text, extra, Beijing(), kNow + 10);
  EXPECT_EQ(ReadAccountGrants(text.c_str()).ExtraMinutes(kMing, kNow), 60) << "two grants of a day add up";
  // The next day's grant starts again from its own minutes.
  text = WithQuickGrant(text, extra, Beijing(), UtcMinutesOf(2026, 12, 14, 17, 0));
  EXPECT_EQ(ReadAccountGrants(text.c_str()).ExtraMinutes(kMing, UtcMinutesOf(2026, 12, 14, 17, 0)), 30);
  QuickGrant resume;
  resume.action = QuickAction::kResume;
  resume.sid = kMing;
  // Resume removes the account's pause, so PausedUntil returns 0.
  text = WithQuickGrant(text, resume, Beijing(), kNow);
  EXPECT_EQ(ReadAccountGrants(text.c_str()).PausedUntil(kMing, kNow), 0);
  EXPECT_EQ(text.substr(0, rules.size()), rules);
}

// The quick controls' dialog writes grants the filter reads: a pause
// blocks with its own reason until it ends; extra time raises the day's
// budget until the day is over.
TEST_F(BudgetWindowTest, QuickControlsWriteGrantsTheFilterReadsAndThatExpire) {
  WriteSettings(BuildSettingsText(BudgetFamily()));
  CQuickControlDlg dlg;
  // The dialog's clock is fixed at kNow (18:00 local), so "until tomorrow" works out to the local
  // midnight, 16:00 UTC.
  dlg.SetNow(kNow);
  ASSERT_TRUE(dlg.Create(IDD_QUICK_CONTROLS, nullptr));
  // kMing is the first child account in the simulated list.
  EXPECT_EQ(dlg.ChosenSid(), kMing) << "a child's account first";
  EXPECT_NE(WindowTextGbk(dlg.GetDlgItem(IDC_QC_STATE)).find("没有暂停"), std::string::npos);

  // Until tomorrow: the end of the day in the zone saved.
  Click(dlg.GetDlgItem(IDC_QC_PAUSE));
  std::string text = MainText();
  EXPECT_NE(text.find(std::string("\r\nPause:") + kMing + "=2026-12-14T16:00Z\r\n"), std::string::npos);
  EXPECT_NE(WindowTextGbk(dlg.GetDlgItem(IDC_QC_STATE)).find("12月15日 00:00"), std::string::npos);
  EXPECT_EQ(Judge(text, kMing, kNow, 0), qv::Reason::kPause);
  // The pause's end is not itself paused: at exactly 16:00 UTC nothing blocks.
  EXPECT_EQ(Judge(text, kMing, UtcMinutesOf(2026, 12, 14, 16, 0), 0), qv::Reason::kNone) << "it ends by itself";
  EXPECT_EQ(Judge(text, kHong, kNow, 0), qv::Reason::kNone) << "another account is not paused";

  // Until a time of day.
  SYSTEMTIME st = {1990, 1, 0, 1, 20, 30, 0, 0};
  ::SendMessageW(dlg.GetDlgItem(IDC_QC_TIME), DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st));
  ::SendMessageW(dlg.GetDlgItem(IDC_QC_UNTIL_TOMORROW), BM_SETCHECK, BST_UNCHECKED, 0);
  ::SendMessageW(dlg.GetDlgItem(IDC_QC_UNTIL_TIME), BM_SETCHECK, BST_CHECKED, 0);
  Click(dlg.GetDlgItem(IDC_QC_PAUSE));
  text = MainText();
  // Only the time of day from the picker counts: 20:30 local is 12:30 UTC on kNow's day.
  EXPECT_EQ(ReadAccountGrants(text.c_str()).PausedUntil(kMing, kNow), UtcMinutesOf(2026, 12, 14, 12, 30));
  Click(dlg.GetDlgItem(IDC_QC_RESUME));
  text = MainText();
  EXPECT_EQ(text.find("Pause:"), std::string::npos);
  EXPECT_EQ(Judge(text, kMing, kNow, 0), qv::Reason::kNone);

  // Extra time for 小红 (profile 1: an hour a day).
  ::SendMessageW(dlg.GetDlgItem(IDC_QC_ACCOUNT), CB_SETCURSEL, 2, 0);
  ASSERT_EQ(dlg.ChosenSid(), kHong);
  // With 60 minutes used against profile 1's hour, the budget blocks.
  EXPECT_EQ(Judge(text, kHong, kNow, 60), qv::Reason::kBudget);
  ::SetDlgItemTextW(dlg.m_hWnd, IDC_QC_MINUTES, L"30");
  Click(dlg.GetDlgItem(IDC_QC_EXTRA));
  text = MainText();
  EXPECT_EQ(Judge(text, kHong, kNow, 60), qv::Reason::kNone);
  EXPECT_EQ(Judge(text, kHong, kNow, 89), qv::Reason::kNone);
  // After 30 extra minutes, 89 used still passes and 90 blocks.
  EXPECT_EQ(Judge(text, kHong, kNow, 90), qv::Reason::kBudget);
  // At local midnight the extra time no longer counts.
  EXPECT_EQ(Judge(text, kHong, UtcMinutesOf(2026, 12, 14, 16, 0), 60), qv::Reason::kBudget) << "today only";
  EXPECT_NE(WindowTextGbk(dlg.GetDlgItem(IDC_QC_STATE)).find("今日已加时 30 分钟"), std::string::npos);
  EXPECT_EQ(MainFileBytes(), BackupFileBytes());

  // Minutes it cannot give are refused, and nothing is written.
  for (const wchar_t* typed : {L"0", L"abc", L"1441", L""}) {
    SCOPED_TRACE(ToGbk(typed));
    boxTexts.clear();
    ::SetDlgItemTextW(dlg.m_hWnd, IDC_QC_MINUTES, typed);
    Click(dlg.GetDlgItem(IDC_QC_EXTRA));
    ASSERT_EQ(boxTexts.size(), 1u);
    EXPECT_NE(boxTexts[0].find("加时"), std::string::npos);
    EXPECT_EQ(MainText(), text);
  }
  dlg.DestroyWindow();
}

TEST_F(BudgetWindowTest, AGrantIsRefusedWhenTheFileCannotBeRead) {
  // With no settings file, a pause is refused with a message instead of writing a new file.
  DeleteSettingsFiles();
  CQuickControlDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_QUICK_CONTROLS, nullptr));
  Click(dlg.GetDlgItem(IDC_QC_PAUSE));
  ASSERT_EQ(boxTexts.size(), 1u);
  EXPECT_NE(boxTexts[0].find("没有生效"), std::string::npos);
  EXPECT_FALSE(FileExists(MainSettingsPath().c_str())) << "no file made from nothing";
  dlg.DestroyWindow();
}

namespace {
class QuickTestDlg : public TestMainDlg {
 public:
  // Records each request to run the quick controls, and whether it was for extra time, instead of
  // opening the dialog.
  void RunQuickControls(bool extraTime) override { runs.push_back(extraTime); }
  std::vector<bool> runs;
};
}  // namespace

TEST_F(BudgetWindowTest, TheTrayAsksThePasswordWhileTheWindowIsHidden) {
  QuickTestDlg dlg;
  RunModal(dlg, [&] {
    // Shown: the window's own button, no password.
    Click(dlg.m_quickButton.m_hWnd);
    EXPECT_EQ(dlg.passwordChecks, 0);
    ASSERT_EQ(dlg.runs.size(), 1u);
    EXPECT_FALSE(dlg.runs[0]);
    // SC_CLOSE hides and locks the window; Pump lets the resulting messages be handled before the
    // tray commands are sent.
    dlg.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);  // hidden and locked
    Pump();
    dlg.passwordAnswer = false;
    // While the window is hidden, a tray command asks for the password first, and a wrong answer
    // stops it from running.
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(ID_TRAY_PAUSE, BN_CLICKED), 0);
    EXPECT_EQ(dlg.passwordChecks, 1);
    EXPECT_EQ(dlg.runs.size(), 1u) << "a wrong password opens nothing";
    dlg.passwordAnswer = true;
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(ID_TRAY_EXTRA_TIME, BN_CLICKED), 0);
    EXPECT_EQ(dlg.passwordChecks, 2);
    ASSERT_EQ(dlg.runs.size(), 2u);
    EXPECT_TRUE(dlg.runs[1]);
    EXPECT_FALSE(::IsWindowVisible(dlg.m_hWnd)) << "the window stays hidden";
    dlg.EndDialog(IDCANCEL);
  });
}
