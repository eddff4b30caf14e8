// Rules by account: each account's traffic judged by its profile's rules,
// the system accounts by the default profile's name rules alone, and an
// older settings text judging every account as it always did.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter/ruleset.h"
#include "filtertestutil.h"

using namespace qvtest;

namespace {

const char kParent[] = "S-1-5-21-1004336348-1177238915-682003330-1000";
const char kChild[] = "S-1-5-21-1004336348-1177238915-682003330-1001";
const char kGuest[] = "S-1-5-21-1004336348-1177238915-682003330-1002";  // no line of its own
const char kSystem[] = "S-1-5-18";
const char kLocalService[] = "S-1-5-19";
const char kNetworkService[] = "S-1-5-20";

// Every day's window from 07:00 to 21:00, for the keys of profile n.
std::string Window(const std::string& prefix) {
  std::string lines = prefix + "Enable time limit:1\r\n";
  for (const char* day : {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"})
    lines += prefix + day + "StartTime:07:00:00\r\n" + prefix + day + "EndTime:21:00:00\r\n";
  return lines;
}

// Profile 1: adult off, QQ's chat limited, a blocked site of the parent's.
// Profile 2: adult on at high and the 07:00 to 21:00 window. The parent is
// not filtered; the child follows profile 2.
std::string Family(int defaultProfile) {
  return Settings({"Enable adult filter:0", "Talk limit name:qq.exe", "Blocked site:blocked.example"}) +
         "Profile 1 name:Family\r\nProfile 2 name:Child\r\n" + "Profile 2 Enable adult filter:1\r\n" +
         "Profile 2 Adult filter degree:1\r\nProfile 2 Blocked site:kidblocked.example\r\n" + Window("Profile 2 ") +
         "Default profile:" + std::to_string(defaultProfile) + "\r\n" + "Account:" + kParent + "=0\r\n" +
         "Account:" + kChild + "=2\r\n";
}

// What an account's browser (or QQ) is told at noon or at 22:00 on a Monday.
struct Ask {
  const char* what;
  const char* host;     // carried in a TLS hello
  int hour;
  const char* program;  // null: the browser
};
const Ask kAdultAtNoon{"adult site at noon", "www.pornhub.com", 12, nullptr};
const Ask kPlainAtNight{"plain site at 22:00", "www.example.com", 22, nullptr};
const Ask kQqAtNoon{"QQ at noon", "www.example.com", 12, "D:\\QQ\\qq.exe"};
const Ask kBlockedAtNoon{"profile 1's blocked site", "blocked.example", 12, nullptr};
const Ask kKidBlockedAtNoon{"profile 2's blocked site", "kidblocked.example", 12, nullptr};
const Ask kDohAtNoon{"a DNS-over-HTTPS name", "dns.google", 12, nullptr};

qv::Reason Judged(const qv::Engine& e, const qv::RuleSet* rules, const Ask& ask) {
  qv::Context c = At(1, ask.hour, 0, 0, ask.program ? ask.program : kBrowser);
  const std::vector<uint8_t> hello = TlsHello(ask.host);
  c.data = hello.data();
  c.dataLength = hello.size();
  c.rules = rules;
  const qv::Verdict v = e.Decide(c);
  return v.block ? v.reason : qv::Reason::kNone;
}

using R = qv::Reason;

TEST(Accounts, EachAccountGetsItsOwnProfilesVerdict) {
  const struct {
    const char* what;
    int defaultProfile;
    const char* sid;
    Ask ask;
    R reason;
  } cases[] = {
      {"the parent: not filtered", 1, kParent, kAdultAtNoon, R::kNone},
      {"the parent: no window", 1, kParent, kPlainAtNight, R::kNone},
      {"the parent: no chat limit", 1, kParent, kQqAtNoon, R::kNone},
      {"the parent: not even profile 1's blocked site", 1, kParent, kBlockedAtNoon, R::kNone},
      {"the child: adult on", 1, kChild, kAdultAtNoon, R::kAdult},
      {"the child: outside the window", 1, kChild, kPlainAtNight, R::kTime},
      {"the child: profile 1's chat limit is not profile 2's", 1, kChild, kQqAtNoon, R::kNone},
      {"the child: profile 2's own blocked site", 1, kChild, kKidBlockedAtNoon, R::kSite},
      {"the child: profile 1's blocked site is not profile 2's", 1, kChild, kBlockedAtNoon, R::kNone},
      {"the child: the ways round of the adult filter", 1, kChild, kDohAtNoon, R::kBypass},
      {"an unassigned account: default profile 1, adult off", 1, kGuest, kAdultAtNoon, R::kNone},
      {"an unassigned account: no window on profile 1", 1, kGuest, kPlainAtNight, R::kNone},
      {"an unassigned account: profile 1's chat limit", 1, kGuest, kQqAtNoon, R::kChat},
      {"an account not learned: the default profile", 1, "", kQqAtNoon, R::kChat},
      {"an unassigned account on default profile 2", 2, kGuest, kPlainAtNight, R::kTime},
      {"SYSTEM on default profile 1: adult off", 1, kSystem, kAdultAtNoon, R::kNone},
      {"SYSTEM: the parent's blocked site", 1, kSystem, kBlockedAtNoon, R::kSite},
      {"SYSTEM: no chat limit", 1, kSystem, kQqAtNoon, R::kNone},
      {"SYSTEM on default profile 2: adult", 2, kSystem, kAdultAtNoon, R::kAdult},
      {"SYSTEM on default profile 2: no window", 2, kSystem, kPlainAtNight, R::kNone},
      {"SYSTEM on default profile 2: its blocked site", 2, kSystem, kKidBlockedAtNoon, R::kSite},
      {"SYSTEM on default profile 2: the ways round", 2, kSystem, kDohAtNoon, R::kBypass},
      {"LOCAL SERVICE as SYSTEM", 2, kLocalService, kPlainAtNight, R::kNone},
      {"NETWORK SERVICE as SYSTEM", 2, kNetworkService, kAdultAtNoon, R::kAdult},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ", " + c.ask.what);
    qv::Engine e;
    LoadEngine(&e, Family(c.defaultProfile));
    EXPECT_EQ(Judged(e, e.RulesFor(c.sid), c.ask), c.reason);
  }
}

TEST(Accounts, ACallerWithoutAnAccountGetsTheDefaultProfile) {
  for (int byDefault : {1, 2}) {
    SCOPED_TRACE(byDefault);
    qv::Engine e;
    LoadEngine(&e, Family(byDefault));
    for (const Ask& ask : {kAdultAtNoon, kPlainAtNight, kQqAtNoon, kBlockedAtNoon, kKidBlockedAtNoon})
      EXPECT_EQ(Judged(e, nullptr, ask), Judged(e, e.RulesFor(kGuest), ask)) << ask.what;
  }
}

TEST(Accounts, SystemAccountsMeetOnlyTheNameRules) {
  // Every other rule on for the default profile: the system accounts meet
  // none of them, so that Windows keeps working for every user.
  const char* svchost = "C:\\Program Files\\Service\\svchost.exe";
  const std::string programs =
      Window("") + Settings({"Enable adult filter:1", "Adult filter degree:1", "Enable program filter:1",
                             "Program filter type:1", "Talk limit name:svchost.exe"});
  const std::string content =
      Settings({"Enable adult filter:1", "Open Window filter:1", "Web Video filter:1", "Flash Window filter:1"});
  const struct {
    const char* what;
    const std::string& text;
    Ask ask;
    R user, system;
  } cases[] = {
      {"outside the window", programs, {"", "www.example.com", 23, svchost}, R::kTime, R::kNone},
      {"a program off the allow list", programs, {"", "www.example.com", 12, svchost}, R::kProgram, R::kNone},
      {"adult", content, kAdultAtNoon, R::kAdult, R::kAdult},
      {"a video site", content, {"", "www.youku.com", 12, nullptr}, R::kVideo, R::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qv::Engine e;
    LoadEngine(&e, c.text);
    EXPECT_EQ(Judged(e, e.RulesFor(kGuest), c.ask), c.user);
    EXPECT_EQ(Judged(e, e.RulesFor(kSystem), c.ask), c.system);
  }
}

TEST(Accounts, AnOlderTextJudgesEveryAccountAsBefore) {
  const std::string older =
      Window("") + Settings({"Enable adult filter:1", "Adult filter degree:1", "Talk limit name:qq.exe"});
  qv::Engine e;
  LoadEngine(&e, older);
  for (const char* sid : {kParent, kChild, kGuest, ""}) {
    SCOPED_TRACE(sid);
    EXPECT_EQ(e.ProfileOf(sid), 1);
    for (const Ask& ask : {kAdultAtNoon, kPlainAtNight, kQqAtNoon})
      EXPECT_EQ(Judged(e, e.RulesFor(sid), ask), Judged(e, nullptr, ask)) << ask.what;
  }
  EXPECT_EQ(Judged(e, nullptr, kAdultAtNoon), R::kAdult);
  EXPECT_EQ(Judged(e, nullptr, kPlainAtNight), R::kTime);
  EXPECT_EQ(Judged(e, nullptr, kQqAtNoon), R::kChat);
}

TEST(Accounts, TheProfileAnAccountFollows) {
  qv::Engine e;
  LoadEngine(&e, Family(2) + "Account:S-1-5-21-9-9-9-1003=5\r\n");
  EXPECT_EQ(e.ProfileOf(kParent), 0);
  EXPECT_EQ(e.ProfileOf(kChild), 2);
  EXPECT_EQ(e.ProfileOf(kGuest), 2);
  EXPECT_EQ(e.ProfileOf(""), 2);
  EXPECT_EQ(e.ProfileOf(kSystem), 2);
  EXPECT_EQ(e.ProfileOf("S-1-5-21-9-9-9-1003"), 2) << "a profile the text does not define: the default";
  // A reload hands out the new load's rules: the old ones are gone.
  const qv::RuleSet* before = e.RulesFor(kChild);
  ASSERT_NE(before, nullptr);
  LoadEngine(&e, Family(1));
  EXPECT_EQ(e.RulesFor(kGuest), e.RulesFor(""));
  EXPECT_NE(e.RulesFor(kChild), e.RulesFor(kGuest));
}

TEST(Accounts, LogAndZoneHoldForTheWholeComputer) {
  // A profile's lines for the computer's keys are none of its rules: the
  // log switch of profile 1's lines holds, whatever else stands.
  qv::Engine e;
  LoadEngine(&e, Settings({"Enable log:0", "Log save time:7"}) + "Profile 2 name:Child\r\nProfile 2 Enable log:1\r\n" +
                     "Profile 2 Log save time:30\r\nDefault profile:2\r\n");
  EXPECT_FALSE(e.LogEnabled());
  EXPECT_EQ(e.LogKeepDays(), 7);
}

TEST(Accounts, ANotFilteredAccountMeetsNoRuleAtAll) {
  // No rule at all: no safe-search rewrite either.
  qv::Engine e;
  LoadEngine(&e, Settings({"Enable adult filter:1"}) + "Account:" + kParent + "=0\r\n");
  qv::Context c = At(1, 12, 0, 0);
  const std::vector<uint8_t> query = DnsQuery("www.google.com");
  c.protocol = qv::Protocol::kUdp;
  c.remote.port = 53;
  c.data = query.data();
  c.dataLength = query.size();
  EXPECT_EQ(e.Decide(c).reason, R::kSafeSearch);
  c.rules = e.RulesFor(kParent);
  const qv::Verdict v = e.Decide(c);
  EXPECT_FALSE(v.block);
  EXPECT_EQ(v.reason, R::kNone);
  EXPECT_EQ(v.safeName, nullptr);
}

}  // namespace
