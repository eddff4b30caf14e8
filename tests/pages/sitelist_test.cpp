// The site list page: the stored lists shown, names typed and refused,
// moved and removed, and what the save gets.
#include "gbktest.h"
#include "pages/sitelistdlg.h"

#include "pagesfixture.h"
#include "resource.h"

namespace {

// Fixture for the site list page: it records every message box the page shows, converted to GBK,
// instead of showing it.
class SiteListPageTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // The hook answers IDOK at once, so a refused name never blocks, and boxes lets a test check
    // how many messages came and what they said.
    SetMessageBoxHook([this](const wchar_t* wideText, const wchar_t*, UINT) {
      const std::string text = ToGbk(wideText);
      boxes.push_back(text);
      return IDOK;
    });
  }
  // Reads a list box's items through LB_GETCOUNT and LB_GETTEXT; each item must fit in 300 wide
  // characters.
  static std::vector<std::string> Items(const CWnd& page, int id) {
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
  // Puts GBK text into the name field in its UTF-16 form, as a user typing it would leave it.
  static void Type(const CWnd& page, const std::string& text) {
    ::SetDlgItemTextW(page, IDC_SITE_NAME, FromGbk(text).c_str());
  }
  std::vector<std::string> boxes;
};

using Names = std::vector<std::string>;

TEST_F(SiteListPageTest, ShowsTheStoredListsOnceEachInTheFormKept) {
  // The stored lists include one name given twice, once in upper case with www, plus a name with
  // no dot and an address. The page shows that name once, in lower case without www, and drops the
  // other two.
  Store(Lines({"Password:1", "Allowed site:school.example.edu", "Blocked site:example.org",
               "Allowed site:WWW.KhanAcademy.org", "Allowed site:khanacademy.org", "Blocked site:no-dot",
               "Blocked site:93.184.216.34"}));
  CSiteListDlg page;
  Open(page, IDD_SITE_LISTS);
  EXPECT_EQ(Items(page, IDC_SITE_ALLOWED), (Names{"khanacademy.org", "school.example.edu"}));
  EXPECT_EQ(Items(page, IDC_SITE_BLOCKED), (Names{"example.org"}));
  // Loading the stored lists is not a change.
  EXPECT_FALSE(g_bSettingsChanged);
  SaveValues v;
  page.StoreRules(v);
  EXPECT_EQ(v.allowedSites, (std::vector<std::wstring>{L"khanacademy.org", L"school.example.edu"}));
  EXPECT_EQ(v.blockedSites, (std::vector<std::wstring>{L"example.org"}));

  // With no settings file, the lists start empty.
  DeleteSettingsFiles();
  CSiteListDlg empty;
  Open(empty, IDD_SITE_LISTS);
  EXPECT_TRUE(Items(empty, IDC_SITE_ALLOWED).empty()) << "no file";
}

// Each button takes what the field holds; what is no host name is refused
// with a message that says why, and nothing changes.
TEST_F(SiteListPageTest, TypedNamesAreAddedOrRefused) {
  StoreDefault();
  const struct {
    const char* typed;
    int button;
    const char* kept;     // null: refused
    const char* because;  // part of the message
  } cases[] = {
      {"https://WWW.Example.com/a?b", IDC_SITE_ADD_BLOCKED, "example.com", nullptr},
      {"school.example.edu", IDC_SITE_ADD_ALLOWED, "school.example.edu", nullptr},
      {"exa mple.com", IDC_SITE_ADD_ALLOWED, nullptr, "空格"},
      {"localhost", IDC_SITE_ADD_BLOCKED, nullptr, "至少含有一个点"},
      {"192.168.1.1", IDC_SITE_ADD_BLOCKED, nullptr, "地址"},
      {"[2001:db8::1]", IDC_SITE_ADD_ALLOWED, nullptr, "地址"},
      {"\xC0\xFD\xD7\xD3.\xD6\xD0\xB9\xFA", IDC_SITE_ADD_ALLOWED, nullptr, "xn--"},
      {"", IDC_SITE_ADD_ALLOWED, nullptr, "请先输入网站名"},
      {"a!b.com", IDC_SITE_ADD_BLOCKED, nullptr, "只能由英文字母"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    CSiteListDlg page;
    Open(page, IDD_SITE_LISTS);
    // Each case opens a new page, and the flag and messages are reset after Open so only the click
    // is judged.
    g_bSettingsChanged = false;
    boxes.clear();
    Type(page, c.typed);
    Click(page, c.button);
    // A kept name lands on the list of the button clicked. A refusal shows exactly one message
    // naming the reason and leaves both lists and the flag untouched.
    const int list = c.button == IDC_SITE_ADD_ALLOWED ? IDC_SITE_ALLOWED : IDC_SITE_BLOCKED;
    if (c.kept) {
      EXPECT_TRUE(boxes.empty());
      EXPECT_EQ(Items(page, list), Names{c.kept});
      EXPECT_TRUE(g_bSettingsChanged);
      EXPECT_EQ(WindowTextGbk(page.GetDlgItem(IDC_SITE_NAME)), "") << "the field is ready for the next name";
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_NE(boxes[0].find(c.because), std::string::npos) << boxes[0];
      EXPECT_TRUE(Items(page, IDC_SITE_ALLOWED).empty());
      EXPECT_TRUE(Items(page, IDC_SITE_BLOCKED).empty());
      EXPECT_FALSE(g_bSettingsChanged);
    }
  }
}

TEST_F(SiteListPageTest, ANameIsOnOneListOnceAndRemovedWithTheSelection) {
  StoreDefault();
  CSiteListDlg page;
  Open(page, IDD_SITE_LISTS);
  for (const char* name : {"a.example", "b.example", "c.example"}) {
    Type(page, name);
    Click(page, IDC_SITE_ADD_BLOCKED);
  }
  g_bSettingsChanged = false;
  // Adding b.example to the other list, here with www, moves it rather than copying it.
  Type(page, "www.b.example");
  Click(page, IDC_SITE_ADD_ALLOWED);
  EXPECT_EQ(Items(page, IDC_SITE_ALLOWED), Names{"b.example"}) << "moved to the list chosen";
  EXPECT_EQ(Items(page, IDC_SITE_BLOCKED), (Names{"a.example", "c.example"}));
  EXPECT_TRUE(g_bSettingsChanged);

  g_bSettingsChanged = false;
  // Adding it again to the same list leaves the lists and the flag as they were.
  Type(page, "b.example");
  Click(page, IDC_SITE_ADD_ALLOWED);
  EXPECT_EQ(Items(page, IDC_SITE_ALLOWED), Names{"b.example"});
  EXPECT_FALSE(g_bSettingsChanged) << "a name already there changes nothing";

  // Nothing selected (an added name is selected until then): nothing goes.
  ::SendDlgItemMessageA(page, IDC_SITE_ALLOWED, LB_SETSEL, FALSE, -1);
  ::SendDlgItemMessageA(page, IDC_SITE_BLOCKED, LB_SETSEL, FALSE, -1);
  // LB_SETSEL with index -1 clears the selection of every item, so this click has nothing to
  // remove.
  Click(page, IDC_SITE_REMOVE);
  EXPECT_FALSE(g_bSettingsChanged);
  EXPECT_EQ(Items(page, IDC_SITE_ALLOWED), Names{"b.example"});
  // Two selected on the blocked list.
  ::SendDlgItemMessageA(page, IDC_SITE_BLOCKED, LB_SETSEL, TRUE, 0);
  ::SendDlgItemMessageA(page, IDC_SITE_BLOCKED, LB_SETSEL, TRUE, 1);
  // Remove takes every selected item of the blocked list and leaves the allowed list alone.
  Click(page, IDC_SITE_REMOVE);
  EXPECT_TRUE(Items(page, IDC_SITE_BLOCKED).empty());
  EXPECT_EQ(Items(page, IDC_SITE_ALLOWED), Names{"b.example"});
  EXPECT_TRUE(g_bSettingsChanged);

  std::wstring host;
  // AllowSite reduces a full address to its lower-case host and adds it, as the save below shows;
  // an address with a port is refused with kAddress.
  EXPECT_EQ(page.AllowSite(L"https://Cdn.Example.net/x.js", &host), SiteNameFault::kNone);
  EXPECT_EQ(host, L"cdn.example.net");
  EXPECT_EQ(page.AllowSite(L"10.0.0.1:80", &host), SiteNameFault::kAddress);
  SaveValues v;
  page.StoreRules(v);
  EXPECT_EQ(v.allowedSites, (std::vector<std::wstring>{L"b.example", L"cdn.example.net"}));
  EXPECT_TRUE(v.blockedSites.empty());
  // AllowSite reports its refusals by return value and shows no message.
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
