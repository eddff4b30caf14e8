// The keepers over a simulated set of interfaces (Wine does not change the
// system's DNS servers) and the test prefix's real registry: records that
// outlive the service, failures that lose nothing, and browser policies
// written and removed beside values someone else set.
#include <windows.h>

#include <string>

#include "gtest/gtest.h"
#include "service/dnskeeper.h"
#include "service/policykeeper.h"
#include "service/recordkey.h"
#include "service/siminterfacedns.h"

namespace {

using namespace mgsvc;

const wchar_t kTestRecords[] = L"SOFTWARE\\Halvenor\\ServiceTest";

void DeleteTree(const std::wstring& path) { RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str()); }

class DnsKeeperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DeleteTree(kTestRecords);
    InterfaceDns eth;
    eth.id = "{11111111-1111-1111-1111-111111111111}";
    eth.automatic[0] = {"192.0.2.1"};
    eth.automatic[1] = {"2001:db8::1"};
    InterfaceDns wifi;
    wifi.id = "{22222222-2222-2222-2222-222222222222}";
    wifi.configured[0] = {"198.51.100.7", "198.51.100.8"};
    sim.Put(eth);
    sim.Put(wifi);
  }
  void TearDown() override { DeleteTree(kTestRecords); }

  CDnsKeeper Keeper() { return CDnsKeeper(&sim, CRecordKey(std::wstring(kTestRecords) + L"\\Dns")); }
  size_t Records() {
    std::vector<CRecordKey::Entry> e;
    CRecordKey(std::wstring(kTestRecords) + L"\\Dns").ReadAll(&e);
    return e.size();
  }

  const std::string eth = "{11111111-1111-1111-1111-111111111111}";
  const std::string wifi = "{22222222-2222-2222-2222-222222222222}";
  CSimInterfaceDns sim;
};

TEST_F(DnsKeeperTest, TakenAndPutBackAcrossARestart) {
  ServerList upstreams;
  ASSERT_TRUE(Keeper().Apply(true, &upstreams));
  for (const std::string& id : {eth, wifi}) {
    EXPECT_EQ(sim.Effective(id, Family::kV4), ServerList({"127.0.0.1"})) << id;
    EXPECT_EQ(sim.Effective(id, Family::kV6), ServerList({"::1"})) << id;
  }
  EXPECT_EQ(upstreams, ServerList({"192.0.2.1", "2001:db8::1", "198.51.100.7", "198.51.100.8"}));
  EXPECT_EQ(Records(), 4u);

  // A keeper made afresh (the service started again) finds the records.
  ASSERT_TRUE(Keeper().Apply(false, &upstreams));
  EXPECT_EQ(sim.Find(eth)->configured[0], ServerList());  // automatic again
  EXPECT_EQ(sim.Effective(eth, Family::kV4), ServerList({"192.0.2.1"}));
  EXPECT_EQ(sim.Effective(eth, Family::kV6), ServerList({"2001:db8::1"}));
  EXPECT_EQ(sim.Find(wifi)->configured[0], ServerList({"198.51.100.7", "198.51.100.8"}));
  EXPECT_EQ(sim.Find(wifi)->configured[1], ServerList());
  EXPECT_EQ(Records(), 0u);
  // Nothing left to do.
  const int sets = sim.sets;
  ASSERT_TRUE(Keeper().Apply(false, &upstreams));
  EXPECT_EQ(sim.sets, sets);
}

TEST_F(DnsKeeperTest, ANewInterfaceIsSetWhenItAppears) {
  ASSERT_TRUE(Keeper().Apply(true, nullptr));
  InterfaceDns hotspot;
  hotspot.id = "{33333333-3333-3333-3333-333333333333}";
  hotspot.automatic[0] = {"203.0.113.1"};
  sim.Put(hotspot);
  ServerList upstreams;
  ASSERT_TRUE(Keeper().Apply(true, &upstreams));
  EXPECT_EQ(sim.Effective(hotspot.id, Family::kV4), ServerList({"127.0.0.1"}));
  EXPECT_EQ(upstreams.back(), "203.0.113.1");
  ASSERT_TRUE(Keeper().Apply(false, nullptr));
  EXPECT_EQ(sim.Effective(hotspot.id, Family::kV4), ServerList({"203.0.113.1"}));
}

TEST_F(DnsKeeperTest, ServersSomeoneElseSetAreNeverLost) {
  ASSERT_TRUE(Keeper().Apply(true, nullptr));
  // An administrator types other servers while ours holds: taken back, and
  // theirs are what comes back.
  sim.SetConfigured(eth, Family::kV4, {"9.9.9.9"});
  ASSERT_TRUE(Keeper().Apply(true, nullptr));
  EXPECT_EQ(sim.Effective(eth, Family::kV4), ServerList({"127.0.0.1"}));
  ASSERT_TRUE(Keeper().Apply(false, nullptr));
  EXPECT_EQ(sim.Find(eth)->configured[0], ServerList({"9.9.9.9"}));

  // Typed in between the last look and the rules going off: left as typed.
  ASSERT_TRUE(Keeper().Apply(true, nullptr));
  sim.SetConfigured(wifi, Family::kV4, {"149.112.112.112"});
  ASSERT_TRUE(Keeper().Apply(false, nullptr));
  EXPECT_EQ(sim.Find(wifi)->configured[0], ServerList({"149.112.112.112"}));
  EXPECT_EQ(Records(), 0u);
}

TEST_F(DnsKeeperTest, AFailedSetLosesNothing) {
  // Refused while taking: the records are made, nothing changed; off again
  // finds the interfaces as they were and drops the records.
  sim.failSets = true;
  EXPECT_FALSE(Keeper().Apply(true, nullptr));
  EXPECT_EQ(sim.Find(wifi)->configured[0], ServerList({"198.51.100.7", "198.51.100.8"}));
  sim.failSets = false;
  ASSERT_TRUE(Keeper().Apply(false, nullptr));
  EXPECT_EQ(sim.Find(wifi)->configured[0], ServerList({"198.51.100.7", "198.51.100.8"}));
  EXPECT_EQ(Records(), 0u);

  // Refused while putting back: ours stays with its records, and the next
  // try puts the old servers back.
  ASSERT_TRUE(Keeper().Apply(true, nullptr));
  sim.failSets = true;
  EXPECT_FALSE(Keeper().Apply(false, nullptr));
  EXPECT_EQ(Records(), 4u);
  sim.failSets = false;
  ASSERT_TRUE(Keeper().Apply(false, nullptr));
  EXPECT_EQ(sim.Find(wifi)->configured[0], ServerList({"198.51.100.7", "198.51.100.8"}));

  // An interface list that cannot be had changes nothing.
  sim.failList = true;
  EXPECT_FALSE(Keeper().Apply(true, nullptr));
  EXPECT_EQ(Records(), 0u);
}

TEST_F(DnsKeeperTest, AnInterfaceUnpluggedWhileOursGetsItsServersBack) {
  ASSERT_TRUE(Keeper().Apply(true, nullptr));
  sim.Unplug(wifi);
  ASSERT_TRUE(Keeper().Apply(true, nullptr));
  ASSERT_TRUE(Keeper().Apply(false, nullptr));
  InterfaceDns back = *sim.Find(wifi);
  sim.Put(back);
  EXPECT_EQ(sim.Effective(wifi, Family::kV4), ServerList({"198.51.100.7", "198.51.100.8"}));
  EXPECT_EQ(Records(), 0u);
}

// Browser policies in the prefix's real policy key.
class PolicyKeeperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DeleteTree(kTestRecords);
    for (const wchar_t* k : kBrowserKeys) DeleteTree(std::wstring(kPolicyRoot) + L"\\" + k);
  }
  void TearDown() override { SetUp(); }

  CPolicyKeeper Keeper() { return CPolicyKeeper(kPolicyRoot, CRecordKey(std::wstring(kTestRecords) + L"\\Policies")); }

  static PolicyData Read(const std::wstring& key, const wchar_t* name) {
    HKEY k;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kPolicyRoot) + L"\\" + key).c_str(), 0,
                      KEY_QUERY_VALUE | KEY_WOW64_64KEY, &k) != ERROR_SUCCESS)
      return PolicyData();
    PolicyData d = ReadValue(k, name);
    RegCloseKey(k);
    return d;
  }
  static void Write(const std::wstring& key, const wchar_t* name, const PolicyData& d) {
    HKEY k;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kPolicyRoot) + L"\\" + key).c_str(), 0, nullptr, 0,
                              KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    ASSERT_TRUE(WriteValue(k, name, d));
    RegCloseKey(k);
  }
  static bool KeyExists(const std::wstring& key) {
    HKEY k;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kPolicyRoot) + L"\\" + key).c_str(), 0,
                      KEY_QUERY_VALUE | KEY_WOW64_64KEY, &k) != ERROR_SUCCESS)
      return false;
    RegCloseKey(k);
    return true;
  }

  static constexpr const wchar_t* kBrowserKeys[] = {L"Google", L"Microsoft\\Edge", L"BraveSoftware", L"Mozilla"};
};

TEST_F(PolicyKeeperTest, WrittenWhileOnAndRemovedExactly) {
  ASSERT_TRUE(Keeper().Apply(true, true));
  EXPECT_EQ(Read(L"Google\\Chrome", L"DnsOverHttpsMode"), PolicyData::Text("off"));
  EXPECT_EQ(Read(L"Google\\Chrome", L"ForceGoogleSafeSearch"), PolicyData::Number(1));
  EXPECT_EQ(Read(L"Google\\Chrome", L"ForceYouTubeRestrict"), PolicyData::Number(2));
  EXPECT_EQ(Read(L"Microsoft\\Edge", L"DnsOverHttpsMode"), PolicyData::Text("off"));
  EXPECT_EQ(Read(L"Microsoft\\Edge", L"ForceBingSafeSearch"), PolicyData::Number(2));
  EXPECT_EQ(Read(L"BraveSoftware\\Brave", L"ForceYouTubeRestrict"), PolicyData::Number(2));
  EXPECT_EQ(Read(L"Mozilla\\Firefox\\DNSOverHTTPS", L"Enabled"), PolicyData::Number(0));
  EXPECT_EQ(Read(L"Mozilla\\Firefox\\DNSOverHTTPS", L"Locked"), PolicyData::Number(1));

  // The adult filter off, a name rule still on: safe search goes, the
  // encrypted DNS stays off.
  ASSERT_TRUE(Keeper().Apply(true, false));
  EXPECT_EQ(Read(L"Google\\Chrome", L"ForceGoogleSafeSearch"), PolicyData());
  EXPECT_EQ(Read(L"Google\\Chrome", L"DnsOverHttpsMode"), PolicyData::Text("off"));

  // Every rule off: nothing of ours left, the keys we made gone with it.
  ASSERT_TRUE(Keeper().Apply(false, false));
  for (const wchar_t* k : kBrowserKeys) EXPECT_FALSE(KeyExists(k)) << Utf8FromWide(k);
  std::vector<CRecordKey::Entry> left;
  CRecordKey(std::wstring(kTestRecords) + L"\\Policies").ReadAll(&left);
  EXPECT_TRUE(left.empty());
}

TEST_F(PolicyKeeperTest, SomeoneElsesValuesAndKeysAreKept) {
  // A school's or a parent's own policy before ours.
  Write(L"Google\\Chrome", L"DnsOverHttpsMode", PolicyData::Text("secure"));
  Write(L"Google\\Chrome", L"HomepageLocation", PolicyData::Text("https://school.example/"));
  ASSERT_TRUE(Keeper().Apply(true, true));
  EXPECT_EQ(Read(L"Google\\Chrome", L"DnsOverHttpsMode"), PolicyData::Text("secure"));
  EXPECT_EQ(Read(L"Google\\Chrome", L"ForceGoogleSafeSearch"), PolicyData::Number(1));

  // Ours changed by an administrator afterwards: theirs from then on.
  Write(L"Microsoft\\Edge", L"ForceBingSafeSearch", PolicyData::Number(1));
  ASSERT_TRUE(Keeper().Apply(true, true));
  EXPECT_EQ(Read(L"Microsoft\\Edge", L"ForceBingSafeSearch"), PolicyData::Number(1));

  ASSERT_TRUE(Keeper().Apply(false, false));
  EXPECT_EQ(Read(L"Google\\Chrome", L"DnsOverHttpsMode"), PolicyData::Text("secure"));
  EXPECT_EQ(Read(L"Google\\Chrome", L"HomepageLocation"), PolicyData::Text("https://school.example/"));
  EXPECT_EQ(Read(L"Google\\Chrome", L"ForceGoogleSafeSearch"), PolicyData());
  EXPECT_EQ(Read(L"Microsoft\\Edge", L"ForceBingSafeSearch"), PolicyData::Number(1));
  EXPECT_EQ(Read(L"Microsoft\\Edge", L"DnsOverHttpsMode"), PolicyData());
  EXPECT_TRUE(KeyExists(L"Google\\Chrome"));
  EXPECT_FALSE(KeyExists(L"Mozilla"));
}

TEST_F(PolicyKeeperTest, AValueRemovedBySomeoneIsWrittenAgainWhileWanted) {
  ASSERT_TRUE(Keeper().Apply(true, false));
  HKEY k;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kPolicyRoot) + L"\\Mozilla\\Firefox\\DNSOverHTTPS").c_str(),
                          0, KEY_SET_VALUE | KEY_WOW64_64KEY, &k),
            ERROR_SUCCESS);
  RegDeleteValueW(k, L"Locked");
  RegCloseKey(k);
  ASSERT_TRUE(Keeper().Apply(true, false));
  EXPECT_EQ(Read(L"Mozilla\\Firefox\\DNSOverHTTPS", L"Locked"), PolicyData::Number(1));
}

}  // namespace
