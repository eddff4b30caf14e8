// The time budget's keys in the settings text: where they stand, how each
// profile's budget reads back, and what a damaged value means.
#include <string>

#include "gtest/gtest.h"
#include "settings/budgetrules.h"
#include "settings/profilerules.h"
#include "settings/profiles.h"
#include "settings/savetext.h"

namespace {

// The first profile's other settings, shared by every test here; the expected text in the first
// test shows the budget lines coming straight after the time zone and allowed-site lines these
// produce.
SaveValues Base() {
  SaveValues v;
  v.password = "480273";
  v.logSaveTime = L"3";
  v.installDate = "Mon Jan 05 08:09:10 2009\n";
  v.timeZone = "-480 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0";
  v.allowedSites = {L"khanacademy.org"};
  return v;
}

// Monday to Friday get 60 minutes and Saturday 120 in minutes[0..5], while minutes[6], Sunday,
// keeps its unset value, which is written as an empty SunBudget and reads back as kNoBudget. Each
// program entry is written as minutes|path, and a zero-minute entry is kept like any other.
TimeBudget SchoolDays() {
  TimeBudget b;
  b.enabled = true;
  for (int d = 0; d < 5; ++d) b.minutes[d] = 60;
  b.minutes[5] = 120;  // Saturday; Sunday has none
  b.programs = {{30, "C:\\Games\\\xD3\xCE\xCF\xB7.exe"}, {0, "D:\\mc.exe"}};
  return b;
}

}  // namespace

TEST(TimeBudgetKeys, FollowTheSiteLinesOfEachProfile) {
  SaveValues v = Base();
  v.budget = SchoolDays();
  v.recordSites = true;
  ExtraProfile second;
  second.number = 2;
  second.name = L"b";
  second.rules.budget.minutes[6] = 0;  // off, but a day is set: the lines are kept
  v.otherProfiles.push_back(second);
  const std::string text = BuildSettingsText(v);
  const std::string one =
      "Allowed site:khanacademy.org\r\n"
      "Enable time budget:1\r\nMonBudget:60\r\nTueBudget:60\r\nWedBudget:60\r\nThuBudget:60\r\n"
      "FriBudget:60\r\nSatBudget:120\r\nSunBudget:\r\n"
      "Program budget:30|C:\\Games\\\xD3\xCE\xCF\xB7.exe\r\nProgram budget:0|D:\\mc.exe\r\n"
      "Record visited sites:1\r\n";
  // The first profile's lines have no prefix and follow the time zone line in the order of one;
  // the second profile's lines carry "Profile 2 ", an unset day is written with an empty value,
  // and a false recordSites writes no line at all.
  EXPECT_NE(text.find("Time zone:-480 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\r\n" + one), std::string::npos) << text;
  EXPECT_NE(text.find("Profile 2 Enable time budget:0\r\nProfile 2 MonBudget:\r\n"), std::string::npos);
  EXPECT_NE(text.find("Profile 2 SunBudget:0\r\n"), std::string::npos);
  EXPECT_EQ(text.find("Profile 2 Record visited sites"), std::string::npos);

  const ProfileRules first = ReadProfileRules(text.c_str(), 1);
  EXPECT_TRUE(first.budget.enabled);
  // MinutesOn takes a day with 0 for Sunday, while minutes[] starts at Monday, so Saturday's 120
  // stored in minutes[5] comes back as MinutesOn(6).
  EXPECT_EQ(first.budget.MinutesOn(1), 60);   // Monday
  EXPECT_EQ(first.budget.MinutesOn(6), 120);  // Saturday
  EXPECT_EQ(first.budget.MinutesOn(0), kNoBudget);
  EXPECT_EQ(first.budget.programs, SchoolDays().programs);
  EXPECT_TRUE(first.recordSites);
  const ProfileRules two = ReadProfileRules(text.c_str(), 2);
  EXPECT_FALSE(two.budget.enabled);
  EXPECT_EQ(two.budget.minutes[6], 0);
  EXPECT_EQ(two.budget.MinutesOn(0), kNoBudget) << "a budget switched off holds on no day";
  EXPECT_FALSE(two.recordSites);
  EXPECT_TRUE(two.budget.programs.empty());
}

TEST(TimeBudgetKeys, AProfileWithoutABudgetWritesNoLineAndSavesAsItWas) {
  const std::string plain = BuildSettingsText(Base());
  EXPECT_EQ(plain.find("Budget"), std::string::npos);
  EXPECT_EQ(plain.find("budget"), std::string::npos);
  EXPECT_EQ(plain.find("Record visited"), std::string::npos);
  SaveValues again = Base();
  // Only the ProfileRules part of again is replaced and the rest keeps what Base() put there, so
  // an identical rebuild shows that reading the rules back neither loses nor adds a line.
  static_cast<ProfileRules&>(again) = ReadProfileRules(plain.c_str(), 1);
  EXPECT_EQ(BuildSettingsText(again), plain);

  SaveValues v = Base();
  v.budget = SchoolDays();
  v.recordSites = true;
  const std::string text = BuildSettingsText(v);
  SaveValues back = Base();
  static_cast<ProfileRules&>(back) = ReadProfileRules(text.c_str(), 1);
  EXPECT_EQ(BuildSettingsText(back), text);
}

// Profile 2's lines hold profile 1's keys inside them; a name may too. Only
// a line's own key counts, and older builds never see a budget at all.
TEST(TimeBudgetKeys, OnlyALinesOwnKeyCounts) {
  SaveValues v = Base();
  ExtraProfile second;
  second.number = 2;
  second.name = L"x";
  second.rules.budget = SchoolDays();
  second.rules.recordSites = true;
  v.otherProfiles.push_back(second);
  std::string text = BuildSettingsText(v);
  // These lines end in profile 1's key names but begin with another word, so only a reader that
  // takes a key anywhere inside a line would pick them up.
  text += "Note Enable time budget:1\r\nNote MonBudget:5\r\n";
  const ProfileRules first = ReadProfileRules(text.c_str(), 1);
  EXPECT_FALSE(first.budget.enabled);
  EXPECT_EQ(first.budget.minutes[0], kNoBudget);
  EXPECT_FALSE(first.recordSites);
  EXPECT_TRUE(ReadProfileRules(text.c_str(), 2).budget.enabled);
}

TEST(TimeBudgetKeys, DayValues) {
  const struct {
    const char* value;
    int minutes;
  } cases[] = {
      {"", kNoBudget},     {"0", 0},           {"60", 60},          {"1440", 1440},
      // Past a day: the whole day, never no limit.
      {"1441", 1440},      {"99999999999999", 1440},
      {"-5", kNoBudget},   {"6O", kNoBudget},  {" 60", kNoBudget},  {"60 ", kNoBudget},
      {"0060", 60},
  };
  // An empty, signed, spaced or non-digit value reads as kNoBudget; leading zeros are allowed, and
  // any value above 1440, even one too large for an int, is capped at 1440.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(ReadBudgetMinutes(c.value), c.minutes);
  }
}

TEST(TimeBudgetKeys, ProgramValues) {
  const struct {
    const char* value;
    bool ok;
    int minutes;
    const char* path;
  } cases[] = {
      {"30|C:\\g.exe", true, 30, "C:\\g.exe"},
      {"0|C:\\g.exe", true, 0, "C:\\g.exe"},
      {"5000|C:\\g.exe", true, 1440, "C:\\g.exe"},
      {"30|", false, 0, ""},
      {"|C:\\g.exe", false, 0, ""},
      {"x|C:\\g.exe", false, 0, ""},
      {"C:\\g.exe", false, 0, ""},
  };
  // Minutes are capped at 1440 as day values are; a value with no bar, an empty side or non-digit
  // minutes is refused, and then p is not checked.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ProgramBudget p;
    ASSERT_EQ(ReadProgramBudget(c.value, &p), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(p.minutes, c.minutes);
    EXPECT_EQ(p.path, c.path);
  }
  // A damaged line among good ones is skipped alone.
  const TimeBudget b = ReadTimeBudget("Program budget:x|a\r\nProgram budget:10|C:\\a.exe\r\nProgram budget:20|C:\\b.exe");
  ASSERT_EQ(b.programs.size(), 1u) << "a line without its line end is not taken";
  EXPECT_EQ(b.programs[0].path, "C:\\a.exe");
}
