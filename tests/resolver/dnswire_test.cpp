// The resolver's readers and writers of DNS messages.
#include <gtest/gtest.h>

#include "dnsbytes.h"
#include "messagebuilder.h"
#include "resolver/dnswire.h"

using qvtest::DnsLabels;
using qvtest::Message;
using qvtest::Rr;

namespace {

// Views a string's bytes as the unsigned bytes the readers take.
const uint8_t* U(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Reads a client query and checks its status against want; the query is returned whatever the
// status.
qv::ClientQuery Read(const std::string& bytes, qv::QueryStatus want = qv::QueryStatus::kOk) {
  qv::ClientQuery q;
  EXPECT_EQ(qv::ReadClientQuery(U(bytes), bytes.size(), &q), want);
  return q;
}

TEST(ClientQuery, ReadsQuestionAndEdns) {
  Message m;
  // The name is asked in mixed case, and the read name is expected to equal the lower-case labels.
  m.qname = "WWW.Example.TEST";
  m.qtype = 28;
  m.additional.push_back(qvtest::Opt(4096, true));
  const qv::ClientQuery q = Read(m.Bytes());
  EXPECT_EQ(q.id, 0x1234);
  EXPECT_EQ(q.question.type, 28);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(q.question.name), q.question.nameLength),
            DnsLabels("www.example.test"));
  EXPECT_TRUE(q.edns);
  EXPECT_TRUE(q.dnssecOk);
  EXPECT_EQ(q.udpLimit, 4096u);
  // question.end is the offset just past the question: the total less the 11-byte OPT (root name
  // 1, type 2, class 2, TTL 4, rdata length 2, no rdata).
  EXPECT_EQ(q.question.end, m.Bytes().size() - 11);

  Message small;
  small.additional.push_back(qvtest::Opt(100, false));  // below 512 counts as 512
  EXPECT_EQ(Read(small.Bytes()).udpLimit, 512u);
  // A query without an OPT record reads with edns false.
  EXPECT_FALSE(Read(Message().Bytes()).edns);
}

TEST(ClientQuery, RefusesWhatIsNoPlainQuery) {
  struct Case {
    const char* what;
    std::string bytes;
    qv::QueryStatus want;
  };
  Message response;
  response.flags = 0x8180;
  Message update;
  // Opcode 5 in bits 11 to 14 of the flags is an update; it gets NotImp rather than being dropped.
  update.flags = 5 << 11;
  Message two;
  two.questions = 2;
  Message none;
  none.questions = 0;
  Message twoOpts;
  twoOpts.additional = {qvtest::Opt(1232, false), qvtest::Opt(1232, false)};
  Message withAnswer;
  withAnswer.answers.push_back(Rr{DnsLabels("example.test"), 1, 1, 300, "\x01\x02\x03\x04"});
  // A header, then a compression pointer to offset 12 in place of the name, then type and class.
  std::string compressed = Message().Bytes().substr(0, 12) + "\xc0\x0c" + std::string("\x00\x01\x00\x01", 4);
  std::string longName = Message().Bytes().substr(0, 12);
  // Five labels of 63 bytes, each with its length byte, plus the root: 5 × 64 + 1 = 321 bytes,
  // past the 255-byte limit.
  for (int i = 0; i < 5; ++i) longName += "\x3f" + std::string(63, 'a');
  longName += std::string("\x00\x00\x01\x00\x01", 5);
  std::string cutOpt = twoOpts.Bytes();
  // Each OPT is 11 bytes, so cutting 13 removes the second whole and two bytes of the first, while
  // the header still counts two additional records.
  cutOpt.resize(cutOpt.size() - 13);
  // Two bytes and a response are dropped with no reply, an update gets NotImp, and every other
  // malformed query gets FormErr.
  const Case cases[] = {
      {"two bytes", "\x12\x34", qv::QueryStatus::kDrop},
      {"a response", response.Bytes(), qv::QueryStatus::kDrop},
      {"an update", update.Bytes(), qv::QueryStatus::kNotImp},
      {"header only", Message().Bytes().substr(0, 12), qv::QueryStatus::kFormErr},
      {"two questions", two.Bytes(), qv::QueryStatus::kFormErr},
      {"no question", none.Bytes(), qv::QueryStatus::kFormErr},
      {"two OPT records", twoOpts.Bytes(), qv::QueryStatus::kFormErr},
      {"an answer in a query", withAnswer.Bytes(), qv::QueryStatus::kFormErr},
      {"a compressed question", compressed, qv::QueryStatus::kFormErr},
      {"a name past 255 bytes", longName, qv::QueryStatus::kFormErr},
      {"an OPT cut short", cutOpt, qv::QueryStatus::kFormErr},
      {"type cut off", Message().Bytes().substr(0, Message().Bytes().size() - 3), qv::QueryStatus::kFormErr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Read(c.bytes, c.want);
  }
}

// A response whose first record is a CNAME owned by a pointer to the question name at offset 12,
// then an A record for its target, with TTLs 600 and 120, and an OPT.
Message Answer() {
  Message m;
  m.flags = 0x8180;
  m.answers.push_back(Rr{"\xc0\x0c", 5, 1, 600, DnsLabels("target.test")});
  m.answers.push_back(Rr{DnsLabels("target.test"), 1, 1, 120, "\x0a\x00\x00\x01"});
  m.additional.push_back(qvtest::Opt(1232, false));
  return m;
}

TEST(UpstreamAnswer, KeepsEveryTtlButTheOpts) {
  const std::string bytes = Answer().Bytes();
  qv::UpstreamAnswer a;
  ASSERT_TRUE(qv::ReadUpstreamAnswer(U(bytes), bytes.size(), &a));
  EXPECT_EQ(a.answers, 2u);
  EXPECT_TRUE(a.hasTtl);
  EXPECT_EQ(a.minTtl, 120u);
  // The OPT's TTL field holds EDNS flags rather than a lifetime, so only the two real records give
  // offsets, each pointing at the four TTL bytes in the message.
  ASSERT_EQ(a.ttlOffsets.size(), 2u);
  EXPECT_EQ(bytes.substr(a.ttlOffsets[0], 4), qvtest::U32(600));
  EXPECT_EQ(bytes.substr(a.ttlOffsets[1], 4), qvtest::U32(120));
  EXPECT_FALSE(a.hasSoa);
}

TEST(UpstreamAnswer, NegativeTimeIsTheLesserOfSoaTtlAndMinimum) {
  struct Case {
    uint32_t ttl, minimum, want;
  };
  // The lesser wins either way: 3600 and 30 give 30, and 20 and 900 give 20.
  for (const Case& c : {Case{3600, 30, 30}, Case{20, 900, 20}}) {
    Message m;
    m.flags = 0x8183;
    m.authority.push_back(Rr{DnsLabels("test"), 6, 1, c.ttl, qvtest::SoaData(c.minimum)});
    const std::string bytes = m.Bytes();
    qv::UpstreamAnswer a;
    ASSERT_TRUE(qv::ReadUpstreamAnswer(U(bytes), bytes.size(), &a));
    EXPECT_EQ(a.rcode, qv::kRcodeNxDomain);
    EXPECT_TRUE(a.hasSoa);
    EXPECT_EQ(a.negativeTtl, c.want);
  }
}

TEST(UpstreamAnswer, TtlWithTopBitReadsAsZero) {
  Message m = Answer();
  // With its top bit set the TTL reads as 0, so the least TTL is 0 rather than 16.
  m.answers[1].ttl = 0x80000010;
  const std::string bytes = m.Bytes();
  qv::UpstreamAnswer a;
  ASSERT_TRUE(qv::ReadUpstreamAnswer(U(bytes), bytes.size(), &a));
  EXPECT_EQ(a.minTtl, 0u);
}

TEST(UpstreamAnswer, RefusesDamagedAnswers) {
  const std::string whole = Answer().Bytes();
  Message query = Answer();
  query.flags = 0x0100;
  Message badSoa;
  badSoa.flags = 0x8183;
  badSoa.authority.push_back(Rr{DnsLabels("test"), 6, 1, 60, DnsLabels("ns.test")});
  std::string loops = Message().Bytes();
  // Byte 2 is the high byte of the flags; 0x81 marks a response, so only the broken record can
  // make the read fail.
  loops[2] = static_cast<char>(0x81);
  loops[7] = 1;  // one answer, whose name is a label running past the end
  loops += "\x3f";
  // Cut records, a header shorter than 12 bytes, a message without the response bit, an SOA whose
  // rdata ends after one name, and a label running past the end.
  const std::pair<const char*, std::string> cases[] = {
      {"cut in a record", whole.substr(0, whole.size() - 5)},
      {"cut in the header", whole.substr(0, 7)},
      {"a query", query.Bytes()},
      {"a SOA without its numbers", badSoa.Bytes()},
      {"a label past the end", loops},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    qv::UpstreamAnswer a;
    EXPECT_FALSE(qv::ReadUpstreamAnswer(U(c.second), c.second.size(), &a));
  }
}

TEST(AnswerWriter, StoredAnswerTakesTheQuerysIdCaseAndAge) {
  const std::string stored = Answer().Bytes();
  qv::UpstreamAnswer a;
  ASSERT_TRUE(qv::ReadUpstreamAnswer(U(stored), stored.size(), &a));
  Message asked;
  asked.id = 0xBEEF;
  asked.flags = 0x0000;  // no recursion asked
  asked.qname = "EXAMPLE.test";
  const std::string query = asked.Bytes();
  const qv::ClientQuery q = Read(query);
  // Writes the stored answer out for this query, aged by 200 seconds; the TTL offsets are passed
  // as a byte pointer together with their count.
  const std::string out =
      qv::AnswerForQuery(U(stored), stored.size(), reinterpret_cast<const uint8_t*>(a.ttlOffsets.data()),
                         a.ttlOffsets.size(), 200, U(query), query.size(), q);
  // The same length, because the question taken from the query has the same length and differs
  // only in case.
  ASSERT_EQ(out.size(), stored.size());
  EXPECT_EQ(out.substr(0, 2), "\xbe\xef");
  EXPECT_EQ(static_cast<uint8_t>(out[2]) & 0x01, 0);  // RD as asked
  // The question bytes come from the query, so the asker's case is kept.
  EXPECT_EQ(out.substr(12, q.question.end - 12), query.substr(12, q.question.end - 12));
  // Each TTL is lowered by the age: 600 − 200 = 400, while 120 − 200 stops at 0.
  EXPECT_EQ(out.substr(a.ttlOffsets[0], 4), qvtest::U32(400));
  EXPECT_EQ(out.substr(a.ttlOffsets[1], 4), qvtest::U32(0));  // never below 0
}

TEST(AnswerWriter, CutAnswerKeepsHeaderAndQuestionWithTc) {
  const std::string answer = Answer().Bytes();
  Message asked;
  asked.additional.push_back(qvtest::Opt(1232, true));
  const std::string query = asked.Bytes();
  const qv::ClientQuery q = Read(query);
  // From the full answer and the query, keeps only the header and the question with TC set, and
  // adds an OPT when the query had one.
  const std::string cut = qv::TruncatedAnswer(answer, q);
  qv::UpstreamAnswer a;
  ASSERT_TRUE(qv::ReadUpstreamAnswer(U(cut), cut.size(), &a));
  EXPECT_TRUE(a.truncated());
  EXPECT_EQ(a.answers, 0u);
  EXPECT_TRUE(a.question.SameAs(q.question));
  // The last 11 bytes are that OPT: a root-name byte followed by type 41.
  EXPECT_EQ(cut.substr(cut.size() - 11, 3), std::string("\x00\x00\x29", 3));  // an OPT, as the query had
}

TEST(AnswerWriter, ErrorAnswerEchoesQuestionFlagsAndEdns) {
  struct Case {
    bool edns;
    uint16_t flags;
  };
  // RD alone without EDNS, then RD and CD with EDNS.
  for (const Case& c : {Case{false, 0x0100}, Case{true, 0x0110}}) {
    Message asked;
    asked.flags = c.flags;
    if (c.edns) asked.additional.push_back(qvtest::Opt(1232, true));
    const std::string query = asked.Bytes();
    const qv::ClientQuery q = Read(query);
    // Built from the query's own bytes, so the question and the size of the OPT follow it.
    const std::string out = qv::ErrorAnswer(U(query), query.size(), q, qv::kRcodeServFail);
    qv::UpstreamAnswer a;
    ASSERT_TRUE(qv::ReadUpstreamAnswer(U(out), out.size(), &a));
    EXPECT_EQ(a.rcode, qv::kRcodeServFail);
    EXPECT_EQ(a.flags & 0x0110, c.flags & 0x0110);  // RD and CD as asked
    EXPECT_TRUE(a.flags & qv::kFlagRecursionAvailable);
    EXPECT_EQ(out.size(), query.size());  // the question, and an OPT of the same size as the query's
  }
  // For a query that can't be read, only a 12-byte header is sent back: the id and opcode kept,
  // the response and recursion-available bits set, the rcode given and all counts zero; two bytes,
  // too short to hold the flags, give an empty string.
  EXPECT_EQ(qv::HeaderOnlyAnswer(U(std::string("\x12\x34\x28\x00", 4)), 4, qv::kRcodeNotImp),
            std::string("\x12\x34\xa8\x84\0\0\0\0\0\0\0\0", 12));
  EXPECT_EQ(qv::HeaderOnlyAnswer(U(std::string("\x12\x34", 2)), 2, qv::kRcodeFormErr), "");
}

}  // namespace
