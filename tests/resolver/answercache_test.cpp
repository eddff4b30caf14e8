// The answer cache and the table of lookups awaited upstream.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "dnsbytes.h"
#include "messagebuilder.h"
#include "resolver/answercache.h"
#include "resolver/upstreamtable.h"

using qvtest::DnsLabels;
using qvtest::Message;
using qvtest::Rr;

namespace {

// One upstream answer in three forms: its wire bytes, what ReadUpstreamAnswer parsed from them,
// and the cache key made from its question.
struct Stored {
  std::string bytes;
  qv::UpstreamAnswer a;
  std::string key;
};

// Builds a response with the given header flags and records, parses it, and keys it with the EDNS
// argument set and the DO and CD arguments clear, which is the key the tests later look up; a
// parse failure is reported through EXPECT_TRUE, but the Stored is still returned.
Stored Make(const std::string& name, uint16_t flags, std::vector<Rr> answers, std::vector<Rr> authority = {}) {
  Message m;
  m.qname = name;
  m.flags = flags;
  m.answers = std::move(answers);
  m.authority = std::move(authority);
  Stored s;
  s.bytes = m.Bytes();
  EXPECT_TRUE(qv::ReadUpstreamAnswer(reinterpret_cast<const uint8_t*>(s.bytes.data()), s.bytes.size(), &s.a));
  s.key = qv::AnswerCache::Key(s.a.question, true, false, false);
  return s;
}

// Hands the cache the raw bytes together with the parsed answer, from which it takes the lifetime
// and the TTL positions; nowMs is the storing time in milliseconds.
void Store(qv::AnswerCache* cache, const Stored& s, uint64_t nowMs) {
  cache->Store(s.key, reinterpret_cast<const uint8_t*>(s.bytes.data()), s.bytes.size(), s.a, nowMs);
}

// An A record (type 1, class 1) with four bytes of address data; only its TTL changes between
// tests.
Rr A(const std::string& owner, uint32_t ttl) { return Rr{DnsLabels(owner), 1, 1, ttl, "\x0a\0\0\x01"}; }
// An SOA record whose own TTL and minimum field are set apart, so a test can tell which of the two
// the negative lifetime follows.
Rr Soa(uint32_t ttl, uint32_t minimum) { return Rr{DnsLabels("test"), 6, 1, ttl, qvtest::SoaData(minimum)}; }

TEST(AnswerCache, KeepsEachAnswerForItsTime) {
  struct Case {
    const char* what;
    Stored s;
    uint64_t keptMs;  // 0: never kept
  };
  // Lifetimes in milliseconds: the least TTL of the answers (300 and 60 give 60000); for negative
  // answers, the lesser of the SOA TTL and its minimum (3600 and 30 give 30000; 10 and 900 give
  // 10000); and anything over 86400 seconds is held to a day. TC set (0x8380), SERVFAIL, TTL 0 and
  // NXDOMAIN without an SOA are not kept at all.
  const Case cases[] = {
      {"an address for its least TTL", Make("a.test", 0x8180, {A("a.test", 300), A("a.test", 60)}), 60000},
      {"no such name for the SOA minimum", Make("nx.test", 0x8183, {}, {Soa(3600, 30)}), 30000},
      {"no records for the SOA minimum", Make("nodata.test", 0x8180, {}, {Soa(10, 900)}), 10000},
      {"a TTL past a day for a day", Make("long.test", 0x8180, {A("long.test", 9999999)}), 86400000},
      {"no such name without SOA: not", Make("nosoa.test", 0x8183, {}), 0},
      {"a TTL of 0: not", Make("zero.test", 0x8180, {A("zero.test", 0)}), 0},
      {"a cut answer: not", Make("cut.test", 0x8380, {A("cut.test", 300)}), 0},
      {"SERVFAIL: not", Make("fail.test", 0x8182, {}, {Soa(3600, 30)}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh cache for each case, so that an entry left by one case can't answer another.
    qv::AnswerCache cache(16);
    Store(&cache, c.s, 1000);
    qv::AnswerCache::Hit hit;
    if (c.keptMs == 0) {
      EXPECT_FALSE(cache.Find(c.s.key, 1000, &hit));
      continue;
    }
    // One millisecond before the lifetime ends the entry is still found: stored at 1000 with 60000
    // ms, it is found at 60999.
    ASSERT_TRUE(cache.Find(c.s.key, 1000 + c.keptMs - 1, &hit));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(hit.answer), hit.length), c.s.bytes);
    EXPECT_EQ(hit.ttlCount, c.s.a.ttlOffsets.size());
    // Age is whole seconds since storing, rounded down: 59999 ms gives 59.
    EXPECT_EQ(hit.age, (c.keptMs - 1) / 1000);
    // At exactly storing time plus lifetime the entry is missed, and the lookup that found it
    // expired also removed it.
    EXPECT_FALSE(cache.Find(c.s.key, 1000 + c.keptMs, &hit));
    EXPECT_EQ(cache.size(), 0u);  // the expired answer is gone
  }
}

TEST(AnswerCache, KeyTellsBitsAndTypesApart) {
  const Stored s = Make("a.test", 0x8180, {A("a.test", 300)});
  qv::AnswerCache cache(16);
  Store(&cache, s, 0);
  qv::AnswerCache::Hit hit;
  // A copy of the question, so that only the key's flag arguments, and later the type, differ from
  // what was stored.
  qv::WireQuestion other = s.a.question;
  EXPECT_TRUE(cache.Find(qv::AnswerCache::Key(other, true, false, false), 0, &hit));
  EXPECT_FALSE(cache.Find(qv::AnswerCache::Key(other, true, true, false), 0, &hit));   // DO
  EXPECT_FALSE(cache.Find(qv::AnswerCache::Key(other, true, false, true), 0, &hit));   // CD
  EXPECT_FALSE(cache.Find(qv::AnswerCache::Key(other, false, false, false), 0, &hit)); // no EDNS
  // The same name and flags with type 28 must miss, so the type is part of the key.
  other.type = 28;
  EXPECT_FALSE(cache.Find(qv::AnswerCache::Key(other, true, false, false), 0, &hit));
}

TEST(AnswerCache, LeastRecentlyUsedGoesFirst) {
  // Room for two entries; the test counts entries, not bytes.
  qv::AnswerCache cache(2);
  const Stored a = Make("a.test", 0x8180, {A("a.test", 300)});
  const Stored b = Make("b.test", 0x8180, {A("b.test", 300)});
  const Stored c = Make("c.test", 0x8180, {A("c.test", 300)});
  qv::AnswerCache::Hit hit;
  Store(&cache, a, 0);
  Store(&cache, b, 0);
  ASSERT_TRUE(cache.Find(a.key, 0, &hit));  // a is the more recent now
  // A third entry pushes out b, the one not touched since it was stored.
  Store(&cache, c, 0);
  EXPECT_TRUE(cache.Find(a.key, 0, &hit));
  EXPECT_FALSE(cache.Find(b.key, 0, &hit));
  EXPECT_TRUE(cache.Find(c.key, 0, &hit));
  Store(&cache, c, 0);  // again: replaced, not a second entry
  EXPECT_EQ(cache.size(), 2u);
  // bytes() sums the lengths of the answers held now: b's went with its eviction, and c stored
  // twice counts once.
  EXPECT_EQ(cache.bytes(), a.bytes.size() + c.bytes.size());
}

// The caller's tag stays with an answer, for each key its own, until the
// answer is stored again.
TEST(AnswerCache, TagLastsUntilTheAnswerIsStoredAgain) {
  qv::AnswerCache cache(4);
  const Stored a = Make("a.test", 0x8180, {A("a.test", 300)});
  const Stored b = Make("b.test", 0x8180, {A("b.test", 300)});
  Store(&cache, a, 0);
  Store(&cache, b, 0);
  qv::AnswerCache::Hit hit;
  ASSERT_TRUE(cache.Find(a.key, 0, &hit));
  EXPECT_EQ(hit.tag, 0u);
  // SetTag is given the Hit from Find, so it tags the entry that the hit came from.
  cache.SetTag(hit, 7);
  ASSERT_TRUE(cache.Find(a.key, 1000, &hit));
  EXPECT_EQ(hit.tag, 7u);
  ASSERT_TRUE(cache.Find(b.key, 1000, &hit));
  EXPECT_EQ(hit.tag, 0u);
  // Storing a again replaces its entry, and the tag goes back to 0 with it.
  Store(&cache, a, 2000);
  ASSERT_TRUE(cache.Find(a.key, 2000, &hit));
  EXPECT_EQ(hit.tag, 0u);
}

// Ids from a list, so that a test can make them collide.
struct Ids {
  std::vector<uint32_t> next;
  size_t at = 0;
  // Hands out the list in turn and starts over at its end; ctx is the Ids given to UpstreamTable's
  // constructor.
  static uint32_t Draw(void* ctx) {
    Ids* ids = static_cast<Ids*>(ctx);
    return ids->next[ids->at++ % ids->next.size()];
  }
};

// Builds a query for the name and type and reads it back, so the question has the same form the
// table gets from real queries.
qv::WireQuestion Question(const std::string& name, uint16_t type = 1) {
  Message m;
  m.qname = name;
  m.qtype = type;
  const std::string bytes = m.Bytes();
  qv::ClientQuery q;
  EXPECT_EQ(qv::ReadClientQuery(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &q),
            qv::QueryStatus::kOk);
  return q.question;
}

TEST(UpstreamTable, AnswerMustMatchIdQuestionAndServer) {
  // Draws 7, 7, 9: the second Add meets the taken 7 and must draw again.
  Ids ids{{7, 7, 9}};
  qv::UpstreamTable table(Ids::Draw, &ids);
  uint16_t first = 0, second = 0;
  // Add takes a caller's token, a server index, the question and a deadline in milliseconds, and
  // writes out the id it chose.
  ASSERT_TRUE(table.Add(100, 0, Question("a.test"), 5000, &first));
  ASSERT_TRUE(table.Add(200, 1, Question("b.test"), 5000, &second));
  EXPECT_EQ(first, 7);
  EXPECT_EQ(second, 9);  // 7 is taken: drawn again
  uint64_t token = 0;
  // A Match must agree on id, server index, name and type; each of the next four lines changes one
  // of them.
  EXPECT_FALSE(table.Match(7, 1, Question("a.test"), &token));       // another server
  EXPECT_FALSE(table.Match(7, 0, Question("b.test"), &token));       // another name
  EXPECT_FALSE(table.Match(7, 0, Question("a.test", 28), &token));   // another type
  EXPECT_FALSE(table.Match(8, 0, Question("a.test"), &token));       // another id
  EXPECT_TRUE(table.Match(7, 0, Question("A.TEST"), &token));        // case does not count
  EXPECT_EQ(token, 100u);
  // A successful Match removes the entry, so the same answer arriving twice is refused the second
  // time; b.test is left, hence a size of 1.
  EXPECT_FALSE(table.Match(7, 0, Question("a.test"), &token));       // taken once
  EXPECT_EQ(table.size(), 1u);
}

TEST(UpstreamTable, DeadlinesComeInTheirTime) {
  Ids ids{{1, 2, 3}};
  qv::UpstreamTable table(Ids::Draw, &ids);
  uint16_t id = 0;
  // Deadlines 1500, 3000 and 1500, so two entries share one deadline.
  table.Add(1, 0, Question("a.test"), 1500, &id);
  table.Add(2, 0, Question("b.test"), 3000, &id);
  table.Add(3, 0, Question("c.test"), 1500, &id);
  std::vector<uint64_t> tokens;
  // Expired hands back the tokens of entries whose deadline is at or before now and removes those
  // entries; 1499 is one short of the first.
  table.Expired(1499, &tokens);
  EXPECT_TRUE(tokens.empty());
  table.Expired(1500, &tokens);
  // Sorted so that the check does not depend on the order of the two entries due at 1500.
  std::sort(tokens.begin(), tokens.end());
  EXPECT_EQ(tokens, (std::vector<uint64_t>{1, 3}));
  tokens.clear();
  table.Expired(2999, &tokens);
  EXPECT_TRUE(tokens.empty());
  table.Expired(3000, &tokens);
  EXPECT_EQ(tokens, (std::vector<uint64_t>{2}));
  // All three have now expired and been removed.
  EXPECT_EQ(table.size(), 0u);
}

}  // namespace
