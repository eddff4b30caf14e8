// What a full save writes, read back from the settings file.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gbktest.h"
#include "mainwnd_fixture.h"
#include "pages/programscan.h"
#include "resource.h"
#include "settings/globals.h"
#include "settingsfiles.h"

namespace {

// BM_SETCHECK changes the box directly without sending a click notification. The save must
// therefore read the controls' state itself.
void SetCheck(HWND page, int id, int state) { ::SendDlgItemMessageA(page, id, BM_SETCHECK, state, 0); }

// Saves with the window as the test left it and answers the lines written.

std::vector<std::string> Between(const std::vector<std::string>& lines, const std::string& from,
                                 const std::string& to) {
  // Returns the lines strictly between the first occurrences of the two markers. If either marker
  // is missing, or they are in the wrong order, it returns one marker text, so the failed
  // comparison shows what was wrong.
  auto a = std::find(lines.begin(), lines.end(), from);
  auto b = std::find(lines.begin(), lines.end(), to);
  if (a == lines.end() || b == lines.end() || b < a) return {"<missing " + from + " or " + to + ">"};
  return std::vector<std::string>(a + 1, b);
}

// A heap copy made with malloc, in the form the program table's Insert is given.
char* Dup(const char* s) {
  char* p = static_cast<char*>(malloc(strlen(s) + 1));
  strcpy(p, s);
  return p;
}

}  // namespace

// With no degree radio button ticked, the degree is written as 0. An empty day count leaves "Log
// save time:" with no value at all.
TEST_F(MainWindowTest, EveryControlClearedWritesZeros) {
  TestMainDlg dlg;
  RunModal(dlg, [&] {
    HWND content = dlg.m_contentPage.m_hWnd;
    for (int id : {IDC_ADULT_FILTER, IDC_DEGREE_HIGH, IDC_DEGREE_MEDIUM, IDC_DEGREE_LOW, IDC_POPUP_FILTER,
                   IDC_FLASH_FILTER, IDC_VIDEO_FILTER})
      SetCheck(content, id, BST_UNCHECKED);
    SetCheck(dlg.m_timePage.m_hWnd, IDC_TIME_LIMIT, BST_UNCHECKED);
    SetCheck(dlg.m_logPage.m_hWnd, IDC_LOG_ENABLE, BST_UNCHECKED);
    ::SetDlgItemTextA(dlg.m_logPage.m_hWnd, IDC_LOG_DAYS, "");
    SetCheck(dlg.m_programPage.m_hWnd, IDC_PROGRAM_FILTER, BST_UNCHECKED);
    boxAnswers = {IDOK};
    Click(dlg.m_saveButton.m_hWnd);
    dlg.EndDialog(IDCANCEL);
  });
  auto lines = MainFileLines();
  // Only the first 11 lines are compared; the min keeps a short file from running past its end.
  const std::vector<std::string> head(lines.begin(), lines.begin() + std::min<size_t>(lines.size(), 11));
  EXPECT_EQ(head, (std::vector<std::string>{"Password:480273", "Enable log:0", "Log save time:",
                                            "Enable adult filter:0", "Adult filter degree:0", "Flash Window filter:0",
                                            "Open Window filter:0", "Web Video filter:0", "Enable program filter:0",
                                            "Program filter type:0", "Program list:"}));
}

TEST_F(MainWindowTest, TickedSettingsAreWrittenInTheirPlaces) {
  TestMainDlg dlg;
  RunModal(dlg, [&] {
    HWND content = dlg.m_contentPage.m_hWnd;
    Click(::GetDlgItem(content, IDC_ADULT_FILTER));
    // The low degree is written as 3.
    Click(::GetDlgItem(content, IDC_DEGREE_LOW));
    Click(::GetDlgItem(content, IDC_VIDEO_FILTER));
    HWND talk = dlg.m_talkPage.m_hWnd;
    // The chat boxes are clicked in a different order from the one written: the save follows its
    // chat table, and ICQ gives two program names.
    for (int id : {IDC_TALK_SINAUC, IDC_TALK_ICQ, IDC_TALK_MSN}) Click(::GetDlgItem(talk, id));
    Click(::GetDlgItem(dlg.m_timePage.m_hWnd, IDC_TIME_LIMIT));
    // Choosing the allow option writes "Program filter type:1".
    Click(::GetDlgItem(dlg.m_programPage.m_hWnd, IDC_PROGRAM_ALLOW));
    boxAnswers = {IDOK};
    Click(dlg.m_saveButton.m_hWnd);
    dlg.EndDialog(IDCANCEL);
  });
  auto lines = MainFileLines();
  auto has = [&](const char* l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
  EXPECT_TRUE(has("Enable adult filter:1"));
  EXPECT_TRUE(has("Adult filter degree:3"));
  EXPECT_TRUE(has("Web Video filter:1"));
  EXPECT_TRUE(has("Enable time limit:1"));
  EXPECT_TRUE(has("Program filter type:1"));
  // Chat lines in the chat table's order, ICQ with its two names.
  EXPECT_EQ(Between(lines, "Program list:", "Enable time limit:1"),
            (std::vector<std::string>{"Talk limit name:icq.exe", "Talk limit name:icqlite.exe",
                                      "Talk limit name:msmsgs.exe", "Talk limit name:sinauc.exe"}));
}

TEST_F(MainWindowTest, CheckedProgramsKnownToTheTableAreWritten) {
  TestMainDlg dlg;
  RunModal(dlg, [&] {
    // Replace whatever the real scan found by a known table.
    StopProgramScan();
    HWND page = dlg.m_programPage.m_hWnd;
    HWND list = ::GetDlgItem(page, IDC_PROGRAM_LIST);
    ::SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    g_installedPrograms.RemoveAll();
    // The buckets are set up again after RemoveAll, before the inserts.
    g_installedPrograms.InitBuckets(1024);
    ASSERT_TRUE(g_installedPrograms.Insert("Alpha", Dup("C:\\Alpha\\alpha.exe")));
    ASSERT_TRUE(g_installedPrograms.Insert("Beta", Dup("C:\\Beta\\")));
    ASSERT_TRUE(g_installedPrograms.Insert("Gamma", Dup("C:\\Gamma\\gamma.exe")));
    ::SendMessageA(page, WM_SCANDONE, 0, 0);
    ASSERT_EQ(::SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 3);
    // A ticked item the table does not know is left out.
    CListCtrl view;
    view.m_hWnd = list;
    // A fourth row with no entry in the table, ticked below, must not reach the file.
    view.InsertItem(3, L"Ghost");
    for (int i = 0; i < 4; ++i)
      if (view.GetItemText(i, 0) != L"Beta") view.SetCheck(i, TRUE);
    std::vector<std::string> order;
    // The expected order follows the rows as the list shows them, not the order of insertion.
    for (int i = 0; i < 4; ++i)
      if (view.GetItemText(i, 0) != L"Beta" && view.GetItemText(i, 0) != L"Ghost")
        order.push_back(ToGbk(view.GetItemText(i, 0)));
    // The handle is only borrowed, so the wrapper gives it up before it goes out of scope.
    view.m_hWnd = nullptr;
    boxAnswers = {IDOK};
    Click(dlg.m_saveButton.m_hWnd);

    auto lines = MainFileLines();
    std::vector<std::string> expected;
    for (const auto& name : order) {
      expected.push_back("program name:" + name);
      expected.push_back("program path:" + std::string(name == "Alpha" ? "C:\\Alpha\\alpha.exe" : "C:\\Gamma\\gamma.exe"));
    }
    // Checked rows the table knows are written as name/path pairs. Beta is unticked and Ghost is
    // unknown, so only Alpha and Gamma appear.
    EXPECT_EQ(Between(lines, "Program list:", "Enable time limit:0"), expected);
    dlg.EndDialog(IDCANCEL);
  });
}

namespace {
// Texts of the three failure reports, compared with the last box shown.
const char kTooLong[] =
    "设置内容超出了设置文件的容量(100 KB),没有保存任何设置。每套规则都单独保存它选中的程序和网站:"
    "请减少选中的程序或网站,或删除不用的规则后再保存。";
const char kNotWritten[] = "无法写入设置文件,没有保存任何设置。请稍后再保存。";
const char kPartly[] = "只有一个设置文件写入成功,设置只保存了一部分,下次启动可能仍是旧的设置。请再保存一次。";

// Holds a file open without sharing, as another program can.
class HeldFile {
 public:
  // Share mode 0 makes other opens of the file fail while the handle lives. An empty path fails to
  // open, so nothing is held.
  explicit HeldFile(const std::string& path)
      : h_(::CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~HeldFile() {
    if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
  }
  bool held() const { return h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_;
};

// So many ticked programs with long paths that the text exceeds the file.
void TickProgramsBeyondTheLimit(TestMainDlg& dlg) {
  StopProgramScan();
  HWND page = dlg.m_programPage.m_hWnd;
  HWND list = ::GetDlgItem(page, IDC_PROGRAM_LIST);
  ::SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
  g_installedPrograms.RemoveAll();
  g_installedPrograms.InitBuckets(1024);
  // Each path is 3 + 230 + 1 characters, plus a name of 9 to 11 characters, plus 4 for ".exe": 247
  // to 249 characters. With 420 programs, the paths alone come to more than 103,000 characters.
  const std::string folder = "C:\\" + std::string(230, 'p') + "\\";
  for (int i = 0; i < 420; ++i) {
    const std::string name = "Program " + std::to_string(i);
    ASSERT_TRUE(g_installedPrograms.Insert(name.c_str(), Dup((folder + name + ".exe").c_str())));
  }
  ::SendMessageA(page, WM_SCANDONE, 0, 0);
  CListCtrl view;
  view.m_hWnd = list;
  // The rows go in over several turns of the message loop.
  for (int turn = 0; turn < 2000 && view.GetItemCount() < 420; ++turn) {
    MSG m;
    while (::PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&m);
      ::DispatchMessageA(&m);
    }
    ::Sleep(5);
  }
  ASSERT_EQ(view.GetItemCount(), 420);
  for (int i = 0; i < 420; ++i) view.SetCheck(i, TRUE);
  view.m_hWnd = nullptr;
}
}  // namespace

TEST_F(MainWindowTest, EveryFailedWriteOfASaveIsToldAndTheChangeKept) {
  enum Cause { kMainHeld, kBackupHeld, kBothHeld, kTextTooLong };
  const struct {
    const char* name;
    Cause cause;
    bool byExit;
    const char* report;
    bool mainKept, backupKept;
  } cases[] = {
      {"main file held open", kMainHeld, false, kPartly, true, false},
      {"backup held open", kBackupHeld, false, kPartly, false, true},
      {"both held open", kBothHeld, false, kNotWritten, true, true},
      {"text over the limit", kTextTooLong, false, kTooLong, true, true},
      {"exit's save, main held open: the window stays", kMainHeld, true, kPartly, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteDefaultSettings();
    boxTexts.clear();
    const std::string mainBefore = MainFileBytes(), backupBefore = BackupFileBytes();
    TestMainDlg dlg;
    RunModal(dlg, [&] {
      if (c.cause == kTextTooLong) TickProgramsBeyondTheLimit(dlg);
      g_bSettingsChanged = true;
      // A file the case does not hold gets an empty path, and the HeldFile then holds nothing.
      HeldFile main(c.cause == kMainHeld || c.cause == kBothHeld ? MainSettingsPath() : std::string());
      HeldFile backup(c.cause == kBackupHeld || c.cause == kBothHeld ? BackupSettingsPath() : std::string());
      // Two yes answers cover the exit question and the save question. The save button asks only
      // the second.
      boxAnswers = {IDOK, IDOK};
      Click(c.byExit ? dlg.m_exitButton.m_hWnd : dlg.m_saveButton.m_hWnd);
      ASSERT_FALSE(boxTexts.empty());
      EXPECT_EQ(boxTexts.back(), c.report);
      EXPECT_TRUE(g_bSettingsChanged) << "the parent must still be asked to save";
      EXPECT_TRUE(::IsWindow(dlg.m_hWnd));
      dlg.EndDialog(IDCANCEL);
    });
    // The file that was held keeps its old bytes, and the other one is rewritten. That is why one
    // held file brings the partial-save report.
    EXPECT_EQ(MainFileBytes() == mainBefore, c.mainKept);
    EXPECT_EQ(BackupFileBytes() == backupBefore, c.backupKept);
  }
}

// The parent's site lists go through a save that changed nothing; the page
// keeps each name once, in the form it stores.
TEST_F(MainWindowTest, SiteListsAreKeptByASaveWithoutChanges) {
  // The duplicate blocked site and the name without a dot test how the page keeps its site lists.
  WriteSettings(BuildDefaultSettingsText() +
                "Allowed site:school.example.edu\r\nBlocked site:example.org\r\nAllowed site:khanacademy.org\r\n"
                "Blocked site:example.org\r\nBlocked site:no-dot\r\n");
  TestMainDlg dlg;
  RunModal(dlg, [&] {
    boxAnswers = {IDOK};
    Click(dlg.m_saveButton.m_hWnd);
    dlg.EndDialog(IDCANCEL);
  });
  const auto lines = MainFileLines();
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[lines.size() - 5].rfind("install date:", 0), 0u);
  EXPECT_EQ(lines[lines.size() - 4].rfind("Time zone:", 0), 0u) << "the lists follow every other line";
  // The allowed sites come first in alphabetical order, then the blocked one. The duplicate is
  // kept once, and "no-dot" is not written.
  EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
            (std::vector<std::string>{"Allowed site:khanacademy.org", "Allowed site:school.example.edu",
                                      "Blocked site:example.org"}));
  EXPECT_EQ(MainFileBytes(), BackupFileBytes());
}
