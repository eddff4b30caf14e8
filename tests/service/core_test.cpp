// The service's passes, in-process: the real settings files of the test
// prefix, the real policy key, simulated interfaces and a resolver that
// only notes what it is handed.
#include <windows.h>

#include <string>

#include "gtest/gtest.h"
#include "service/policykeeper.h"
#include "service/recordkey.h"
#include "service/resolverhost.h"
#include "service/servicecore.h"
#include "service/siminterfacedns.h"
#include "settings/savetext.h"
#include "settingsfiles.h"
#include "testutil.h"

namespace {

using namespace mgsvc;

// Registry key handed to the core for its records; Clean deletes its whole tree in both SetUp and
// TearDown, so no test starts with records another test left.
const wchar_t kTestRecords[] = L"SOFTWARE\\Halvenor\\ServiceTest";
// SettingsWith lists kParent with 0 and kChild with 1 (or 0 when childNotFiltered), and the tests
// switch g_consoleUser between the two to see which account the resolver is handed.
const char kChild[] = "S-1-5-21-1004336348-1177238915-682003330-1001";
const char kParent[] = "S-1-5-21-1004336348-1177238915-682003330-1000";

// Takes the core's resolver calls without serving anything: Start keeps the listen addresses and
// succeeds or fails as answers says, and Update keeps the latest inputs and counts the calls.
class NotingResolver : public IResolverHost {
 public:
  bool Start(const std::vector<std::string>& l) override {
    listen = l;
    // Listening follows Start's result, so a test that sets answers to false leaves the resolver
    // not listening until the core calls Start again.
    listening = answers;
    return answers;
  }
  void Update(const ResolverInputs& in) override {
    inputs = in;
    ++updates;
    // Only on the first Update, and only when a test set sim, the interface's effective IPv4
    // servers are noted alongside the upstreams, which shows whether the interfaces were still the
    // computer's when the resolver got its first inputs.
    if (sim && updates == 1) firstUpstreams = in.upstreams, serversAtFirst = sim->Effective(watched, Family::kV4);
  }
  bool Listening() const override { return listening; }
  // Only clears listening, which is what the stopping test checks after core.Stop().
  void Stop() override { listening = false; }

  bool answers = true;
  bool listening = false;
  std::vector<std::string> listen;
  ResolverInputs inputs;
  int updates = 0;
  // What the computer asked when the first inputs came, and those upstreams.
  const CSimInterfaceDns* sim = nullptr;
  std::string watched;
  ServerList serversAtFirst;
  std::vector<std::string> firstUpstreams;
};

// Read through ConsoleUser, which the core calls to learn the account at the screen; SetUp starts
// each test with kChild, and an empty string means no one is signed in.
std::string g_consoleUser;
std::string ConsoleUser() { return g_consoleUser; }

// Settings text differing only in the adult filter and in whether the child is filtered; saving it
// again with another flag is how the tests simulate a parent's save.
std::string SettingsWith(bool adult, bool childNotFiltered = false) {
  SaveValues v;
  v.password = "480273";
  v.adultFilter = adult;
  v.adultDegree = 1;
  v.accounts = {{kParent, 0}, {kChild, childNotFiltered ? 0 : 1}};
  return BuildSettingsText(v);
}

// Reads the Chrome policy value from the 64-bit registry view; with the key absent it returns an
// empty PolicyData, so comparing with PolicyData() means the core wrote no such policy.
PolicyData ChromeValue(const wchar_t* name) {
  HKEY k;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kPolicyRoot) + L"\\Google\\Chrome").c_str(), 0,
                    KEY_QUERY_VALUE | KEY_WOW64_64KEY, &k) != ERROR_SUCCESS)
    return PolicyData();
  PolicyData d = ReadValue(k, name);
  RegCloseKey(k);
  return d;
}

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Clean();
    InterfaceDns eth;
    eth.id = "{11111111-1111-1111-1111-111111111111}";
    eth.automatic[0] = {"192.0.2.1"};
    sim.Put(eth);
    g_consoleUser = kChild;
  }
  // Leaves settings files with the adult filter off once the core's records and browser policies
  // are deleted.
  void TearDown() override {
    Clean();
    StoreSettingsText(SettingsWith(false));
  }
  static void Clean() {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kTestRecords);
    // The browsers' policy keys are removed too, so a policy seen in a test was written by that
    // test's core.
    for (const wchar_t* k : {L"Google", L"Microsoft\\Edge", L"BraveSoftware", L"Mozilla"})
      RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(kPolicyRoot) + L"\\" + k).c_str());
  }

  // The core keeps the addresses of the fixture's sim and resolver, so it must not outlive the
  // fixture; options let a test fix the listen addresses and upstreams.
  CServiceCore Core(CoreOptions options = CoreOptions()) {
    return CServiceCore(&sim, &resolver, options, "", kTestRecords, kPolicyRoot, &ConsoleUser);
  }
  const std::string eth = "{11111111-1111-1111-1111-111111111111}";
  CSimInterfaceDns sim;
  NotingResolver resolver;
};

TEST_F(CoreTest, ASaveIsTakenUpWithinASecond) {
  ASSERT_TRUE(StoreSettingsText(SettingsWith(false)));
  CServiceCore core = Core();
  core.Start();
  EXPECT_EQ(resolver.listen, (std::vector<std::string>{"127.0.0.1:53", "[::1]:53"}));
  core.Tick(1000, false, false);
  EXPECT_FALSE(core.rules().names);
  EXPECT_EQ(sim.Effective(eth, Family::kV4), ServerList({"192.0.2.1"}));
  EXPECT_EQ(ChromeValue(L"DnsOverHttpsMode"), PolicyData());
  EXPECT_EQ(resolver.inputs.upstreams, std::vector<std::string>{"192.0.2.1:53"});
  EXPECT_EQ(resolver.inputs.userSid, kChild);

  // The parent turns the adult filter on; the next pass (a quarter second
  // later in the service) takes it up.
  ASSERT_TRUE(StoreSettingsText(SettingsWith(true)));
  // Tick takes the time in milliseconds; this pass comes 250 ms after the first and must already
  // reflect the save made in between.
  core.Tick(1250, false, false);
  EXPECT_TRUE(core.rules().names);
  EXPECT_TRUE(core.interfacesOurs());
  EXPECT_EQ(sim.Effective(eth, Family::kV4), ServerList({"127.0.0.1"}));
  EXPECT_EQ(ChromeValue(L"DnsOverHttpsMode"), PolicyData::Text("off"));
  EXPECT_EQ(ChromeValue(L"ForceGoogleSafeSearch"), PolicyData::Number(1));
  EXPECT_NE(resolver.inputs.settings.find("Enable adult filter:1"), std::string::npos);
  // Its upstreams stay the servers the computer had.
  EXPECT_EQ(resolver.inputs.upstreams, std::vector<std::string>{"192.0.2.1:53"});

  // And off again.
  ASSERT_TRUE(StoreSettingsText(SettingsWith(false)));
  core.Tick(1500, false, false);
  EXPECT_FALSE(core.interfacesOurs());
  EXPECT_EQ(sim.Effective(eth, Family::kV4), ServerList({"192.0.2.1"}));
  EXPECT_EQ(ChromeValue(L"DnsOverHttpsMode"), PolicyData());
}

TEST_F(CoreTest, TheResolverHasItsInputsBeforeTheComputerAsksIt) {
  ASSERT_TRUE(StoreSettingsText(SettingsWith(true)));
  resolver.sim = &sim;
  resolver.watched = eth;
  CServiceCore core = Core();
  core.Start();
  core.Tick(1000, false, false);
  EXPECT_EQ(resolver.serversAtFirst, ServerList({"192.0.2.1"}));
  EXPECT_EQ(resolver.firstUpstreams, std::vector<std::string>{"192.0.2.1:53"});
  EXPECT_NE(resolver.inputs.settings.find("Enable adult filter:1"), std::string::npos);
  EXPECT_EQ(sim.Effective(eth, Family::kV4), ServerList({"127.0.0.1"}));
}

TEST_F(CoreTest, TheAccountAtTheScreenFollowsSessionChanges) {
  ASSERT_TRUE(StoreSettingsText(SettingsWith(true)));
  CServiceCore core = Core();
  core.Start();
  core.Tick(1000, false, false);
  EXPECT_EQ(resolver.inputs.userSid, kChild);
  g_consoleUser = kParent;
  // True as the second argument makes this pass look at the console user at once.
  core.Tick(1100, true, false);
  EXPECT_EQ(resolver.inputs.userSid, kParent);
  // Signed out: nobody, the default profile.
  g_consoleUser.clear();
  core.Tick(1200, false, false);
  EXPECT_EQ(resolver.inputs.userSid, kParent);  // not looked at without a change or its time
  // With no change signalled, the console user is looked at again only after a while: not by 200
  // ms after the last look, but by 5200 ms after it.
  core.Tick(6300, false, false);
  EXPECT_EQ(resolver.inputs.userSid, "");
}

TEST_F(CoreTest, WithoutAnAnsweringResolverTheInterfacesKeepTheirServers) {
  ASSERT_TRUE(StoreSettingsText(SettingsWith(true)));
  resolver.answers = false;
  CServiceCore core = Core();
  core.Start();
  core.Tick(1000, false, false);
  EXPECT_TRUE(core.rules().names);
  EXPECT_FALSE(core.interfacesOurs());
  EXPECT_EQ(sim.Effective(eth, Family::kV4), ServerList({"192.0.2.1"}));
  // The browsers are kept off their own encrypted DNS all the same: the
  // filter library then sees their lookups.
  EXPECT_EQ(ChromeValue(L"DnsOverHttpsMode"), PolicyData::Text("off"));
}

TEST_F(CoreTest, AResolverThatCouldNotListenIsTriedAgainAndThenTakesTheInterfaces) {
  ASSERT_TRUE(StoreSettingsText(SettingsWith(true)));
  resolver.answers = false;  // another program holds the port
  CServiceCore core = Core();
  core.Start();
  core.Tick(1000, false, false);
  EXPECT_FALSE(core.interfacesOurs());
  resolver.answers = true;  // the port comes free
  // At 19 s after the failed Start no new Start is tried, and by 30 s one is, so the retry
  // interval lies between those two.
  core.Tick(20000, false, false);
  EXPECT_FALSE(resolver.listening);  // not tried at every pass
  core.Tick(31000, false, false);
  EXPECT_TRUE(resolver.listening);
  EXPECT_TRUE(core.interfacesOurs());
  EXPECT_EQ(sim.Effective(eth, Family::kV4), ServerList({"127.0.0.1"}));
  EXPECT_EQ(resolver.inputs.upstreams, std::vector<std::string>{"192.0.2.1:53"});
}

// Upstreams are compared with the listen addresses as parsed addresses, so [0:0::1]:53 matches
// [::1]:53; a different port keeps an upstream, duplicates collapse, and a list holding only own
// addresses becomes empty.
TEST(ResolverHost, NeverAsksItsOwnListenAddresses) {
  const std::vector<std::string> listen = {"127.0.0.1:53", "[::1]:53"};
  struct Case {
    std::vector<std::string> upstreams, want;
  } const cases[] = {
      {{"192.0.2.1:53", "127.0.0.1:53"}, {"192.0.2.1:53"}},
      {{"[0:0::1]:53", "[2001:db8::1]:53"}, {"[2001:db8::1]:53"}},  // the same address in another form
      {{"127.0.0.1:5353"}, {"127.0.0.1:5353"}},                     // another port is another server
      {{"192.0.2.1:53", "192.0.2.1:53"}, {"192.0.2.1:53"}},
      {{"127.0.0.1:53", "[::1]:53"}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(UpstreamsBesides(c.upstreams, listen), c.want) << c.upstreams[0];
}

TEST_F(CoreTest, ARefusedSetIsTriedAgainSoonButNotAtEveryPass) {
  ASSERT_TRUE(StoreSettingsText(SettingsWith(true)));
  sim.failSets = true;
  CServiceCore core = Core();
  core.Start();
  core.Tick(1000, false, false);
  const int tries = sim.tries;
  EXPECT_GT(tries, 0);
  // Passes 250 and 500 ms after a refused set must not try again, while one 2100 ms after must, so
  // the retry waits longer than 500 ms and at most 2100 ms.
  core.Tick(1250, false, false);
  core.Tick(1500, false, false);
  EXPECT_EQ(sim.tries, tries);
  sim.failSets = false;
  core.Tick(3100, false, false);
  EXPECT_EQ(sim.Effective(eth, Family::kV4), ServerList({"127.0.0.1"}));
}

TEST_F(CoreTest, StoppingPutsTheServersBackAndKeepsThePolicies) {
  ASSERT_TRUE(StoreSettingsText(SettingsWith(true)));
  CoreOptions options;
  options.listen = {"127.0.0.1:5353"};
  options.upstreams = {"127.0.0.1:5454"};
  CServiceCore core = Core(options);
  core.Start();
  core.Tick(1000, false, false);
  EXPECT_EQ(resolver.listen, std::vector<std::string>{"127.0.0.1:5353"});
  EXPECT_EQ(resolver.inputs.upstreams, std::vector<std::string>{"127.0.0.1:5454"});  // fixed ones win
  EXPECT_EQ(sim.Effective(eth, Family::kV4), ServerList({"127.0.0.1"}));
  core.Stop();
  EXPECT_FALSE(resolver.listening);
  EXPECT_EQ(sim.Effective(eth, Family::kV4), ServerList({"192.0.2.1"}));
  EXPECT_EQ(ChromeValue(L"DnsOverHttpsMode"), PolicyData::Text("off"));
}

TEST_F(CoreTest, AFileCaughtInTheMiddleOfASaveKeepsTheRulesReadLast) {
  ASSERT_TRUE(StoreSettingsText(SettingsWith(true)));
  CServiceCore core = Core();
  core.Start();
  core.Tick(1000, false, false);
  ASSERT_TRUE(core.interfacesOurs());
  // Both files damaged for a moment: no rule is taken to be off.
  const std::string main = MainSettingsPath(), backup = BackupSettingsPath();
  ASSERT_TRUE(WriteFileBytes(main, "damaged bytes"));
  ASSERT_TRUE(WriteFileBytes(backup, "damaged bytes"));
  // With neither settings file readable, the pass keeps the rules read last instead of treating
  // the filter as off, so the interfaces and the policy stay as they were.
  core.Tick(1250, false, false);
  EXPECT_TRUE(core.rules().names);
  EXPECT_TRUE(core.interfacesOurs());
  EXPECT_EQ(ChromeValue(L"DnsOverHttpsMode"), PolicyData::Text("off"));
  ASSERT_TRUE(StoreSettingsText(SettingsWith(false)));
  core.Tick(1500, false, false);
  EXPECT_FALSE(core.rules().names);
}

}  // namespace
