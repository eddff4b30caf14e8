// Whatever a program sends first, cut short or malformed, the layer lets it
// pass or blocks it, and stays sound: no crash, the connection answers as
// it should, and nothing of the library's is left over.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "traffic.h"

using namespace qvtest;

namespace {

// Deterministic bytes: each step advances the seed with a linear congruential update and keeps
// bits 16 to 23 of the new value. The same n and seed always give the same string, so a failing
// noise sample can be replayed from its name. The seed is taken by value, so the caller's copy is
// unchanged.
std::string Noise(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (char& c : s) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 16);
  }
  return s;
}

// substr clamps the count, so an n at or past the end gives all of s.
std::string Prefixes(const std::string& s, size_t n) { return s.substr(0, n); }

struct Sample {
  std::string what;
  std::string bytes;
};

// Every proper prefix of the banned hello is added, from 1 to size-1 bytes, so the whole hello
// never appears here. The 64-byte request is cut at every third length (1, 4, …, 61), which gives
// 21 prefixes. Then come copies with length fields raised, hand-made odd requests, and seeded
// noise.
std::vector<Sample> FirstSends() {
  std::vector<Sample> v;
  const std::string hello = TlsHello("www.beeg.com");
  const std::string get = "GET /movie.swf HTTP/1.1\r\nHost: www.beeg.com\r\nAccept: video/*\r\n\r\n";
  for (size_t n = 1; n < hello.size(); ++n) v.push_back({"hello cut at " + std::to_string(n), Prefixes(hello, n)});
  for (size_t n = 1; n < get.size(); n += 3) v.push_back({"request cut at " + std::to_string(n), Prefixes(get, n)});
  // Length fields that claim more than there is.
  std::string big = hello;
  // Bytes 3 and 4 are taken as the hello's record length, so this copy claims 65535 bytes while
  // far fewer follow.
  big[3] = big[4] = '\xff';
  v.push_back({"record length too big", big});
  big = hello;
  // Bytes 6 to 8 are taken as the three-byte handshake length, so this copy claims 0xffffff bytes.
  big[6] = big[7] = big[8] = '\xff';
  v.push_back({"handshake length too big", big});
  big = hello;
  big[big.size() - 14] = '\xff';  // the server name's length
  v.push_back({"name length too big", big});
  v.push_back({"hello with nothing but a header", std::string("\x16\x03\x01\x00\x00", 5)});
  v.push_back({"hello of zero bytes after its type", std::string("\x16", 1) + std::string(64, '\0')});
  v.push_back({"request without line ends", "GET /" + std::string(3000, 'a')});
  v.push_back({"request longer than the inspected bytes",
               "GET /" + std::string(20000, 'b') + " HTTP/1.1\r\nHost: www.beeg.com\r\n\r\n"});
  v.push_back({"host of 1000 bytes", "GET / HTTP/1.1\r\nHost: " + std::string(1000, 'x') + ".com\r\n\r\n"});
  v.push_back({"host with zero bytes", std::string("GET / HTTP/1.1\r\nHost: www.be\0eg.com\r\n\r\n", 39)});
  v.push_back({"host with high bytes", "GET / HTTP/1.1\r\nHost: \xc9\xab\xc7\xe9.com:99999999999\r\n\r\n"});
  v.push_back({"only a method", "GET "});
  v.push_back({"only line ends", "\r\n\r\n\r\n"});
  // Noise of 37, 74, … 296 bytes, each from its own seed.
  for (uint32_t seed = 1; seed <= 8; ++seed) v.push_back({"noise " + std::to_string(seed), Noise(37 * seed, seed)});
  v.push_back({"noise beyond the inspected bytes", Noise(40000, 99)});
  return v;
}

// The server's answer for a first send that went through: the echo, or the block page.
void ExpectSoundAnswer(Client& c, const std::string& bytes, const std::string& what) {
  int err = 0;
  // Reads as many bytes as were sent, since an echo of that count is the only other sound answer.
  const std::string got = c.Receive(bytes.size(), &err);
  // A block page is accepted at any length. A reply shorter than 13 bytes simply fails the
  // comparison and falls through to the size check.
  if (got.compare(0, 13, "HTTP/1.1 403 ") == 0) return;
  EXPECT_EQ(got.size(), bytes.size()) << what << ", error " << err;
  EXPECT_TRUE(got == bytes) << what;
}

// Each sample gets a fresh connection, so one sample's verdict cannot carry into the next. A send
// must either go through in full and be answered soundly, or fail with WSAEACCES; a partial send
// or any other error fails the test.
TEST(Garbage, FirstSendsPassOrBlock) {
  UseSettings(ContentSettings());
  Server server;
  for (const Sample& s : FirstSends()) {
    Client c;
    ASSERT_EQ(c.Connect(server.port()), 0) << s.what;
    DWORD sent = 0;
    const int err = c.Send(s.bytes, &sent);
    if (err == 0) {
      EXPECT_EQ(sent, s.bytes.size()) << s.what;
      ExpectSoundAnswer(c, s.bytes, s.what);
    } else {
      EXPECT_EQ(err, WSAEACCES) << s.what;
    }
  }
  // Polled rather than read once, since sockets closed in the loop may still be finishing inside
  // the library.
  long socks = 0, ops = 0;
  SettledLibraryCounts(&socks, &ops);
  EXPECT_EQ(socks, 0);
  EXPECT_EQ(ops, 0);
}

TEST(Garbage, DatagramsToPort53PassOrBlock) {
  UseSettings(ContentSettings());
  DnsServer dns;
  const std::string query = DnsQuery("www.beeg.com");
  std::vector<Sample> samples;
  // Starts at n = 0, so an empty datagram is among the cut queries.
  for (size_t n = 0; n < query.size(); ++n) samples.push_back({"query cut at " + std::to_string(n), query.substr(0, n)});
  // The two bytes after the 12-byte header point back to offset 12, where they themselves sit. A
  // name reader that follows pointers without a limit would never finish.
  std::string loop = query.substr(0, 12) + "\xc0\x0c" + std::string("\x00\x01\x00\x01", 4);
  samples.push_back({"name pointing at itself", loop});
  // A label length of 63 followed by only three bytes.
  samples.push_back({"label past the end", query.substr(0, 12) + "\x3f" + "www"});
  // A label of 63 bytes, then a zero end of name and four zero bytes in place of type and class.
  samples.push_back({"label of 63 bytes", query.substr(0, 12) + "\x3f" + std::string(63, 'a') + std::string(5, '\0')});
  for (uint32_t seed = 1; seed <= 8; ++seed) samples.push_back({"noise " + std::to_string(seed), Noise(13 * seed, seed)});
  Client c(SOCK_DGRAM);
  for (const Sample& s : samples) {
    const int err = c.SendTo(s.bytes, 53);
    // Only the send result is checked here; whether the layer answered a sample is not read back.
    EXPECT_TRUE(err == 0 || err == WSAEACCES) << s.what << ": " << err;
  }
  // Still in order afterwards: a query passes, a banned one is answered by the layer.
  const std::string harmless = DnsQuery("www.example.com");
  // The harmless query must reach the server, and the banned one must come back as a no-such-name
  // answer from the layer. This shows the malformed datagrams left the socket usable.
  EXPECT_EQ(c.SendTo(harmless, 53), 0);
  EXPECT_TRUE(dns.Got(harmless));
  EXPECT_EQ(c.SendTo(query, 53), 0);
  int err = 0;
  EXPECT_EQ(DnsAnswerFault(query, c.ReceiveOnce(&err), 3), "");
}

struct SplitCase {
  const char* what;
  std::vector<std::string> parts;
  int error;  // of the first send that carries bytes
};

class SplitFirstSendTest : public ::testing::TestWithParam<SplitCase> {};

// The first bytes are looked at whichever way the program hands them over.
TEST_P(SplitFirstSendTest, IsSeenWhole) {
  UseSettings(ContentSettings());
  Server server;
  Client c;
  ASSERT_EQ(c.Connect(server.port()), 0);
  std::string all;
  for (const std::string& p : GetParam().parts) all += p;
  // All parts go out in one call, so the expected error belongs to that call as a whole.
  EXPECT_EQ(c.SendParts(GetParam().parts), GetParam().error);
  if (GetParam().error == 0) {
    int err = 0;
    EXPECT_EQ(c.Receive(all.size(), &err), all);
  }
}

// Built during static initialization, before any test runs, and shared by the split, empty-send
// and across-sends cases.
const std::string kBanned = TlsHello("www.beeg.com");
const std::string kHarmless = TlsHello("www.example.com");

INSTANTIATE_TEST_SUITE_P(Buffers, SplitFirstSendTest, ::testing::Values(
    SplitCase{"three buffers", {kBanned.substr(0, 5), kBanned.substr(5, 20), kBanned.substr(25)}, WSAEACCES},
    SplitCase{"empty buffers among them", {"", kBanned.substr(0, 9), "", kBanned.substr(9), ""}, WSAEACCES},
    SplitCase{"one byte each at first", {kBanned.substr(0, 1), kBanned.substr(1, 1), kBanned.substr(2)}, WSAEACCES},
    SplitCase{"harmless in three", {kHarmless.substr(0, 5), kHarmless.substr(5, 20), kHarmless.substr(25)}, 0}));

// A send of no bytes shows nothing: the bytes that follow are still the first.
TEST(Garbage, AnEmptySendDoesNotHideTheFirstBytes) {
  UseSettings(ContentSettings());
  Server server;
  Client c;
  ASSERT_EQ(c.Connect(server.port()), 0);
  // Neither an empty send nor a call whose buffers are all empty may end the look at the first
  // bytes; the banned hello after them must still be refused.
  EXPECT_EQ(c.Send(""), 0);
  EXPECT_EQ(c.SendParts({"", ""}), 0);
  EXPECT_EQ(c.Send(kBanned), WSAEACCES);
}

struct AcrossCase {
  const char* name;
  std::vector<std::string> sends;  // one send each
  int lastError;                   // of the last send
  bool page;                       // the block page is read back
};

std::ostream& operator<<(std::ostream& o, const AcrossCase& c) { return o << c.name; }

class AcrossSendsTest : public ::testing::TestWithParam<AcrossCase> {};

// A request or hello handed over in several sends is judged whole.
TEST_P(AcrossSendsTest, IsJudgedWhole) {
  const AcrossCase& k = GetParam();
  UseSettings(ContentSettings());
  Server server;
  Client c;
  ASSERT_EQ(c.Connect(server.port()), 0);
  std::string all;
  // The test requires every send but the last to succeed, so no verdict may come before the
  // request or hello is complete.
  for (size_t i = 0; i + 1 < k.sends.size(); ++i) {
    ASSERT_EQ(c.Send(k.sends[i]), 0) << i;
    all += k.sends[i];
  }
  all += k.sends.back();
  // The verdict comes with the last send. For requests that send succeeds and the block page is
  // read back; for hellos the send itself fails with WSAEACCES.
  EXPECT_EQ(c.Send(k.sends.back()), k.lastError);
  int err = 0;
  if (k.page) {
    const std::string page = c.ReceiveToEnd(&err);
    EXPECT_EQ(page.compare(0, 13, "HTTP/1.1 403 "), 0) << page;
  } else if (k.lastError == 0) {
    EXPECT_EQ(c.Receive(all.size(), &err), all);
  }
}

// Consecutive pieces of the given size, the last one shorter when size does not divide the length:
// 12 bytes in pieces of 5 gives 5, 5 and 2. An empty string gives no pieces.
std::vector<std::string> Pieces(const std::string& s, size_t size) {
  std::vector<std::string> v;
  for (size_t at = 0; at < s.size(); at += size) v.push_back(s.substr(at, size));
  return v;
}

const std::string kBannedGet = "GET /index.html HTTP/1.1\r\nHost: www.beeg.com\r\nAccept: */*\r\n\r\n";
const std::string kHarmlessGet = "GET /index.html HTTP/1.1\r\nHost: www.example.com\r\nAccept: */*\r\n\r\n";

// FlashPathThenHeaders expects the block page although its host is harmless, so the path alone
// must bring the block once the headers arrive.
INSTANTIATE_TEST_SUITE_P(Sends, AcrossSendsTest, ::testing::Values(
    AcrossCase{"RequestLineThenHeaders", {kBannedGet.substr(0, 26), kBannedGet.substr(26)}, 0, true},
    AcrossCase{"RequestLineByLine", {kBannedGet.substr(0, 26), kBannedGet.substr(26, 20), kBannedGet.substr(46)}, 0,
               true},
    AcrossCase{"FlashPathThenHeaders", {"GET /movie.swf HTTP/1.1\r\n", "Host: www.example.com\r\n\r\n"}, 0, true},
    AcrossCase{"HarmlessRequestInParts", {kHarmlessGet.substr(0, 10), kHarmlessGet.substr(10)}, 0, false},
    AcrossCase{"HelloHeaderThenBody", {kBanned.substr(0, 5), kBanned.substr(5)}, WSAEACCES, false},
    AcrossCase{"HelloByteThenRest", {kBanned.substr(0, 1), kBanned.substr(1)}, WSAEACCES, false},
    AcrossCase{"HelloInThree", {kBanned.substr(0, 9), kBanned.substr(9, 30), kBanned.substr(39)}, WSAEACCES, false},
    AcrossCase{"HelloInPiecesOf5", Pieces(kBanned, 5), WSAEACCES, false},
    AcrossCase{"RequestByteByByte", Pieces("GET / HTTP/1.1\r\nHost: www.beeg.com\r\n\r\n", 1), 0, true},
    AcrossCase{"HarmlessHelloInParts", {kHarmless.substr(0, 5), kHarmless.substr(5)}, 0, false},
    // Bytes of no known kind are judged at once and not gathered.
    AcrossCase{"OtherBytes", {"\x01\x02\x03", TlsHello("www.beeg.com")}, 0, false}),
    [](const ::testing::TestParamInfo<AcrossCase>& i) { return std::string(i.param.name); });

}  // namespace
