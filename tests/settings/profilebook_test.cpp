// The window's book of profiles between two saves: what a load, the
// parent's edits and the save's values make of a settings text.
#include <string>

#include "gtest/gtest.h"
#include "settings/profilebook.h"
#include "settings/savetext.h"

namespace {

// Three SID-form keys: the parent is not filtered, the child is on profile 3, and kOther has no
// account line.
const char kChild[] = "S-1-5-21-1004336348-1177238915-682003330-1001";
const char kOther[] = "S-1-5-21-1004336348-1177238915-682003330-1002";
const char kParent[] = "S-1-5-21-1004336348-1177238915-682003330-1000";

// The computer's own values are the same for every text in this file, so two texts differ only in
// their profile data.
SaveValues Computer() {
  SaveValues v;
  v.password = "480273";
  v.logSaveTime = L"3";
  v.installDate = "Mon Jan 05 08:09:10 2009\n";
  v.timeZone = "-480 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0";
  return v;
}

// The text a save of the book writes, with the computer's own values fixed.
std::string Saved(const CProfileBook& book) {
  // FillSaveValues adds the book's profiles, default and accounts to the fixed values before the
  // text is built.
  SaveValues v = Computer();
  book.FillSaveValues(v);
  return BuildSettingsText(v);
}

// Profile 1 plain, profile 3 strict with a window and sites, the parent not
// filtered, a child on profile 3, default 3.
std::string FamilyText() {
  // Profile 1 uses the base values plus one blocked site. Profile 3 allows 07:00 to 21:00 every
  // day and has one program, one ticked chat entry and one allowed site.
  SaveValues v = Computer();
  v.adultDegree = 1;
  v.blockedSites = {L"one.example"};
  ProfileRules strict;
  strict.adultFilter = true;
  strict.adultDegree = 1;
  strict.timeLimit = true;
  // Time keys come in start/end pairs: even indexes are starts, odd ones ends.
  for (int i = 0; i < kTimeKeyCount; i += 2) {
    strict.times[i] = {7, 0, 0};
    strict.times[i + 1] = {21, 0, 0};
  }
  strict.programs = {{"Game", "C:\\Games\\game.exe"}};
  strict.chatChecked[1] = true;
  strict.allowedSites = {L"khanacademy.org"};
  v.otherProfiles.push_back({3, L"小明", strict});
  v.defaultProfile = 3;
  // Profile 0 in an account entry stands for not filtered.
  v.accounts = {{kParent, 0}, {kChild, 3}};
  return BuildSettingsText(v);
}

}  // namespace

// A text with no profile lines loads as profile 1 alone, the default that every account follows
// without being assigned to it.
TEST(ProfileBook, AnOlderFileIsOneProfileThatEveryAccountFollows) {
  SaveValues v = Computer();
  v.adultFilter = true;
  v.adultDegree = 2;
  const std::string older = BuildSettingsText(v);
  CProfileBook book;
  book.Load(older.c_str());
  EXPECT_EQ(book.Numbers(), std::vector<int>{1});
  EXPECT_EQ(book.DefaultProfile(), 1);
  EXPECT_EQ(book.ProfileOf(kChild), 1);
  EXPECT_FALSE(book.IsAssigned(kChild));
  EXPECT_EQ(book.DisplayName(1), L"规则1");
  EXPECT_EQ(book.DisplayName(kNotFiltered), L"不过滤");
  EXPECT_TRUE(book.Rules(1).adultFilter);
  // Saved untouched: the same bytes, no line of the new kind.
  EXPECT_EQ(Saved(book), older);
}

// For a text with profiles, a load followed by a save is byte-identical, and an account without a
// line follows the default.
TEST(ProfileBook, ASaveOfWhatWasLoadedKeepsEveryProfileLine) {
  const std::string text = FamilyText();
  CProfileBook book;
  book.Load(text.c_str());
  EXPECT_EQ(book.Numbers(), (std::vector<int>{1, 3}));
  EXPECT_EQ(book.DefaultProfile(), 3);
  EXPECT_EQ(book.ProfileOf(kParent), kNotFiltered);
  EXPECT_EQ(book.ProfileOf(kOther), 3) << "not assigned: the default";
  EXPECT_EQ(Saved(book), text);
}

TEST(ProfileBook, ProfilesAddedRenamedAndRemoved) {
  CProfileBook book;
  book.Load(FamilyText().c_str());

  // A new profile takes the lowest free number and the default's rules.
  const int n = book.Add(L"  小红 ");
  ASSERT_EQ(n, 2);
  EXPECT_EQ(book.Name(2), L"小红") << "spaces at either end go";
  EXPECT_EQ(Saved(book).find("Profile 2 MonStartTime:07:00:00\r\n") != std::string::npos, true);
  EXPECT_EQ(book.Rules(2).allowedSites, book.Rules(3).allowedSites);

  EXPECT_TRUE(book.Rename(1, L"全家"));
  EXPECT_NE(Saved(book).find("Profile 1 name:\xC8\xAB\xBC\xD2\r\n"), std::string::npos);
  EXPECT_FALSE(book.Rename(3, L"全家")) << "a name is one profile's";
  EXPECT_FALSE(book.Rename(5, L"五")) << "no profile 5";

  // Deleting moves its accounts to the default; deleting the default makes 1 the default.
  ASSERT_TRUE(book.Assign(kOther, 2));
  EXPECT_TRUE(book.Remove(2));
  EXPECT_FALSE(book.IsAssigned(kOther));
  EXPECT_EQ(book.ProfileOf(kOther), 3);
  // Removing the default makes profile 1 the default, and accounts on the removed profile, like
  // the child, follow it there.
  EXPECT_TRUE(book.Remove(3));
  EXPECT_EQ(book.DefaultProfile(), 1);
  EXPECT_EQ(book.ProfileOf(kChild), 1);
  EXPECT_EQ(book.ProfileOf(kParent), kNotFiltered) << "not filtered stays";
  EXPECT_FALSE(book.Remove(1)) << "older builds read profile 1";
  EXPECT_EQ(Saved(book).find("Profile 3 "), std::string::npos) << "a removed profile leaves no line";

  // Eight at most.
  for (int i = 2; i <= kMaxProfiles; ++i) EXPECT_EQ(book.Add(L"p" + std::to_wstring(i)), i);
  EXPECT_EQ(book.Count(), kMaxProfiles);
  EXPECT_EQ(book.Add(L"p9"), 0);
}

// CheckName trims both ends and accepts the profile's own name. It counts the display name of an
// unnamed profile and the not-filtered label as taken. It refuses line breaks and text GBK cannot
// hold, and caps a name at 40 GBK bytes: twenty two-byte characters pass, twenty-one do not.
TEST(ProfileBook, NamesAProfileCanHave) {
  CProfileBook book;
  book.Load(FamilyText().c_str());
  const struct {
    const wchar_t* name;
    int self;
    ProfileNameFault fault;
  } cases[] = {
      {L"小红", 0, ProfileNameFault::kNone},
      {L"小明", 3, ProfileNameFault::kNone},        // its own name
      {L"小明", 0, ProfileNameFault::kTaken},
      {L" 小明 ", 1, ProfileNameFault::kTaken},
      {L"规则1", 0, ProfileNameFault::kTaken},       // what unnamed profile 1 is called
      {L"不过滤", 0, ProfileNameFault::kTaken},
      {L"", 0, ProfileNameFault::kEmpty},
      {L" \x3000 ", 0, ProfileNameFault::kEmpty},
      {L"a\r\nDefault profile:1", 0, ProfileNameFault::kNotStorable},
      {L"\xD55C\xAD6D", 0, ProfileNameFault::kNotStorable},  // Korean
      {L"一二三四五六七八九十一二三四五六七八九十", 0, ProfileNameFault::kNone},  // 40 bytes
      {L"一二三四五六七八九十一二三四五六七八九十一", 0, ProfileNameFault::kTooLong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
    EXPECT_EQ(book.CheckName(c.self, c.name), c.fault);
  }
  // Add with a refused name returns 0 and adds nothing.
  EXPECT_EQ(book.Add(L""), 0);
  EXPECT_EQ(book.Count(), 2);
}

// Assign refuses an unknown profile and non-SID text. Reassigning an account keeps its place in
// the list, and a new account goes at the end.
TEST(ProfileBook, AccountsKeepTheirPlaceAndFollowTheDefaultWithoutALine) {
  CProfileBook book;
  book.Load(FamilyText().c_str());
  EXPECT_FALSE(book.Assign(kOther, 5)) << "no profile 5";
  EXPECT_FALSE(book.Assign("not a sid", 1));
  EXPECT_TRUE(book.Assign(kParent, 1));  // kept in its place
  EXPECT_TRUE(book.Assign(kOther, kNotFiltered));
  ASSERT_EQ(book.Accounts().size(), 3u);
  EXPECT_EQ(book.Accounts()[0].sid, kParent);
  EXPECT_EQ(book.Accounts()[0].profile, 1);
  EXPECT_EQ(book.Accounts()[2].sid, kOther);
  // Unassign drops the account's entry, so the child follows whatever the default is.
  book.Unassign(kChild);
  EXPECT_EQ(book.ProfileOf(kChild), 3);
  EXPECT_TRUE(book.SetDefault(1));
  EXPECT_EQ(book.ProfileOf(kChild), 1) << "it follows whatever the default is";
  EXPECT_FALSE(book.SetDefault(4));
  EXPECT_EQ(book.DefaultProfile(), 1);
  // The default line is written first, then the accounts in list order; the unassigned child has
  // no line.
  const std::string saved = Saved(book);
  EXPECT_NE(saved.find("Default profile:1\r\nAccount:" + std::string(kParent) + "=1\r\nAccount:" + kOther + "=0\r\n"),
            std::string::npos);
}
