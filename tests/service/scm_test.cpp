// The real service program in the prefix's service manager: installed,
// started, answering on its pipe, taking up a save, stopped and removed;
// and put back by the control program's start-up check when missing.
#include <windows.h>

#include <string>

#include "gtest/gtest.h"
#include "service/policykeeper.h"
#include "service/recordkey.h"
#include "service/requestserver.h"
#include "service/servicecontrol.h"
#include "service/servicecore.h"
#include "settings/savetext.h"
#include "settingsfiles.h"
#include "testutil.h"

namespace {

using namespace mgsvc;

std::wstring Wide(const std::string& s) { return WideFromUtf8(s); }

std::wstring ServiceExe() {
  // The build path is a Unix one; Wine reaches it through drive Z:.
  std::wstring path = L"Z:" + Wide(MOSSGRAVE_SERVICE_EXE_PATH);
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  return path;
}

std::string SettingsWith(bool adult) {
  SaveValues v;
  v.password = "480273";
  v.adultFilter = adult;
  v.adultDegree = 1;
  return BuildSettingsText(v);
}

PolicyData ChromeValue(const wchar_t* name) {
  HKEY k;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kPolicyRoot) + L"\\Google\\Chrome").c_str(), 0,
                    KEY_QUERY_VALUE | KEY_WOW64_64KEY, &k) != ERROR_SUCCESS)
    return PolicyData();
  PolicyData d = ReadValue(k, name);
  RegCloseKey(k);
  return d;
}

// Polls until pred holds, at most ms.
template <typename Pred>
bool Within(DWORD ms, Pred pred) {
  const ULONGLONG end = GetTickCount64() + ms;
  while (!pred()) {
    if (GetTickCount64() >= end) return false;
    Sleep(50);
  }
  return true;
}

std::string Ask(const std::string& request) {
  if (!WaitNamedPipeW(kRequestPipeName, 5000)) return "no pipe";
  HANDLE pipe = CreateFileW(kRequestPipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return "no pipe";
  DWORD mode = PIPE_READMODE_MESSAGE;
  SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
  DWORD n = 0;
  char reply[512];
  std::string out = "no reply";
  if (WriteFile(pipe, request.data(), static_cast<DWORD>(request.size()), &n, nullptr) &&
      ReadFile(pipe, reply, sizeof reply, &n, nullptr))
    out.assign(reply, n);
  CloseHandle(pipe);
  return out;
}

void SetServiceOption(const wchar_t* name, const std::string& value) {
  HKEY k;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kServiceKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &k,
                            nullptr),
            ERROR_SUCCESS);
  WriteValue(k, name, PolicyData::Text(value));
  RegCloseKey(k);
}

class ServiceManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoveService(15000);
    // A port and an upstream of the test's own: the service never asks the
    // machine's resolvers.
    SetServiceOption(L"Listen", "127.0.0.1:35353");
    SetServiceOption(L"Upstreams", "127.0.0.1:35354");
    ASSERT_TRUE(StoreSettingsText(SettingsWith(false)));
  }
  void TearDown() override {
    RemoveService(15000);
    RemoveBrowserPolicies();
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kServiceKey);
    StoreSettingsText(SettingsWith(false));
  }
};

TEST_F(ServiceManagerTest, InstalledStartedAnsweringTakingUpASaveAndRemoved) {
  ASSERT_TRUE(InstallService(ServiceExe()));
  EXPECT_EQ(QueryServiceState(), ServiceState::kStopped);
  ASSERT_TRUE(StartServiceAndWait(20000));
  EXPECT_EQ(QueryServiceState(), ServiceState::kRunning);
  EXPECT_EQ(Ask("ping\n"), "ok\n");
  EXPECT_EQ(Ask("no-such-request\n"), "error\n");

  // A save with the adult filter: the service, not this process, writes the
  // browsers' policies.
  ASSERT_TRUE(StoreSettingsText(SettingsWith(true)));
  EXPECT_TRUE(Within(3000, [] { return ChromeValue(L"ForceGoogleSafeSearch") == PolicyData::Number(1); }));
  EXPECT_EQ(ChromeValue(L"DnsOverHttpsMode"), PolicyData::Text("off"));
  ASSERT_TRUE(StoreSettingsText(SettingsWith(false)));
  EXPECT_TRUE(Within(3000, [] { return ChromeValue(L"DnsOverHttpsMode") == PolicyData(); }));

  ASSERT_TRUE(StopServiceAndWait(15000));
  EXPECT_EQ(QueryServiceState(), ServiceState::kStopped);
  ASSERT_TRUE(RemoveService(15000));
  EXPECT_TRUE(Within(5000, [] { return QueryServiceState() == ServiceState::kMissing; }));
}

TEST_F(ServiceManagerTest, StartUpPutsAMissingServiceBack) {
  TempDir dir;
  const std::wstring folder = Wide(dir.path()) + L"\\";
  ASSERT_TRUE(CopyFileW(ServiceExe().c_str(), (folder + kServiceExeName).c_str(), FALSE));
  ASSERT_EQ(QueryServiceState(), ServiceState::kMissing);
  ASSERT_TRUE(EnsureService(folder));
  EXPECT_TRUE(Within(20000, [] { return QueryServiceState() == ServiceState::kRunning; }));
  EXPECT_EQ(Ask("ping\n"), "ok\n");
  // Running: left as it is.
  EXPECT_TRUE(EnsureService(folder));
  // Stopped by someone: started again.
  ASSERT_TRUE(StopServiceAndWait(15000));
  ASSERT_TRUE(EnsureService(folder));
  EXPECT_TRUE(Within(20000, [] { return QueryServiceState() == ServiceState::kRunning; }));
  ASSERT_TRUE(RemoveService(15000));
  EXPECT_TRUE(Within(5000, [] { return QueryServiceState() == ServiceState::kMissing; }));
  // No program file: nothing is installed.
  EXPECT_FALSE(EnsureService(folder + L"elsewhere\\"));
  EXPECT_EQ(QueryServiceState(), ServiceState::kMissing);
}

}  // namespace
