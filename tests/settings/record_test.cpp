// The settings record: accessors, password rewrite, the default file.
#include <windows.h>

#include <cstring>
#include <vector>

#include "framework/msgbox.h"
#include "gbktest.h"
#include "settings/globals.h"
#include "settings/passwordkey.h"
#include "settings/settings.h"
#include "settingsfixture.h"

namespace {

const char kDefaultText[] =
    "Password:480273\r\n"
    "Enable log:0\r\n"
    "Log save time:3\r\n"
    "Enable adult filter:0\r\n"
    "Adult filter degree:1\r\n"
    "Flash Window filter:0\r\n"
    "Open Window filter:0\r\n"
    "Port list:\r\n"
    "Enable program filter:0\r\n"
    "Program filter type:0\r\n"
    "Program list:\r\n"
    "Enable time limit:0\r\n"
    "MonStartTime:00:00:00\r\n"
    "MonEndTime:23:59:59\r\n"
    "TueStartTime:00:00:00\r\n"
    "TueEndTime:23:59:59\r\n"
    "WedStartTime:00:00:00\r\n"
    "WedEndTime:23:59:59\r\n"
    "ThuStartTime:00:00:00\r\n"
    "ThuEndTime:23:59:59\r\n"
    "FriStartTime:00:00:00\r\n"
    "FriEndTime:23:59:59\r\n"
    "SatStartTime:00:00:00\r\n"
    "SatEndTime:23:59:59\r\n"
    "SunStartTime:00:00:00\r\n"
    "SunEndTime:23:59:59\r\n";

// One captured message box call. Text and caption are turned back into GBK bytes so tests can
// compare them with GBK literals.
struct Box {
  std::string text, caption;
  UINT type;
};

// Uses the main and backup paths from SettingsFilesTest and records every message box in `boxes`
// instead of showing it.
class RecordTest : public SettingsFilesTest {
 protected:
  void SetUp() override {
    SettingsFilesTest::SetUp();
    // Answering IDOK lets the code under test go on as if the user pressed OK. Each call is
    // appended in call order, so `boxes` also shows how many boxes appeared.
    SetMessageBoxHook([this](const wchar_t* text, const wchar_t* caption, UINT type) {
      boxes.push_back({ToGbk(text), ToGbk(caption), type});
      return IDOK;
    });
  }
  // The hook is removed first so that no later box reaches a lambda that captures this finished
  // fixture. g_chosenPrograms is a global that LoadListedProgramNames fills, so it is emptied to
  // keep tests apart.
  void TearDown() override {
    SetMessageBoxHook(nullptr);
    g_chosenPrograms.RemoveAll();
    SettingsFilesTest::TearDown();
  }
  std::vector<Box> boxes;
};

// With no files, the first call writes the default text to main, copies it to the backup and shows
// exactly one OK box that tells the password. The second call finds main present and shows nothing
// more.
TEST_F(RecordTest, EnsureCreatesTheDefaultFileAndTellsThePasswordOnce) {
  EnsureSettingsFile();
  std::string text;
  ASSERT_TRUE(ReadMain(&text));
  EXPECT_EQ(text, kDefaultText);
  // The backup must match main byte for byte, not just in content.
  EXPECT_EQ(ReadFileBytes(BackupPath()), ReadFileBytes(MainPath()));
  ASSERT_EQ(boxes.size(), 1u);
  // The bytes themselves, not a literal built the same way: the text must be GBK.
  EXPECT_EQ(boxes[0].text, "\xB3\xF5\xCA\xBC\xC3\xDC\xC2\xEB\xCA\xC7" "480273");  // 初始密码是480273
  EXPECT_EQ(boxes[0].caption, "Halvenor");
  EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK));

  EnsureSettingsFile();  // now present: nothing more
  EXPECT_EQ(boxes.size(), 1u);
}

// Main is missing but the backup exists, so main is restored from the backup bytes. No box
// appears, because no factory password was issued.
TEST_F(RecordTest, EnsureRestoresFromTheBackupSilently) {
  StoreBackup("Password:fromBackup\r\n");
  EnsureSettingsFile();
  EXPECT_EQ(ReadFileBytes(MainPath()), ReadFileBytes(BackupPath()));
  EXPECT_TRUE(boxes.empty());
}

// An existing main file is never checked for content, and no backup is made from it.
TEST_F(RecordTest, EnsureLeavesAnExistingMainFileAlone) {
  ASSERT_TRUE(WriteFileBytes(MainPath(), "not even a settings file"));
  EnsureSettingsFile();
  EXPECT_EQ(ReadFileBytes(MainPath()), "not even a settings file");
  EXPECT_FALSE(FileIsThere(BackupPath()));
  EXPECT_TRUE(boxes.empty());
}

// With no file, each accessor gives false or 0 instead of failing, and GetPassword leaves its
// buffer untouched when it returns false.
TEST_F(RecordTest, MissingFileGivesDefaults) {
  char pw[kValueSize] = "untouched";
  EXPECT_FALSE(GetPassword(pw));
  EXPECT_STREQ(pw, "untouched");
  EXPECT_FALSE(IsLogEnabled());
  EXPECT_EQ(GetLogSaveDays(), 0);
  EXPECT_FALSE(IsAdultFilterEnabled());
  EXPECT_EQ(GetAdultFilterDegree(), 0);
  EXPECT_FALSE(IsFlashFilterEnabled());
  EXPECT_FALSE(IsPopupFilterEnabled());
  EXPECT_FALSE(IsWebVideoFilterEnabled());
  EXPECT_FALSE(IsProgramFilterEnabled());
  EXPECT_FALSE(IsProgramAllowList());
  EXPECT_FALSE(IsTimeLimitEnabled());
  // The outputs start at 9. From 9, 9, 9 the sum would be 90909, so the expected 0 shows that
  // GetDayTime clears all three even when the key is missing.
  int h = 9, m = 9, s = 9;
  EXPECT_FALSE(GetDayTime("MonEndTime:", h, m, s));
  EXPECT_EQ(h * 10000 + m * 100 + s, 0);
  EXPECT_FALSE(IsTalkToolLimited("qq.exe"));
  // The table gets 1024 buckets before loading, as every test that loads does.
  g_chosenPrograms.InitBuckets(1024);
  LoadListedProgramNames();
  EXPECT_EQ(g_chosenPrograms.GetCount(), 0);
}

TEST_F(RecordTest, DefaultFileValues) {
  StoreMain(kDefaultText);
  char pw[kValueSize] = {};
  ASSERT_TRUE(GetPassword(pw));
  EXPECT_STREQ(pw, "480273");
  EXPECT_EQ(GetAdultFilterDegree(), 1);
  EXPECT_EQ(GetLogSaveDays(), 3);
  EXPECT_FALSE(IsWebVideoFilterEnabled());
  EXPECT_FALSE(IsProgramAllowList());
  int h, m, s;
  ASSERT_TRUE(GetDayTime("MonEndTime:", h, m, s));
  EXPECT_EQ(std::vector<int>({h, m, s}), std::vector<int>({23, 59, 59}));
  ASSERT_TRUE(GetDayTime("SunStartTime:", h, m, s));
  EXPECT_EQ(std::vector<int>({h, m, s}), std::vector<int>({0, 0, 0}));
}

// One accessor, one text, one expected answer.
struct FlagCase {
  const char* name;
  // A plain function pointer with no arguments; each accessor reads the main file again on every
  // call.
  bool (*accessor)();
  std::string text;
  bool expected;
};

// A flag is on only when the first character after the key is '1' and the line ends in CR LF. So
// "10" is on and "2" is off. The key is matched at its first occurrence anywhere in the file, so a
// copy inside another line's value decides the flag.
TEST_F(RecordTest, FlagAccessors) {
  const FlagCase cases[] = {
      {"allow list 1", IsProgramAllowList, "Program filter type:1\r\n", true},
      {"allow list 0", IsProgramAllowList, "Program filter type:0\r\n", false},
      {"log 1", IsLogEnabled, "Enable log:1\r\n", true},
      {"log 1 without CR LF at the end", IsLogEnabled, "Password:x\r\nEnable log:1", false},
      {"only the first char counts", IsAdultFilterEnabled, "Enable adult filter:10\r\n", true},
      {"2 is not 1", IsAdultFilterEnabled, "Enable adult filter:2\r\n", false},
      {"empty value", IsFlashFilterEnabled, "Flash Window filter:\r\n", false},
      {"popup", IsPopupFilterEnabled, "Open Window filter:1\r\n", true},
      {"video", IsWebVideoFilterEnabled, "Web Video filter:1\r\n", true},
      {"program filter", IsProgramFilterEnabled, "Enable program filter:1\r\n", true},
      {"keys are case-sensitive", IsLogEnabled, "enable log:1\r\n", false},
      {"first occurrence wins, even inside a value", IsTimeLimitEnabled,
       "program path:C:\\Enable time limit:1\r\nEnable time limit:0\r\n", true},
      {"first occurrence wins, the other way", IsTimeLimitEnabled,
       "program path:C:\\Enable time limit:0\r\nEnable time limit:1\r\n", false},
  };
  // Each case overwrites the main file. SCOPED_TRACE names the failing case.
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(c.name);
    StoreMain(c.text);
    EXPECT_EQ(c.accessor(), c.expected);
  }
}

// The day count is parsed atoi-style: a leading space is skipped and parsing stops at the first
// non-digit, so " 7 days" gives 7. Three hundred nines are expected to clamp to 2147483647. The
// degree reads only the first character as a digit, so "23" gives 2 and "x" gives 0.
TEST_F(RecordTest, NumberAndDigitAccessors) {
  struct Case { const char* name; int (*accessor)(); std::string text; int expected; } cases[] = {
      {"days 12", GetLogSaveDays, "Log save time:12\r\n", 12},
      {"days empty", GetLogSaveDays, "Log save time:\r\n", 0},
      {"days atoi rules", GetLogSaveDays, "Log save time: 7 days\r\n", 7},
      {"days huge saturates", GetLogSaveDays, "Log save time:" + std::string(300, '9') + "\r\n",
       2147483647},
      {"degree 3", GetAdultFilterDegree, "Adult filter degree:3\r\n", 3},
      {"degree first char only", GetAdultFilterDegree, "Adult filter degree:23\r\n", 2},
      {"degree non-digit", GetAdultFilterDegree, "Adult filter degree:x\r\n", 0},
      {"degree key missing", GetAdultFilterDegree, "Password:1\r\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreMain(c.text);
    EXPECT_EQ(c.accessor(), c.expected);
  }
}

// Missing fields become 0, so "12:3" gives 12, 3, 0. In the over-long case, seconds come out as 23
// even though fives follow. A missing key returns false.
TEST_F(RecordTest, DayTimes) {
  struct Case { const char* name; std::string text; bool found; int h, m, s; } cases[] = {
      {"full", "TueStartTime:07:08:09\r\n", true, 7, 8, 9},
      {"hour only", "TueStartTime:1\r\n", true, 1, 0, 0},
      {"short minute", "TueStartTime:12:3\r\n", true, 12, 3, 0},
      {"empty", "TueStartTime:\r\n", true, 0, 0, 0},
      {"over-long value cut", "TueStartTime:21:22:23" + std::string(400, '5') + "\r\n", true, 21,
       22, 23},
      {"missing", "TueEndTime:10:11:12\r\n", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreMain(c.text);
    // Starting at -1 shows that every case, found or not, writes all three outputs.
    int h = -1, m = -1, s = -1;
    EXPECT_EQ(GetDayTime("TueStartTime:", h, m, s), c.found);
    EXPECT_EQ(std::vector<int>({h, m, s}), std::vector<int>({c.h, c.m, c.s}));
  }
}

// The talk-tool key may repeat, and every one of its lines is checked. Unlike the flags, the last
// line needs no CR LF, so qq.exe counts.
TEST_F(RecordTest, TalkToolPresence) {
  StoreMain("Password:1\r\nTalk limit name:sinauc.exe\r\nEnable time limit:0\r\nTalk limit name:qq.exe");
  struct Case { const char* exe; bool limited; } cases[] = {
      {"sinauc.exe", true}, {"aim.exe", false}, {"qq.exe", true},  // no line end needed
      {"icq.exe", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exe);
    EXPECT_EQ(IsTalkToolLimited(c.exe), c.limited);
  }
}

// The buffer is kValueSize bytes and holds at most 255 bytes plus the terminator, so 300 'p' bytes
// read back as 255. An empty value still counts as found. A value with no line end is not found.
TEST_F(RecordTest, PasswordValues) {
  struct Case { const char* name; std::string text; bool found; std::string expected; } cases[] = {
      {"plain", "Enable log:0\r\nPassword:s3cret\r\n", true, "s3cret"},
      {"empty is a valid password", "Password:\r\n", true, ""},
      {"chinese", "Password:\xC3\xDC\xC2\xEB\r\n", true, "\xC3\xDC\xC2\xEB"},
      {"cut at 255 bytes", "Password:" + std::string(300, 'p') + "\r\n", true, std::string(255, 'p')},
      {"no line end", "Password:abc", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreMain(c.text);
    // Guard bytes around the 256-byte buffer catch an overrun.
    char area[kValueSize + 16];
    memset(area, 'G', sizeof area);
    char* pw = area + 8;
    EXPECT_EQ(GetPassword(pw), c.found);
    if (c.found) {
      EXPECT_EQ(std::string(pw), c.expected);
    }
    EXPECT_EQ(std::string(area, 8), "GGGGGGGG");
    EXPECT_EQ(std::string(area + 8 + kValueSize, 8), "GGGGGGGG");
  }
}

// GetPasswordForSave falls back to kFactoryPassword when the file is missing or has no readable
// password line. A stored empty password is kept rather than replaced.
TEST_F(RecordTest, PasswordForSaveNeverEmptyBecauseOfAnUnreadableFile) {
  char pw[kValueSize] = {};
  GetPasswordForSave(pw);  // no file
  EXPECT_STREQ(pw, kFactoryPassword);
  EXPECT_STREQ(kFactoryPassword, "480273");
  ASSERT_TRUE(WriteFileBytes(MainPath(), "garbage bytes of a damaged file"));
  GetPasswordForSave(pw);
  EXPECT_STREQ(pw, "480273");
  StoreMain("Password:\r\n");  // a stored empty password is kept as it is
  GetPasswordForSave(pw);
  EXPECT_STREQ(pw, "");
}

// SetPassword changes only the value of the Password line and stores its hash. Every other byte
// stays as it was, including the GBK program name and the install date line, whose LF comes before
// its CR LF. The backup is not touched.
TEST_F(RecordTest, SetPasswordKeepsEveryOtherLineAndTheBackup) {
  const std::string zone = "Time zone:300 0 -60 0 11 0 1 2 0 0 0 0 3 0 2 2 0 0 0\r\n";
  const std::string text =
      "Enable log:1\r\nPassword:old\r\nprogram name:\xB3\xCC\xD0\xF2\r\ninstall date:x\n\r\n" + zone;
  StoreMain(text);
  StoreBackup(text);
  const std::string backupBytes = ReadFileBytes(BackupPath());
  // One password with GBK bytes and one empty one. FromGbk widens them because SetPassword takes a
  // wide string.
  for (const char* password : {"\xD0\xC2new", ""}) {
    SCOPED_TRACE(password);
    ASSERT_TRUE(SetPassword(FromGbk(password).c_str()));
    char pw[kValueSize] = {};
    ASSERT_TRUE(GetPassword(pw));
    // The stored value is the hash, so the plain password must match it by hash.
    EXPECT_EQ(MatchStoredPassword(password, pw), PasswordMatch::kHash) << "stored as its hash";
    std::string back;
    ASSERT_TRUE(ReadMain(&back));
    EXPECT_EQ(back, "Enable log:1\r\nPassword:" + std::string(pw) +
                        "\r\nprogram name:\xB3\xCC\xD0\xF2\r\ninstall date:x\n\r\n" + zone);
    EXPECT_EQ(ReadFileBytes(BackupPath()), backupBytes);
  }
}

// Each refusal must leave the main file byte-identical: there is no Password line, there is no CR
// LF after it, a CR or LF would split the line, or the password is 256 characters long.
TEST_F(RecordTest, SetPasswordWritesNothingWhenItCannot) {
  struct Case { const char* name; std::string text; std::string password; } cases[] = {
      {"no password line", "Enable log:1\r\n", "new"},
      {"no line end after it", "Enable log:1\r\nPassword:old", "new"},
      {"line break would add a line", "Password:old\r\n", "a\r\nEnable log:1"},
      {"lone LF", "Password:old\r\n", "a\nb"},
      {"would not read back whole", "Password:old\r\n", std::string(256, 'p')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreMain(c.text);
    const std::string before = ReadFileBytes(MainPath());
    EXPECT_FALSE(SetPassword(FromGbk(c.password).c_str()));
    EXPECT_EQ(ReadFileBytes(MainPath()), before);
  }
  // After Clear, SetPassword has nothing to read, fails, and creates no main file.
  Clear();
  EXPECT_FALSE(SetPassword(L"new"));  // unreadable file
  EXPECT_FALSE(FileIsThere(MainPath()));
}

// Each complete "program name:" line adds its value once, so the duplicate Alpha makes the count
// 3. An over-long name is cut to 255 bytes. The last name has no CR LF and is skipped.
TEST_F(RecordTest, LoadListedProgramNames) {
  StoreMain(std::string("Password:1\r\nProgram list:\r\n") +
            "program name:Alpha\r\nprogram path:C:\\a.exe\r\n"
            "program name:\xD3\xCE\xCF\xB7\r\nprogram path:C:\\b.exe\r\n"
            "program name:Alpha\r\nprogram path:C:\\c.exe\r\n"
            "program name:" + std::string(300, 'L') + "\r\n"
            "program name:Unterminated");
  g_chosenPrograms.InitBuckets(1024);
  LoadListedProgramNames();
  EXPECT_EQ(g_chosenPrograms.GetCount(), 3);
  EXPECT_TRUE(g_chosenPrograms.Lookup("Alpha"));
  EXPECT_TRUE(g_chosenPrograms.Lookup("\xD3\xCE\xCF\xB7"));
  EXPECT_TRUE(g_chosenPrograms.Lookup(std::string(255, 'L').c_str()));
  EXPECT_FALSE(g_chosenPrograms.Lookup("Unterminated"));
}

// Only whole lines count: a key inside another line's value, or a last line
// that lost its CR LF, adds no site.
TEST_F(RecordTest, SiteListsAreTheLinesOfTheirKeys) {
  EXPECT_TRUE(GetAllowedSites().empty()) << "no file";
  EXPECT_TRUE(GetBlockedSites().empty());
  // Traced: blocked gets a.example, c.example and the empty value. Allowed gets b.example and 255
  // 'd's. x.example is inside a path value, the install date's LF does not end a line early, and
  // cut.example lacks CR LF.
  StoreMain("Password:1\r\n"
            "Blocked site:a.example\r\n"
            "program path:C:\\Blocked site:x.example\r\n"
            "Allowed site:b.example\r\n"
            "Blocked site:c.example\r\n"
            "Allowed site:" + std::string(300, 'd') + "\r\n"
            "install date:Mon Jan 05 08:09:10 2009\n\r\n"
            "Blocked site:\r\n"
            "Allowed site:cut.example");
  EXPECT_EQ(GetBlockedSites(), std::vector<std::wstring>({L"a.example", L"c.example", L""}));
  EXPECT_EQ(GetAllowedSites(), std::vector<std::wstring>({L"b.example", std::wstring(255, L'd')}));
  // The default text has no site lines, so both lists stay empty.
  StoreMain(BuildDefaultSettingsText());
  EXPECT_TRUE(GetAllowedSites().empty());
  EXPECT_TRUE(GetBlockedSites().empty());
}

// The program directory is the module's own directory with its trailing backslash, and the
// uninstaller name is appended to it.
TEST(ProgramPaths, DirectoryAndUninstaller) {
  wchar_t module[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameW(nullptr, module, MAX_PATH), 0u);
  std::wstring expected(module);
  // Erasing after the last backslash keeps the backslash itself.
  expected.erase(expected.rfind(L'\\') + 1);
  wchar_t dir[kPathSize] = {};
  ASSERT_TRUE(GetProgramDirectory(dir));
  EXPECT_EQ(std::wstring(dir), expected);
  wchar_t unins[kPathSize] = {};
  ASSERT_TRUE(GetUninstallerPath(unins));
  EXPECT_EQ(std::wstring(unins), expected + L"unins000.exe");
}

}  // namespace
