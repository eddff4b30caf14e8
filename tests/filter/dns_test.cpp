// The question of a DNS query, and the answers the library makes up for a
// query it does not let out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter/dnsmessage.h"
#include "filtertestutil.h"

using qvtest::DnsQuery;

namespace {

struct QuestionCase {
  const char* what;
  std::vector<uint8_t> bytes;
  bool overTcp;
  // A null name means parsing must fail.
  const char* name;  // null: no question
  uint16_t type;
};

// With, Cut and Plus take the message by value and return a changed copy, so the shared query is
// never altered.
std::vector<uint8_t> With(std::vector<uint8_t> m, size_t at, uint8_t value) {
  m[at] = value;
  return m;
}

std::vector<uint8_t> Cut(std::vector<uint8_t> m, size_t n) {
  m.resize(n);
  return m;
}

std::vector<uint8_t> Plus(std::vector<uint8_t> m, const std::vector<uint8_t>& more) {
  m.insert(m.end(), more.begin(), more.end());
  return m;
}

TEST(DnsQuestion, ReadsNameAndTypeOrNothing) {
  const std::vector<uint8_t> a = DnsQuery("WWW.Example.COM");
  // Byte 2 is the high flags byte: 0x81 sets the response bit, and 0x29 puts in another opcode.
  // Byte 5 is the low byte of the question count. Cutting at 20 ends inside the labels after the
  // 12-byte header. Cutting 4 or 1 byte off the end removes the type and class, or part of the
  // class. Byte 1 here is the low byte of the TCP length prefix.
  const QuestionCase cases[] = {
      {"plain", a, false, "www.example.com", 1},
      {"https type", DnsQuery("www.example.com", false, 65), false, "www.example.com", 65},
      {"over tcp", DnsQuery("www.example.com", true, 28), true, "www.example.com", 28},
      {"tcp, bytes of the next message after it", Plus(DnsQuery("a.example", true), DnsQuery("b.example", true)), true,
       "a.example", 1},
      {"a response", With(a, 2, 0x81), false, nullptr, 0},
      {"another opcode", With(a, 2, 0x29), false, nullptr, 0},
      {"no question", With(a, 5, 0), false, nullptr, 0},
      {"cut inside the name", Cut(a, 20), false, nullptr, 0},
      {"cut before the type", Cut(a, a.size() - 4), false, nullptr, 0},
      {"cut inside the class", Cut(a, a.size() - 1), false, nullptr, 0},
      {"tcp length shorter than the question", With(DnsQuery("www.example.com", true), 1, 20), true, nullptr, 0},
      {"a compression pointer", Plus(Cut(a, 12), {0xc0, 0x0c, 0, 1, 0, 1}), false, nullptr, 0},
      {"a label holding a dot", Plus(Cut(a, 12), {3, 'a', '.', 'b', 0, 0, 1, 0, 1}), false, nullptr, 0},
      {"the root alone", Plus(Cut(a, 12), {0, 0, 1, 0, 1}), false, nullptr, 0},
      {"nothing", {}, false, nullptr, 0},
  };
  for (const QuestionCase& c : cases) {
    SCOPED_TRACE(c.what);
    qv::DnsQuestion q;
    char name[qv::kMaxHostLength + 1];
    // Success depends on the parse alone. The name is expected in lower case even when the query
    // is mixed case, and the id must be the 0x1234 that DnsQuery writes.
    const bool got = qv::ParseDnsQuestion(c.bytes.data(), c.bytes.size(), c.overTcp, &q, name);
    EXPECT_EQ(got, c.name != nullptr);
    if (!got || !c.name) continue;
    EXPECT_EQ(std::string(name, q.nameLength), c.name);
    EXPECT_EQ(q.type, c.type);
    EXPECT_EQ(q.id, 0x1234);
  }
}

// An answer of ours: the query's id and question, a response with
// recursion available, the code asked for, no records.
TEST(DnsAnswer, EchoesTheQuestionWithTheCode) {
  // Both transports are tried with both response codes.
  for (bool overTcp : {false, true}) {
    for (qv::DnsRcode code : {qv::DnsRcode::kNxDomain, qv::DnsRcode::kNoError}) {
      SCOPED_TRACE(std::string(overTcp ? "tcp " : "udp ") + std::to_string(static_cast<int>(code)));
      std::vector<uint8_t> q = DnsQuery("www.example.com", overTcp, 65);
      // Over TCP the message begins after a 2-byte length prefix.
      const size_t at = overTcp ? 2 : 0;
      // This sets the 0x10 bit of the low flags byte. The answer must keep it: 0x90 is 0x80
      // (recursion available) plus 0x10 plus the code.
      q[at + 3] |= 0x10;  // checking disabled, as the query asks
      const std::string a = qv::BuildDnsAnswer(q.data(), q.size(), overTcp, code);
      // With no records added, the answer is exactly as long as the query.
      ASSERT_EQ(a.size(), q.size());
      // The TCP length prefix must count the answer without its own 2 bytes.
      if (overTcp) EXPECT_EQ((static_cast<uint8_t>(a[0]) << 8) | static_cast<uint8_t>(a[1]), static_cast<int>(q.size() - 2));
      EXPECT_EQ(static_cast<uint8_t>(a[at]), 0x12);
      EXPECT_EQ(static_cast<uint8_t>(a[at + 1]), 0x34);
      // 0x81 is the response bit plus the 0x01 recursion-desired bit that DnsQuery set.
      EXPECT_EQ(static_cast<uint8_t>(a[at + 2]), 0x81);  // response, recursion desired as asked
      EXPECT_EQ(static_cast<uint8_t>(a[at + 3]), 0x90 | static_cast<int>(code));
      // The counts are one question and zero answer, authority and additional records.
      EXPECT_EQ(a.substr(at + 4, 8), std::string("\0\1\0\0\0\0\0\0", 8));
      // The question bytes after the 12-byte header come back unchanged.
      EXPECT_EQ(a.substr(at + 12), std::string(q.begin() + static_cast<long>(at) + 12, q.end()));
    }
  }
}

TEST(DnsAnswer, OnlyTheFirstQuestionAndNothingForNoQuery) {
  // A query with extra records after its question (EDNS): the answer holds the question alone.
  std::vector<uint8_t> q = DnsQuery("www.example.com");
  // This sets the low byte of the additional count to 1. The 11 appended bytes are a record with
  // an empty name and type 41.
  q[11] = 1;
  const std::vector<uint8_t> opt = {0, 0, 41, 0x10, 0, 0, 0, 0, 0, 0, 0};
  q.insert(q.end(), opt.begin(), opt.end());
  const std::string a = qv::BuildDnsAnswer(q.data(), q.size(), false, qv::DnsRcode::kNxDomain);
  // The appended record is dropped: the answer is 11 bytes shorter and its additional count is
  // back to 0.
  EXPECT_EQ(a.size(), q.size() - opt.size());
  EXPECT_EQ(static_cast<uint8_t>(a[11]), 0);
  const std::vector<uint8_t> response = With(DnsQuery("www.example.com"), 2, 0x81);
  // A message that is already a response, and a null buffer, both give an empty answer.
  EXPECT_EQ(qv::BuildDnsAnswer(response.data(), response.size(), false, qv::DnsRcode::kNxDomain), "");
  EXPECT_EQ(qv::BuildDnsAnswer(nullptr, 0, false, qv::DnsRcode::kNxDomain), "");
}

}  // namespace
