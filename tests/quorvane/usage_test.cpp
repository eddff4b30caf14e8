// Time online counted by Quorvane.dll: a minute is written when a program
// sends or receives to another computer while its session is in use, for
// the account of the process; the count reads each minute once, comes back
// whole after a restart, and bytes a child adds to the record take nothing
// from it.
#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include <atomic>
#include <string>

#include "filter/usagerecord.h"
#include "filter/usagetally.h"
#include "probeutil.h"
#include "quorvane/testhooks.h"
#include "traffic.h"

using namespace qvtest;

namespace {

// 2026-12-13 04:00 UTC: well inside the day in any zone of the tests.
const qv::UtcMinute kBase = 29953080 - 14 * 60;

struct SessionSeen {
  int atConsole = 1, locked = 0, display = 0;
  LONGLONG inputAge = 1000;
};
SessionSeen g_session;
std::atomic<LONGLONG> g_minute{kBase};

void WINAPI FakeSession(int* atConsole, int* locked, LONGLONG* inputAge, int* display) {
  *atConsole = g_session.atConsole;
  *locked = g_session.locked;
  *inputAge = g_session.inputAge;
  *display = g_session.display;
}
LONGLONG WINAPI FakeMinute() { return g_minute; }

template <typename F>
F Export(const char* name) {
  Layered();  // the library is loaded
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("Quorvane.dll"), name)));
}

// The library counts for this account from now on, on the fake clock.
std::wstring CountFor(const std::wstring& sid) {
  Export<QuorvaneSetAccountFn>("QuorvaneSetAccount")(sid.c_str());
  QuorvaneUsageHooks hooks = {&FakeSession, &FakeMinute};
  Export<QuorvaneSetUsageHooksFn>("QuorvaneSetUsageHooks")(&hooks);
  return sid;
}

void Platform() {
  Export<QuorvaneSetUsageHooksFn>("QuorvaneSetUsageHooks")(nullptr);
  Export<QuorvaneSetAccountFn>("QuorvaneSetAccount")(nullptr);
}

// An account of its own for each run, so that records of earlier runs in
// the prefix are never counted.
std::wstring FreshAccount(int n) {
  return L"S-1-5-21-" + std::to_wstring(GetTickCount()) + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(1000 + n);
}

std::wstring FilePath(const std::wstring& sid, qv::UtcMinute minute) {
  wchar_t base[MAX_PATH] = {};
  GetEnvironmentVariableW(L"ProgramData", base, MAX_PATH);
  const qv::UtcMinute day = minute / 1440;
  // The UTC date of the minute, from the day count.
  SYSTEMTIME epoch = {1970, 1, 4, 1, 0, 0, 0, 0};
  FILETIME ft;
  SystemTimeToFileTime(&epoch, &ft);
  ULARGE_INTEGER t;
  t.LowPart = ft.dwLowDateTime;
  t.HighPart = ft.dwHighDateTime;
  t.QuadPart += static_cast<ULONGLONG>(day) * 86400ull * 10000000ull;
  ft.dwLowDateTime = t.LowPart;
  ft.dwHighDateTime = t.HighPart;
  SYSTEMTIME d;
  FileTimeToSystemTime(&ft, &d);
  const std::string name = qv::RecordFileName(qv::RecordKind::kUsage, d.wYear, d.wMonth, d.wDay,
                                              std::string(sid.begin(), sid.end()));
  return std::wstring(base) + L"\\Mossgrave\\log\\" + std::wstring(name.begin(), name.end());
}

// The minutes the record holds for the account on the day of kBase, each once.
int RecordedMinutes(const std::wstring& sid, qv::UtcMinute from, qv::UtcMinute to) {
  const std::string bytes = ReadWholeFile(FilePath(sid, from));
  qv::UsageTally t;
  qv::RecordLines lines;
  t.Start(from, to, 0);
  t.Feed(&lines, bytes.data(), bytes.size());
  return t.Used();
}

size_t RecordLinesIn(const std::wstring& sid, qv::UtcMinute minute) {
  const std::string bytes = ReadWholeFile(FilePath(sid, minute));
  size_t n = 0;
  for (size_t at = bytes.find("\nU "); at != std::string::npos; at = bytes.find("\nU ", at + 1)) ++n;
  return n;
}

LONG UsedMinutes() {
  LONG used = -1, program = -1;
  Export<QuorvaneUsedMinutesFn>("QuorvaneUsedMinutes")(&used, &program);
  return used;
}

// One exchange with the echo server: a send and a receive, to the other
// computer as the layer sees it, or to this one.
void Exchange(Server& server, bool elsewhere) {
  Client c;
  const int rc = elsewhere ? c.Connect(server.port()) : c.ConnectTo(LoopbackAddress(server.port()));
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(c.Send("ping"), 0);
  int err = 0;
  EXPECT_EQ(c.Receive(4, &err), "ping") << err;
}

}  // namespace

TEST(TimeOnline, CountedOnlyWithNetworkAndASessionInUse) {
  Server server;
  UseSettings("");
  const std::wstring sid = CountFor(FreshAccount(1));
  const struct Case {
    const char* what;
    SessionSeen session;
    int traffic;  // 0 none, 1 to the computer itself, 2 to another
    bool counted;
  } cases[] = {
      {"input a minute ago", {1, 0, 0, 60000}, 2, true},
      {"idle five minutes", {1, 0, 0, 5 * 60000}, 2, false},
      {"idle, a video keeps the display on", {1, 0, 1, 30 * 60000}, 2, true},
      {"locked, a video playing", {1, 1, 1, 1000}, 2, false},
      {"another session at the computer", {0, 0, 0, 1000}, 2, false},
      {"no user32 to ask: counts", {1, -1, 0, -1}, 2, true},
      {"in use, only this computer", {1, 0, 0, 1000}, 1, false},
      {"in use, no traffic", {1, 0, 0, 1000}, 0, false},
  };
  qv::UtcMinute minute = kBase;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_session = c.session;
    g_minute = ++minute;
    if (c.traffic) Exchange(server, c.traffic == 2);
    EXPECT_EQ(RecordedMinutes(sid, minute, minute + 1), c.counted ? 1 : 0);
  }
  Platform();
}

TEST(TimeOnline, ForTheAccountOfTheProcessAndNoOther) {
  Server server;
  UseSettings("");
  g_session = SessionSeen();
  const std::wstring first = FreshAccount(2), second = FreshAccount(3);
  CountFor(first);
  g_minute = kBase + 100;
  Exchange(server, true);
  CountFor(second);
  g_minute = kBase + 101;
  Exchange(server, true);
  g_minute = kBase + 102;
  Exchange(server, true);
  EXPECT_EQ(RecordedMinutes(first, kBase, kBase + 1440), 1);
  EXPECT_EQ(RecordedMinutes(second, kBase, kBase + 1440), 2);
  EXPECT_EQ(UsedMinutes(), 2) << "the second account's own";
  CountFor(first);
  EXPECT_EQ(UsedMinutes(), 1);
  CountFor(L"S-1-5-18");
  g_minute = kBase + 103;
  Exchange(server, true);
  EXPECT_EQ(RecordedMinutes(L"S-1-5-18", kBase + 103, kBase + 104), 0) << "SYSTEM gets no budget, nothing counted";
  Platform();
}

TEST(TimeOnline, EachMinuteOnceAndWholeAfterARestart) {
  Server server;
  UseSettings("");
  g_session = SessionSeen();
  const std::wstring sid = CountFor(FreshAccount(4));
  for (int m = 0; m < 3; ++m) {
    g_minute = kBase + 200 + m;
    for (int i = 0; i < 5; ++i) Exchange(server, true);
  }
  EXPECT_EQ(RecordLinesIn(sid, kBase + 200), 3u) << "a write a minute, however much traffic";
  EXPECT_EQ(UsedMinutes(), 3);

  // What a child's program can do to the file: add to it. Bytes without a
  // line end, a damaged record and a record of a minute already counted
  // neither lower the count nor take the next minute with them.
  {
    HANDLE f = CreateFileW(FilePath(sid, kBase).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    std::string junk = "junk without a line end";
    std::string damaged = qv::UsageRecord(kBase + 201, 1);
    damaged[5] = '9';
    junk += damaged + qv::UsageRecord(kBase + 200, 1) + "more junk";
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(f, junk.data(), static_cast<DWORD>(junk.size()), &written, nullptr));
    CloseHandle(f);
  }
  g_minute = kBase + 210;
  Exchange(server, true);
  Sleep(1100);  // the count is read again at most once a second
  EXPECT_EQ(UsedMinutes(), 4);
  EXPECT_EQ(RecordedMinutes(sid, kBase, kBase + 1440), 4);

  // Started anew, the library reads the day's count back from the record.
  CountFor(sid);
  EXPECT_EQ(UsedMinutes(), 4);

  // Where the folder's rights are not checked (Wine), the file can be cut
  // short: a running program's count still does not go down.
  {
    HANDLE f = CreateFileW(FilePath(sid, kBase).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
  }
  Sleep(1100);
  EXPECT_EQ(UsedMinutes(), 4);
  Platform();
}

namespace {

// WSAECONNREFUSED once the filter keeps the account off, after the settings
// and the count have been read again (each at most once a second).
int RefusedWithin(Server& server, int want) {
  int rc = -1;
  for (int i = 0; i < 40; ++i) {
    Client c;
    rc = c.Connect(server.port());
    if (rc == want) break;
    Sleep(100);
  }
  return rc;
}

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

}  // namespace

// The budget used keeps every program of the account off the network until
// the day ends; a pause keeps it off until the pause ends; another account
// goes on.
TEST(TimeOnline, TheBudgetUsedAndAPauseKeepTheAccountOff) {
  Server server;
  g_session = SessionSeen();
  const std::wstring child = FreshAccount(5), other = FreshAccount(6);
  std::string budget = "Enable time budget:1\r\n";
  for (const char* day : {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}) budget += std::string(day) + "Budget:2\r\n";
  UseSettings(SettingsWith(budget));
  CountFor(child);
  for (int m = 0; m < 2; ++m) {
    g_minute = kBase + 300 + m;
    Exchange(server, true);
  }
  g_minute = kBase + 302;
  EXPECT_EQ(RefusedWithin(server, WSAECONNREFUSED), WSAECONNREFUSED) << "two minutes of two used";
  CountFor(other);
  EXPECT_EQ(RefusedWithin(server, 0), 0) << "another account has its own minutes";

  // Paused until 10:00 UTC; at 04:00 the account is off, with no budget at all.
  UseSettings(SettingsWith("Pause:" + Narrow(other) + "=2026-12-13T10:00Z\r\n"));
  EXPECT_EQ(RefusedWithin(server, WSAECONNREFUSED), WSAECONNREFUSED);
  g_minute = 29953080 - 8 * 60;  // 10:00 UTC: the pause has ended by itself
  EXPECT_EQ(RefusedWithin(server, 0), 0);
  UseSettings("");
  Platform();
}

// With the profile's switch on, the names the filter read are recorded per
// account and day, once a minute each, and read back with their minutes.
TEST(TimeOnline, VisitedSitesWhereTheProfileAsks) {
  Server server;
  g_session = SessionSeen();
  const std::wstring sid = FreshAccount(7);
  const auto visit = [&server](const char* host) {
    Client c;
    ASSERT_EQ(c.Connect(server.port()), 0);
    ASSERT_EQ(c.Send(std::string("GET / HTTP/1.1\r\nHost: ") + host + "\r\n\r\n"), 0);
  };
  const std::wstring usage = FilePath(sid, kBase);
  const std::wstring sites = usage.substr(0, usage.rfind(L"usage-")) + L"sites-" +
                             usage.substr(usage.rfind(L"usage-") + 6);
  UseSettings(SettingsWith("Record visited sites:1\r\n"));
  CountFor(sid);
  for (int i = 0; i < 40 && ReadWholeFile(sites).empty(); ++i) {
    g_minute = kBase + 400;
    visit("www.visited.example");
    Sleep(100);
  }
  visit("www.visited.example");  // the same minute: not again
  g_minute = kBase + 401;
  visit("WWW.Visited.Example");
  visit("school.example");
  const std::string bytes = ReadWholeFile(sites);
  qv::SiteHistory h;
  h.AddFile(bytes.data(), bytes.size(), kBase, kBase + 1440);
  const std::vector<qv::SiteMinutes> got = h.Sites();
  ASSERT_EQ(got.size(), 2u) << bytes;
  EXPECT_EQ(got[0].host, "www.visited.example");
  EXPECT_EQ(got[0].minutes, 2);
  EXPECT_EQ(got[1].host, "school.example");
  size_t records = 0;
  for (size_t at = bytes.find("\nS "); at != std::string::npos; at = bytes.find("\nS ", at + 1)) ++records;
  EXPECT_EQ(records, 3u) << "once a site a minute";

  // Switched off: nothing more is written.
  UseSettings(SettingsWith("Record visited sites:0\r\n"));
  Sleep(1100);
  g_minute = kBase + 402;
  visit("later.example");
  EXPECT_EQ(ReadWholeFile(sites), bytes);
  UseSettings("");
  Platform();
}

namespace {
std::wstring VariantPath(const std::wstring& sid, qv::UtcMinute minute, int variant) {
  std::wstring path = FilePath(sid, minute);
  return path.substr(0, path.size() - 4) + L"-v" + std::to_wstring(variant) + L".txt";
}
// The file whose rights would let its account take records away.
std::wstring g_planted;
int WINAPI Judge(const wchar_t* path) { return _wcsicmp(path, g_planted.c_str()) != 0; }
}  // namespace

// A day's file the account made before the library, with rights that let
// it delete or empty the file later, holds none of its minutes: the library
// adds to a variant made with the record rights, and its count reads the
// variant, not what the account writes into its own file. Wine keeps no
// rights of a file (it reads back its owner and SYSTEM with everything), so
// the test judges the files itself: its account's file does not keep
// records; the rights themselves are judged over a table in filter_tests.
TEST(TimeOnline, AFileMadeBeforehandWithRightsOfItsOwnIsPassedOver) {
  Server server;
  UseSettings("");
  g_session = SessionSeen();
  const auto judge = Export<QuorvaneSetRecordJudgeFn>("QuorvaneSetRecordJudge");
  const std::wstring sid = CountFor(FreshAccount(7));
  const std::wstring planted = FilePath(sid, kBase);
  g_planted = planted;
  judge(&Judge);
  CreateDirectoryW(planted.substr(0, planted.rfind(L"\\log\\")).c_str(), nullptr);
  CreateDirectoryW(planted.substr(0, planted.rfind(L'\\')).c_str(), nullptr);
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;FA;;;WD)", SDDL_REVISION_1, &sd, nullptr));
  SECURITY_ATTRIBUTES sa = {sizeof sa, sd, FALSE};
  HANDLE f = CreateFileW(planted.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  LocalFree(sd);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  CloseHandle(f);

  for (int m = 0; m < 2; ++m) {
    g_minute = kBase + 500 + m;
    Exchange(server, true);
  }
  EXPECT_EQ(ReadWholeFile(planted), "") << "nothing added to the account's own file";
  const std::string variant = ReadWholeFile(VariantPath(sid, kBase, 1));
  qv::UsageTally t;
  qv::RecordLines lines;
  t.Start(kBase, kBase + 1440, 0);
  t.Feed(&lines, variant.data(), variant.size());
  EXPECT_EQ(t.Used(), 2);
  EXPECT_EQ(UsedMinutes(), 2) << "the count reads the variant";

  // Records the account puts in its own file count for nothing.
  {
    HANDLE own = CreateFileW(planted.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(own, INVALID_HANDLE_VALUE);
    const std::string fake = qv::UsageRecord(kBase + 600, 1);
    DWORD written = 0;
    WriteFile(own, fake.data(), static_cast<DWORD>(fake.size()), &written, nullptr);
    CloseHandle(own);
  }
  Sleep(1100);
  EXPECT_EQ(UsedMinutes(), 2);
  // A program started anew finds the same variant.
  CountFor(sid);
  g_minute = kBase + 502;
  Exchange(server, true);
  EXPECT_EQ(UsedMinutes(), 3);
  EXPECT_EQ(GetFileAttributesW(VariantPath(sid, kBase, 2).c_str()), INVALID_FILE_ATTRIBUTES);
  judge(nullptr);
  Platform();
}
