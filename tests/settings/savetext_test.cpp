// The full save's text, built from plain values.
#include <cstring>
#include <ctime>
#include <vector>

#include "settings/globals.h"
#include "settings/savetext.h"
#include "settings/settings.h"
#include "settingsfixture.h"

namespace {

// Builds the fourteen time lines in kTimeKeys order: for each day Monday to Sunday, its start line
// and then its end line.
std::string TimeLines(const char* start, const char* end) {
  std::string t;
  for (const char* day : {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"})
    t += std::string(day) + "StartTime:" + start + "\r\n" + day + "EndTime:" + end + "\r\n";
  return t;
}

// Values that should give the default file's content plus install date and time zone. Unset fields
// are expected to give 0 or empty lines.
SaveValues DefaultLike() {
  SaveValues v;
  v.password = "480273";
  v.logSaveTime = L"3";
  v.adultDegree = 1;
  // Odd indices 1, 3, …, 13 are the end times in the TimeLines order. Even start slots stay at
  // zero.
  for (int i = 0; i < kTimeKeyCount; i += 2) v.times[i + 1] = {23, 59, 59};
  v.installDate = "Mon Jan 05 08:09:10 2009\n";
  v.timeZone = "-480 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0";
  return v;
}

// Unlike kDefaultText, the save writes a Web Video filter line and no Port list line, and adds
// install date and time zone. The date value carries its own LF, so that line ends in LF followed
// by CR LF.
TEST(SaveText, DefaultLikeValues) {
  EXPECT_EQ(BuildSettingsText(DefaultLike()),
            "Password:480273\r\n"
            "Enable log:0\r\n"
            "Log save time:3\r\n"
            "Enable adult filter:0\r\n"
            "Adult filter degree:1\r\n"
            "Flash Window filter:0\r\n"
            "Open Window filter:0\r\n"
            "Web Video filter:0\r\n"
            "Enable program filter:0\r\n"
            "Program filter type:0\r\n"
            "Program list:\r\n"
            "Enable time limit:0\r\n" +
                TimeLines("00:00:00", "23:59:59") +
                "install date:Mon Jan 05 08:09:10 2009\n\r\n"
                "Time zone:-480 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\r\n");
}

// The wide day count is converted to GBK. Programs are written as name and path pairs in order.
// Each checked chat tool adds one or more exe lines in table order; index 0 adds two. Times use
// %02d fields.
TEST(SaveText, FullExample) {
  SaveValues v;
  v.password = "\xC3\xDC\xC2\xEB";
  v.logEnabled = true;
  v.logSaveTime = L"7天";  // what the page's box shows goes to the file in GBK
  v.adultFilter = true;
  v.adultDegree = 3;
  v.flashFilter = true;
  v.popupFilter = false;
  v.videoFilter = true;
  v.programFilter = true;
  v.programAllowList = true;
  v.programs = {{"\xB9\xC8\xB8\xE8", "C:\\Program Files\\g\\g.exe"}, {"Tool", "D:\\t.exe"}};
  v.chatChecked[0] = true;  // ICQ
  v.chatChecked[5] = true;  // 新浪UC
  v.chatChecked[6] = true;  // Google Talk
  v.timeLimit = true;
  // times[i] is {i, i+1, 59-i}; for example, index 13 becomes 13:14:46.
  for (int i = 0; i < kTimeKeyCount; ++i) v.times[i] = {i, i + 1, 59 - i};
  v.installDate = "Sun Dec 31 23:59:58 2023\n";
  v.timeZone = "300 0 -60 0 11 0 1 2 0 0 0 0 3 0 2 2 0 0 0";
  std::string times;
  for (int i = 0; i < kTimeKeyCount; ++i) {
    char line[64];
    snprintf(line, sizeof line, "%s%02d:%02d:%02d\r\n", kTimeKeys[i], i, i + 1, 59 - i);
    times += line;
  }
  EXPECT_EQ(BuildSettingsText(v),
            "Password:\xC3\xDC\xC2\xEB\r\n"
            "Enable log:1\r\n"
            "Log save time:7\xCC\xEC\r\n"
            "Enable adult filter:1\r\n"
            "Adult filter degree:3\r\n"
            "Flash Window filter:1\r\n"
            "Open Window filter:0\r\n"
            "Web Video filter:1\r\n"
            "Enable program filter:1\r\n"
            "Program filter type:1\r\n"
            "Program list:\r\n"
            "program name:\xB9\xC8\xB8\xE8\r\n"
            "program path:C:\\Program Files\\g\\g.exe\r\n"
            "program name:Tool\r\n"
            "program path:D:\\t.exe\r\n"
            "Talk limit name:icq.exe\r\n"
            "Talk limit name:icqlite.exe\r\n"
            "Talk limit name:sinauc.exe\r\n"
            "Talk limit name:googletalk.exe\r\n"
            "Enable time limit:1\r\n" +
                times + "install date:Sun Dec 31 23:59:58 2023\n\r\n" +
                "Time zone:300 0 -60 0 11 0 1 2 0 0 0 0 3 0 2 2 0 0 0\r\n");
}

// The zone comes last: the lines before it are the same bytes with or
// without it, as a program that knows only those reads them.
TEST(SaveText, TheZoneLineLeavesTheOtherLinesAsTheyWere) {
  SaveValues v = DefaultLike();
  v.programs = {{"Alpha", "C:\\a.exe"}};
  v.chatChecked[1] = true;
  v.timeZone = "";
  const std::string without = BuildSettingsText(v);
  // 12 is the length of "Time zone:" plus CR LF, so an empty zone leaves just the key as the last
  // line.
  ASSERT_EQ(without.substr(without.size() - 12), "Time zone:\r\n");
  for (const char* zone : {"-480 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0", "300 0 -60 0 11 0 1 2 0 0 0 0 3 0 2 2 0 0 0"}) {
    v.timeZone = zone;
    // Dropping the final CR LF and appending zone plus CR LF must give the new text, so a zone
    // changes nothing before it.
    EXPECT_EQ(BuildSettingsText(v), without.substr(0, without.size() - 2) + zone + "\r\n");
  }
}

// The site lists come after every line that older builds know, so those
// builds still find all of theirs where they look.
TEST(SaveText, SiteListsFollowEveryOtherLine) {
  // Allowed sites come first, then blocked ones, each on its own CR LF line after the Time zone
  // line.
  SaveValues v = DefaultLike();
  v.allowedSites = {L"school.example.edu", L"khanacademy.org"};
  v.blockedSites = {L"example.org"};
  const std::string without = BuildSettingsText(DefaultLike());
  EXPECT_EQ(BuildSettingsText(v), without +
                                      "Allowed site:school.example.edu\r\n"
                                      "Allowed site:khanacademy.org\r\n"
                                      "Blocked site:example.org\r\n");
  // Searching back from size-3 skips the final CR LF and finds the one that ends the line before.
  // The 2 bytes after it start the last line, which must be the Time zone line.
  EXPECT_EQ(without.substr(without.rfind("\r\n", without.size() - 3) + 2, 10), "Time zone:");
}

// Each tool alone must produce exactly its lines between the first talk line and "Enable time
// limit:". All tools together must produce those lines in index order. Indices 0 and 7 expand to
// two exe names each.
TEST(SaveText, ChatLinesFollowTheTableOrder) {
  const char* expected[kChatToolCount] = {
      "Talk limit name:icq.exe\r\nTalk limit name:icqlite.exe\r\n",
      "Talk limit name:qq.exe\r\n",
      "Talk limit name:msmsgs.exe\r\n",
      "Talk limit name:skype.exe\r\n",
      "Talk limit name:aim.exe\r\n",
      "Talk limit name:sinauc.exe\r\n",
      "Talk limit name:googletalk.exe\r\n",
      "Talk limit name:wechat.exe\r\nTalk limit name:weixin.exe\r\n",
      "Talk limit name:dingtalk.exe\r\n",
      "Talk limit name:discord.exe\r\n",
      "Talk limit name:telegram.exe\r\n",
      "Talk limit name:whatsapp.exe\r\n",
  };
  std::string all;
  SaveValues every = DefaultLike();
  for (int i = 0; i < kChatToolCount; ++i) {
    SCOPED_TRACE(kChatTools[i].caption);
    SaveValues v = DefaultLike();
    // The chained assignment checks tool i both in this single case and in the cumulative `every`.
    v.chatChecked[i] = every.chatChecked[i] = true;
    const std::string text = BuildSettingsText(v);
    const size_t at = text.find("Talk limit name:");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(text.substr(at, text.find("Enable time limit:") - at), expected[i]);
    all += expected[i];
  }
  const std::string text = BuildSettingsText(every);
  const size_t at = text.find("Talk limit name:");
  EXPECT_EQ(text.substr(at, text.find("Enable time limit:") - at), all);
  EXPECT_EQ(kChatTools[5].boxId, 1059);
  EXPECT_STREQ(kChatTools[5].caption, L"新浪UC");
}

// Results follow the order of the wide input names and skip any name not in the table. The
// 300-character name is cut to 255 before lookup, and the last name, which GBK cannot hold, is
// dropped.
TEST(SaveText, ResolveCheckedProgramsAgainstTheInstalledTable) {
  CNameTable installed;
  installed.InitBuckets(1024);
  // Each path is a fresh heap copy given to Insert.
  auto dup = [](const char* s) { return strcpy(static_cast<char*>(malloc(strlen(s) + 1)), s); };
  installed.Insert("Alpha", dup("C:\\a.exe"));
  installed.Insert("Beta", dup("C:\\b.exe"));
  installed.Insert(std::string(255, 'L').c_str(), dup("C:\\l.exe"));
  installed.Insert("\xD3\xCE\xCF\xB7", dup("C:\\\xD3\xCE\xCF\xB7\\g.exe"));
  // The list shows the names in UTF-16; the table keys them in GBK. A name
  // GBK cannot hold is never in the table.
  const std::vector<ProgramEntry> got = ResolveCheckedPrograms(
      {L"Beta", L"Unknown", L"Alpha", std::wstring(300, L'L'), L"游戏", L"\uAC8C\uC784"}, installed);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].name, "Beta");
  EXPECT_EQ(got[0].path, "C:\\b.exe");
  EXPECT_EQ(got[1].name, "Alpha");
  EXPECT_EQ(got[2].name, std::string(255, 'L'));
  EXPECT_EQ(got[2].path, "C:\\l.exe");
  EXPECT_EQ(got[3].name, "\xD3\xCE\xCF\xB7");
  EXPECT_EQ(got[3].path, "C:\\\xD3\xCE\xCF\xB7\\g.exe");
}

// The layout is asctime's, but the day of month is padded with '0', as in "05". The text ends in a
// newline.
TEST(TimeText, AsctimeFormWithZeroPaddedDay) {
  struct Case { int year, mon, mday, wday, h, m, s; const char* text; } cases[] = {
      {2009, 0, 5, 1, 8, 9, 10, "Mon Jan 05 08:09:10 2009\n"},
      {2023, 11, 31, 0, 23, 59, 58, "Sun Dec 31 23:59:58 2023\n"},
      {2024, 1, 29, 4, 0, 0, 0, "Thu Feb 29 00:00:00 2024\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    struct tm t = {};
    t.tm_year = c.year - 1900;
    t.tm_mon = c.mon;
    t.tm_mday = c.mday;
    t.tm_wday = c.wday;
    t.tm_hour = c.h;
    t.tm_min = c.m;
    t.tm_sec = c.s;
    char buf[kTimeTextSize];
    FormatTimeText(t, buf);
    EXPECT_STREQ(buf, c.text);
  }
}

TEST(TimeText, LocalTimeNow) {
  // The clock's second may change between the two reads, so a mismatch gets one retry.
  for (int attempt = 0; attempt < 2; ++attempt) {  // the second may tick between the calls
    char got[kTimeTextSize] = {};
    GetLocalTimeText(got);
    time_t now = time(nullptr);
    char expected[kTimeTextSize] = {};
    FormatTimeText(*localtime(&now), expected);
    // 24 characters then the newline at index 24. Index 8 is the first digit of the day, which
    // must be '0' rather than the space that asctime would print.
    EXPECT_EQ(strlen(got), 25u);
    EXPECT_EQ(got[24], '\n');
    EXPECT_NE(got[8], ' ');  // day zero-padded
    if (strcmp(got, expected) == 0) return;
  }
  ADD_FAILURE() << "GetLocalTimeText differs from the local clock";
}

using SaveRoundTrip = SettingsFilesTest;

// What a save writes, the accessors read back.
TEST_F(SaveRoundTrip, AccessorsReadWhatTheSaveWrote) {
  // The save is written with WriteSettingsFile and read back by the accessors. In kTimeKeys order,
  // times[3] is the Tuesday end time.
  SaveValues v = DefaultLike();
  v.adultFilter = true;
  v.adultDegree = 2;
  v.videoFilter = true;
  v.programAllowList = true;
  v.programs = {{"Alpha", "C:\\a.exe"}, {"Beta", "C:\\b.exe"}};
  v.chatChecked[5] = true;
  v.times[3] = {18, 30, 5};
  v.allowedSites = {L"khanacademy.org", L"school.example.edu"};
  v.blockedSites = {L"example.org"};
  ASSERT_TRUE(WriteSettingsFile(MainPath().c_str(), BuildSettingsText(v).c_str()));
  EXPECT_EQ(GetAllowedSites(), v.allowedSites);
  EXPECT_EQ(GetBlockedSites(), v.blockedSites);
  EXPECT_TRUE(IsAdultFilterEnabled());
  EXPECT_EQ(GetAdultFilterDegree(), 2);
  EXPECT_TRUE(IsWebVideoFilterEnabled());
  EXPECT_TRUE(IsProgramAllowList());
  EXPECT_TRUE(IsTalkToolLimited("sinauc.exe"));
  EXPECT_FALSE(IsTalkToolLimited("aim.exe"));
  int h, m, s;
  ASSERT_TRUE(GetDayTime("TueEndTime:", h, m, s));
  EXPECT_EQ(std::vector<int>({h, m, s}), std::vector<int>({18, 30, 5}));
  g_chosenPrograms.InitBuckets(1024);
  LoadListedProgramNames();
  EXPECT_EQ(g_chosenPrograms.GetCount(), 2);
  EXPECT_TRUE(g_chosenPrograms.Lookup("Beta"));
  // This fixture has no TearDown that empties the global, so the test empties it here.
  g_chosenPrograms.RemoveAll();
}

// Five hundred programs with paths over 250 characters push the text past kMaxSettingsTextLength.
// Both writes must fail and leave both files byte-identical.
TEST_F(SaveRoundTrip, OversizeSaveIsRefusedAndTheFilesStay) {
  const std::string saved = BuildSettingsText(DefaultLike());
  ASSERT_TRUE(WriteSettingsFile(MainPath().c_str(), saved.c_str()));
  ASSERT_TRUE(WriteSettingsFile(BackupPath().c_str(), saved.c_str()));
  const std::string mainBytes = ReadFileBytes(MainPath());

  SaveValues big = DefaultLike();
  for (int i = 0; i < 500; ++i)
    big.programs.push_back({"P" + std::to_string(i), "C:\\" + std::string(250, 'd') + ".exe"});
  const std::string text = BuildSettingsText(big);
  ASSERT_GT(text.size(), kMaxSettingsTextLength);
  EXPECT_FALSE(WriteSettingsFile(MainPath().c_str(), text.c_str()));
  EXPECT_FALSE(WriteSettingsFile(BackupPath().c_str(), text.c_str()));
  EXPECT_EQ(ReadFileBytes(MainPath()), mainBytes);
  EXPECT_EQ(ReadFileBytes(BackupPath()), mainBytes);
}

}  // namespace
