/*
 * Tests the chat-tool page and the log page against stored settings text. Each case stores a text,
 * or deletes the files, then opens a page and checks the boxes or fields it shows. It also checks
 * that loading does not set g_bSettingsChanged and what StoreRules or CollectSaveValues put into
 * SaveValues. One test builds settings text from the saved values and reopens a page on it,
 * covering the whole round trip.
 */
#include "gbktest.h"
#include "pages/logdlg.h"
#include "pages/talklimitdlg.h"

#include "pagesfixture.h"
#include "resource.h"

namespace {
class TalkPageTest : public PageTest {};

// All twelve chat boxes, checked in every case so that a box ticked by mistake also fails.
const int kTalkBoxes[] = {IDC_TALK_ICQ,    IDC_TALK_MSN,      IDC_TALK_QQ,      IDC_TALK_SKYPE,
                          IDC_TALK_GOOGLE, IDC_TALK_AIM,      IDC_TALK_SINAUC,  IDC_TALK_WECHAT,
                          IDC_TALK_DINGTALK, IDC_TALK_DISCORD, IDC_TALK_TELEGRAM, IDC_TALK_WHATSAPP};

TEST_F(TalkPageTest, TicksTheBoxesWhoseNameIsStored) {
  // A box is ticked only when its tool's own program name is stored: icqlite.exe alone does not
  // tick ICQ and weixin.exe alone does not tick WeChat, while names of old and new tools mix
  // freely.
  const struct {
    const char* what;
    std::string text;
    std::vector<int> ticked;
  } cases[] = {
      {"default file", BuildDefaultSettingsText(), {}},
      {"no file", "", {}},
      {"icq and sina", Lines({"Talk limit name:icq.exe", "Talk limit name:icqlite.exe", "Talk limit name:sinauc.exe"}),
       {IDC_TALK_ICQ, IDC_TALK_SINAUC}},
      {"icqlite alone is not icq", Lines({"Talk limit name:icqlite.exe"}), {}},
      {"every tool",
       Lines({"Talk limit name:icq.exe", "Talk limit name:msmsgs.exe", "Talk limit name:qq.exe",
              "Talk limit name:skype.exe", "Talk limit name:googletalk.exe", "Talk limit name:aim.exe",
              "Talk limit name:sinauc.exe"}),
       {IDC_TALK_ICQ, IDC_TALK_MSN, IDC_TALK_QQ, IDC_TALK_SKYPE, IDC_TALK_GOOGLE, IDC_TALK_AIM, IDC_TALK_SINAUC}},
      {"qq only", Lines({"Talk limit name:qq.exe"}), {IDC_TALK_QQ}},
      {"today's programs",
       Lines({"Talk limit name:wechat.exe", "Talk limit name:weixin.exe", "Talk limit name:dingtalk.exe",
              "Talk limit name:discord.exe", "Talk limit name:telegram.exe", "Talk limit name:whatsapp.exe"}),
       {IDC_TALK_WECHAT, IDC_TALK_DINGTALK, IDC_TALK_DISCORD, IDC_TALK_TELEGRAM, IDC_TALK_WHATSAPP}},
      {"weixin alone is not the WeChat box", Lines({"Talk limit name:weixin.exe"}), {}},
      {"an old file beside a new tool", Lines({"Talk limit name:msmsgs.exe", "Talk limit name:telegram.exe"}),
       {IDC_TALK_MSN, IDC_TALK_TELEGRAM}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Deleting before storing keeps each case from reading the previous case's file; the no-file
    // case stores nothing.
    DeleteSettingsFiles();
    if (!c.text.empty()) Store(c.text);
    CTalkLimitDlg page;
    Open(page, IDD_TALK_LIMIT);
    for (int id : kTalkBoxes) {
      const bool expected = std::find(c.ticked.begin(), c.ticked.end(), id) != c.ticked.end();
      EXPECT_EQ(Check(page, id), expected ? 1 : 0) << id;
    }
    EXPECT_FALSE(g_bSettingsChanged);
  }
}

TEST_F(TalkPageTest, EveryBoxSetsTheFlagAndFeedsItsToolInTheSave) {
  StoreDefault();
  // Walks the kChatTools table: a click ticks exactly its own tool in chatChecked, and a second
  // click clears it and still counts as a change.
  for (int i = 0; i < kChatToolCount; ++i) {
    SCOPED_TRACE(kChatTools[i].exeNames[0]);
    CTalkLimitDlg page;
    Open(page, IDD_TALK_LIMIT);
    g_bSettingsChanged = false;
    Click(page, kChatTools[i].boxId);
    EXPECT_TRUE(g_bSettingsChanged);
    SaveValues v;
    page.StoreRules(v);
    for (int j = 0; j < kChatToolCount; ++j) EXPECT_EQ(v.chatChecked[j], i == j) << j;
    g_bSettingsChanged = false;
    Click(page, kChatTools[i].boxId);
    EXPECT_TRUE(g_bSettingsChanged) << "cleared again is still a change";
    page.StoreRules(v);
    EXPECT_FALSE(v.chatChecked[i]);
  }
}

TEST_F(TalkPageTest, TicksSurviveHidingAndAFullRoundTrip) {
  StoreDefault();
  SaveValues v;
  {
    CTalkLimitDlg page;
    Open(page, IDD_TALK_LIMIT);
    Click(page, IDC_TALK_ICQ);
    Click(page, IDC_TALK_SINAUC);
    Click(page, IDC_TALK_WECHAT);
    // Hiding and showing the page between the clicks and the save must not lose the ticks.
    page.ShowWindow(SW_HIDE);
    page.ShowWindow(SW_SHOW);
    page.StoreRules(v);
  }
  const std::string text = BuildSettingsText(v);
  // One box can write several program names: ICQ also writes icqlite.exe and WeChat also writes
  // weixin.exe, each line ending in CRLF, in this order.
  EXPECT_NE(text.find("Talk limit name:icq.exe\r\nTalk limit name:icqlite.exe\r\nTalk limit name:sinauc.exe\r\n"
                      "Talk limit name:wechat.exe\r\nTalk limit name:weixin.exe\r\n"),
            std::string::npos);
  // Storing the built text and opening a new page shows the same three ticks, with QQ still clear.
  Store(text);
  CTalkLimitDlg again;
  Open(again, IDD_TALK_LIMIT);
  EXPECT_EQ(Check(again, IDC_TALK_ICQ), 1);
  EXPECT_EQ(Check(again, IDC_TALK_SINAUC), 1);
  EXPECT_EQ(Check(again, IDC_TALK_WECHAT), 1);
  EXPECT_EQ(Check(again, IDC_TALK_QQ), 0);
}

class LogPageTest : public PageTest {};

TEST_F(LogPageTest, ShowsAndCarriesTheTwoLogValues) {
  // The days come from the leading digits of the keep time, or 0 when there are none or the line
  // is missing; the default file gives 3 with the log off.
  const struct {
    const char* what;
    std::string text;
    int checked;
    const char* days;
  } cases[] = {
      {"default file", BuildDefaultSettingsText(), 0, "3"},
      {"no lines", Lines({"Password:1"}), 0, "0"},
      {"no file", "", 0, "0"},
      {"on, twelve days", Lines({"Enable log:1", "Log save time:12"}), 1, "12"},
      {"not a number", Lines({"Log save time:abc"}), 0, "0"},
      {"leading digits", Lines({"Log save time:7days"}), 0, "7"},
      {"empty value", Lines({"Log save time:"}), 0, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeleteSettingsFiles();
    if (!c.text.empty()) Store(c.text);
    CLogDlg page;
    Open(page, IDD_LOG);
    EXPECT_EQ(Check(page, IDC_LOG_ENABLE), c.checked);
    EXPECT_EQ(WindowTextGbk(page.GetDlgItem(IDC_LOG_DAYS)), c.days);
    // The drop-down list keeps its item 3 whatever text is shown.
    EXPECT_GE(::SendMessageW(page.GetDlgItem(IDC_LOG_DAYS), CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                             reinterpret_cast<LPARAM>(L"3")),
              0)
        << "the list holds its item 3";
    SaveValues v;
    page.CollectSaveValues(v);
    // The save carries the tick and the days text exactly as displayed.
    EXPECT_EQ(v.logEnabled, c.checked == 1);
    EXPECT_EQ(ToGbk(v.logSaveTime), c.days);
  }
}

// The switch and the keep time now count as changes; a log that is off
// says so on the page.
TEST_F(LogPageTest, TheSwitchAndTheKeepTimeAreChanges) {
  StoreDefault();
  TempDir dir;
  CLogDlg page;
  // The log folder is pointed at a path that does not exist, before Open.
  page.SetLogFolder(dir.file("no-log-here"));
  Open(page, IDD_LOG);
  auto note = [&] {
    return WindowTextGbk(page.GetDlgItem(IDC_LOG_OFF_NOTE));
  };
  // While logging is off the note shows its off message; ticking the switch empties it and a
  // second click brings it back.
  EXPECT_NE(note().find("日志保存未开启"), std::string::npos) << note();
  EXPECT_FALSE(g_bSettingsChanged);
  Click(page, IDC_LOG_ENABLE);
  EXPECT_TRUE(g_bSettingsChanged);
  EXPECT_EQ(note(), "");
  Click(page, IDC_LOG_ENABLE);
  EXPECT_NE(note().find("日志保存未开启"), std::string::npos);

  g_bSettingsChanged = false;
  // The combo box's edit field is its child window, and a character sent to it counts as typing.
  HWND edit = ::GetWindow(page.GetDlgItem(IDC_LOG_DAYS), GW_CHILD);
  ASSERT_NE(edit, nullptr);
  ::SendMessageA(edit, WM_CHAR, '0', 0);
  EXPECT_TRUE(g_bSettingsChanged) << "typed days";
  // CB_SETCURSEL sends no notification, so the code sends the CBN_SELCHANGE that a user's pick
  // would cause.
  g_bSettingsChanged = false;
  ::SendMessageA(page.GetDlgItem(IDC_LOG_DAYS), CB_SETCURSEL, 0, 0);
  ::SendMessageA(page, WM_COMMAND, MAKEWPARAM(IDC_LOG_DAYS, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(page.GetDlgItem(IDC_LOG_DAYS)));
  EXPECT_TRUE(g_bSettingsChanged) << "picked days";

  ::SetWindowTextW(page.GetDlgItem(IDC_LOG_DAYS), L"30");
  // The days are set by text and the switch is turned on before the values are collected.
  Click(page, IDC_LOG_ENABLE);
  SaveValues v;
  page.CollectSaveValues(v);
  EXPECT_TRUE(v.logEnabled);
  EXPECT_EQ(v.logSaveTime, L"30") << "the text as shown";
}
}  // namespace
