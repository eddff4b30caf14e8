// The plans, over plain data: which servers each interface gets and what is
// recorded, and which browser policy values are written, removed or left
// to whoever set them. The name rules a settings text turns on.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "service/dnsplan.h"
#include "service/namerules.h"
#include "service/policyplan.h"
#include "settings/savetext.h"

namespace {

using namespace mgsvc;

// Slot 0 of each array is IPv4 and slot 1 is IPv6, matching the order of the parameters.
InterfaceDns Iface(const std::string& id, ServerList v4, ServerList v6, ServerList auto4 = {}, ServerList auto6 = {}) {
  InterfaceDns i;
  i.id = id;
  i.configured[0] = v4;
  i.configured[1] = v6;
  i.automatic[0] = auto4;
  i.automatic[1] = auto6;
  return i;
}

// The steps in a short form: "record eth 4 " (automatic), "set eth 6 ::1", "forget eth 4".
std::vector<std::string> Brief(const DnsPlan& p) {
  std::vector<std::string> out;
  for (const DnsStep& s : p.steps) {
    const char* kind = s.kind == DnsStep::kRecord ? "record" : s.kind == DnsStep::kSet ? "set" : "forget";
    std::string line = std::string(kind) + " " + s.id + " " + (s.family == Family::kV4 ? "4" : "6");
    // The server list follows a space even when it is empty, so a record or set of automatic ends
    // in a space. A forget step carries no servers.
    if (s.kind != DnsStep::kForget) line += " " + JoinServers(s.servers);
    out.push_back(line);
  }
  return out;
}

// Each case runs PlanInterfaceDns and compares both the ordered steps and the upstreams. The
// inputs are whether our servers should hold, the interfaces as they are now, and the records left
// behind. Within a family the record always comes before the set, so a set that fails still leaves
// what it replaced recorded.
TEST(DnsPlan, Cases) {
  // A family already holding exactly these lists gets no set step. With no record it gets only an
  // empty record, which means automatic.
  const ServerList ours4 = {"127.0.0.1"}, ours6 = {"::1"};
  struct Case {
    const char* what;
    bool ours;
    std::vector<InterfaceDns> now;
    std::vector<DnsRecord> records;
    std::vector<std::string> steps;
    ServerList upstreams;
  } cases[] = {
      {"taken: what each family had is recorded before ours is set",
       true,
       {Iface("eth", {}, {}, {"192.0.2.1"}, {"2001:db8::1"}), Iface("wifi", {"198.51.100.7", "198.51.100.8"}, {})},
       {},
       {"record eth 4 ", "set eth 4 127.0.0.1", "record eth 6 ", "set eth 6 ::1",
        "record wifi 4 198.51.100.7,198.51.100.8", "set wifi 4 127.0.0.1", "record wifi 6 ", "set wifi 6 ::1"},
       {"192.0.2.1", "2001:db8::1", "198.51.100.7", "198.51.100.8"}},
      {"kept: nothing to do, the upstreams from the records and DHCP",
       true,
       {Iface("eth", ours4, ours6, {"192.0.2.1"}, {}), Iface("wifi", ours4, ours6)},
       {{"eth", Family::kV4, {}}, {"eth", Family::kV6, {}}, {"wifi", Family::kV4, {"198.51.100.7"}},
        {"wifi", Family::kV6, {}}},
       {},
       {"192.0.2.1", "198.51.100.7"}},
      {"someone set other servers meanwhile: they are what comes back later",
       true,
       {Iface("eth", {"9.9.9.9"}, ours6)},
       {{"eth", Family::kV4, {}}, {"eth", Family::kV6, {}}},
       {"record eth 4 9.9.9.9", "set eth 4 127.0.0.1"},
       {"9.9.9.9"}},
      {"ours without a record: automatic is what it gets back",
       true,
       {Iface("eth", ours4, ours6)},
       {{"eth", Family::kV6, {}}},
       {"record eth 4 "},
       {}},
      {"a family that does not run is left alone",
       true,
       {[] {
         InterfaceDns i = Iface("eth", {}, {});
         // IPv6 is marked as not running, so only the IPv4 steps appear.
         i.runs[1] = false;
         return i;
       }()},
       {},
       {"record eth 4 ", "set eth 4 127.0.0.1"},
       {}},
      {"restored: each family gets its record back, then the record goes",
       false,
       {Iface("eth", ours4, ours6, {"192.0.2.1"}), Iface("wifi", ours4, {})},
       {{"eth", Family::kV4, {}}, {"eth", Family::kV6, {"2001:db8::53"}}, {"wifi", Family::kV4, {"198.51.100.7"}}},
       {"set eth 4 ", "forget eth 4", "set eth 6 2001:db8::53", "forget eth 6", "set wifi 4 198.51.100.7",
        "forget wifi 4"},
       {"192.0.2.1", "2001:db8::53", "198.51.100.7"}},
      {"off, but someone else's servers now: theirs stay",
       false,
       {Iface("eth", {"9.9.9.9"}, {})},
       {{"eth", Family::kV4, {}}},
       {"forget eth 4"},
       {"9.9.9.9"}},
      {"an interface that is gone is set back blindly when ours ends",
       false,
       {},
       {{"usb", Family::kV4, {"192.0.2.77"}}},
       {"set usb 4 192.0.2.77", "forget usb 4"},
       {}},
      {"... and its record kept while ours holds",
       true,
       {},
       {{"usb", Family::kV4, {"192.0.2.77"}}},
       {},
       {}},
      {"nothing of ours and no rule: nothing to do",
       false,
       {Iface("eth", {"192.0.2.1"}, {}, {}, {"2001:db8::1"})},
       {},
       {},
       {"192.0.2.1", "2001:db8::1"}},
  };
  for (const Case& c : cases) {
    // In the restored case eth's IPv4 record is empty, so "set eth 4 " puts automatic back before
    // the record is forgotten.
    const DnsPlan plan = PlanInterfaceDns(c.ours, c.now, c.records);
    EXPECT_EQ(Brief(plan), c.steps) << c.what;
    EXPECT_EQ(plan.upstreams, c.upstreams) << c.what;
  }
}

PolicyPlace Chrome(const char* name) { return {"Google\\Chrome", name}; }

std::vector<std::string> Brief(const std::vector<PolicyStep>& steps) {
  std::vector<std::string> out;
  for (const PolicyStep& s : steps) {
    // The array is indexed by s.kind, so its order has to follow the numbering of PolicyStep's
    // kinds.
    const char* kinds[] = {"write", "remove", "forget", "remove-key"};
    std::string line = std::string(kinds[s.kind]) + " " + s.place.key + "\\" + s.place.name;
    if (s.kind == PolicyStep::kWrite)
      line += "=" + (s.data.kind == PolicyData::kText ? s.data.text : std::to_string(s.data.number));
    out.push_back(line);
  }
  return out;
}

bool HasStep(const std::vector<std::string>& steps, const std::string& step) {
  for (const std::string& s : steps)
    if (s == step) return true;
  return false;
}

TEST(PolicyPlan, EveryBrowserGetsItsValuesFromNothing) {
  // The arguments are the name rules, the adult filter, the current values and the records. With
  // nothing current and nothing recorded, every value the plan wants comes out as a write.
  const std::vector<std::string> steps = Brief(PlanPolicies(true, true, {}, {}));
  const char* const want[] = {
      "write Google\\Chrome\\DnsOverHttpsMode=off",      "write Google\\Chrome\\ForceGoogleSafeSearch=1",
      "write Google\\Chrome\\ForceYouTubeRestrict=2",    "write Microsoft\\Edge\\DnsOverHttpsMode=off",
      "write Microsoft\\Edge\\ForceGoogleSafeSearch=1",  "write Microsoft\\Edge\\ForceYouTubeRestrict=2",
      "write Microsoft\\Edge\\ForceBingSafeSearch=2",    "write BraveSoftware\\Brave\\DnsOverHttpsMode=off",
      "write BraveSoftware\\Brave\\ForceGoogleSafeSearch=1", "write BraveSoftware\\Brave\\ForceYouTubeRestrict=2",
      "write Mozilla\\Firefox\\DNSOverHTTPS\\Enabled=0",  "write Mozilla\\Firefox\\DNSOverHTTPS\\Locked=1",
  };
  // The count pins the total at these twelve, so an extra step fails even when every wanted step
  // is present.
  EXPECT_EQ(steps.size(), sizeof want / sizeof want[0]);
  for (const char* w : want) EXPECT_TRUE(HasStep(steps, w)) << w;
  // Without the adult filter, the encrypted DNS only.
  const std::vector<std::string> namesOnly = Brief(PlanPolicies(true, false, {}, {}));
  EXPECT_TRUE(HasStep(namesOnly, "write Google\\Chrome\\DnsOverHttpsMode=off"));
  EXPECT_FALSE(HasStep(namesOnly, "write Google\\Chrome\\ForceGoogleSafeSearch=1"));
  EXPECT_TRUE(HasStep(namesOnly, "write Mozilla\\Firefox\\DNSOverHTTPS\\Locked=1"));
}

// A value counts as ours only when a record matches it in both type and data. Otherwise the
// current value belongs to someone else, and a record that no longer matches is forgotten without
// touching the value.
TEST(PolicyPlan, OnlyOursIsTouched) {
  const PolicyData off = PolicyData::Text("off"), secure = PolicyData::Text("secure");
  const PolicyData one = PolicyData::Number(1), zero = PolicyData::Number(0);
  struct Case {
    const char* what;
    bool names;
    std::vector<PolicyEntry> current, records;
    std::string step;  // the one step for Chrome's DnsOverHttpsMode, "" for none
  } cases[] = {
      {"someone else's value is kept", true, {{Chrome("DnsOverHttpsMode"), secure}}, {}, ""},
      {"someone else's equal value is kept and not claimed", true, {{Chrome("DnsOverHttpsMode"), off}}, {}, ""},
      {"... nor removed when the rules go off", false, {{Chrome("DnsOverHttpsMode"), off}}, {}, ""},
      {"ours stays while wanted", true, {{Chrome("DnsOverHttpsMode"), off}}, {{Chrome("DnsOverHttpsMode"), off}}, ""},
      {"ours is removed when the rules go off", false, {{Chrome("DnsOverHttpsMode"), off}},
       {{Chrome("DnsOverHttpsMode"), off}}, "remove Google\\Chrome\\DnsOverHttpsMode"},
      {"ours changed by someone else is left alone", true, {{Chrome("DnsOverHttpsMode"), secure}},
       {{Chrome("DnsOverHttpsMode"), off}}, "forget Google\\Chrome\\DnsOverHttpsMode"},
      {"... also when the rules go off", false, {{Chrome("DnsOverHttpsMode"), secure}},
       {{Chrome("DnsOverHttpsMode"), off}}, "forget Google\\Chrome\\DnsOverHttpsMode"},
      {"ours removed by someone else: written again while wanted", true, {}, {{Chrome("DnsOverHttpsMode"), off}},
       "write Google\\Chrome\\DnsOverHttpsMode=off"},
      {"... and the record dropped when not", false, {}, {{Chrome("DnsOverHttpsMode"), off}},
       "forget Google\\Chrome\\DnsOverHttpsMode"},
      {"ours of another value (an earlier build's) is brought up to date", true,
       {{Chrome("DnsOverHttpsMode"), PolicyData::Text("automatic")}},
       {{Chrome("DnsOverHttpsMode"), PolicyData::Text("automatic")}}, "write Google\\Chrome\\DnsOverHttpsMode=off"},
      {"a value of another type is someone else's", true, {{Chrome("DnsOverHttpsMode"), zero}}, {}, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> chrome;
    // The adult filter is off throughout, so only the name rule decides the DnsOverHttpsMode step.
    for (const std::string& s : Brief(PlanPolicies(c.names, false, c.current, c.records)))
      if (s.find("Google\\Chrome\\DnsOverHttpsMode") != std::string::npos) chrome.push_back(s);
    EXPECT_EQ(chrome, c.step.empty() ? std::vector<std::string>() : std::vector<std::string>{c.step}) << c.what;
  }
  // The safe search values go with the adult filter alone.
  const std::vector<std::string> steps = Brief(PlanPolicies(true, false, {{Chrome("ForceGoogleSafeSearch"), one}},
                                                            {{Chrome("ForceGoogleSafeSearch"), one}}));
  // The value is recorded and present, the name rule is on and the adult filter is off, so it is
  // removed.
  EXPECT_TRUE(HasStep(steps, "remove Google\\Chrome\\ForceGoogleSafeSearch"));
}

TEST(PolicyPlan, KeysWeMadeGoWhenNoValueOfOursNeedsThem) {
  const PolicyData none;
  // A record with an empty name and no data stands for a key the service created.
  const std::vector<PolicyEntry> madeKeys = {{{"Mozilla", ""}, none}, {{"Mozilla\\Firefox", ""}, none},
                                             {{"Mozilla\\Firefox\\DNSOverHTTPS", ""}, none}};
  // Wanted: kept.
  for (const std::string& s : Brief(PlanPolicies(true, false, {}, madeKeys)))
    EXPECT_EQ(s.find("remove-key"), std::string::npos) << s;
  // Not wanted: deepest first.
  std::vector<std::string> removed;
  for (const std::string& s : Brief(PlanPolicies(false, false, {}, madeKeys)))
    if (s.compare(0, 10, "remove-key") == 0) removed.push_back(s);
  // Brief prints the empty name after a backslash, so each removed key ends in one. The deepest
  // key comes first so that each parent is empty by the time its turn comes.
  EXPECT_EQ(removed, (std::vector<std::string>{"remove-key Mozilla\\Firefox\\DNSOverHTTPS\\",
                                               "remove-key Mozilla\\Firefox\\", "remove-key Mozilla\\"}));
  // A value recorded under a name this build does not write goes as well.
  const std::vector<std::string> old =
      Brief(PlanPolicies(true, true, {{{"Google\\Chrome", "OldName"}, PolicyData::Number(1)}},
                         {{{"Google\\Chrome", "OldName"}, PolicyData::Number(1)}}));
  EXPECT_TRUE(HasStep(old, "remove Google\\Chrome\\OldName"));
}

// Copies one profile's rules into the ProfileRules base of SaveValues, and can add a second
// profile numbered 2, before building the text.
std::string Text(const ProfileRules& one, const ProfileRules* two = nullptr) {
  SaveValues v;
  v.password = "480273";
  static_cast<ProfileRules&>(v) = one;
  if (two) v.otherProfiles.push_back({2, L"two", *two});
  return BuildSettingsText(v);
}

// In the expected NameRules the first member is set by any rule that judges names, namely adult,
// pop-ups, video or a blocked site. The second member is set only by the adult filter, in
// whichever profile it is on.
TEST(NameRules, WhichRulesJudgeNamesInAnyProfile) {
  ProfileRules none, adult, popup, video, site, time, program;
  adult.adultFilter = true;
  popup.popupFilter = true;
  video.videoFilter = true;
  site.blockedSites = {L"game.example"};
  time.timeLimit = true;
  program.programFilter = true;
  ProfileRules allowedOnly;
  allowedOnly.allowedSites = {L"khanacademy.org"};
  struct Case {
    const char* what;
    std::string text;
    NameRules want;
  } cases[] = {
      {"nothing", Text(none), {false, false}},
      {"adult", Text(adult), {true, true}},
      {"pop-ups", Text(popup), {true, false}},
      {"video", Text(video), {true, false}},
      {"a blocked site", Text(site), {true, false}},
      {"time and programs judge no names", Text(time), {false, false}},
      {"programs", Text(program), {false, false}},
      {"allowed sites alone", Text(allowedOnly), {false, false}},
      {"adult in the second profile only", Text(none, &adult), {true, true}},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadNameRules(c.text.c_str()), c.want) << c.what;
  // A null text gives the default, with both members false.
  EXPECT_EQ(ReadNameRules(nullptr), NameRules());
  // A profile 2 line with no name line: no such profile.
  const std::string orphan = Text(none) + "Profile 3 Enable adult filter:1\r\n";
  // The appended Profile 3 line has no name line for that profile, so it is ignored and the result
  // stays at the default.
  EXPECT_EQ(ReadNameRules(orphan.c_str()), NameRules());
}

}  // namespace
