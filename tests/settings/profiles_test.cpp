// Profiles in the settings text: where their lines stand, how each profile's
// rules and the accounts are read back, and what older builds still find.
#include <cstring>
#include <string>

#include "gtest/gtest.h"
#include "settings/profilerules.h"
#include "settings/profiles.h"
#include "settings/savetext.h"

namespace {

const char kChild[] = "S-1-5-21-1004336348-1177238915-682003330-1001";
const char kParent[] = "S-1-5-21-1004336348-1177238915-682003330-1000";

SaveValues Base() {
  SaveValues v;
  v.password = "480273";
  v.logSaveTime = L"3";
  v.adultDegree = 1;
  for (int i = 0; i < kTimeKeyCount; i += 2) v.times[i + 1] = {23, 59, 59};
  v.installDate = "Mon Jan 05 08:09:10 2009\n";
  v.timeZone = "-480 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0";
  return v;
}

// A strict profile that differs from Base() in every rule.
ProfileRules Strict() {
  ProfileRules r;
  r.adultFilter = true;
  r.adultDegree = 2;
  r.flashFilter = r.popupFilter = r.videoFilter = true;
  r.programFilter = true;
  r.programAllowList = true;
  r.programs = {{"\xD3\xCE\xCF\xB7", "C:\\Games\\g.exe"}, {"Tool", "D:\\t.exe"}};
  r.chatChecked[1] = r.chatChecked[7] = true;  // QQ, WeChat
  r.timeLimit = true;
  for (int i = 0; i < kTimeKeyCount; i += 2) {
    r.times[i] = {7, 0, 0};
    r.times[i + 1] = {21, 0, 0};
  }
  r.allowedSites = {L"khanacademy.org"};
  r.blockedSites = {L"example.org", L"game.example"};
  return r;
}

SaveValues Family() {
  SaveValues v = Base();
  v.firstProfileName = L"孩子";
  v.otherProfiles.push_back({2, L"小明", Strict()});
  ExtraProfile empty;
  empty.number = 4;
  empty.name = L"小红";
  v.otherProfiles.push_back(empty);
  v.defaultProfile = 2;
  v.accounts = {{kParent, 0}, {kChild, 4}};
  return v;
}

std::string RulesText(const ProfileRules& r) {
  SaveValues v = Base();
  static_cast<ProfileRules&>(v) = r;
  return BuildSettingsText(v);
}

}  // namespace

TEST(Profiles, OneUnnamedProfileWritesNoNewLine) {
  SaveValues v = Base();
  const std::string text = BuildSettingsText(v);
  EXPECT_EQ(text.find("Profile "), std::string::npos);
  EXPECT_EQ(text.find("Default profile:"), std::string::npos);
  EXPECT_EQ(text.find("Account:"), std::string::npos);
  // An older file is profile 1, the default of every account.
  const ProfileTable t = ReadProfileTable(text.c_str());
  EXPECT_EQ(t.Count(), 1);
  EXPECT_EQ(t.defaultProfile, 1);
  EXPECT_EQ(t.ProfileOf(kChild), 1);
  EXPECT_EQ(ProfileRulesText(text.c_str(), 1), text);
  EXPECT_EQ(ProfileRulesText(text.c_str(), 2), "");
}

TEST(Profiles, NewLinesFollowEveryOlderLine) {
  const std::string older = BuildSettingsText(Base());
  const std::string text = BuildSettingsText(Family());
  ASSERT_EQ(text.compare(0, older.size(), older), 0);
  EXPECT_EQ(text.substr(older.size()),
            "Profile 2 Enable adult filter:1\r\n"
            "Profile 2 Adult filter degree:2\r\n"
            "Profile 2 Flash Window filter:1\r\n"
            "Profile 2 Open Window filter:1\r\n"
            "Profile 2 Web Video filter:1\r\n"
            "Profile 2 Enable program filter:1\r\n"
            "Profile 2 Program filter type:1\r\n"
            "Profile 2 Program list:\r\n"
            "Profile 2 program name:\xD3\xCE\xCF\xB7\r\n"
            "Profile 2 program path:C:\\Games\\g.exe\r\n"
            "Profile 2 program name:Tool\r\n"
            "Profile 2 program path:D:\\t.exe\r\n"
            "Profile 2 Talk limit name:qq.exe\r\n"
            "Profile 2 Talk limit name:wechat.exe\r\n"
            "Profile 2 Talk limit name:weixin.exe\r\n"
            "Profile 2 Enable time limit:1\r\n"
            "Profile 2 MonStartTime:07:00:00\r\nProfile 2 MonEndTime:21:00:00\r\n"
            "Profile 2 TueStartTime:07:00:00\r\nProfile 2 TueEndTime:21:00:00\r\n"
            "Profile 2 WedStartTime:07:00:00\r\nProfile 2 WedEndTime:21:00:00\r\n"
            "Profile 2 ThuStartTime:07:00:00\r\nProfile 2 ThuEndTime:21:00:00\r\n"
            "Profile 2 FriStartTime:07:00:00\r\nProfile 2 FriEndTime:21:00:00\r\n"
            "Profile 2 SatStartTime:07:00:00\r\nProfile 2 SatEndTime:21:00:00\r\n"
            "Profile 2 SunStartTime:07:00:00\r\nProfile 2 SunEndTime:21:00:00\r\n"
            "Profile 2 Allowed site:khanacademy.org\r\n"
            "Profile 2 Blocked site:example.org\r\n"
            "Profile 2 Blocked site:game.example\r\n"
            "Profile 4 Enable adult filter:0\r\n"
            "Profile 4 Adult filter degree:0\r\n"
            "Profile 4 Flash Window filter:0\r\n"
            "Profile 4 Open Window filter:0\r\n"
            "Profile 4 Web Video filter:0\r\n"
            "Profile 4 Enable program filter:0\r\n"
            "Profile 4 Program filter type:0\r\n"
            "Profile 4 Program list:\r\n"
            "Profile 4 Enable time limit:0\r\n"
            "Profile 4 MonStartTime:00:00:00\r\nProfile 4 MonEndTime:00:00:00\r\n"
            "Profile 4 TueStartTime:00:00:00\r\nProfile 4 TueEndTime:00:00:00\r\n"
            "Profile 4 WedStartTime:00:00:00\r\nProfile 4 WedEndTime:00:00:00\r\n"
            "Profile 4 ThuStartTime:00:00:00\r\nProfile 4 ThuEndTime:00:00:00\r\n"
            "Profile 4 FriStartTime:00:00:00\r\nProfile 4 FriEndTime:00:00:00\r\n"
            "Profile 4 SatStartTime:00:00:00\r\nProfile 4 SatEndTime:00:00:00\r\n"
            "Profile 4 SunStartTime:00:00:00\r\nProfile 4 SunEndTime:00:00:00\r\n"
            "Profile 1 name:\xBA\xA2\xD7\xD3\r\n"
            "Profile 2 name:\xD0\xA1\xC3\xF7\r\n"
            "Profile 4 name:\xD0\xA1\xBA\xEC\r\n"
            "Default profile:2\r\n"
            "Account:S-1-5-21-1004336348-1177238915-682003330-1000=0\r\n"
            "Account:S-1-5-21-1004336348-1177238915-682003330-1001=4\r\n");
}

// An older build takes the first occurrence of a key anywhere in the text:
// every key of profile 1 still answers with profile 1's value, even where
// profile 2's line holds the same key text inside it.
TEST(Profiles, OlderBuildsStillFindProfileOnesLines) {
  const std::string text = BuildSettingsText(Family());
  const char* keys[] = {kKeyEnableAdultFilter, kKeyAdultFilterDegree, kKeyFlashFilter,   kKeyPopupFilter,
                        kKeyWebVideoFilter,    kKeyEnableProgramFilter, kKeyProgramFilterType,
                        kKeyEnableTimeLimit,   kTimeKeys[0],          kTimeKeys[13]};
  const std::string profileOne = BuildSettingsText(Base());
  for (const char* key : keys) {
    SCOPED_TRACE(key);
    char got[kValueSize] = {}, want[kValueSize] = {};
    ASSERT_TRUE(FindSettingsValue(text.c_str(), key, got, sizeof got));
    ASSERT_TRUE(FindSettingsValue(profileOne.c_str(), key, want, sizeof want));
    EXPECT_STREQ(got, want);
  }
}

TEST(Profiles, EachProfileReadsBackAsSaved) {
  const SaveValues v = Family();
  const std::string text = BuildSettingsText(v);
  EXPECT_EQ(RulesText(ReadProfileRules(text.c_str(), 1)), RulesText(v));
  EXPECT_EQ(RulesText(ReadProfileRules(text.c_str(), 2)), RulesText(Strict()));
  EXPECT_EQ(RulesText(ReadProfileRules(text.c_str(), 4)), RulesText(ProfileRules()));
  // A profile without lines reads as no rule at all.
  EXPECT_EQ(RulesText(ReadProfileRules(text.c_str(), 3)), RulesText(ProfileRules()));

  // Profile 1 has no chat program and no site; profile 2's lines hold both
  // keys, and must not be taken for profile 1's.
  const ProfileRules first = ReadProfileRules(text.c_str(), 1);
  for (bool ticked : first.chatChecked) EXPECT_FALSE(ticked);
  EXPECT_TRUE(first.blockedSites.empty());
  EXPECT_TRUE(first.programs.empty());
}

TEST(Profiles, ASaveOfWhatWasReadIsTheSameBytes) {
  const SaveValues v = Family();
  const std::string text = BuildSettingsText(v);
  const ProfileTable t = ReadProfileTable(text.c_str());
  SaveValues again = Base();
  static_cast<ProfileRules&>(again) = ReadProfileRules(text.c_str(), 1);
  again.firstProfileName = L"孩子";
  for (int n = 2; n <= kMaxProfiles; ++n)
    if (t.present[n]) again.otherProfiles.push_back({n, v.otherProfiles[n == 2 ? 0 : 1].name, ReadProfileRules(text.c_str(), n)});
  again.defaultProfile = t.defaultProfile;
  for (const AccountProfile& a : t.accounts) again.accounts.push_back({a.sid, a.profile});
  EXPECT_EQ(BuildSettingsText(again), text);
}

TEST(Profiles, TableOfNamesDefaultAndAccounts) {
  const std::string text = BuildSettingsText(Family());
  const ProfileTable t = ReadProfileTable(text.c_str());
  EXPECT_EQ(t.Count(), 3);
  EXPECT_TRUE(t.present[1] && t.present[2] && t.present[4]);
  EXPECT_FALSE(t.present[3]);
  EXPECT_EQ(t.names[1], "\xBA\xA2\xD7\xD3");
  EXPECT_EQ(t.names[4], "\xD0\xA1\xBA\xEC");
  EXPECT_EQ(t.defaultProfile, 2);
  EXPECT_EQ(t.ProfileOf(kParent), kNotFiltered);
  EXPECT_EQ(t.ProfileOf(kChild), 4);
  // Accounts made after the save, and no account at all: the default.
  EXPECT_EQ(t.ProfileOf("S-1-5-21-1004336348-1177238915-682003330-1005"), 2);
  EXPECT_EQ(t.ProfileOf(""), 2);
}

TEST(Profiles, DamagedLinesAreSkipped) {
  struct Case {
    const char* lines;
    int defaultProfile;
    int child;  // the profile kChild follows
  } cases[] = {
      {"Profile 3 name:c\r\nDefault profile:3\r\nAccount:S-1-5-21-1004336348-1177238915-682003330-1001=0\r\n", 3, 0},
      // A default or an account's profile that names no profile: the default, 1.
      {"Default profile:5\r\nAccount:S-1-5-21-1004336348-1177238915-682003330-1001=5\r\n", 1, 1},
      {"Default profile:9\r\nAccount:S-1-5-21-1004336348-1177238915-682003330-1001=9\r\n", 1, 1},
      {"Default profile:x\r\nAccount:S-1-5-21-1004336348-1177238915-682003330-1001=\r\n", 1, 1},
      // Of two lines for one account the first holds; the first default holds.
      {"Profile 2 name:b\r\nDefault profile:2\r\nDefault profile:1\r\n"
       "Account:S-1-5-21-1004336348-1177238915-682003330-1001=0\r\n"
       "Account:S-1-5-21-1004336348-1177238915-682003330-1001=2\r\n",
       2, 0},
      // Not a SID; a line cut short; a key inside a line.
      {"Profile 2 name:b\r\nAccount:X-1-5-21-1001=0\r\nAccount:S-1-5-=0\r\n", 1, 1},
      {"Profile 2 name:b\r\nAccount:S-1-5-21-1004336348-1177238915-682003330-1001=0", 1, 1},
      {"Profile 2 name:b\r\nNote Account:S-1-5-21-1004336348-1177238915-682003330-1001=0\r\n", 1, 1},
      // A profile line whose number is no profile's defines nothing.
      {"Profile 9 name:x\r\nProfile 0 name:y\r\nProfile 22 name:z\r\nDefault profile:9\r\n", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    const std::string text = BuildSettingsText(Base()) + c.lines;
    const ProfileTable t = ReadProfileTable(text.c_str());
    EXPECT_EQ(t.defaultProfile, c.defaultProfile);
    EXPECT_EQ(t.ProfileOf(kChild), c.child);
  }
}

TEST(Profiles, LinesBeginAtTheStartOrAfterALineFeed) {
  // The install date ends in a bare LF: "Profile 2 ..." after it begins a
  // line; in the middle of a line it does not.
  const std::string text =
      "install date:Mon Jan 05 08:09:10 2009\nProfile 2 Enable adult filter:1\r\n"
      "Blocked site:a.example Profile 2 Blocked site:b.example\r\n"
      "Profile 2 Blocked site:c.example";  // no line end: not taken by the readers
  EXPECT_EQ(ProfileRulesText(text.c_str(), 2), "Enable adult filter:1\r\nBlocked site:c.example");
  EXPECT_EQ(ProfileRulesText(text.c_str(), 1),
            "install date:Mon Jan 05 08:09:10 2009\nBlocked site:a.example Profile 2 Blocked site:b.example\r\n");
  EXPECT_EQ(ReadProfileRules(text.c_str(), 2).blockedSites.size(), 0u);
  EXPECT_TRUE(ReadProfileRules(text.c_str(), 2).adultFilter);
}

TEST(Profiles, SidForms) {
  struct Case {
    const char* text;
    bool sid, system;
  } cases[] = {
      {"S-1-5-18", true, true},
      {"S-1-5-19", true, true},
      {"S-1-5-20", true, true},
      {"S-1-5-21-1004336348-1177238915-682003330-1001", true, false},
      {"S-1-5-32-544", true, false},
      {"S-1-5-181", true, false},
      {"S-1-5", true, false},
      {"S-1-5-", false, false},
      {"S-1-5--18", false, false},
      {"s-1-5-18", false, false},
      {"S-1-5-18 ", false, false},
      {"S-1-5-12345678901", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsSidText(c.text), c.sid);
    EXPECT_EQ(IsSystemAccountSid(c.text), c.system);
  }
}

// Eight profiles of many programs pass the file's capacity: the text is
// built whole, and sealing it refuses rather than cut it.
TEST(Profiles, ATextPastTheCapacityIsRefusedWhole) {
  SaveValues v = Family();
  v.otherProfiles.clear();
  ProfileRules many = Strict();
  for (int i = 0; i < 120; ++i)
    many.programs.push_back({"Program " + std::to_string(i), "C:\\Program Files\\Vendor " + std::to_string(i) +
                                                                  "\\A long folder name\\program" +
                                                                  std::to_string(i) + ".exe"});
  for (int n = 2; n <= kMaxProfiles; ++n) v.otherProfiles.push_back({n, L"p" + std::to_wstring(n), many});
  const std::string text = BuildSettingsText(v);
  ASSERT_GT(text.size(), kMaxSettingsTextLength);
  std::string sealed = "untouched";
  EXPECT_FALSE(SealSettingsText(text.c_str(), &sealed));
  EXPECT_EQ(sealed, "untouched");
}
