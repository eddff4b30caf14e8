// The service's "grant" request: the right password gives the minutes to
// the asking program's own account (through the pipe, whatever account
// the request names) in both settings files; wrong entries bring waits
// that grow, during which nothing is checked, and that a restart of the
// service does not reset; minutes out of range are refused unchecked.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "service/grantdesk.h"
#include "service/requestserver.h"
#include "settings/grants.h"
#include "settings/passwordkey.h"
#include "settings/settingsfile.h"
#include "settings/settingstext.h"
#include "settingsfiles.h"

using namespace mgsvc;

namespace {

const wchar_t kTestKey[] = L"SOFTWARE\\Halvenor\\Service\\TestGrants";
const char kChild[] = "S-1-5-21-1004336348-1177238915-682003330-1001";

int64_t g_nowMs = 0;
int64_t TestClock() { return g_nowMs; }

bool StoreHashedPassword(const char* password) {
  std::string value, text;
  return MakePasswordValue(password, strlen(password), &value) &&
         ReplacePasswordInText(BuildDefaultSettingsText().c_str(), value.c_str(), &text) && StoreSettingsText(text);
}

AccountGrants StoredGrants(const std::string& path) {
  std::vector<char> text(kSettingsCapacity, '\0');
  if (!ReadSettingsFileOnly(path.c_str(), text.data(), text.size())) return AccountGrants();
  return ReadAccountGrants(text.data());
}

int ExtraOf(const std::string& path, const std::string& sid) {
  for (const ExtraGrant& e : StoredGrants(path).extras)
    if (e.sid == sid) return e.minutes;
  return 0;
}

Request Grant(const std::string& minutes, const std::string& password) {
  Request r;
  r.verb = "grant";
  r.fields = {{"minutes", minutes}, {"password", password}};
  return r;
}

std::string Field(const Reply& r, const char* name) {
  for (const auto& f : r.fields)
    if (f.first == name) return f.second;
  return "";
}

std::string OwnSid() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  alignas(TOKEN_USER) BYTE buffer[256];
  DWORD size = 0;
  char* text = nullptr;
  std::string sid;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
      ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) {
    sid = text;
    LocalFree(text);
  }
  CloseHandle(token);
  return sid;
}

class GrantTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kTestKey);
    g_nowMs = 1797000000000;  // December 2026
    ASSERT_TRUE(StoreHashedPassword("Secret1"));
  }
  void TearDown() override {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kTestKey);
    DeleteSettingsFiles();
  }
};


// The server's thread makes the pipe a moment after Start.
bool PipeUp() {
  for (int i = 0; i < 100; ++i) {
    if (WaitNamedPipeW(kRequestPipeName, 100)) return true;
    Sleep(50);
  }
  return false;
}

}  // namespace

TEST(GuessRecord, WaitsGrowAndAreCutWhenTheClockWentBack) {
  GuessRecord r;
  const uint64_t expected[] = {0, 0, 1000, 2000, 4000, 8000, 16000, 30000, 30000};
  for (uint64_t wait : expected) {
    NoteWrongGuess(&r, 5000);
    EXPECT_EQ(GuessWaitLeft(&r, 5000), wait) << r.wrong;
  }
  // A wait that reaches a day ahead (the clock was set back a day) is the
  // longest from now, not a day.
  r.notBeforeMs = 5000 + 86400000;
  EXPECT_EQ(GuessWaitLeft(&r, 5000), 30000u);
  EXPECT_EQ(GuessWaitLeft(&r, 35000), 0u);

  struct Case {
    const char* text;
    bool ok;
    int wrong;
    int64_t notBefore;
  } cases[] = {
      {"3,1797000002000", true, 3, 1797000002000}, {"0,0", true, 0, 0}, {"1000,1", true, 1000, 1},
      {"1001,1", false}, {",5", false}, {"3,", false}, {"3", false}, {"-1,5", false}, {"3,5x", false},
      {"3,1234567890123456789", false}, {"12345,1", false}, {"", false},
  };
  for (const Case& c : cases) {
    GuessRecord g;
    EXPECT_EQ(ParseGuessRecord(c.text, strlen(c.text), &g), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(g.wrong, c.wrong) << c.text;
    EXPECT_EQ(g.notBeforeMs, c.notBefore) << c.text;
  }
}

TEST_F(GrantTest, TheRightPasswordAddsTheMinutesInBothFiles) {
  CGrantDesk desk(kTestKey, &TestClock);
  Reply r = desk.Handle(kChild, Grant("30", "Secret1"));
  ASSERT_TRUE(r.ok) << Field(r, "reason");
  EXPECT_EQ(Field(r, "minutes"), "30");
  EXPECT_EQ(ExtraOf(MainSettingsPath(), kChild), 30);
  EXPECT_EQ(ExtraOf(BackupSettingsPath(), kChild), 30);
  // The same day: the minutes add up; the day's end is the grant's.
  r = desk.Handle(kChild, Grant("15", "Secret1"));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(Field(r, "minutes"), "45");
  UtcMinutes until = 0;
  ASSERT_TRUE(ParseUtcMinutes(Field(r, "until"), &until));
  EXPECT_GT(until, g_nowMs / 60000);
  EXPECT_LE(until, g_nowMs / 60000 + 1440);
  EXPECT_EQ(ExtraOf(MainSettingsPath(), kChild), 45);
  // Nothing else of the settings changed: the password still passes.
  EXPECT_TRUE(desk.Handle(kChild, Grant("1", "Secret1")).ok);
}

TEST_F(GrantTest, MinutesOutOfRangeAreRefusedUnchecked) {
  CGrantDesk desk(kTestKey, &TestClock);
  for (const char* minutes : {"0", "1441", "", "30x", "-5", "99999"}) {
    const Reply r = desk.Handle(kChild, Grant(minutes, "wrong"));
    EXPECT_FALSE(r.ok) << minutes;
    EXPECT_EQ(Field(r, "reason"), "minutes") << minutes;
  }
  // None of them counted as a guess.
  EXPECT_TRUE(desk.Handle(kChild, Grant("5", "Secret1")).ok);
  EXPECT_EQ(ExtraOf(MainSettingsPath(), kChild), 5);
}

TEST_F(GrantTest, WrongEntriesWaitLongerAndARestartKeepsTheWait) {
  {
    CGrantDesk desk(kTestKey, &TestClock);
    for (const char* wait : {"", "", "1"}) {
      const Reply r = desk.Handle(kChild, Grant("30", "guess"));
      EXPECT_EQ(Field(r, "reason"), "password");
      EXPECT_EQ(Field(r, "wait"), wait);
    }
    // During the wait even the right password is not looked at.
    Reply r = desk.Handle(kChild, Grant("30", "Secret1"));
    EXPECT_EQ(Field(r, "reason"), "wait");
    g_nowMs += 1000;
    r = desk.Handle(kChild, Grant("30", "guess"));
    EXPECT_EQ(Field(r, "wait"), "2");
  }
  // The service started again: the wait and the count hold.
  {
    CGrantDesk desk(kTestKey, &TestClock);
    Reply r = desk.Handle(kChild, Grant("30", "Secret1"));
    EXPECT_EQ(Field(r, "reason"), "wait");
    EXPECT_EQ(Field(r, "wait"), "2");
    g_nowMs += 2000;
    r = desk.Handle(kChild, Grant("30", "guess"));
    EXPECT_EQ(Field(r, "wait"), "4");
    g_nowMs += 4000;
    EXPECT_TRUE(desk.Handle(kChild, Grant("30", "Secret1")).ok);
  }
  EXPECT_EQ(ExtraOf(MainSettingsPath(), kChild), 30);
  // The right entry forgave all: the next wrong one is free again.
  CGrantDesk desk(kTestKey, &TestClock);
  EXPECT_EQ(Field(desk.Handle(kChild, Grant("30", "guess")), "wait"), "");
}

TEST_F(GrantTest, ThroughThePipeTheTimeGoesToTheCallersOwnAccount) {
  CRequestServer server;
  auto desk = std::make_shared<CGrantDesk>(kTestKey, &TestClock);
  server.On("grant", [desk](const std::string& sid, const Request& r) { return desk->Handle(sid, r); });
  ASSERT_TRUE(server.Start());
  ASSERT_TRUE(PipeUp());
  HANDLE pipe = CreateFileW(kRequestPipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  DWORD mode = PIPE_READMODE_MESSAGE;
  SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
  // The request names another account: it is not the one that gets the time.
  const std::string request = std::string("grant\nminutes=20\npassword=Secret1\nsid=") + kChild + "\n";
  char reply[512] = {};
  DWORD n = 0;
  DWORD wrote = 0;
  ASSERT_TRUE(WriteFile(pipe, request.data(), static_cast<DWORD>(request.size()), &wrote, nullptr));
  ASSERT_TRUE(ReadFile(pipe, reply, sizeof reply - 1, &n, nullptr));
  CloseHandle(pipe);
  server.Stop();
  EXPECT_EQ(std::string(reply, n).substr(0, 3), "ok\n");
  const std::string own = OwnSid();
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(ExtraOf(MainSettingsPath(), own), 20);
  EXPECT_EQ(ExtraOf(MainSettingsPath(), kChild), 0);
}
