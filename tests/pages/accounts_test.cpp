// The accounts page: the computer's accounts with the profile each follows,
// an account's profile set (with the warning for an administrator), and
// profiles added, renamed, deleted and made the default.
#include <windows.h>
#include <commctrl.h>

#include <cstring>
#include <deque>

#include "accounts/computeraccounts.h"
#include "gbktest.h"
#include "pages/accountsdlg.h"
#include "pagesfixture.h"
#include "resource.h"
#include "settings/savetext.h"

namespace {

// All four share one prefix; kHong is only on the computer, kGone only in the settings.
const char kDad[] = "S-1-5-21-1004336348-1177238915-682003330-1000";
const char kMing[] = "S-1-5-21-1004336348-1177238915-682003330-1001";
const char kHong[] = "S-1-5-21-1004336348-1177238915-682003330-1002";
const char kGone[] = "S-1-5-21-1004336348-1177238915-682003330-1009";

// Profile 1 unnamed; profile 2 小明 strict; Dad not filtered, 小明 on 2, a
// deleted account's line on 2.
std::string FamilyText() {
  SaveValues v;
  v.password = "480273";
  v.logSaveTime = L"3";
  v.installDate = "Mon Jan 05 08:09:10 2009\n";
  ProfileRules strict;
  strict.adultFilter = true;
  strict.adultDegree = 1;
  // Profile 2 gets the name 小明 and the strict rules; profile 1 is left unnamed and is the default.
  v.otherProfiles.push_back({2, L"小明", strict});
  // 0 leaves Dad not filtered; kGone's line stays on profile 2 though no such account is listed.
  v.accounts = {{kDad, 0}, {kMing, 2}, {kGone, 2}};
  return BuildSettingsText(v);
}

class AccountsPageTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // Dad is the only administrator; xiaohong has no full name and no line in the settings.
    accounts.accounts = {{L"dad", L"爸爸", kDad, true}, {L"xiaoming", L"小明", kMing, false},
                         {L"xiaohong", L"", kHong, false}};
    // The previous source is kept so TearDown can restore it.
    previous = SetComputerAccounts(&accounts);
    // Each box is logged in GBK and answered from the answers queue; with the queue empty it
    // answers IDCANCEL, so any question not queued counts as cancelled.
    SetMessageBoxHook([this](const wchar_t* text, const wchar_t*, UINT) {
      boxes.push_back(ToGbk(text));
      if (answers.empty()) return IDCANCEL;
      const int answer = answers.front();
      answers.pop_front();
      return answer;
    });
  }
  void TearDown() override {
    SetComputerAccounts(previous);
    PageTest::TearDown();
  }

  // The book is loaded before the page opens and handed to it once its window exists.
  void OpenWith(CAccountsDlg& page, const std::string& text) {
    book.Load(text.c_str());
    Open(page, IDD_ACCOUNTS);
    page.SetBook(&book);
  }

  // The list as shown: logon name, full name, administrator, rule.
  static std::vector<std::string> Row(const CAccountsDlg& page, int item) {
    HWND list = page.GetDlgItem(IDC_ACCOUNT_LIST);
    std::vector<std::string> out;
    for (int sub = 0; sub < 4; ++sub) {
      wchar_t text[256] = {};
      LVITEMW it = {};
      it.iSubItem = sub;
      it.pszText = text;
      it.cchTextMax = 256;
      ::SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
      out.push_back(ToGbk(text));
    }
    return out;
  }
  static int RowCount(const CAccountsDlg& page) {
    return static_cast<int>(::SendMessageW(page.GetDlgItem(IDC_ACCOUNT_LIST), LVM_GETITEMCOUNT, 0, 0));
  }
  // Setting the state makes the list notify the page, which then shows that row's choice in the
  // combo box.
  static void SelectRow(const CAccountsDlg& page, int item) {
    LVITEMW it = {};
    it.stateMask = it.state = LVIS_SELECTED | LVIS_FOCUSED;
    ::SendMessageW(page.GetDlgItem(IDC_ACCOUNT_LIST), LVM_SETITEMSTATE, static_cast<WPARAM>(item),
                   reinterpret_cast<LPARAM>(&it));
  }
  // Picks the account's choice shown as text, as a parent does in the list.
  static bool Choose(const CAccountsDlg& page, const std::string& text) {
    HWND combo = page.GetDlgItem(IDC_ACCOUNT_PROFILE);
    // CB_SETCURSEL sends no change notice, so CBN_SELCHANGE is sent by hand as a real pick would;
    // false means no entry has exactly this text.
    const LRESULT at = ::SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                      reinterpret_cast<LPARAM>(FromGbk(text).c_str()));
    if (at < 0) return false;
    ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
    ::SendMessageW(page, WM_COMMAND, MAKEWPARAM(IDC_ACCOUNT_PROFILE, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    return true;
  }
  static std::string Chosen(const CAccountsDlg& page) { return WindowTextGbk(page.GetDlgItem(IDC_ACCOUNT_PROFILE)); }
  static std::vector<std::string> Profiles(const CAccountsDlg& page) {
    HWND list = page.GetDlgItem(IDC_PROFILE_LIST);
    std::vector<std::string> out;
    const int n = static_cast<int>(::SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      wchar_t text[128] = {};
      ::SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      out.push_back(ToGbk(text));
    }
    return out;
  }
  // LB_SETCURSEL likewise sends no notice, so LBN_SELCHANGE is sent after it.
  static void SelectProfile(const CAccountsDlg& page, int index) {
    HWND list = page.GetDlgItem(IDC_PROFILE_LIST);
    ::SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
    ::SendMessageW(page, WM_COMMAND, MAKEWPARAM(IDC_PROFILE_LIST, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
  }
  static void TypeName(const CAccountsDlg& page, const std::string& name) {
    ::SetDlgItemTextW(page, IDC_PROFILE_NAME, FromGbk(name).c_str());
  }

  CSimAccounts accounts;
  IComputerAccounts* previous = nullptr;
  CProfileBook book;
  std::vector<std::string> boxes;
  std::deque<int> answers;
};

using Texts = std::vector<std::string>;

}  // namespace

TEST(AccountRows, ComputerAccountsThenLinesOfAccountsItNoLongerHas) {
  CProfileBook book;
  book.Load(FamilyText().c_str());
  // The repeated kHong makes one row and the entry without a SID none; kMing is missing from this
  // list, so its settings line follows the listed rows.
  const std::vector<ComputerAccount> listed = {
      {L"dad", L"爸爸", kDad, true},   {L"xiaohong", L"", kHong, false},
      {L"again", L"", kHong, false},   // listed twice: once
      {L"nosid", L"", "", false},      // no SID: not at all
  };
  const std::vector<AccountRow> rows = BuildAccountRows(listed, book);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].logonName, L"dad");
  EXPECT_TRUE(rows[0].administrator && rows[0].assigned && rows[0].onComputer);
  EXPECT_EQ(rows[0].profile, kNotFiltered);
  EXPECT_EQ(rows[1].logonName, L"xiaohong");
  EXPECT_FALSE(rows[1].assigned);
  // xiaohong has no line, so it is not assigned and follows profile 1.
  EXPECT_EQ(rows[1].profile, 1) << "the default";
  // Lines of accounts not listed, in the file's order, named by their SID.
  EXPECT_EQ(rows[2].sid, kMing);
  EXPECT_EQ(rows[3].sid, kGone);
  EXPECT_FALSE(rows[3].onComputer);
  // An account not on the computer is named by its SID, widened character by character.
  EXPECT_EQ(rows[3].logonName, std::wstring(kGone, kGone + strlen(kGone)));
  EXPECT_EQ(rows[3].profile, 2);
}

TEST_F(AccountsPageTest, ListsEachAccountWithTheProfileItFollows) {
  CAccountsDlg page;
  OpenWith(page, FamilyText());
  // Three listed accounts plus kGone's settings line; xiaoming is on the computer here, so it
  // shows with its names.
  ASSERT_EQ(RowCount(page), 4);
  EXPECT_EQ(Row(page, 0), (Texts{"dad", "爸爸", "管理员", "不过滤"}));
  EXPECT_EQ(Row(page, 1), (Texts{"xiaoming", "小明", "", "小明"}));
  EXPECT_EQ(Row(page, 2), (Texts{"xiaohong", "", "", "规则1（默认）"}));
  EXPECT_EQ(Row(page, 3), (Texts{kGone, "(这台电脑上没有这个账户)", "", "小明"}));
  EXPECT_EQ(Profiles(page), (Texts{"规则1（默认）", "小明"}));
  SelectRow(page, 1);
  EXPECT_EQ(Chosen(page), "小明");
  SelectRow(page, 2);
  // The combo names the default choice differently from the list: 默认规则（规则1） rather than 规则1（默认）.
  EXPECT_EQ(Chosen(page), "默认规则（规则1）");

  // With no list from the system, the settings' own lines still show.
  accounts.fail = true;
  page.Refresh();
  EXPECT_EQ(RowCount(page), 3);
  EXPECT_NE(WindowTextGbk(page.GetDlgItem(IDC_ACCOUNT_NOTE)).find("无法读取"), std::string::npos);
}

TEST_F(AccountsPageTest, SettingAnAccountsProfile) {
  CAccountsDlg page;
  OpenWith(page, FamilyText());
  SelectRow(page, 2);  // xiaohong, following the default
  ASSERT_TRUE(Choose(page, "小明"));
  EXPECT_TRUE(g_bSettingsChanged);
  EXPECT_EQ(book.ProfileOf(kHong), 2);
  EXPECT_EQ(Row(page, 2)[3], "小明");
  EXPECT_TRUE(boxes.empty()) << "a standard account: no warning";

  // Picking the default entry removes the account's line instead of assigning profile 1.
  ASSERT_TRUE(Choose(page, "默认规则（规则1）"));
  EXPECT_FALSE(book.IsAssigned(kHong)) << "back to following the default";

  // An administrator: the warning first; cancelled, nothing changes.
  SelectRow(page, 0);
  // Reset so the cancelled change can be seen to leave the flag alone.
  g_bSettingsChanged = false;
  // The queue is empty, so the warning is cancelled and the combo goes back to 不过滤.
  ASSERT_TRUE(Choose(page, "小明"));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("“dad”是管理员账户"), std::string::npos) << boxes[0];
  EXPECT_EQ(book.ProfileOf(kDad), kNotFiltered);
  EXPECT_EQ(Chosen(page), "不过滤");
  EXPECT_FALSE(g_bSettingsChanged);
  answers = {IDOK};
  ASSERT_TRUE(Choose(page, "小明"));
  EXPECT_EQ(book.ProfileOf(kDad), 2);
  // Not filtered needs no warning.
  ASSERT_TRUE(Choose(page, "不过滤"));
  // Still two boxes, the cancelled and the accepted warning; none for 不过滤.
  EXPECT_EQ(boxes.size(), 2u);
  EXPECT_EQ(book.ProfileOf(kDad), kNotFiltered);
}

TEST_F(AccountsPageTest, ProfilesAddedRenamedMadeDefaultAndDeleted) {
  CAccountsDlg page;
  OpenWith(page, FamilyText());

  TypeName(page, "小红");
  Click(page, IDC_PROFILE_ADD);
  EXPECT_TRUE(g_bSettingsChanged);
  EXPECT_EQ(Profiles(page), (Texts{"规则1（默认）", "小明", "小红"}));
  // The new profile takes number 3.
  EXPECT_TRUE(book.Has(3));

  // Refused names are told, and change nothing.
  const struct {
    const char* name;
    int button;
    const char* told;
  } refused[] = {
      {"小明", IDC_PROFILE_ADD, "已经有一套规则叫这个名称"},
      {"", IDC_PROFILE_ADD, "请先在“名称”中输入"},
      {"不过滤", IDC_PROFILE_ADD, "已经有一套规则叫这个名称"},
      {"小明", IDC_PROFILE_RENAME, "已经有一套规则叫这个名称"},
  };
  // 小红 is selected first so the rename case targets it rather than 小明 itself.
  SelectProfile(page, 2);  // 小红
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    boxes.clear();
    TypeName(page, r.name);
    Click(page, r.button);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(r.told), std::string::npos) << boxes[0];
  }
  EXPECT_EQ(Profiles(page), (Texts{"规则1（默认）", "小明", "小红"}));

  SelectProfile(page, 0);
  TypeName(page, "全家");
  Click(page, IDC_PROFILE_RENAME);
  EXPECT_EQ(book.Name(1), L"全家");
  // xiaohong follows the default, so its row takes the new name with the default mark.
  EXPECT_EQ(Row(page, 2)[3], "全家（默认）");

  SelectProfile(page, 1);
  // Only the mark moves; the profiles keep their order.
  Click(page, IDC_PROFILE_DEFAULT);
  EXPECT_EQ(book.DefaultProfile(), 2);
  EXPECT_EQ(Profiles(page), (Texts{"全家", "小明（默认）", "小红"}));
  EXPECT_EQ(Row(page, 2)[3], "小明（默认）");

  // Profile 1 stays: older builds read it.
  boxes.clear();
  SelectProfile(page, 0);
  Click(page, IDC_PROFILE_DELETE);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("第一套规则不能删除"), std::string::npos);
  EXPECT_TRUE(book.Has(1));

  // Deleting the default: asked first; its accounts then follow profile 1.
  boxes.clear();
  SelectProfile(page, 1);
  // The queue is empty, so the question is answered IDCANCEL and profile 2 stays.
  Click(page, IDC_PROFILE_DELETE);  // cancelled
  EXPECT_TRUE(book.Has(2));
  answers = {IDOK};
  Click(page, IDC_PROFILE_DELETE);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NE(boxes[1].find("改用默认规则“全家”"), std::string::npos) << boxes[1];
  EXPECT_FALSE(book.Has(2));
  EXPECT_EQ(book.DefaultProfile(), 1);
  EXPECT_EQ(Profiles(page), (Texts{"全家（默认）", "小红"}));
  // xiaoming's line pointed at the deleted profile, so it now reads as following the default 全家.
  EXPECT_EQ(Row(page, 1), (Texts{"xiaoming", "小明", "", "全家（默认）"}));
  EXPECT_EQ(RowCount(page), 3) << "the deleted account's line went with the profile";
}

TEST_F(AccountsPageTest, NoMoreThanEightProfiles) {
  CAccountsDlg page;
  OpenWith(page, FamilyText());
  // Two profiles exist already, so adding 3 through kMaxProfiles fills the book without a box.
  for (int i = 3; i <= kMaxProfiles; ++i) {
    TypeName(page, "p" + std::to_string(i));
    Click(page, IDC_PROFILE_ADD);
  }
  EXPECT_EQ(book.Count(), kMaxProfiles);
  EXPECT_TRUE(boxes.empty());
  // One more is refused with a box naming the limit of 8.
  TypeName(page, "p9");
  Click(page, IDC_PROFILE_ADD);
  EXPECT_EQ(book.Count(), kMaxProfiles);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("最多只能有 8 套规则"), std::string::npos);
}
