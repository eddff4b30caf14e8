/*
 * Tests the installed-programs page: its start from the settings, its list layout, its filter
 * switch and radios, and how the list fills after a scan hands over. The fixture fills
 * g_installedPrograms directly with Install and sends WM_SCANDONE itself. The rows, images and
 * ticks can then be compared with the table's own order from TableOrder, and StoreRules shows
 * which programs a save would keep. Separate tests cover ParseListedPrograms and the scan thread
 * of StartProgramScan, whose single hand-over arrives as WM_SCANDONE on the window's thread.
 */
#include "gbktest.h"
#include "pages/programselectedsetupdlg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pagesfixture.h"
#include "resource.h"
#include "settings/listedprograms.h"

namespace {
class ProgramPageTest : public PageTest {
 protected:
  // Sets up the table with 1024 buckets and inserts each name with a heap copy of its path, since
  // Insert takes a char* that the test keeps no hold of; a failed insert stops the test.
  static void Install(const std::vector<std::pair<std::string, std::string>>& entries) {
    g_installedPrograms.InitBuckets(1024);
    for (const auto& e : entries) {
      char* path = static_cast<char*>(malloc(e.second.size() + 1));
      memcpy(path, e.second.c_str(), e.second.size() + 1);
      ASSERT_TRUE(g_installedPrograms.Insert(e.first.c_str(), path));
    }
  }
  // Walks the table with GetFirst and GetNext; GetNext yields the current key and the next
  // position, so the loop ends right after the last key. The result is the order the page's rows
  // must follow.
  static std::vector<std::string> TableOrder() {
    std::vector<std::string> names;
    const char* key = nullptr;
    for (CNameTable::Position pos = g_installedPrograms.GetFirst(); pos;) {
      pos = g_installedPrograms.GetNext(pos, &key, nullptr);
      names.push_back(key);
    }
    return names;
  }
  static HWND List(const CWnd& page) { return page.GetDlgItem(IDC_PROGRAM_LIST); }
  // Reads the first column of row i as wide text and converts it to GBK for comparison with narrow
  // names.
  static std::string ItemText(const CWnd& page, int i) {
    wchar_t buf[300] = {};
    LVITEMW it = {};
    it.pszText = buf;
    it.cchTextMax = 300;
    ::SendMessageW(List(page), LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
    return ToGbk(buf);
  }
  // Returns the image index of row i in the list's small image list.
  static int ItemImage(const CWnd& page, int i) {
    LVITEMA it = {};
    it.mask = LVIF_IMAGE;
    it.iItem = i;
    ::SendMessageA(List(page), LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it));
    return it.iImage;
  }
  // The state image index sits in bits 12 and up: 1 is the empty box, 2 the ticked box and 0 no
  // box, so only index 2 gives 2 − 1 == 1.
  static bool Ticked(const CWnd& page, int i) {
    return ((::SendMessageA(List(page), LVM_GETITEMSTATE, static_cast<WPARAM>(i), LVIS_STATEIMAGEMASK) >> 12) - 1) == 1;
  }
  static void Tick(const CWnd& page, int i, bool on) {
    LVITEMA it = {};
    it.stateMask = LVIS_STATEIMAGEMASK;
    // INDEXTOSTATEIMAGEMASK(2) ticks and (1) unticks; stateMask limits the change to the state
    // image bits.
    it.state = INDEXTOSTATEIMAGEMASK(on ? 2 : 1);
    ::SendMessageA(List(page), LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
  }
  static int ItemCount(const CWnd& page) { return static_cast<int>(::SendMessageA(List(page), LVM_GETITEMCOUNT, 0, 0)); }
};

// With no file or the default file, the filter is off and the forbid radio is checked. In every
// case the list stays empty and no hand-over is marked until a scan hands over, whatever programs
// the settings hold.
TEST_F(ProgramPageTest, StartsFromTheSettingsWithAnEmptyList) {
  const struct {
    const char* what;
    std::string text;
    int filter, allow, deny;
    bool allowList;
  } cases[] = {
      {"default file", BuildDefaultSettingsText(), 0, 0, 1, false},
      {"no file", "", 0, 0, 1, false},
      {"filter on, allow list", Lines({"Enable program filter:1", "Program filter type:1"}), 1, 1, 0, true},
      {"filter on, forbid list", Lines({"Enable program filter:1", "Program filter type:0"}), 1, 0, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeleteSettingsFiles();
    if (!c.text.empty()) Store(c.text);
    CProgramSelectedSetupDlg page;
    Open(page, IDD_PROGRAM_SELECTED);
    EXPECT_EQ(Check(page, IDC_PROGRAM_FILTER), c.filter);
    // The list is enabled only while the filter box is checked.
    EXPECT_EQ(::IsWindowEnabled(List(page)) != FALSE, c.filter == 1);
    EXPECT_EQ(Check(page, IDC_PROGRAM_ALLOW), c.allow);
    EXPECT_EQ(Check(page, IDC_PROGRAM_DENY), c.deny);
    EXPECT_EQ(ItemCount(page), 0);
    EXPECT_FALSE(page.HasScanHandedOver());
    SaveValues v;
    page.StoreRules(v);
    EXPECT_EQ(v.programFilter, c.filter == 1);
    EXPECT_EQ(v.programAllowList, c.allowList);
  }
}

TEST_F(ProgramPageTest, ListLooksAndSitsAsLaidOut) {
  StoreDefault();
  CProgramSelectedSetupDlg page;
  ASSERT_TRUE(page.Create(IDD_PROGRAM_SELECTED, &host_));  // laid out from the size it is created with
  page.ShowWindow(SW_SHOW);
  const DWORD ex = static_cast<DWORD>(::SendMessageA(List(page), LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
  EXPECT_TRUE(ex & LVS_EX_CHECKBOXES);
  wchar_t heading[64] = {};
  LVCOLUMNW col = {};
  col.mask = LVCF_TEXT | LVCF_WIDTH;
  col.pszText = heading;
  col.cchTextMax = 64;
  ASSERT_TRUE(::SendMessageW(List(page), LVM_GETCOLUMNW, 0, reinterpret_cast<LPARAM>(&col)));
  EXPECT_STREQ(heading, L"本机安装程序");
  EXPECT_EQ(col.cx, 300);

  RECT client, list, box;
  ::GetClientRect(page, &client);
  ::GetWindowRect(List(page), &list);
  ::MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&list), 2);
  ::GetWindowRect(page.GetDlgItem(IDC_PROGRAM_FILTER), &box);
  ::MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&box), 2);
  // The list sits 20 in from the left and top of the client area, 40 from the right and 60 from
  // the bottom. For a 600×400 client it spans (20,20) to (560,340), and the filter box starts at x
  // 80, right below it, 300 wide and 25 high.
  EXPECT_EQ(list.left, client.left + 20);
  EXPECT_EQ(list.top, client.top + 20);
  EXPECT_EQ(list.right, client.right - 40);
  EXPECT_EQ(list.bottom, client.bottom - 60);
  EXPECT_EQ(box.left, 80);
  EXPECT_EQ(box.top, list.bottom);
  EXPECT_EQ(box.right - box.left, 300);
  EXPECT_EQ(box.bottom - box.top, 25);
  EXPECT_TRUE(::IsWindowVisible(page.GetDlgItem(IDC_PROGRAM_FILTER)));
}

// The steps click the filter box and both radios, including the allow radio already checked; the
// radios follow clicks even while the filter is off, and none of these clicks sets
// g_bSettingsChanged.
TEST_F(ProgramPageTest, SwitchAndRadiosChangeNoFlag) {
  StoreDefault();
  CProgramSelectedSetupDlg page;
  Open(page, IDD_PROGRAM_SELECTED);
  const struct {
    int click;
    int filter, allow, deny;
  } steps[] = {
      {IDC_PROGRAM_FILTER, 1, 0, 1}, {IDC_PROGRAM_ALLOW, 1, 1, 0}, {IDC_PROGRAM_ALLOW, 1, 1, 0},
      {IDC_PROGRAM_DENY, 1, 0, 1},   {IDC_PROGRAM_FILTER, 0, 0, 1}, {IDC_PROGRAM_ALLOW, 0, 1, 0},
  };
  for (const auto& s : steps) {
    Click(page, s.click);
    EXPECT_EQ(Check(page, IDC_PROGRAM_FILTER), s.filter);
    // The list is enabled and disabled with each click of the filter box.
    EXPECT_EQ(::IsWindowEnabled(List(page)) != FALSE, s.filter == 1);
    EXPECT_EQ(Check(page, IDC_PROGRAM_ALLOW), s.allow);
    EXPECT_EQ(Check(page, IDC_PROGRAM_DENY), s.deny);
    SaveValues v;
    page.StoreRules(v);
    EXPECT_EQ(v.programAllowList, s.deny != 1) << "0 only when forbid is checked";
  }
  EXPECT_FALSE(g_bSettingsChanged);
}

TEST_F(ProgramPageTest, ScanDoneListsTheTableAndTicksExactlyTheChosenNames) {
  // The stored list has Alpha in the table's case, gamma in lower case where the table has Gamma,
  // and Gone, which the table lacks; only Alpha may end up ticked.
  Store(Lines({"Enable program filter:1", "Program filter type:0", "Program list:", "program name:Alpha",
               "program path:C:\\A\\alpha.exe", "program name:gamma", "program path:C:\\G\\", "program name:Gone",
               "program path:C:\\Gone\\gone.exe"}));
  CProgramSelectedSetupDlg page;
  Open(page, IDD_PROGRAM_SELECTED);
  Install({{"Alpha", "C:\\A\\alpha.exe"},
           {"Gamma", "C:\\G\\"},
           {"Notepad", "C:\\windows\\notepad.exe"},
           {"Beta", "C:\\B\\missing.exe"},
           {"Delta", "C:\\D\\delta.exe"}});
  const std::vector<std::string> order = TableOrder();

  // WM_SCANDONE returns 0 and marks the hand-over; with five programs every row is in as soon as
  // the message returns.
  EXPECT_EQ(::SendMessageA(page, WM_SCANDONE, 0, 0), 0);
  EXPECT_TRUE(page.HasScanHandedOver());
  ASSERT_EQ(ItemCount(page), static_cast<int>(order.size()));
  HIMAGELIST images = reinterpret_cast<HIMAGELIST>(::SendMessageA(List(page), LVM_GETIMAGELIST, LVSIL_SMALL, 0));
  ASSERT_NE(images, nullptr);
  EXPECT_EQ(ImageList_GetImageCount(images), static_cast<int>(order.size())) << "one image per program";
  for (int i = 0; i < ItemCount(page); ++i) {
    SCOPED_TRACE(order[i]);
    EXPECT_EQ(ItemText(page, i), order[i]) << "the table's order";
    // Row i uses image i: one icon per row, added in row order.
    EXPECT_EQ(ItemImage(page, i), i);
    EXPECT_EQ(Ticked(page, i), order[i] == "Alpha") << "exact, case-sensitive names";
  }

  // Once the scan has handed over, the save takes its programs from the list, so Gone and the
  // lower-case gamma are gone.
  SaveValues v;
  page.StoreRules(v);
  ASSERT_EQ(v.programs.size(), 1u) << "a chosen program no longer found is dropped";
  EXPECT_EQ(v.programs[0].name, "Alpha");
  EXPECT_EQ(v.programs[0].path, "C:\\A\\alpha.exe");

  // The user's ticks, in list order.
  for (int i = 0; i < ItemCount(page); ++i) Tick(page, i, order[i] != "Alpha");
  // Hiding and showing again must keep the user's ticks rather than bring back the stored choice.
  page.ShowWindow(SW_HIDE);
  page.ShowWindow(SW_SHOW);
  page.StoreRules(v);
  std::vector<std::string> saved;
  for (const ProgramEntry& p : v.programs) saved.push_back(p.name);
  std::vector<std::string> expected;
  for (const std::string& n : order)
    if (n != "Alpha") expected.push_back(n);
  EXPECT_EQ(saved, expected);
  EXPECT_FALSE(g_bSettingsChanged) << "ticks are no change of the flag";
}

// A program the settings cannot keep (a Korean name) is listed after the
// others, without a check box, and no tick reaches it; its tooltip says why.
TEST_F(ProgramPageTest, AProgramTheSettingsCannotKeepIsListedButNeverTicked) {
  StoreDefault();
  CProgramSelectedSetupDlg page;
  Open(page, IDD_PROGRAM_SELECTED);
  // Install adds a second program with a GBK name. The Korean name comes only from
  // UnstorablePrograms, which is filled just for the hand-over and cleared right after it; the row
  // count of 3 shows it was read during WM_SCANDONE.
  Install({{"Alpha", "C:\\A\\alpha.exe"}, {"\xD3\xCE\xCF\xB7", "C:\\G\\game.exe"}});
  const std::wstring korean = L"\uAC8C\uC784";
  UnstorablePrograms() = {{korean, L"C:\\K\\game.exe"}};
  ::SendMessageW(page, WM_SCANDONE, 0, 0);
  UnstorablePrograms().clear();
  ASSERT_EQ(ItemCount(page), 3);
  HIMAGELIST images = reinterpret_cast<HIMAGELIST>(::SendMessageW(List(page), LVM_GETIMAGELIST, LVSIL_SMALL, 0));
  EXPECT_EQ(ImageList_GetImageCount(images), 3) << "it has its icon like the others";
  wchar_t text[64] = {};
  LVITEMW it = {};
  it.pszText = text;
  it.cchTextMax = 64;
  ::SendMessageW(List(page), LVM_GETITEMTEXTW, 2, reinterpret_cast<LPARAM>(&it));
  EXPECT_EQ(std::wstring(text), korean) << "shown whole, after the programs of the table";
  auto stateImage = [&](int i) {
    return static_cast<int>(::SendMessageW(List(page), LVM_GETITEMSTATE, static_cast<WPARAM>(i), LVIS_STATEIMAGEMASK) >> 12);
  };
  EXPECT_EQ(stateImage(2), 0) << "no check box";
  EXPECT_EQ(stateImage(0), 1) << "the others have theirs";

  // Ticking every row by message reaches rows 0 and 1 but leaves row 2 without a box.
  for (int i = 0; i < 3; ++i) Tick(page, i, true);
  EXPECT_EQ(stateImage(2), 0) << "a tick by message does not reach it";
  EXPECT_TRUE(Ticked(page, 0));
  SaveValues v;
  page.StoreRules(v);
  ASSERT_EQ(v.programs.size(), 2u);
  for (const ProgramEntry& p : v.programs) EXPECT_NE(p.name, "??") << "never stored garbled";

  // Builds the LVN_GETINFOTIPW notification the list would send and sends it to the page: row 2
  // must get kUnstorableProgramTip, row 0 nothing.
  wchar_t tipText[512] = {};
  NMLVGETINFOTIPW tip = {};
  tip.hdr.hwndFrom = List(page);
  tip.hdr.idFrom = IDC_PROGRAM_LIST;
  tip.hdr.code = LVN_GETINFOTIPW;
  tip.pszText = tipText;
  tip.cchTextMax = 512;
  tip.iItem = 2;
  ::SendMessageW(page, WM_NOTIFY, IDC_PROGRAM_LIST, reinterpret_cast<LPARAM>(&tip));
  EXPECT_STREQ(tipText, kUnstorableProgramTip);
  // Cleared so that text left over from row 2 cannot pass for row 0's tip.
  tipText[0] = L'\0';
  tip.iItem = 0;
  ::SendMessageW(page, WM_NOTIFY, IDC_PROGRAM_LIST, reinterpret_cast<LPARAM>(&tip));
  EXPECT_STREQ(tipText, L"") << "the others have no such tip";
}

// Thousands of programs go in over several turns of the message loop; the
// page answers meanwhile, and a save in the middle loses no tick.
TEST_F(ProgramPageTest, ManyProgramsFillInSharesAndASaveMeanwhileKeepsEveryTick) {
  std::string stored = "Program list:\r\n";
  std::vector<std::pair<std::string, std::string>> entries;
  // 1800 programs named "Program 0000" to "Program 1799"; every seventh, starting at 0, is stored
  // as chosen.
  for (int i = 0; i < 1800; ++i) {
    char name[32], path[64];
    snprintf(name, sizeof name, "Program %04d", i);
    snprintf(path, sizeof path, "C:\\P%d\\p.exe", i);
    entries.emplace_back(name, path);
    // Stored pairs use the same CRLF lines that Lines builds, appended after the "Program list:"
    // line.
    if (i % 7 == 0) stored += std::string("program name:") + name + "\r\nprogram path:" + path + "\r\n";
  }
  Store(Lines({"Enable program filter:1"}) + stored);
  CProgramSelectedSetupDlg page;
  Open(page, IDD_PROGRAM_SELECTED);
  Install(entries);
  const std::vector<std::string> order = TableOrder();
  // The number starts at offset 8, after "Program "; "Program 0014" gives 14, which is chosen
  // because 14 % 7 == 0.
  auto chosen = [](const std::string& name) { return atoi(name.c_str() + 8) % 7 == 0; };

  ::SendMessageA(page, WM_SCANDONE, 0, 0);
  const int first = ItemCount(page);
  EXPECT_GT(first, 0);
  // Fewer rows than programs right after the hand-over: the rest go in on later turns of the
  // message loop.
  EXPECT_LT(first, static_cast<int>(order.size())) << "the rest waits for the message loop";

  // The user unticks a chosen row already shown, then saves before the rest is in.
  int unticked = -1;
  // Finds the first chosen row already shown, so the user can untick it before the rest arrive.
  for (int i = 0; i < first && unticked < 0; ++i)
    if (chosen(order[i])) unticked = i;
  ASSERT_GE(unticked, 0);
  Tick(page, unticked, false);
  // Expected: every chosen name in table order except the unticked one, including names whose rows
  // are not in yet, so the save must still know the choices of rows not yet added.
  std::vector<std::string> expected;
  for (size_t i = 0; i < order.size(); ++i)
    if (chosen(order[i]) && static_cast<int>(i) != unticked) expected.push_back(order[i]);
  SaveValues v;
  page.StoreRules(v);
  std::vector<std::string> saved;
  for (const ProgramEntry& p : v.programs) saved.push_back(p.name);
  EXPECT_EQ(saved, expected);

  // Pumps up to 2000 turns, 5 ms apart, until every row is in.
  for (int turn = 0; turn < 2000 && ItemCount(page) < static_cast<int>(order.size()); ++turn) {
    Pump();
    ::Sleep(5);
  }
  ASSERT_EQ(ItemCount(page), static_cast<int>(order.size()));
  for (int i = 0; i < ItemCount(page); ++i) {
    ASSERT_EQ(ItemText(page, i), order[i]) << "the table's order";
    ASSERT_EQ(ItemImage(page, i), i);
    // Rows added after the save still take their ticks from the stored choices, and the row the
    // user unticked stays unticked.
    ASSERT_EQ(Ticked(page, i), chosen(order[i]) && i != unticked) << order[i];
  }
  page.StoreRules(v);
  saved.clear();
  for (const ProgramEntry& p : v.programs) saved.push_back(p.name);
  // A second save, once every row is in, gives the same names as the save made halfway.
  EXPECT_EQ(saved, expected);
}

// Before any scan the page has no list, so StoreRules returns the stored pairs as they are,
// including a folder path that ends in a backslash, and BuildSettingsText writes them back in the
// same order.
TEST_F(ProgramPageTest, SaveBeforeTheScanKeepsTheStoredPrograms) {
  Store(Lines({"Enable program filter:1", "Program list:", "program name:Alpha", "program path:C:\\A\\alpha.exe",
               "program name:Suite", "program path:C:\\Suite\\", "Enable time limit:0"}));
  CProgramSelectedSetupDlg page;
  Open(page, IDD_PROGRAM_SELECTED);
  SaveValues v;
  page.StoreRules(v);
  ASSERT_EQ(v.programs.size(), 2u);
  EXPECT_EQ(v.programs[0].name, "Alpha");
  EXPECT_EQ(v.programs[0].path, "C:\\A\\alpha.exe");
  EXPECT_EQ(v.programs[1].name, "Suite");
  EXPECT_EQ(v.programs[1].path, "C:\\Suite\\");
  const std::string text = BuildSettingsText(v);
  EXPECT_NE(text.find("Program list:\r\nprogram name:Alpha\r\nprogram path:C:\\A\\alpha.exe\r\n"
                      "program name:Suite\r\nprogram path:C:\\Suite\\\r\n"),
            std::string::npos);
}

// ParseListedPrograms pairs a "program name:" line with a "program path:" line right after it; a
// name followed by any other line, or a path with no name before it, is dropped. Keys count only
// at the start of a line, a last line without CRLF is not read, and names longer than 255 are cut
// to 255.
TEST(ListedPrograms, PairsOfTheText) {
  const struct {
    const char* what;
    std::string text;
    std::vector<std::pair<std::string, std::string>> expected;
  } cases[] = {
      {"pairs in order", Lines({"program name:A", "program path:C:\\a.exe", "program name:B", "program path:C:\\B\\"}),
       {{"A", "C:\\a.exe"}, {"B", "C:\\B\\"}}},
      {"name without path", Lines({"program name:A", "Talk limit name:qq.exe", "program name:B", "program path:b"}),
       {{"B", "b"}}},
      {"path without name", Lines({"program path:x", "program name:C", "program path:c"}), {{"C", "c"}}},
      {"key inside another value is no line", Lines({"Password:program name:X", "program path:x"}), {}},
      {"unended last line", "program name:A\r\nprogram path:a", {}},
      {"empty values", Lines({"program name:", "program path:"}), {{"", ""}}},
      {"long name cut to 255", Lines({"program name:" + std::string(300, 'n'), "program path:p"}),
       {{std::string(255, 'n'), "p"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<std::string, std::string>> got;
    for (const ProgramEntry& e : ParseListedPrograms(c.text.c_str())) got.emplace_back(e.name, e.path);
    EXPECT_EQ(got, c.expected);
  }
}

// A window that counts the scan's hand-overs.
class CScanTarget : public CWnd {
 public:
  // Counts each WM_SCANDONE and notes the table's bucket count at that moment, answering 0 as the
  // page does; every other message goes on to the STATIC window's own procedure.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_SCANDONE) {
      ++handOvers;
      bucketsAtHandOver = g_installedPrograms.GetBucketCount();
      return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }
  int handOvers = 0;
  uint32_t bucketsAtHandOver = 0;
};

class ScanThreadTest : public PageTest {
 protected:
  // Makes a hidden STATIC child of the host and subclasses it, so its messages reach
  // CScanTarget::WindowProc.
  void SetUp() override {
    PageTest::SetUp();
    HWND h = ::CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 0, 10, 10, host_, nullptr, nullptr, nullptr);
    target_.SubclassWindow(h);
  }
  void TearDown() override {
    // Stops any scan before the window is destroyed, so no hand-over is left aimed at a window
    // that is gone.
    StopProgramScan();
    ::DestroyWindow(target_.UnsubclassWindow());
    PageTest::TearDown();
  }
  CScanTarget target_;
};

// A second start while one is running is refused. The hand-over comes once, on this thread through
// the pump, with the table set up at 1024 buckets.
TEST_F(ScanThreadTest, HandsOverOnceOnTheWindowsThread) {
  ASSERT_TRUE(StartProgramScan(target_));
  EXPECT_FALSE(StartProgramScan(target_)) << "one scan at a time";
  for (int i = 0; i < 200 && target_.handOvers == 0; ++i) {
    Pump();
    ::Sleep(20);
  }
  // Stopping and pumping again shows that no second hand-over arrives.
  StopProgramScan();
  Pump();
  EXPECT_EQ(target_.handOvers, 1);
  EXPECT_EQ(target_.bucketsAtHandOver, 1024u);
}

TEST_F(ScanThreadTest, StopWhileTheScanWaitsInItsHandOverDoesNotHang) {
  ASSERT_TRUE(StartProgramScan(target_));
  ::Sleep(1500);  // the walk is over; the thread now waits for this thread to take WM_SCANDONE
  EXPECT_EQ(target_.handOvers, 0);
  StopProgramScan();  // takes the pending hand-over while it waits
  EXPECT_EQ(target_.handOvers, 1);
  g_installedPrograms.RemoveAll();  // what the close does next: nothing writes any more
  Pump();
  ::Sleep(100);
  // After the stop, nothing is written into the table or handed over again, and a new scan can
  // start.
  EXPECT_EQ(g_installedPrograms.GetCount(), 0);
  EXPECT_EQ(target_.handOvers, 1);
  EXPECT_TRUE(StartProgramScan(target_)) << "the thread has ended";
}
}  // namespace

// The page shows one profile at a time: before the scan hands over, each
// profile's stored pairs come back as loaded; after it, the rows are ticked
// by the profile loaded, the rows still to go in as well.
TEST_F(ProgramPageTest, EachProfileLoadedKeepsItsOwnPrograms) {
  StoreDefault();
  CProgramSelectedSetupDlg page;
  Open(page, IDD_PROGRAM_SELECTED);
  ProfileRules first, second;
  first.programFilter = true;
  first.programs = {{"Alpha", "C:\\A\\alpha.exe"}, {"Stored only", "C:\\S\\s.exe"}};
  second.programAllowList = true;
  second.programs = {{"Program 7", "C:\\P\\7.exe"}};

  // Loading second right after first replaces every value, so the save reflects second alone.
  page.LoadRules(first);
  page.LoadRules(second);
  ProfileRules got;
  page.StoreRules(got);
  EXPECT_FALSE(got.programFilter);
  EXPECT_TRUE(got.programAllowList);
  ASSERT_EQ(got.programs.size(), 1u);
  EXPECT_EQ(got.programs[0].path, "C:\\P\\7.exe");
  // Loading first again before any scan gives back both stored pairs, including "Stored only",
  // which no list would have.
  page.LoadRules(first);
  page.StoreRules(got);
  ASSERT_EQ(got.programs.size(), 2u) << "the stored pairs, as they were, until the list is known";
  EXPECT_EQ(got.programs[1].name, "Stored only");
  EXPECT_TRUE(got.programFilter);

  // Enough programs that the rows go in over several turns.
  std::vector<std::pair<std::string, std::string>> entries = {{"Alpha", "C:\\A\\alpha.exe"}};
  for (int i = 0; i < 3000; ++i) entries.push_back({"Program " + std::to_string(i), "C:\\P\\" + std::to_string(i) + ".exe"});
  // 3001 programs with Alpha, enough that rows are still going in after the hand-over.
  Install(entries);
  ::SendMessageA(page, WM_SCANDONE, 0, 0);
  ASSERT_LT(ItemCount(page), 3001) << "the test wants rows still to go in";
  // The hand-over came with first loaded, which ticks Alpha. Loading second while rows are still
  // going in must untick Alpha and tick Program 7, also among rows not yet added.
  page.LoadRules(second);
  for (int turn = 0; turn < 4000 && ItemCount(page) < 3001; ++turn) {
    Pump();
    ::Sleep(2);
  }
  ASSERT_EQ(ItemCount(page), 3001);
  std::vector<std::string> ticked;
  for (int i = 0; i < ItemCount(page); ++i)
    if (Ticked(page, i)) ticked.push_back(ItemText(page, i));
  EXPECT_EQ(ticked, std::vector<std::string>{"Program 7"});

  // Once the list is known, loading first ticks only Alpha, and the save drops "Stored only",
  // which no row matches.
  page.LoadRules(first);
  ticked.clear();
  for (int i = 0; i < ItemCount(page); ++i)
    if (Ticked(page, i)) ticked.push_back(ItemText(page, i));
  EXPECT_EQ(ticked, std::vector<std::string>{"Alpha"});
  page.StoreRules(got);
  ASSERT_EQ(got.programs.size(), 1u) << "what the list knows, once it is known";
  EXPECT_EQ(got.programs[0].name, "Alpha");
  EXPECT_FALSE(g_bSettingsChanged) << "loading a profile is no change";
}
