// The real service program in the prefix's service manager: installed,
// started, answering on its pipe and as the computer's resolver, taking up
// a save, stopped and removed; and put back by the control program's
// start-up check when missing. Its interfaces are described in a key of
// the test's own, its upstream is a server of the test's own on loopback.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "service/policykeeper.h"
#include "service/recordkey.h"
#include "service/requestserver.h"
#include "service/resolverhost.h"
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

const wchar_t kInterfacesKey[] = L"SOFTWARE\\Halvenor\\ServiceTest\\Interfaces";
const wchar_t kEthernet[] = L"{22222222-2222-2222-2222-222222222222}";

// A UDP socket on a loopback port the system picked; INVALID_SOCKET when none.
SOCKET BoundUdp(uint16_t* port) {
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof a;
  if (s == INVALID_SOCKET || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (s != INVALID_SOCKET) closesocket(s);
    return INVALID_SOCKET;
  }
  *port = ntohs(a.sin_port);
  return s;
}

// A port free for UDP and TCP just now, for the service to listen on.
uint16_t FreePort() {
  for (int tries = 0; tries < 20; ++tries) {
    uint16_t port = 0;
    SOCKET u = BoundUdp(&port);
    if (u == INVALID_SOCKET) continue;
    SOCKET t = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool free = bind(t, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    closesocket(t);
    closesocket(u);
    if (free) return port;
  }
  return 0;
}

std::string Query(uint16_t id, const std::string& name) {
  std::string q = {static_cast<char>(id >> 8), static_cast<char>(id & 0xff), 1, 0, 0, 1, 0, 0, 0, 0, 0, 0};
  size_t start = 0;
  while (start < name.size()) {
    size_t dot = name.find('.', start);
    if (dot == std::string::npos) dot = name.size();
    q += static_cast<char>(dot - start);
    q += name.substr(start, dot - start);
    start = dot + 1;
  }
  q += std::string("\0\0\1\0\1", 5);  // A, IN
  return q;
}

// The test's upstream: every A query answered with 192.0.2.7.
class LoopbackUpstream {
 public:
  LoopbackUpstream() : socket_(BoundUdp(&port_)) {
    DWORD wait = 100;
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait), sizeof wait);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackUpstream() {
    stop_ = true;
    thread_.join();
    closesocket(socket_);
  }
  uint16_t port() const { return port_; }
  int asked() const { return asked_; }

 private:
  void Serve() {
    char buffer[1500];
    while (!stop_) {
      sockaddr_in from = {};
      int len = sizeof from;
      const int n = recvfrom(socket_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 17) continue;
      ++asked_;
      // The header and the question, then one address.
      int end = 12;
      while (end < n && buffer[end] != 0) end += 1 + static_cast<uint8_t>(buffer[end]);
      end += 5;
      if (end > n) continue;
      std::string answer(buffer, end);
      answer[2] = static_cast<char>(0x81), answer[3] = static_cast<char>(0x80);
      answer[7] = 1;
      answer[9] = answer[11] = 0;
      answer += std::string("\xc0\x0c\0\1\0\1\0\0\0\x3c\0\4\xc0\0\2\7", 16);
      sendto(socket_, answer.data(), static_cast<int>(answer.size()), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  }
  uint16_t port_ = 0;
  SOCKET socket_;
  std::atomic<bool> stop_{false};
  std::atomic<int> asked_{0};
  std::thread thread_;
};

struct Answer {
  bool got = false;
  int rcode = -1;
  std::string address;  // of the last A record, "a.b.c.d"
};

// One lookup of name at 127.0.0.1:port, as dig would ask it.
Answer Lookup(uint16_t port, const std::string& name) {
  static uint16_t id = 0x4000;
  Answer out;
  uint16_t local = 0;
  SOCKET s = BoundUdp(&local);
  if (s == INVALID_SOCKET) return out;
  DWORD wait = 2000;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait), sizeof wait);
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  const std::string q = Query(++id, name);
  sendto(s, q.data(), static_cast<int>(q.size()), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  char buffer[1500];
  const int n = recv(s, buffer, sizeof buffer, 0);
  closesocket(s);
  if (n < 12 || static_cast<uint8_t>(buffer[0]) != (id >> 8) || static_cast<uint8_t>(buffer[1]) != (id & 0xff))
    return out;
  out.got = true;
  out.rcode = buffer[3] & 0x0f;
  if (n >= 16 && buffer[n - 6] == 0 && buffer[n - 5] == 4)
    out.address = std::to_string(static_cast<uint8_t>(buffer[n - 4])) + "." +
                  std::to_string(static_cast<uint8_t>(buffer[n - 3])) + "." +
                  std::to_string(static_cast<uint8_t>(buffer[n - 2])) + "." +
                  std::to_string(static_cast<uint8_t>(buffer[n - 1]));
  return out;
}

std::string InterfaceValue(const wchar_t* name) {
  HKEY k;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kInterfacesKey) + L"\\" + kEthernet).c_str(), 0,
                    KEY_QUERY_VALUE | KEY_WOW64_64KEY, &k) != ERROR_SUCCESS)
    return "no interface";
  const PolicyData d = ReadValue(k, name);
  RegCloseKey(k);
  return d.kind == PolicyData::kText ? d.text : "no value";
}

std::string ServiceValue(const wchar_t* name) {
  HKEY k;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kServiceKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &k) != ERROR_SUCCESS)
    return std::string();
  const PolicyData d = ReadValue(k, name);
  RegCloseKey(k);
  return d.text;
}

// The host in this process: a lookup that comes before the rules waits for
// them rather than going upstream unjudged.
TEST(ResolverHost, ALookupBeforeTheRulesIsJudgedByThem) {
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  {
    LoopbackUpstream upstream;
    const uint16_t port = FreePort();
    std::unique_ptr<IResolverHost> host = MakeResolverHost();
    ASSERT_TRUE(host->Start({"127.0.0.1:" + std::to_string(port)}));
    EXPECT_TRUE(host->Listening());
    uint16_t local = 0;
    SOCKET s = BoundUdp(&local);
    DWORD wait = 3000;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait), sizeof wait);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    const std::string q = Query(0x5151, "early.blocked.test");
    sendto(s, q.data(), static_cast<int>(q.size()), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    Sleep(200);
    SaveValues v;
    v.blockedSites = {L"blocked.test"};
    ResolverInputs in;
    in.settings = BuildSettingsText(v);  // ASCII: the same in UTF-8
    in.upstreams = {"127.0.0.1:" + std::to_string(upstream.port()), "127.0.0.1:" + std::to_string(port)};
    host->Update(in);
    char buffer[512];
    const int n = recv(s, buffer, sizeof buffer, 0);
    closesocket(s);
    ASSERT_GE(n, 12);
    EXPECT_EQ(buffer[3] & 0x0f, 3);
    EXPECT_EQ(upstream.asked(), 0);
    // Its own address among the upstreams is passed over: an allowed name
    // goes to the test's server alone.
    EXPECT_EQ(Lookup(port, "allowed.test").address, "192.0.2.7");
    EXPECT_EQ(upstream.asked(), 1);
    host->Stop();
    EXPECT_FALSE(host->Listening());
  }
  WSACleanup();
}

class ServiceManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    RemoveService(15000);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kServiceKey);
    // A port and an upstream of the test's own, and interfaces described in
    // a key: the service never asks the machine's resolvers nor sets its
    // interfaces.
    port_ = FreePort();
    ASSERT_NE(port_, 0);
    SetServiceOption(L"Listen", "127.0.0.1:" + std::to_string(port_));
    SetServiceOption(L"Upstreams", "127.0.0.1:" + std::to_string(upstream_.port()));
    SetServiceOption(L"Interfaces", mgsvc::Utf8FromWide(kInterfacesKey));
    HKEY k;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kInterfacesKey) + L"\\" + kEthernet).c_str(), 0,
                              nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    WriteValue(k, L"Automatic4", PolicyData::Text("192.0.2.1"));
    WriteValue(k, L"Automatic6", PolicyData::Text("2001:db8::1"));
    WriteValue(k, L"NameServer4", PolicyData::Text(""));
    WriteValue(k, L"NameServer6", PolicyData::Text("2001:db8::53"));  // typed in by the parent
    RegCloseKey(k);
    ASSERT_TRUE(StoreSettingsText(SettingsWith(false)));
  }
  void TearDown() override {
    RemoveService(15000);
    RemoveBrowserPolicies();
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kServiceKey);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Halvenor\\ServiceTest");
    StoreSettingsText(SettingsWith(false));
    WSACleanup();
  }
  LoopbackUpstream upstream_;
  uint16_t port_ = 0;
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

TEST_F(ServiceManagerTest, ResolvesForTheComputerWhileItRuns) {
  SaveValues v;
  v.password = "480273";
  v.adultFilter = true;
  v.adultDegree = 1;
  v.blockedSites = {L"blocked.test"};
  ASSERT_TRUE(StoreSettingsText(BuildSettingsText(v)));
  ASSERT_TRUE(InstallService(ServiceExe()));
  ASSERT_TRUE(StartServiceAndWait(20000));

  // A name rule is on: the interfaces get our servers once it listens.
  EXPECT_TRUE(Within(10000, [] { return InterfaceValue(L"NameServer4") == "127.0.0.1"; }))
      << ServiceValue(L"Resolver");
  EXPECT_EQ(InterfaceValue(L"NameServer6"), "::1");
  EXPECT_NE(ServiceValue(L"Resolver").find("127.0.0.1:" + std::to_string(port_)), std::string::npos);

  const Answer blocked = Lookup(port_, "www.blocked.test");
  EXPECT_TRUE(blocked.got);
  EXPECT_EQ(blocked.rcode, 3);  // no such name
  const int asked = upstream_.asked();
  const Answer allowed = Lookup(port_, "allowed.test");
  EXPECT_EQ(allowed.rcode, 0);
  EXPECT_EQ(allowed.address, "192.0.2.7");
  EXPECT_EQ(upstream_.asked(), asked + 1);

  // A save reaches the resolver: polled, the time it took noted.
  v.blockedSites.push_back(L"later.test");
  ASSERT_TRUE(StoreSettingsText(BuildSettingsText(v)));
  const ULONGLONG saved = GetTickCount64();
  const uint16_t port = port_;
  EXPECT_TRUE(Within(5000, [port] { return Lookup(port, "later.test").rcode == 3; }));
  const ULONGLONG took = GetTickCount64() - saved;
  RecordProperty("save_to_resolver_ms", static_cast<int>(took));
  printf("a save reached the resolver in %llu ms\n", took);

  ASSERT_TRUE(StopServiceAndWait(15000));
  // Stopped: each family has what it had, nothing of ours is left to answer.
  EXPECT_EQ(InterfaceValue(L"NameServer4"), "");
  EXPECT_EQ(InterfaceValue(L"NameServer6"), "2001:db8::53");
  EXPECT_FALSE(Lookup(port_, "allowed.test").got);
  ASSERT_TRUE(RemoveService(15000));
  EXPECT_TRUE(Within(5000, [] { return QueryServiceState() == ServiceState::kMissing; }));
}

TEST_F(ServiceManagerTest, APortHeldByAnotherProgramLeavesTheInterfacesAlone) {
  // Another program holds the resolver's port (UDP) first.
  uint16_t held = 0;
  SOCKET holder = BoundUdp(&held);
  ASSERT_NE(holder, INVALID_SOCKET);
  SetServiceOption(L"Listen", "127.0.0.1:" + std::to_string(held));
  ASSERT_TRUE(StoreSettingsText(SettingsWith(true)));
  ASSERT_TRUE(InstallService(ServiceExe()));
  ASSERT_TRUE(StartServiceAndWait(20000));
  EXPECT_TRUE(Within(5000, [] { return ServiceValue(L"Resolver").find("cannot listen") != std::string::npos; }))
      << ServiceValue(L"Resolver");
  // The policies are kept all the same, the interfaces are not touched.
  EXPECT_TRUE(Within(3000, [] { return ChromeValue(L"DnsOverHttpsMode") == PolicyData::Text("off"); }));
  EXPECT_EQ(InterfaceValue(L"NameServer4"), "");
  EXPECT_EQ(InterfaceValue(L"NameServer6"), "2001:db8::53");
  closesocket(holder);
  ASSERT_TRUE(RemoveService(15000));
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
