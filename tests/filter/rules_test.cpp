// The rules that need no network bytes: time window, program filter, chat
// limit, and what is always allowed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "filtertestutil.h"

using namespace qvtest;

namespace {

// weekday counts from 0 for Sunday, as the cases show. blocked says whether that moment falls
// outside the day's window.
struct TimeCase {
  int weekday, hour, minute, second;
  bool blocked;
};

class TimeLimitTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TimeLimitTest, WindowOfTheDay) {
  // Each case builds and loads a fresh engine, so no verdict can depend on an earlier one.
  qv::Engine e;
  LoadEngine(&e, Settings({"Enable time limit:1",
                           "MonStartTime:08:00:00", "MonEndTime:20:30:15",   // plain window
                           "TueStartTime:22:00:00", "TueEndTime:06:00:00",   // crosses midnight
                           "SunStartTime:10:00:00", "SunEndTime:10:00:00",   // one second
                           "SatStartTime:7:5:9", "SatEndTime:23:59:59"}));   // fields read as the page reads them
  const TimeCase& c = GetParam();
  const qv::Verdict v = e.Decide(At(c.weekday, c.hour, c.minute, c.second));
  EXPECT_EQ(v.block, c.blocked);
  // The reason is kTime exactly when the moment is blocked, and kNone when the window lets it
  // through.
  EXPECT_EQ(v.reason, c.blocked ? qv::Reason::kTime : qv::Reason::kNone);
}

// Both ends of a window are allowed: Monday allows 08:00:00 and 20:30:15 but not one second before
// or after. Tuesday's start is later than its end, so it allows 22:00:00 to midnight and midnight
// to 06:00:00 on the same Tuesday, and blocks the hours between. Sunday's equal start and end
// allow only 10:00:00.
INSTANTIATE_TEST_SUITE_P(Edges, TimeLimitTest, ::testing::Values(
    TimeCase{1, 7, 59, 59, true}, TimeCase{1, 8, 0, 0, false}, TimeCase{1, 12, 0, 0, false},
    TimeCase{1, 20, 30, 15, false}, TimeCase{1, 20, 30, 16, true}, TimeCase{1, 0, 0, 0, true},
    TimeCase{1, 23, 59, 59, true},
    TimeCase{2, 21, 59, 59, true}, TimeCase{2, 22, 0, 0, false}, TimeCase{2, 23, 59, 59, false},
    TimeCase{2, 0, 0, 0, false}, TimeCase{2, 6, 0, 0, false}, TimeCase{2, 6, 0, 1, true},
    TimeCase{2, 12, 0, 0, true},
    TimeCase{3, 0, 0, 0, false}, TimeCase{3, 23, 59, 59, false},  // default window: the whole day
    TimeCase{0, 9, 59, 59, true}, TimeCase{0, 10, 0, 0, false}, TimeCase{0, 10, 0, 1, true},
    TimeCase{0, 12, 0, 0, true},  // Sunday has its own window, not Monday's
    // "7:5:9" reads as the page reads it: hour "7:" is 7, minute ":9" is 0, no second: 07:00:00.
    TimeCase{6, 6, 59, 59, true}, TimeCase{6, 7, 0, 0, false},
    TimeCase{7, 12, 0, 0, true}));  // a weekday out of range is taken modulo 7: Sunday

TEST(TimeLimit, OffMeansNoWindow) {
  qv::Engine e;
  LoadEngine(&e, Settings({"Enable time limit:0", "MonStartTime:08:00:00", "MonEndTime:09:00:00"}));
  EXPECT_FALSE(e.Decide(At(1, 23, 0, 0)).block);
  // With the limit off, the engine reports that it has no use for the clock.
  EXPECT_FALSE(e.ReadsClock(nullptr));
}

TEST(TimeLimit, MissingTimesReadAsMidnightAsThePageShowsThem) {
  qv::Engine e;
  LoadEngine(&e, "Enable time limit:1\r\n");
  // With no times set, start and end both read as 00:00:00, so Thursday behaves like a one-second
  // window at midnight.
  EXPECT_TRUE(e.ReadsClock(nullptr));
  EXPECT_FALSE(e.Decide(At(4, 0, 0, 0)).block);
  EXPECT_TRUE(e.Decide(At(4, 0, 0, 1)).block);
}

// Both a null text and an empty text are loaded after the built-in lists. Neither may leave a rule
// that blocks a program at 03:00.
TEST(Settings, MissingOrEmptyTextRestrictsNothing) {
  for (const char* text : {static_cast<const char*>(nullptr), ""}) {
    qv::Engine e;
    e.SetLists(qv::FilterLists::Builtin());
    e.Load(text, TestEnvironment());
    qv::Context c = At(1, 3, 0, 0, "D:\\qq\\qq.exe");
    EXPECT_FALSE(e.Decide(c).block);
  }
  // An engine never given settings must allow as well.
  qv::Engine fresh;  // never loaded
  EXPECT_FALSE(fresh.Decide(At(1, 3, 0, 0)).block);
}

TEST(Settings, ReloadReplacesTheRules) {
  qv::Engine e;
  LoadEngine(&e, Settings({"Enable time limit:1", "MonStartTime:08:00:00", "MonEndTime:09:00:00"}));
  EXPECT_TRUE(e.Decide(At(1, 12, 0, 0)).block);
  // The second load has no time limit. If the first load's window survived, Monday 12:00 would
  // still be blocked.
  LoadEngine(&e, Settings({}));
  EXPECT_FALSE(e.Decide(At(1, 12, 0, 0)).block);
}

TEST(Settings, FirstOccurrenceOfAKeyWinsAsInTheControlProgram) {
  // A program path that holds a key decides, as the accessors read it.
  qv::Engine e;
  LoadEngine(&e, "program name:x\r\nprogram path:C:\\Enable time limit:1\r\n"
                 "Enable time limit:0\r\nMonStartTime:08:00:00\r\nMonEndTime:09:00:00\r\n");
  // The key "Enable time limit:" is first met inside the program path value, which gives it 1, so
  // the later ":0" line is ignored. Monday 12:00 then falls outside 08:00 to 09:00 and is blocked.
  EXPECT_TRUE(e.Decide(At(1, 12, 0, 0)).block);
}

struct AlwaysCase {
  qv::Address remote;
  const char* program;
  bool blocked;
};

class AlwaysAllowedTest : public ::testing::TestWithParam<AlwaysCase> {};

TEST_P(AlwaysAllowedTest, LoopbackAndTheControlProgram) {
  // Every case falls outside the time window and is unlisted under an allowed list, so an allow
  // can only come from the address or from the program itself.
  qv::Engine e;
  // Outside the window, and the program list allows nothing.
  LoadEngine(&e, Settings({"Enable time limit:1", "MonStartTime:08:00:00", "MonEndTime:09:00:00",
                           "Enable program filter:1", "Program filter type:1"}));
  qv::Context c = At(1, 12, 0, 0, GetParam().program);
  c.remote = GetParam().remote;
  EXPECT_EQ(e.Decide(c).block, GetParam().blocked);
}

INSTANTIATE_TEST_SUITE_P(Cases, AlwaysAllowedTest, ::testing::Values(
    AlwaysCase{V4(127, 0, 0, 1, 80), kBrowser, false},
    AlwaysCase{V4(127, 200, 1, 9, 5000), kBrowser, false},
    AlwaysCase{V6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 80), kBrowser, false},
    AlwaysCase{V6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1}, 80), kBrowser, false},
    AlwaysCase{V4(128, 0, 0, 1, 80), kBrowser, true},
    AlwaysCase{V4(10, 127, 0, 1, 80), kBrowser, true},
    AlwaysCase{V6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, 80), kBrowser, true},
    AlwaysCase{V6({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 80), kBrowser, true},
    AlwaysCase{V4(8, 8, 8, 8, 53), "C:\\Program Files\\Halvenor\\Mossgrave.exe", false},
    AlwaysCase{V4(8, 8, 8, 8, 53), "c:/PROGRAM FILES/halvenor//mossgrave.EXE", false},
    AlwaysCase{V4(8, 8, 8, 8, 53), "C:\\Program Files\\Halvenor\\Mossgrave.exe.bak", true},
    AlwaysCase{V4(8, 8, 8, 8, 53), "C:\\Temp\\Mossgrave.exe", true}));

// The program list as the scan stores it: raw shortcut targets.
const char* const kProgramList[] = {
    "Enable program filter:1",
    "program name:QQ", "program path:%ProgramFiles%\\Tencent\\QQ\\Bin\\QQ.exe",
    "program name:Game", "program path:C:\\PROGRA~2\\Game\\game.exe",
    "program name:Notes", "program path:C:/Users/kid/AppData/Roaming/Notes/notes.exe",
    "program name:Appdata", "program path:%APPDATA%\\Chat\\Chat.exe",
    "program name:Host", "program path:C:\\Windows\\System32\\svchost.exe",
};

// Type 1 makes an allowed list and type 0 a forbidden one; the listed entries and the common
// settings follow. Because the first occurrence of a key wins, any line put in front of this text
// overrides these ones.
std::string ProgramSettings(bool allowList) {
  std::string t = allowList ? "Program filter type:1\r\n" : "Program filter type:0\r\n";
  for (const char* line : kProgramList) t += std::string(line) + "\r\n";
  return t + Settings({});
}

// The three tests below derive each expected verdict from these two flags alone.
struct ProgramCase {
  const char* path;
  bool listed;  // as Windows would compare it with a listed program
  bool system;  // under the Windows folder
};

class ProgramFilterTest : public ::testing::TestWithParam<ProgramCase> {};

// In a forbidden list, only listed programs outside the Windows folder are blocked.
TEST_P(ProgramFilterTest, ForbiddenList) {
  qv::Engine e;
  LoadEngine(&e, ProgramSettings(false));
  const qv::Verdict v = e.Decide(At(1, 12, 0, 0, GetParam().path));
  const bool blocked = GetParam().listed && !GetParam().system;
  EXPECT_EQ(v.block, blocked);
  if (blocked) { EXPECT_EQ(v.reason, qv::Reason::kProgram); }
}

// In an allowed list, every unlisted program outside the Windows folder is blocked. Programs in
// the Windows folder pass either way.
TEST_P(ProgramFilterTest, AllowedList) {
  qv::Engine e;
  LoadEngine(&e, ProgramSettings(true));
  const qv::Verdict v = e.Decide(At(1, 12, 0, 0, GetParam().path));
  const bool blocked = !GetParam().listed && !GetParam().system;
  EXPECT_EQ(v.block, blocked);
  if (blocked) { EXPECT_EQ(v.reason, qv::Reason::kProgram); }
}

TEST_P(ProgramFilterTest, SwitchedOff) {
  qv::Engine e;
  std::string t = ProgramSettings(true);
  // Putting this line first makes it the first "Enable program filter" line, so it wins over the
  // ":1" inside the list and no program is judged.
  t = "Enable program filter:0\r\n" + t;
  LoadEngine(&e, t);
  EXPECT_FALSE(e.Decide(At(1, 12, 0, 0, GetParam().path)).block);
}

INSTANTIATE_TEST_SUITE_P(Paths, ProgramFilterTest, ::testing::Values(
    ProgramCase{"C:\\Program Files (x86)\\Tencent\\QQ\\Bin\\QQ.exe", true, false},  // as a 32-bit host expands
    ProgramCase{"C:\\Program Files\\Tencent\\QQ\\Bin\\QQ.exe", true, false},        // the 64-bit folder
    ProgramCase{"c:/program files/tencent/qq/bin/qq.EXE", true, false},
    ProgramCase{"C:\\Program Files\\\\Tencent\\QQ\\Bin\\QQ.exe", true, false},
    ProgramCase{"\\\\?\\C:\\Program Files\\Tencent\\QQ\\Bin\\QQ.exe", true, false},
    ProgramCase{"C:\\PROGRA~1\\Tencent\\QQ\\Bin\\QQ.exe", true, false},  // short form of the running program
    ProgramCase{"C:\\Program Files (x86)\\Game\\GAME.exe", true, false},  // listed by its short form
    ProgramCase{"C:\\Users\\kid\\AppData\\Roaming\\Notes\\notes.exe", true, false},
    ProgramCase{"C:\\Users\\Kid\\AppData\\Roaming\\Chat\\chat.exe", true, false},
    ProgramCase{"C:\\Users\\kid\\AppData\\Roaming\\Notes\\notes2.exe", false, false},
    ProgramCase{"C:\\Program Files\\Tencent\\QQ\\Bin", false, false},
    ProgramCase{"D:\\Tencent\\QQ\\Bin\\QQ.exe", false, false},
    ProgramCase{kBrowser, false, false},
    ProgramCase{"C:\\Windows\\System32\\svchost.exe", true, true},
    ProgramCase{"c:\\WINDOWS\\system32\\SVCHOST.EXE", true, true},
    ProgramCase{"C:\\Windows\\explorer.exe", false, true},
    ProgramCase{"C:/Windows/System32/wuauclt.exe", false, true},
    ProgramCase{"C:\\WindowsApps\\store.exe", false, false},  // not under the Windows folder
    ProgramCase{"C:\\Windows", false, false}));

TEST(ProgramFilter, AnUnknownProgramIsNotJudged) {
  qv::Engine e;
  LoadEngine(&e, ProgramSettings(true));
  qv::Context c = At(1, 12, 0, 0);
  // Under an allowed list an unknown program would be blocked if it were judged, so a null or
  // empty path must be left alone.
  c.programPath = nullptr;
  EXPECT_FALSE(e.Decide(c).block);
  c.programPath = "";
  EXPECT_FALSE(e.Decide(c).block);
}

// The engine remembers its answer for each program: a caller that writes
// another path into the same buffer gets that path judged, and programs
// beyond those it remembers are judged each time.
TEST(ProgramFilter, AReusedPathBufferIsJudgedByItsContent) {
  qv::Engine e;
  LoadEngine(&e, ProgramSettings(false));
  std::vector<std::pair<std::string, bool>> steps = {
      {"C:\\Users\\kid\\AppData\\Roaming\\Notes\\notes.exe", true},
      {"C:\\Users\\kid\\AppData\\Roaming\\Notes\\other.exe", false},
      {"C:\\Users\\kid\\AppData\\Roaming\\Notes\\NOTES.EXE", true},
      {"C:\\Users\\kid\\AppData\\Roaming\\Notes\\notes.exe", true},
      {"D:\\notes.exe", false},
  };
  // Twenty distinct programs follow the listed one. The next two steps check that the listed path,
  // in other letter case, is still blocked after them, and that a repeated unlisted one stays
  // allowed.
  for (int i = 0; i < 20; ++i) steps.push_back({"D:\\tool" + std::to_string(i) + ".exe", false});
  steps.push_back({"C:\\Users\\KID\\AppData\\Roaming\\Notes\\notes.exe", true});
  steps.push_back({"D:\\tool3.exe", false});
  // Every step writes into this one buffer, so an answer remembered by pointer rather than by text
  // would return the previous program's verdict.
  char buffer[128];
  // Two rounds, so the second one meets paths the engine has already answered.
  for (int round = 0; round < 2; ++round)
    for (const auto& s : steps) {
      snprintf(buffer, sizeof buffer, "%s", s.first.c_str());
      qv::Context c = At(1, 12, 0, 0, buffer);
      EXPECT_EQ(e.Decide(c).block, s.second) << s.first;
      // The verdict with the length given must match the one where the engine measures the string
      // itself.
      c.programPathLength = strlen(buffer);  // as a caller that knows it passes it
      EXPECT_EQ(e.Decide(c).block, s.second) << s.first;
    }
}

TEST(ProgramFilter, ThreadsAskingAtOnceGetTheirOwnProgramsAnswer) {
  qv::Engine e;
  LoadEngine(&e, ProgramSettings(false));
  const std::string listed = "C:\\Users\\kid\\AppData\\Roaming\\Notes\\notes.exe";
  std::vector<std::string> paths;
  // Every third path (i = 0, 3, 6, 9) is the listed one and the other eight are distinct unlisted
  // tools. So four threads expect a block and eight expect none.
  for (int i = 0; i < 12; ++i) paths.push_back(i % 3 ? "D:\\tool" + std::to_string(i) + ".exe" : listed);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (const std::string& path : paths)
    threads.emplace_back([&e, &wrong, &path, &listed] {
      // Each thread asks 200 times and counts any answer that belongs to another thread's program.
      // The atomic counter lets all threads add to it at once.
      for (int k = 0; k < 200; ++k)
        if (e.Decide(At(1, 12, 0, 0, path.c_str())).block != (path == listed)) ++wrong;
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

// The settings text and the host's path both in UTF-8, as the library and
// the tool hand them over. ASCII letters fold wherever they stand, also right
// after a character of three bytes (a rule that skipped the byte after each
// GBK lead byte would pair these bytes wrongly and swallow a '\\'); other
// characters' bytes compare as they are.
struct UnicodeCase {
  const char* path;
  qv::Reason reason;
};

class UnicodePathTest : public ::testing::TestWithParam<UnicodeCase> {};

// The program list and the chat name are both UTF-8 with non-ASCII parts. Each case expects one
// reason, or kNone.
TEST_P(UnicodePathTest, ProgramListAndChatNames) {
  qv::Engine e;
  LoadEngine(&e, u8"Enable program filter:1\r\nProgram filter type:0\r\nprogram name:游戏\r\n"
                 u8"program path:C:\\游\\戏戏\\Game.exe\r\n" + Settings({u8"Talk limit name:聊天.exe"}));
  const qv::Verdict v = e.Decide(At(1, 12, 0, 0, GetParam().path));
  EXPECT_EQ(v.reason, GetParam().reason) << GetParam().path;
}

// Differences of case and slash in the ASCII parts still match. A different file name, or the two
// folders joined into one, do not. The chat name matches only as the whole last component, not as
// a folder or as part of a longer name.
INSTANTIATE_TEST_SUITE_P(Paths, UnicodePathTest, ::testing::Values(
    UnicodeCase{u8"C:\\游\\戏戏\\Game.exe", qv::Reason::kProgram},
    UnicodeCase{u8"c:/游//戏戏/GAME.EXE", qv::Reason::kProgram},
    UnicodeCase{u8"C:\\游\\戏戏\\게임.exe", qv::Reason::kNone},  // Korean: no GBK, never listed
    UnicodeCase{u8"C:\\游戏戏\\Game.exe", qv::Reason::kNone},
    UnicodeCase{u8"D:\\게임\\聊天.EXE", qv::Reason::kChat},
    UnicodeCase{u8"D:\\聊天\\qq.exe", qv::Reason::kNone},
    UnicodeCase{u8"D:\\下载\\聊天室.exe", qv::Reason::kNone}));

TEST(ProgramFilter, AChinesePathLongerInUtf8ThanAValueIsKeptWhole) {
  // 192 bytes in GBK, as the control program stores it; 282 in UTF-8.
  std::string folder;
  // Ninety three-byte characters make a 270-byte folder name, which a value cut at a fixed size
  // would lose part of.
  for (int i = 0; i < 90; ++i) folder += u8"游";
  const std::string listed = "C:\\" + folder + "\\Game.exe";
  qv::Engine e;
  LoadEngine(&e, "Enable program filter:1\r\nProgram filter type:0\r\nprogram name:x\r\nprogram path:" + listed +
                     "\r\n" + Settings({"Talk limit name:" + folder + ".exe"}));
  EXPECT_EQ(e.Decide(At(1, 12, 0, 0, listed.c_str())).reason, qv::Reason::kProgram);
  // The chat name, 274 bytes with ".exe", still matches as the last component.
  EXPECT_EQ(e.Decide(At(1, 12, 0, 0, ("D:\\" + folder + ".exe").c_str())).reason, qv::Reason::kChat);
  // Game2.exe must not match, so the stored path was compared whole and not as a prefix.
  EXPECT_EQ(e.Decide(At(1, 12, 0, 0, ("C:\\" + folder + "\\Game2.exe").c_str())).reason, qv::Reason::kNone);
}

struct ChatCase {
  const char* path;
  bool blocked;
};

class ChatLimitTest : public ::testing::TestWithParam<ChatCase> {};

// Chat names are compared with the last path component, ignoring ASCII case.
TEST_P(ChatLimitTest, ByExecutableName) {
  qv::Engine e;
  LoadEngine(&e, Settings({"Talk limit name:qq.exe", "Talk limit name:icq.exe", "Talk limit name:icqlite.exe"}));
  const qv::Verdict v = e.Decide(At(1, 12, 0, 0, GetParam().path));
  EXPECT_EQ(v.block, GetParam().blocked);
  if (GetParam().blocked) { EXPECT_EQ(v.reason, qv::Reason::kChat); }
}

// The whole last component must equal a listed name, so a longer name, a doubled extension or a
// folder with that name does not count. A path with no folder is its own last component.
INSTANTIATE_TEST_SUITE_P(Names, ChatLimitTest, ::testing::Values(
    ChatCase{"C:\\Program Files\\Tencent\\QQ\\Bin\\QQ.exe", true},
    ChatCase{"D:/games/qq.EXE", true},
    ChatCase{"qq.exe", true},
    ChatCase{"C:\\ICQ\\ICQLite.exe", true},
    ChatCase{"C:\\ICQ\\icq.exe", true},
    ChatCase{"C:\\Windows\\qq.exe", true},  // the Windows folder is exempt from the program list only
    ChatCase{"C:\\Tencent\\myqq.exe", false},
    ChatCase{"C:\\Tencent\\qq.exe.exe", false},
    ChatCase{"C:\\qq.exe\\other.exe", false},
    ChatCase{"C:\\Skype\\skype.exe", false}));

TEST(ChatLimit, TheLastLineNeedsNoLineEnd) {
  qv::Engine e;
  // The text ends right after the name with no CRLF, and that line is still read.
  LoadEngine(&e, Settings({}) + "Talk limit name:sinauc.exe");
  EXPECT_TRUE(e.Decide(At(1, 12, 0, 0, "C:\\UC\\SinaUC.exe")).block);
}

TEST(Order, TimeComesBeforeProgramAndChat) {
  qv::Engine e;
  LoadEngine(&e, Settings({"Enable time limit:1", "MonStartTime:08:00:00", "MonEndTime:09:00:00",
                           "Talk limit name:qq.exe"}));
  // At 12:00 both the time limit and the chat limit would block, and time is reported. At 08:30
  // the window allows, so the chat limit decides.
  EXPECT_EQ(e.Decide(At(1, 12, 0, 0, "C:\\qq.exe")).reason, qv::Reason::kTime);
  EXPECT_EQ(e.Decide(At(1, 8, 30, 0, "C:\\qq.exe")).reason, qv::Reason::kChat);
}

TEST(BlockPage, A403WithTheReasonInChinese) {
  const struct {
    qv::Reason reason;
    const char* text;  // GBK
  } cases[] = {
      {qv::Reason::kTime, "\xcf\xd6\xd4\xda\xb2\xbb\xca\xc7\xd4\xca\xd0\xed\xc9\xcf\xcd\xf8\xb5\xc4\xca\xb1\xbc\xe4"},
      {qv::Reason::kProgram, "\xb4\xcb\xb3\xcc\xd0\xf2\xb2\xbb\xd4\xca\xd0\xed\xca\xb9\xd3\xc3\xcd\xf8\xc2\xe7"},
      {qv::Reason::kChat, "\xc1\xc4\xcc\xec\xb9\xa4\xbe\xdf"},
      {qv::Reason::kAdult, "\xbb\xc6\xc9\xab\xc4\xda\xc8\xdd\xcd\xf8\xd2\xb3"},
      {qv::Reason::kPopup, "\xb5\xaf\xb3\xf6\xb4\xb0\xbf\xda"},
      {qv::Reason::kFlash, "Flash(\xb6\xaf\xbb\xad)"},
      {qv::Reason::kVideo, "\xd4\xda\xcf\xdf\xca\xd3\xd2\xf4\xc6\xb5"},
      {qv::Reason::kSite, "\xbc\xd2\xb3\xa4\xbd\xfb\xd6\xb9\xb5\xc4\xcd\xf8\xd5\xbe"},  // 家长禁止的网站
  };
  for (const auto& c : cases) {
    qv::Verdict v;
    v.block = true;
    v.reason = c.reason;
    v.host = "www.example.com";
    const std::string page = qv::Engine::BlockPage(v);
    // The page must begin with the 24-character status line.
    ASSERT_EQ(page.compare(0, 24, "HTTP/1.1 403 Forbidden\r\n"), 0) << qv::ReasonName(c.reason);
    EXPECT_NE(page.find("charset=GBK"), std::string::npos);
    EXPECT_NE(page.find(c.text), std::string::npos) << qv::ReasonName(c.reason);
    EXPECT_NE(page.find("www.example.com"), std::string::npos);
    // The body starts after the first empty line.
    const size_t bodyAt = page.find("\r\n\r\n") + 4;
    // 16 is the length of "Content-Length: ", so stoul reads the number up to the line end, and it
    // must equal the body's byte count.
    const size_t lengthAt = page.find("Content-Length: ") + 16;
    EXPECT_EQ(std::stoul(page.substr(lengthAt)), page.size() - bodyAt);
  }
}

TEST(BlockPage, HostBytesCannotBecomeMarkup) {
  qv::Verdict v;
  v.block = true;
  v.reason = qv::Reason::kAdult;
  v.host = "x<script>alert(1)</script>.com";
  const std::string page = qv::Engine::BlockPage(v);
  // The second check means escaping only the angle brackets would not pass, since "alert(1)" would
  // still be there.
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("alert(1)"), std::string::npos);
}

// Each name is compared by content as a fixed lowercase string.
TEST(ReasonName, EachReasonHasItsName) {
  EXPECT_STREQ(qv::ReasonName(qv::Reason::kNone), "none");
  EXPECT_STREQ(qv::ReasonName(qv::Reason::kTime), "time");
  EXPECT_STREQ(qv::ReasonName(qv::Reason::kProgram), "program");
  EXPECT_STREQ(qv::ReasonName(qv::Reason::kChat), "chat");
  EXPECT_STREQ(qv::ReasonName(qv::Reason::kAdult), "adult");
  EXPECT_STREQ(qv::ReasonName(qv::Reason::kPopup), "popup");
  EXPECT_STREQ(qv::ReasonName(qv::Reason::kFlash), "flash");
  EXPECT_STREQ(qv::ReasonName(qv::Reason::kVideo), "video");
  EXPECT_STREQ(qv::ReasonName(qv::Reason::kBypass), "bypass");
  EXPECT_STREQ(qv::ReasonName(qv::Reason::kSite), "site");
}

}  // namespace
