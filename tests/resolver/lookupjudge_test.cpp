// Lookups judged by the engine, the policy zone of its name rules, and the
// resolver's addresses.
#include <gtest/gtest.h>

#include "dnsbytes.h"
#include "filtertestutil.h"
#include "messagebuilder.h"
#include "resolver/lookupjudge.h"
#include "resolver/resolverserver.h"
#include "resolver/rpzzone.h"

using qvtest::Message;

namespace {

// Weekday 3 at noon; in these tests weekday 0 is Sunday.
qv::LocalTime Noon() {
  qv::LocalTime t;
  t.weekday = 3, t.hour = 12, t.year = 2026, t.month = 1, t.day = 7;
  return t;
}

TEST(JudgeLookup, AnswersAsTheLibraryDoes) {
  qv::Engine engine;
  // The adult filter on, one blocked site, and a time limit that allows Sunday only from 08:00 to
  // 09:00.
  qvtest::LoadEngine(&engine, qvtest::Settings({"Enable adult filter:1", "Blocked site:blocked.test",
                                                "Enable time limit:1", "SunStartTime:08:00:00",
                                                "SunEndTime:09:00:00"}));
  struct Case {
    const char* name;
    uint16_t type;
    int weekday;
    qv::LookupAction action;
    int rcode;  // of an answer
    const char* safe;
  };
  // kAnswer carries a ready reply with the given rcode, and kAskInstead carries a safeName; an
  // rcode of -1 marks cases with no reply to check. Type 65 gets NOERROR with no records, and a
  // TXT lookup for the search engine is forwarded unchanged.
  const Case cases[] = {
      {"plain.test", 1, 3, qv::LookupAction::kForward, -1, nullptr},
      {"www.blocked.test", 1, 3, qv::LookupAction::kAnswer, qv::kRcodeNxDomain, nullptr},
      {"use-application-dns.net", 1, 3, qv::LookupAction::kAnswer, qv::kRcodeNxDomain, nullptr},
      {"plain.test", 65, 3, qv::LookupAction::kAnswer, qv::kRcodeNoError, nullptr},
      {"www.google.com", 1, 3, qv::LookupAction::kAskInstead, -1, "forcesafesearch.google.com"},
      {"www.google.com", 16, 3, qv::LookupAction::kForward, -1, nullptr},  // TXT: no address to lock
      // Sunday noon is outside the window: the lookup is refused, as the library fails the send.
      {"plain.test", 1, 0, qv::LookupAction::kAnswer, qv::kRcodeRefused, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " type " + std::to_string(c.type) + " day " + std::to_string(c.weekday));
    Message m;
    m.qname = c.name;
    m.qtype = c.type;
    // Every query carries an OPT with DO set.
    m.additional.push_back(qvtest::Opt(1232, true));
    const std::string bytes = m.Bytes();
    const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
    qv::ClientQuery q;
    ASSERT_EQ(qv::ReadClientQuery(data, bytes.size(), &q), qv::QueryStatus::kOk);
    qv::LocalTime now = Noon();
    now.weekday = c.weekday;
    // No account rules are passed (nullptr); the time is noon on the case's weekday.
    const qv::LookupDecision d = qv::JudgeLookup(engine, nullptr, data, bytes.size(), q, now);
    EXPECT_EQ(d.action, c.action);
    if (c.safe) {
      EXPECT_STREQ(d.safeName, c.safe);
    }
    if (c.rcode < 0) continue;
    qv::UpstreamAnswer a;
    // The ready reply must parse as a response with the query's id and question and no answer
    // records.
    ASSERT_TRUE(qv::ReadUpstreamAnswer(reinterpret_cast<const uint8_t*>(d.answer.data()), d.answer.size(), &a));
    EXPECT_EQ(a.rcode, c.rcode);
    EXPECT_EQ(a.id, q.id);
    EXPECT_EQ(a.answers, 0u);
    EXPECT_TRUE(a.question.SameAs(q.question));
  }
}

TEST(JudgeLookup, ByTheAccountsProfile) {
  qv::Engine engine;
  // Two account ids, which the settings below map to profile 2 and to profile 0.
  const std::string kids = "S-1-5-21-1-2-3-1001", parent = "S-1-5-21-1-2-3-1000";
  qvtest::LoadEngine(&engine, qvtest::Settings({"Blocked site:everyone.test", "Profile 2 name:Kids",
                                                "Profile 2 Blocked site:kids.test", "Account:" + kids + "=2",
                                                "Account:" + parent + "=0"}));
  struct Case {
    std::string account;
    const char* name;
    qv::LookupAction action;
  };
  // An empty account gets the default rules, with everyone.test blocked and kids.test not; the
  // kids' account gets profile 2's list instead, and the parent's profile 0 filters nothing.
  const Case cases[] = {
      {"", "everyone.test", qv::LookupAction::kAnswer},
      {"", "kids.test", qv::LookupAction::kForward},
      {kids, "kids.test", qv::LookupAction::kAnswer},
      {kids, "everyone.test", qv::LookupAction::kForward},
      {parent, "everyone.test", qv::LookupAction::kForward},  // not filtered
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.account + " " + c.name);
    Message m;
    m.qname = c.name;
    const std::string bytes = m.Bytes();
    const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
    qv::ClientQuery q;
    ASSERT_EQ(qv::ReadClientQuery(data, bytes.size(), &q), qv::QueryStatus::kOk);
    EXPECT_EQ(qv::JudgeLookup(engine, engine.RulesFor(c.account), data, bytes.size(), q, Noon()).action, c.action);
  }
  // The zone of each account's rules.
  qv::RpzCounts counts;
  // In the zone a blocked name is written as "name CNAME .", so the kids' zone holds kids.test and
  // the parent's zone has no CNAME line at all.
  EXPECT_NE(qv::BuildRpzZone(*engine.RulesFor(kids), "rpz.test", 1, &counts).find("\nkids.test CNAME .\n"),
            std::string::npos);
  EXPECT_EQ(qv::BuildRpzZone(*engine.RulesFor(parent), "rpz.test", 1, &counts).find("CNAME"), std::string::npos);
}

TEST(RpzZone, WritesTheWalksOrder) {
  qv::Engine engine;
  // One blocked site with an allowed name under it, more allowed sites, and a blocked name of 250
  // bytes.
  qvtest::LoadEngine(&engine, qvtest::Settings({"Enable adult filter:1", "Blocked site:blocked.test",
                                                "Allowed site:ok.blocked.test", "Allowed site:fine.test",
                                                "Allowed site:www.google.com", "Blocked site:" + std::string(250, 'a')}));
  qv::RpzCounts counts;
  // Origin "policy.example." and serial 42, which shows up in the SOA line.
  const std::string zone = qv::BuildRpzZone(*engine.RulesFor(""), "policy.example.", 42, &counts);
  // Matches whole lines only, so "a.test CNAME ." can't match inside "*.a.test CNAME .".
  auto has = [&](const std::string& line) { return zone.find("\n" + line + "\n") != std::string::npos; };
  EXPECT_TRUE(has("$ORIGIN policy.example."));
  EXPECT_TRUE(has("@ IN SOA localhost. hostmaster.localhost. 42 3600 600 604800 300"));
  // Each site gives its own name plus a wildcard for the names under it; a block points to the
  // root, an allowed site to rpz-passthru.
  EXPECT_TRUE(has("blocked.test CNAME ."));
  EXPECT_TRUE(has("*.blocked.test CNAME ."));
  EXPECT_TRUE(has("fine.test CNAME rpz-passthru."));
  EXPECT_TRUE(has("*.fine.test CNAME rpz-passthru."));
  EXPECT_TRUE(has("use-application-dns.net CNAME ."));
  EXPECT_FALSE(has("*.use-application-dns.net CNAME ."));  // the engine blocks that one name alone
  // Search engines are rewritten by a CNAME to their safe names.
  EXPECT_TRUE(has("www.bing.com CNAME strict.bing.com."));
  EXPECT_TRUE(has("www.google.co.uk CNAME forcesafesearch.google.com."));
  // The parent's block holds under it; an allowed search engine is left alone.
  EXPECT_EQ(zone.find("ok.blocked.test CNAME rpz-passthru."), std::string::npos);
  EXPECT_TRUE(has("www.google.com CNAME rpz-passthru."));
  EXPECT_EQ(zone.find("www.google.com CNAME forcesafesearch"), std::string::npos);
  EXPECT_GE(counts.skipped, 1u);  // no name of 250 bytes fits under the zone's name
  EXPECT_GT(counts.blocked, 2u);  // the built-in lists' names too

  qv::Engine off;
  // Adult filter off and no sites: no records are counted, yet the zone still has its NS line.
  qvtest::LoadEngine(&off, qvtest::Settings({"Enable adult filter:0"}));
  const std::string bare = qv::BuildRpzZone(*off.RulesFor(""), "rpz.test", 1, &counts);
  EXPECT_EQ(counts.blocked + counts.rewritten + counts.passed, 0u);
  EXPECT_NE(bare.find("@ IN NS localhost."), std::string::npos);
}

TEST(RpzZone, ZoneNames) {
  // A zone name is made of labels of letters, digits, '-' and '_' joined by single dots; empty
  // names, empty labels, spaces, quotes and semicolons are refused.
  const std::pair<const char*, bool> cases[] = {
      {"rpz.example", true}, {"a-b_c.d9", true}, {"", false}, {"a..b", false}, {".a", false},
      {"a b", false}, {"a\"b", false}, {"semi;colon", false},
  };
  for (const auto& c : cases) EXPECT_EQ(qv::IsZoneName(c.first), c.second) << c.first;
  // A label may be 63 bytes long, not 64.
  EXPECT_TRUE(qv::IsZoneName(std::string(63, 'a')));
  EXPECT_FALSE(qv::IsZoneName(std::string(64, 'a')));
}

TEST(ResolverAddress, SplitsAddressAndPort) {
  struct Case {
    const char* text;
    bool ok;
    const char* address;
    uint16_t port;
  };
  // IPv6 goes in brackets, zone index included; the port must be there, digits only and at most
  // 65535, and 0 is accepted.
  const Case cases[] = {
      {"127.0.0.1:53", true, "127.0.0.1", 53},
      {"[::1]:5353", true, "::1", 5353},
      {"[fe80::1%eth0]:53", true, "fe80::1%eth0", 53},
      {"::1:53", false, "", 0},  // IPv6 must be in brackets
      {"127.0.0.1", false, "", 0},
      {"127.0.0.1:0", true, "127.0.0.1", 0},
      {"127.0.0.1:65536", false, "", 0},
      {"127.0.0.1:5x", false, "", 0},
      {"[::1]53", false, "", 0},
      {":53", false, "", 0},
  };
  for (const Case& c : cases) {
    std::string address;
    uint16_t port = 0;
    EXPECT_EQ(qv::SplitEndpoint(c.text, &address, &port), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(address, c.address);
    EXPECT_EQ(port, c.port);
  }
}

}  // namespace
