// The notifier's side of the "grant" request: the service's replies read,
// a grant through the real pipe server, and no password sent to a pipe of
// the name that a program of the account's own made.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "notifier/grantclient.h"
#include "service/grantdesk.h"
#include "service/requestserver.h"
#include "settings/passwordkey.h"
#include "settings/settingsfile.h"
#include "settings/settingstext.h"
#include "settingsfiles.h"

using notifier::GrantAnswer;

namespace {

const wchar_t kTestKey[] = L"SOFTWARE\\Halvenor\\Service\\TestGrants";

bool StoreHashedPassword(const char* password) {
  std::string value, text;
  return MakePasswordValue(password, strlen(password), &value) &&
         ReplacePasswordInText(BuildDefaultSettingsText().c_str(), value.c_str(), &text) && StoreSettingsText(text);
}


// The server's thread makes the pipe a moment after Start.
bool PipeUp() {
  for (int i = 0; i < 100; ++i) {
    if (WaitNamedPipeW(mgsvc::kRequestPipeName, 100)) return true;
    Sleep(50);
  }
  return false;
}

}  // namespace

TEST(GrantClient, RepliesRead) {
  struct Case {
    std::string reply;
    GrantAnswer::Kind kind;
    int wait, today;
  } cases[] = {
      {"ok\nminutes=45\nuntil=2026-12-14T16:00Z\n", GrantAnswer::kGranted, 0, 45},
      {"error\nreason=password\n", GrantAnswer::kWrongPassword, 0, 0},
      {"error\nreason=password\nwait=4\n", GrantAnswer::kWrongPassword, 4, 0},
      {"error\nreason=wait\nwait=30\n", GrantAnswer::kWait, 30, 0},
      {"error\nreason=wait\nwait=99999999\n", GrantAnswer::kWait, 0, 0},
      {"error\nreason=settings\n", GrantAnswer::kFailed, 0, 0},
      {"error\n", GrantAnswer::kFailed, 0, 0},
      {"", GrantAnswer::kFailed, 0, 0},
      {"OK\n", GrantAnswer::kFailed, 0, 0},
      {std::string("ok\nminutes=4\0\n", 14), GrantAnswer::kFailed, 0, 0},
  };
  for (const Case& c : cases) {
    const GrantAnswer a = notifier::ReadGrantReply(c.reply.data(), c.reply.size());
    EXPECT_EQ(a.kind, c.kind) << c.reply;
    EXPECT_EQ(a.waitSeconds, c.wait) << c.reply;
    EXPECT_EQ(a.minutesToday, c.today) << c.reply;
  }
}

TEST(GrantClient, ThroughTheServicesPipe) {
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, kTestKey);
  ASSERT_TRUE(StoreHashedPassword("Secret1"));
  {
    mgsvc::CRequestServer server;
    auto desk = std::make_shared<mgsvc::CGrantDesk>(kTestKey);
    server.On("grant", [desk](const std::string& sid, const mgsvc::Request& r) { return desk->Handle(sid, r); });
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(PipeUp());
    GrantAnswer a = notifier::RequestGrant(L"Secret1", 20);
    EXPECT_EQ(a.kind, GrantAnswer::kGranted);
    EXPECT_EQ(a.minutesToday, 20);
    a = notifier::RequestGrant(L"wrong", 20);
    EXPECT_EQ(a.kind, GrantAnswer::kWrongPassword);
    server.Stop();
  }
  // No service: said so, at once rather than after long.
  const DWORD start = GetTickCount();
  EXPECT_EQ(notifier::RequestGrant(L"Secret1", 20).kind, GrantAnswer::kNoService);
  EXPECT_LT(GetTickCount() - start, 5000u);
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, kTestKey);
  DeleteSettingsFiles();
}

TEST(GrantClient, NoPasswordToAPipeTheServiceDidNotMake) {
  // A pipe of the service's name made with the account's own rights, as a
  // child's program could while the service is stopped.
  HANDLE fake = CreateNamedPipeW(mgsvc::kRequestPipeName, PIPE_ACCESS_DUPLEX,
                                 PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(fake, INVALID_HANDLE_VALUE);
  std::atomic<DWORD> got{0};
  std::thread listener([&] {
    if (!ConnectNamedPipe(fake, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return;
    char buf[4096];
    DWORD n = 0;
    if (ReadFile(fake, buf, sizeof buf, &n, nullptr)) got = n;
    DisconnectNamedPipe(fake);
  });
  EXPECT_EQ(notifier::RequestGrant(L"Secret1", 20).kind, GrantAnswer::kNoService);
  // The listener is let go: a client that connects and leaves.
  HANDLE wake = CreateFileW(mgsvc::kRequestPipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (wake != INVALID_HANDLE_VALUE) CloseHandle(wake);
  listener.join();
  CloseHandle(fake);
  EXPECT_EQ(got.load(), 0u);
}
