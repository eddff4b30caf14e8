// The settings window with profiles of rules: the chooser over the rule
// pages, switching with unsaved changes, and the save of every profile.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>

#include "accounts/computeraccounts.h"
#include "gbktest.h"
#include "mainwnd/messages.h"
#include "mainwnd_fixture.h"
#include "pages/programscan.h"
#include "resource.h"
#include "settings/currentzone.h"
#include "settings/globals.h"
#include "settings/profiles.h"
#include "settings/savetext.h"
#include "settings/settingsfile.h"
#include "settingsfiles.h"

namespace {

const char kDad[] = "S-1-5-21-1004336348-1177238915-682003330-1000";
const char kMing[] = "S-1-5-21-1004336348-1177238915-682003330-1001";

SaveValues Computer() {
  SaveValues v;
  v.password = "480273";
  v.logSaveTime = L"3";
  v.installDate = "Mon Jan 05 08:09:10 2009\n";
  v.timeZone = CurrentTimeZoneValue();  // what a save writes here
  return v;
}

// Profile 1 (全家) plain with one blocked site; profile 2 (小明) strict with
// a window, a program, a chat tool and sites; Dad not filtered, 小明 on 2.
SaveValues Family() {
  SaveValues v = Computer();
  v.adultDegree = 1;
  v.blockedSites = {L"one.example"};
  v.firstProfileName = L"全家";
  ProfileRules strict;
  strict.adultFilter = true;
  strict.adultDegree = 1;
  strict.videoFilter = true;
  strict.programFilter = true;
  strict.programs = {{"\xD3\xCE\xCF\xB7", "C:\\Games\\game.exe"}};
  strict.chatChecked[1] = true;
  strict.timeLimit = true;
  for (int i = 0; i < kTimeKeyCount; i += 2) {
    strict.times[i] = {7, 0, 0};
    strict.times[i + 1] = {21, 0, 0};
  }
  strict.allowedSites = {L"khanacademy.org"};
  strict.blockedSites = {L"game.example"};
  v.otherProfiles.push_back({2, L"小明", strict});
  v.accounts = {{kDad, 0}, {kMing, 2}};
  return v;
}

class ProfilesWindowTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    accounts.accounts = {{L"dad", L"", kDad, true}, {L"xiaoming", L"", kMing, false}};
    previous = SetComputerAccounts(&accounts);
  }
  void TearDown() override {
    SetComputerAccounts(previous);
    MainWindowTest::TearDown();
  }

  // The chooser's list set to the item shown as text, as a parent picks it.
  static void Choose(TestMainDlg& dlg, const std::string& text) {
    HWND combo = dlg.m_chooser.GetDlgItem(IDC_CHOOSER_COMBO);
    const LRESULT at = ::SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                      reinterpret_cast<LPARAM>(FromGbk(text).c_str()));
    ASSERT_GE(at, 0) << text;
    ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
    ::SendMessageW(dlg.m_chooser.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_CHOOSER_COMBO, CBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(combo));
  }
  static std::string Caption(TestMainDlg& dlg) { return WindowTextGbk(dlg.m_chooser.GetDlgItem(IDC_CHOOSER_TEXT)); }
  static int Checked(const CWnd& page, int id) {
    return static_cast<int>(::SendDlgItemMessageW(page.m_hWnd, id, BM_GETCHECK, 0, 0));
  }
  static std::vector<std::string> ListItems(const CWnd& page, int id) {
    std::vector<std::string> out;
    HWND list = page.GetDlgItem(id);
    const int n = static_cast<int>(::SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      wchar_t text[300] = {};
      ::SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      out.push_back(ToGbk(text));
    }
    return out;
  }
  // The main file's text without its install date, which every save renews.
  static std::string WithoutDate(const std::string& text) {
    const size_t at = text.find("install date:");
    if (at == std::string::npos) return text;
    const size_t end = text.find('\n', at);
    return text.substr(0, at) + text.substr(end + 1);
  }
  static std::string MainText() {
    std::vector<char> buf(kSettingsCapacity);
    if (!ReadSettingsFile(MainSettingsPath().c_str(), buf.data(), buf.size())) return std::string();
    return buf.data();
  }
  // Saves by the button, both questions answered yes.
  void Save(TestMainDlg& dlg) {
    boxAnswers = {IDOK, IDOK};
    Click(dlg.m_saveButton.m_hWnd);
  }

  CSimAccounts accounts;
  IComputerAccounts* previous = nullptr;
};

using Texts = std::vector<std::string>;

}  // namespace

TEST_F(ProfilesWindowTest, AnOlderFileIsOneProfileForEveryAccountAndSavesAsBefore) {
  SaveValues older = Computer();
  older.adultFilter = true;
  older.adultDegree = 2;
  older.blockedSites = {L"one.example"};
  const std::string text = BuildSettingsText(older);
  WriteSettings(text);
  TestMainDlg dlg;
  RunModal(dlg, [&] {
    StopProgramScan();  // the stored pairs carried over as they are
    EXPECT_EQ(dlg.ShownProfile(), 1);
    EXPECT_EQ(Caption(dlg), "正在设置：规则1");
    EXPECT_EQ(Checked(dlg.m_contentPage, IDC_ADULT_FILTER), BST_CHECKED);
    EXPECT_EQ(dlg.Profiles().ProfileOf(kDad), 1);
    EXPECT_EQ(dlg.Profiles().ProfileOf(kMing), 1);
    ::SendMessageW(dlg.m_hWnd, WM_SHOWPAGE, 0, 7);
    for (const AccountRow& row : dlg.m_accountsPage.Rows()) {
      EXPECT_EQ(row.profile, 1);
      EXPECT_FALSE(row.assigned);
    }
    Save(dlg);
    dlg.EndDialog(IDCANCEL);
  });
  const std::string saved = MainText();
  EXPECT_EQ(WithoutDate(saved), WithoutDate(text)) << "no line of the new kind";
}

TEST_F(ProfilesWindowTest, ASaveWithoutChangesKeepsEveryProfileLine) {
  // A program shown after the scan has handed over is kept only when
  // installed here: the profiles hold none.
  SaveValues v = Family();
  v.otherProfiles[0].rules.programs.clear();
  const std::string text = BuildSettingsText(v);
  WriteSettings(text);
  TestMainDlg dlg;
  RunModal(dlg, [&] {
    StopProgramScan();
    // Both profiles shown once, nothing changed.
    Choose(dlg, "小明");
    EXPECT_EQ(Caption(dlg), "正在设置：小明");
    Choose(dlg, "全家（默认）");
    ::SendMessageW(dlg.m_hWnd, WM_SHOWPAGE, 0, 7);
    EXPECT_FALSE(g_bSettingsChanged);
    Save(dlg);
    dlg.EndDialog(IDCANCEL);
  });
  EXPECT_EQ(WithoutDate(MainText()), WithoutDate(text));
  EXPECT_EQ(MainFileBytes(), BackupFileBytes());
}

TEST_F(ProfilesWindowTest, SwitchingKeepsTheUnsavedChangesOfEveryProfile) {
  const std::string text = BuildSettingsText(Family());
  WriteSettings(text);
  TestMainDlg dlg;
  bool handedOver = true;
  RunModal(dlg, [&] {
    StopProgramScan();
    handedOver = dlg.m_programPage.HasScanHandedOver();
    EXPECT_EQ(Caption(dlg), "正在设置：全家");
    // Profile 1: the adult filter on.
    Click(::GetDlgItem(dlg.m_contentPage.m_hWnd, IDC_ADULT_FILTER));
    EXPECT_TRUE(g_bSettingsChanged);

    Choose(dlg, "小明");
    EXPECT_EQ(dlg.ShownProfile(), 2);
    EXPECT_EQ(Caption(dlg), "正在设置：小明");
    // The pages show profile 2 as stored.
    EXPECT_EQ(Checked(dlg.m_contentPage, IDC_VIDEO_FILTER), BST_CHECKED);
    EXPECT_EQ(Checked(dlg.m_timePage, IDC_TIME_LIMIT), BST_CHECKED);
    EXPECT_EQ(Checked(dlg.m_talkPage, IDC_TALK_QQ), BST_CHECKED);
    EXPECT_EQ(Checked(dlg.m_programPage, IDC_PROGRAM_FILTER), BST_CHECKED);
    EXPECT_EQ(ListItems(dlg.m_sitePage, IDC_SITE_BLOCKED), Texts{"game.example"});
    // Profile 2: video off, QQ off, a site blocked.
    Click(::GetDlgItem(dlg.m_contentPage.m_hWnd, IDC_VIDEO_FILTER));
    Click(::GetDlgItem(dlg.m_talkPage.m_hWnd, IDC_TALK_QQ));
    ::SetDlgItemTextW(dlg.m_sitePage.m_hWnd, IDC_SITE_NAME, L"roblox.com");
    Click(::GetDlgItem(dlg.m_sitePage.m_hWnd, IDC_SITE_ADD_BLOCKED));

    Choose(dlg, "全家（默认）");
    EXPECT_EQ(Checked(dlg.m_contentPage, IDC_ADULT_FILTER), BST_CHECKED) << "profile 1's change kept";
    EXPECT_EQ(Checked(dlg.m_contentPage, IDC_VIDEO_FILTER), BST_UNCHECKED);
    EXPECT_EQ(Checked(dlg.m_talkPage, IDC_TALK_QQ), BST_UNCHECKED);
    EXPECT_EQ(ListItems(dlg.m_sitePage, IDC_SITE_BLOCKED), Texts{"one.example"});
    Choose(dlg, "小明");
    EXPECT_EQ(Checked(dlg.m_contentPage, IDC_VIDEO_FILTER), BST_UNCHECKED) << "profile 2's changes kept";
    EXPECT_EQ(Checked(dlg.m_talkPage, IDC_TALK_QQ), BST_UNCHECKED);
    EXPECT_EQ(ListItems(dlg.m_sitePage, IDC_SITE_BLOCKED), (Texts{"game.example", "roblox.com"}));

    // Nothing is written until the save.
    EXPECT_EQ(MainText(), text);
    Save(dlg);
    dlg.EndDialog(IDCANCEL);
  });
  const std::string saved = MainText();
  const auto has = [&](const std::string& line) { return saved.find(line + "\r\n") != std::string::npos; };
  EXPECT_TRUE(has("Enable adult filter:1"));
  EXPECT_TRUE(has("Profile 2 Web Video filter:0"));
  EXPECT_FALSE(has("Profile 2 Talk limit name:qq.exe"));
  EXPECT_TRUE(has("Profile 2 Blocked site:roblox.com"));
  if (!handedOver) {
    EXPECT_TRUE(has("Profile 2 program name:\xD3\xCE\xCF\xB7")) << "carried over before the list is known";
  }
  EXPECT_TRUE(has("Profile 2 MonStartTime:07:00:00"));
  EXPECT_TRUE(has("Account:" + std::string(kMing) + "=2"));
  // Profile 1's lines stay where older builds read them.
  char value[kValueSize] = {};
  ASSERT_TRUE(FindSettingsValue(saved.c_str(), "Web Video filter:", value, sizeof value));
  EXPECT_STREQ(value, "0");
}

TEST_F(ProfilesWindowTest, ExitWithoutSavingDropsTheChangesOfEveryProfile) {
  const std::string text = BuildSettingsText(Family());
  WriteSettings(text);
  TestMainDlg dlg;
  RunModal(dlg, [&] {
    StopProgramScan();
    Choose(dlg, "小明");
    Click(::GetDlgItem(dlg.m_contentPage.m_hWnd, IDC_VIDEO_FILTER));
    boxAnswers = {IDCANCEL};  // "配置已更改,是否保存?"
    Click(dlg.m_exitButton.m_hWnd);
  });
  ASSERT_FALSE(boxTexts.empty());
  EXPECT_EQ(boxTexts[0], "配置已更改,是否保存?");
  EXPECT_EQ(MainText(), text);
}

TEST_F(ProfilesWindowTest, TheAccountsPageEditsTheProfilesTheChooserOffers) {
  WriteSettings(BuildSettingsText(Family()));
  TestMainDlg dlg;
  RunModal(dlg, [&] {
    StopProgramScan();
    // Unsaved on profile 2 when the parent goes to the accounts page.
    Choose(dlg, "小明");
    Click(::GetDlgItem(dlg.m_contentPage.m_hWnd, IDC_VIDEO_FILTER));
    ::SendMessageW(dlg.m_hWnd, WM_SHOWPAGE, 0, 7);
    CWnd& page = dlg.m_accountsPage;
    ::SetDlgItemTextW(page.m_hWnd, IDC_PROFILE_NAME, L"小红");
    Click(::GetDlgItem(page.m_hWnd, IDC_PROFILE_ADD));
    HWND combo = dlg.m_chooser.GetDlgItem(IDC_CHOOSER_COMBO);
    EXPECT_EQ(::SendMessageW(combo, CB_GETCOUNT, 0, 0), 3) << "the new profile is offered";

    // A new profile starts as a copy of the default's rules.
    Choose(dlg, "小红");
    EXPECT_EQ(Checked(dlg.m_contentPage, IDC_VIDEO_FILTER), BST_UNCHECKED);
    EXPECT_EQ(ListItems(dlg.m_sitePage, IDC_SITE_BLOCKED), Texts{"one.example"});
    Choose(dlg, "小明");
    EXPECT_EQ(Checked(dlg.m_contentPage, IDC_VIDEO_FILTER), BST_UNCHECKED) << "kept across the page's edit";

    // The profile shown is deleted: the pages show the default.
    HWND profiles = ::GetDlgItem(page.m_hWnd, IDC_PROFILE_LIST);
    ::SendMessageW(profiles, LB_SETCURSEL, 1, 0);  // 小明
    boxAnswers = {IDOK};
    Click(::GetDlgItem(page.m_hWnd, IDC_PROFILE_DELETE));
    EXPECT_EQ(dlg.ShownProfile(), 1);
    EXPECT_EQ(Caption(dlg), "正在设置：全家");
    EXPECT_EQ(dlg.Profiles().ProfileOf(kMing), 1) << "its account follows the default";
    Save(dlg);
    dlg.EndDialog(IDCANCEL);
  });
  const std::string saved = MainText();
  EXPECT_EQ(saved.find("Profile 2 "), std::string::npos);
  EXPECT_NE(saved.find("Profile 3 name:\xD0\xA1\xBA\xEC\r\n"), std::string::npos);
  EXPECT_NE(saved.find("Profile 3 Blocked site:one.example\r\n"), std::string::npos);
  EXPECT_EQ(saved.find("Account:" + std::string(kMing)), std::string::npos);
}

// A new profile that copies a default of many sites takes the text past the
// file's capacity: the save is refused whole and says why.
TEST_F(ProfilesWindowTest, ASavePastTheCapacityIsRefusedWithAMessage) {
  SaveValues v = Computer();
  // Long names, so that few of them fill the file.
  const std::wstring tail = L"." + std::wstring(60, L'b') + L"." + std::wstring(60, L'c') + L".example.com";
  for (int i = 0; i < 420; ++i) v.blockedSites.push_back(std::to_wstring(1000 + i) + std::wstring(56, L'a') + tail);
  const std::string text = BuildSettingsText(v);
  ASSERT_LT(text.size(), kMaxSettingsTextLength);
  ASSERT_GT(text.size() * 2, kMaxSettingsTextLength);
  WriteSettings(text);
  TestMainDlg dlg;
  RunModal(dlg, [&] {
    StopProgramScan();
    ::SendMessageW(dlg.m_hWnd, WM_SHOWPAGE, 0, 7);
    ::SetDlgItemTextW(dlg.m_accountsPage.m_hWnd, IDC_PROFILE_NAME, L"小明");
    Click(::GetDlgItem(dlg.m_accountsPage.m_hWnd, IDC_PROFILE_ADD));
    boxTexts.clear();
    Save(dlg);
    ASSERT_EQ(boxTexts.size(), 2u);
    EXPECT_NE(boxTexts[1].find("超出了设置文件的容量"), std::string::npos) << boxTexts[1];
    EXPECT_NE(boxTexts[1].find("删除不用的规则"), std::string::npos) << boxTexts[1];
    EXPECT_TRUE(g_bSettingsChanged);
    dlg.EndDialog(IDCANCEL);
  });
  EXPECT_EQ(MainText(), text) << "nothing written, nothing cut";
}
