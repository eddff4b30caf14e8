// Locked safe search: which names are asked as which safe names, the query
// asked instead, and the answer turned back into one for the name asked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dnsbytes.h"
#include "filter/dnsmessage.h"
#include "filter/safesearch.h"
#include "filtertestutil.h"

using namespace qvtest;

namespace {

// SafeSearchName takes a pointer and a length, and returns the safe name or nullptr when the host
// is not rewritten.
const char* Safe(const std::string& host) { return qv::SafeSearchName(host.data(), host.size()); }

// Country-code forms and the bare domain map to the same safe name. Other subdomains, look-alikes
// with extra labels before or after, and the safe name itself map to nothing.
TEST(SafeSearch, TheEnginesNamesAndNoOthers) {
  const struct {
    const char* host;
    const char* safe;
  } cases[] = {
      {"www.google.com", "forcesafesearch.google.com"}, {"google.com", "forcesafesearch.google.com"},
      {"www.google.com.hk", "forcesafesearch.google.com"}, {"google.co.uk", "forcesafesearch.google.com"},
      {"www.google.de", "forcesafesearch.google.com"}, {"www.google.co.jp", "forcesafesearch.google.com"},
      {"www.youtube.com", "restrict.youtube.com"}, {"m.youtube.com", "restrict.youtube.com"},
      {"youtubei.googleapis.com", "restrict.youtube.com"}, {"youtube.googleapis.com", "restrict.youtube.com"},
      {"www.youtube-nocookie.com", "restrict.youtube.com"}, {"www.bing.com", "strict.bing.com"},
      {"bing.com", "strict.bing.com"}, {"duckduckgo.com", "safe.duckduckgo.com"},
      {"yandex.ru", "familysearch.yandex.ru"},
      // Other names of the same companies, and look-alikes, are left alone.
      {"mail.google.com", nullptr}, {"maps.google.com", nullptr}, {"google.example.com", nullptr},
      {"www.google.community", nullptr}, {"notgoogle.com", nullptr}, {"forcesafesearch.google.com", nullptr},
      {"studio.youtube.com", nullptr}, {"www.bing.com.example", nullptr}, {"www.google.com.hk.example", nullptr},
  };
  for (const auto& c : cases) {
    const char* got = Safe(c.host);
    // A nullptr becomes "(none)", so both sides compare as strings and a failure prints readably.
    EXPECT_EQ(got ? std::string(got) : std::string("(none)"), c.safe ? c.safe : "(none)") << c.host;
  }
}

TEST(SafeSearch, TheEngineAsksAddressLookupsOnlyWhileTheAdultFilterIsOn) {
  qv::Engine on, off;
  LoadEngine(&on, Settings({"Enable adult filter:1"}));
  // The second engine is loaded without the adult filter line.
  LoadEngine(&off, Settings({"Web Video filter:0"}));
  // Types 1 (A), 28 (AAAA), 65 (HTTPS), 5 (CNAME) and 15 (MX). Only the two address lookups get a
  // safe name and are not blocked. An HTTPS record lookup is blocked as bypass, and the rest pass
  // untouched.
  for (uint16_t type : {1, 28, 65, 5, 15}) {
    const qv::Verdict v = DecideBytes(on, DnsQuery("www.google.com", false, type), 53, qv::Protocol::kUdp);
    const bool address = type == 1 || type == 28;
    EXPECT_EQ(v.reason, address ? qv::Reason::kSafeSearch : type == 65 ? qv::Reason::kBypass : qv::Reason::kNone)
        << type;
    EXPECT_EQ(v.block, type == 65);
    EXPECT_EQ(v.safeName != nullptr, address);
  }
  EXPECT_EQ(DecideBytes(off, DnsQuery("www.google.com"), 53, qv::Protocol::kUdp).safeName, nullptr);
  // A TLS hello keeps its name: the address it goes to is the safe one.
  EXPECT_EQ(DecideBytes(on, TlsHello("www.google.com"), 443).reason, qv::Reason::kNone);
}

std::string Text(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }
const uint8_t* U(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// A server's answer: header, the question as asked, then records.
std::string Answer(const std::string& query, uint16_t flags, const std::vector<std::string>& records) {
  // Starts from the query bytes, so the ID and question stay as sent. Bytes 2-3 become the flags
  // and bytes 6-7 the answer count, of which only the low byte is set.
  std::string a = query;
  a[2] = static_cast<char>(flags >> 8), a[3] = static_cast<char>(flags & 0xff);
  a[6] = 0, a[7] = static_cast<char>(records.size());
  for (const std::string& r : records) a += r;
  return a;
}

std::string Record(const std::string& owner, uint16_t type, uint32_t ttl, const std::string& data) {
  // Builds the owner as given, then the type, class 1 (IN), a four-byte big-endian TTL, a two-byte
  // data length, and the data.
  std::string r = owner;
  r += static_cast<char>(type >> 8), r += static_cast<char>(type & 0xff);
  r += std::string("\x00\x01", 2);
  for (int s = 24; s >= 0; s -= 8) r += static_cast<char>((ttl >> s) & 0xff);
  r += static_cast<char>(data.size() >> 8), r += static_cast<char>(data.size() & 0xff);
  return r + data;
}

// A compression pointer to offset 12, where the question name starts right after the 12-byte
// header.
const std::string kPointerToQuestion("\xc0\x0c", 2);

TEST(SafeSearch, TheQueryAsksForTheSafeNameAndTheAnswerIsTurnedBack) {
  // The program asks in mixed case, with an EDNS record after the question.
  std::vector<uint8_t> q = DnsQuery("WWW.Google.com", false, 1);
  // Sets the additional count to one, for the OPT record appended below.
  q[11] = 1;
  const std::string opt("\x00\x00\x29\x10\x00\x00\x00\x00\x00\x00\x00", 11);
  const std::string query = Text(q) + opt;
  qv::AskedInstead asked;
  const std::string instead = qv::AskInstead(U(query), query.size(), "forcesafesearch.google.com", &asked);
  const std::string safeQuestion = DnsLabels("forcesafesearch.google.com") + std::string("\x00\x01\x00\x01", 4);
  // The header and the OPT record pass through unchanged. Only the question changes, to the safe
  // name in lowercase labels with type A and class IN.
  EXPECT_EQ(instead, query.substr(0, 12) + safeQuestion + opt);
  EXPECT_EQ(asked.id, 0x1234);

  // The server answers the safe name; its records point at the question.
  const std::string address("\xd8\xef\x26\x78", 4);  // 216.239.38.120
  // The server echoes the safe question with flags 0x8180 and one A record owned by a pointer to
  // that question.
  const std::string server = Answer(instead.substr(0, 12 + safeQuestion.size()), 0x8180,
                                    {Record(kPointerToQuestion, 1, 300, address)});
  const std::string turned = qv::AnswerAsAsked(U(server), server.size(), asked);
  const std::string askedQuestion = query.substr(12, query.size() - 12 - opt.size());
  const std::string safeLabels = DnsLabels("forcesafesearch.google.com");
  // This is where the safe name's labels sit in the rewritten answer. They follow the header, the
  // asked question, and the first record's pointer, type, class, TTL and length (2+2+2+4+2 = 12
  // bytes).
  const size_t safeAt = 12 + askedQuestion.size() + 12;
  std::string want = query.substr(0, 12) + askedQuestion;
  // The result keeps the original ID and the mixed-case question and takes the server's flags. It
  // has two answers and no additional record, since the OPT record is not carried over.
  want[2] = '\x81', want[3] = '\x80';
  want[6] = 0, want[7] = 2;
  want[10] = 0, want[11] = 0;
  // First comes a CNAME from the asked name to the safe name, then the address record, re-owned by
  // a pointer into that CNAME's data.
  want += Record(kPointerToQuestion, 5, 300, safeLabels);
  want += Record(std::string{static_cast<char>(0xc0), static_cast<char>(safeAt)}, 1, 300, address);
  EXPECT_EQ(turned, want);
}

TEST(SafeSearch, ChainsTtlsAndWhatIsLeftOut) {
  const std::string query = Text(DnsQuery("www.bing.com", false, 28));
  qv::AskedInstead asked;
  const std::string instead = qv::AskInstead(U(query), query.size(), "strict.bing.com", &asked);
  const std::string v6(16, '\x20');
  // The safe name is itself an alias; an unknown record type and an authority record come too.
  const std::string server = Answer(instead, 0x8180,
                              {Record(kPointerToQuestion, 5, 900, DnsLabels("strict.edge.example")),
                               Record(DnsLabels("strict.edge.example"), 28, 60, v6),
                               Record(DnsLabels("strict.edge.example"), 46, 60, "sig")});
  const std::string turned = qv::AnswerAsAsked(U(server), server.size(), asked);
  ASSERT_FALSE(turned.empty());
  EXPECT_EQ(turned.substr(12, query.size() - 12), query.substr(12));
  EXPECT_EQ(static_cast<uint8_t>(turned[7]), 3);  // our CNAME, the safe name's CNAME, the address
  EXPECT_NE(turned.find(DnsLabels("strict.edge.example")), std::string::npos);
  EXPECT_NE(turned.find(v6), std::string::npos);
  // The record of type 46 is dropped.
  EXPECT_EQ(turned.find("sig"), std::string::npos);
  // Our CNAME carries the least TTL of the records kept.
  const size_t ourTtl = 12 + (query.size() - 12) + 6;
  EXPECT_EQ(turned.substr(ourTtl, 4), std::string("\x00\x00\x00\x3c", 4));

  // No such name, or no records: the code is kept, said of the name asked.
  const std::string none = Answer(instead, 0x8183, {});
  const std::string nx = qv::AnswerAsAsked(U(none), none.size(), asked);
  EXPECT_EQ(nx.substr(12), query.substr(12));
  // The low four bits of byte 3 hold the response code, and code 3 must survive.
  EXPECT_EQ(static_cast<uint8_t>(nx[3]) & 0x0f, 3);
}

TEST(SafeSearch, AnswersToSomethingElseAreNotTouched) {
  const std::string query = Text(DnsQuery("www.google.com"));
  qv::AskedInstead asked;
  const std::string instead = qv::AskInstead(U(query), query.size(), "forcesafesearch.google.com", &asked);
  const std::string good = Answer(instead, 0x8180, {Record(kPointerToQuestion, 1, 60, "\x01\x02\x03\x04")});
  // An empty result means the answer was refused.
  auto bad = [&](std::string s) { return qv::AnswerAsAsked(U(s), s.size(), asked).empty(); };
  std::string otherId = good;
  // Changes the low byte of the ID.
  otherId[1] = 0x35;
  EXPECT_TRUE(bad(otherId));
  std::string aQuery = good;
  // Clears the response bit, which makes the message a query.
  aQuery[2] = 0x01;
  EXPECT_TRUE(bad(aQuery)) << "a query, not an answer";
  EXPECT_TRUE(bad(Answer(query, 0x8180, {}))) << "an answer for the name as asked";
  EXPECT_TRUE(bad(good.substr(0, good.size() - 2))) << "cut short";
  // 0xc030 points to offset 48, past this record's own owner at offset 44 (12 header bytes plus a
  // 32-byte safe question), so following it would read forward.
  std::string loop = Answer(instead, 0x8180, {Record(std::string("\xc0\x30", 2), 1, 60, "\x01\x02\x03\x04")});
  EXPECT_TRUE(bad(loop)) << "a name pointing forward";
  EXPECT_FALSE(bad(good));
}

}  // namespace
