// Flows out of decoded packets, judged by the engine: TCP reassembly and
// who the client is, UDP queries and conversations, and what each line says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capturewriter.h"
#include "mgfilter/flowtable.h"
#include "mgfilter/output.h"
#include "mgfilter/packet.h"
#include "mgfilter/settingsload.h"
#include "settings/settingstext.h"

using namespace mgtest;

namespace {

const qv::Address kClient = V4(10, 0, 0, 2, 50000);
const qv::Address kServer = V4(93, 184, 216, 34, 443);

// The lines of the packets (raw IP), judged with the settings given (a
// fresh install's with the adult filter on when empty).
std::vector<std::string> Lines(const std::vector<Bytes>& packets, const std::string& settings = std::string(),
                               const std::string& program = mgfilter::kDefaultProgram) {
  // Each call builds a new engine, judge and table, so settings and flows never carry over from
  // one expectation to the next. Load runs before the judge and table are built over the engine.
  qv::Engine engine;
  const std::string text = settings.empty() ? mgfilter::DefaultSettingsText() : settings;
  engine.Load(text.c_str(), mgfilter::ToolEnvironment(MGFILTER_LISTS));
  qv::EngineJudge judge(&engine, program, mgfilter::DefaultTime());
  mgfilter::FlowTable table(&judge);
  for (const Bytes& ip : packets) {
    mgfilter::DecodedPacket p;
    // EXPECT rather than ASSERT: a packet that fails to decode is still passed to OnPacket, and
    // the test goes on to compare lines.
    EXPECT_EQ(mgfilter::DecodePacket(mgfilter::kLinkRaw, ip.data(), ip.size(), &p), mgfilter::DecodeResult::kOk);
    table.OnPacket(p);
  }
  // Records are read only after Finish, once every packet has been offered to the table.
  table.Finish();
  std::vector<std::string> lines;
  // One FlowLine per record, in the table's record order. The expectations depend on that order,
  // which follows when each flow began (see the last UDP test).
  for (const mgfilter::FlowRecord& r : table.records()) lines.push_back(mgfilter::FlowLine(r));
  return lines;
}

// DNS over TCP puts each message's length in front as two bytes, high byte first. For example, a
// 45-byte query gets 0x00 0x2D. The length must fit in 16 bits.
Bytes DnsQueryOverTcp(const std::string& name) {
  Bytes q = DnsQuery(name);
  q.insert(q.begin(), {static_cast<uint8_t>(q.size() >> 8), static_cast<uint8_t>(q.size() & 0xFF)});
  return q;
}

// Copies bytes [from, to) of b. The range must satisfy from <= to <= b.size().
Bytes Part(const Bytes& b, size_t from, size_t to) { return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to)); }

// The hello arrives out of order. Bytes 60 to the end come first, then 0..30 twice, then 20..60,
// which overlaps the first piece by ten bytes. Reading the name from the whole hello shows that
// the table orders data by sequence number.
TEST(TcpFlows, AHelloSplitOutOfOrderAndRetransmittedIsReadWhole) {
  const Bytes hello = TlsHello("www.pornhub.com");
  // These are the initial sequence numbers. The SYN uses one, so client data starts at c + 1, and
  // the server's ack of the whole hello is c + 1 + hello.size().
  const uint32_t c = 1000, s = 9000;
  const std::vector<Bytes> packets = {
      TcpPacket(kClient, kServer, c, 0, kSyn),
      TcpPacket(kServer, kClient, s, c + 1, kSyn | kAck),
      TcpPacket(kClient, kServer, c + 1, s + 1, kAck),
      TcpPacket(kClient, kServer, c + 1 + 60, s + 1, kAck, Part(hello, 60, hello.size())),  // ahead of the gap
      TcpPacket(kClient, kServer, c + 1, s + 1, kAck, Part(hello, 0, 30)),
      TcpPacket(kClient, kServer, c + 1, s + 1, kAck, Part(hello, 0, 30)),                   // again
      TcpPacket(kClient, kServer, c + 1 + 20, s + 1, kAck, Part(hello, 20, 60)),            // overlaps
      TcpPacket(kServer, kClient, s + 1, c + 1 + static_cast<uint32_t>(hello.size()), kAck, Text("server bytes")),
  };
  // There is a single line. The repeated and overlapping pieces open no second flow, and the adult
  // block comes from the name read out of the rebuilt hello.
  EXPECT_EQ(Lines(packets), std::vector<std::string>{"tcp 10.0.0.2:50000 > 93.184.216.34:443 block adult www.pornhub.com"});
}

// Three ways the table settles which side is the client, each shown by which endpoint the line
// lists first.
TEST(TcpFlows, WhoIsTheClient) {
  const Bytes get = Text("GET / HTTP/1.1\r\nHost: example.com\r\n\r\n");
  const qv::Address web = V4(93, 184, 216, 34, 80);
  // No SYN: the first to send payload, though the server's ACK came first.
  EXPECT_EQ(Lines({TcpPacket(web, kClient, 5, 100, kAck), TcpPacket(kClient, web, 100, 5, kAck | kPsh, get)}),
            std::vector<std::string>{"tcp 10.0.0.2:50000 > 93.184.216.34:80 allow - example.com"});
  // A SYN-ACK tells it, though the server speaks first.
  EXPECT_EQ(Lines({TcpPacket(web, kClient, 5, 100, kSyn | kAck), TcpPacket(web, kClient, 6, 100, kAck, Text("220 hi\r\n")),
                   TcpPacket(kClient, web, 100, 14, kAck, get)}),
            std::vector<std::string>{"tcp 10.0.0.2:50000 > 93.184.216.34:80 allow - example.com"});
  // Nothing but ACKs: the first sender, judged on the address alone.
  EXPECT_EQ(Lines({TcpPacket(kClient, web, 100, 5, kAck), TcpPacket(web, kClient, 5, 100, kAck)}),
            std::vector<std::string>{"tcp 10.0.0.2:50000 > 93.184.216.34:80 allow - -"});
}

// The repeated SYN has the same sequence number and stays the same connection. After the FIN, a
// SYN with a new sequence number (777000) starts a second record on the same ports.
TEST(TcpFlows, ASecondSynOnTheSamePortsIsANewConnection) {
  const std::vector<Bytes> packets = {
      TcpPacket(kClient, kServer, 1000, 0, kSyn),
      TcpPacket(kClient, kServer, 1000, 0, kSyn),  // the same SYN again
      TcpPacket(kClient, kServer, 1001, 1, kAck, TlsHello("example.com")),
      TcpPacket(kClient, kServer, 1001 + 500, 1, kFin | kAck),
      TcpPacket(kClient, kServer, 777000, 0, kSyn),
      TcpPacket(kClient, kServer, 777001, 1, kAck, TlsHello("www.xvideos.com")),
  };
  // Each connection is judged on its own hello, so the two records get different verdicts.
  EXPECT_EQ(Lines(packets), (std::vector<std::string>{
                                "tcp 10.0.0.2:50000 > 93.184.216.34:443 allow - example.com",
                                "tcp 10.0.0.2:50000 > 93.184.216.34:443 block adult www.xvideos.com"}));
}

// Two requests share one connection, and only the second asks for a .mp4. A single line shows
// "block video", so the flow's verdict reflects the later request and not only the first.
TEST(TcpFlows, EachRequestOfAKeptConnectionIsJudged) {
  const qv::Address web = V4(93, 184, 216, 34, 80);
  // Turns on the video filter by putting one setting line ahead of the default settings text.
  const std::string settings = "Web Video filter:1\r\n" + mgfilter::DefaultSettingsText();
  const Bytes first = Text("GET / HTTP/1.1\r\nHost: www.example.com\r\n\r\n");
  const Bytes second = Text("GET /clip.mp4 HTTP/1.1\r\nHost: www.example.com\r\n\r\n");
  // Sequence number of the second request. The SYN takes 100 and the first request starts at 101.
  // For example, the first request is 41 bytes, so at = 142.
  const uint32_t at = 101 + static_cast<uint32_t>(first.size());
  EXPECT_EQ(Lines({TcpPacket(kClient, web, 100, 0, kSyn), TcpPacket(kClient, web, 101, 1, kAck, first),
                   TcpPacket(kClient, web, at, 1, kAck, second)},
                  settings),
            std::vector<std::string>{"tcp 10.0.0.2:50000 > 93.184.216.34:80 block video www.example.com"});
}

// Queries over TCP to port 53 are judged by their query name, just as a hello is judged by its
// server name. The second SYN's new sequence number makes the second query a separate record.
TEST(TcpFlows, ALookupOverTcpTheLibraryAnswersIsABlock) {
  const qv::Address resolver = V4(10, 0, 0, 1, 53);
  EXPECT_EQ(Lines({TcpPacket(kClient, resolver, 1, 0, kSyn), TcpPacket(kClient, resolver, 2, 1, kAck, DnsQueryOverTcp("www.pornhub.com")),
                   TcpPacket(kClient, resolver, 40, 0, kSyn), TcpPacket(kClient, resolver, 41, 1, kAck, DnsQueryOverTcp("example.com"))}),
            (std::vector<std::string>{"tcp 10.0.0.2:50000 > 10.0.0.1:53 block adult www.pornhub.com",
                                      "tcp 10.0.0.2:50000 > 10.0.0.1:53 allow - example.com"}));
}

TEST(TcpFlows, ABlockBeforeTheBytesStillShowsWhereTheyWent) {
  // Outside Wednesday's window: refused at the connection, the hello's name read all the same.
  const std::string settings = "Enable time limit:1\r\nWedStartTime:08:00:00\r\nWedEndTime:09:00:00\r\n" +
                               mgfilter::DefaultSettingsText();
  // The verdict is "time", yet the name column still shows the hello's name.
  EXPECT_EQ(Lines({TcpPacket(kClient, kServer, 1, 0, kSyn), TcpPacket(kClient, kServer, 2, 1, kAck, TlsHello("example.com"))},
                  settings),
            std::vector<std::string>{"tcp 10.0.0.2:50000 > 93.184.216.34:443 block time example.com"});
  // The program filter is on with Chrome listed. The same lone SYN is blocked under the default
  // program and allowed under another path, so this verdict depends only on the program given to
  // the judge. No payload means no name ("-").
  const std::string programs = "Enable program filter:1\r\nProgram filter type:0\r\nprogram name:Chrome\r\n"
                               "program path:%ProgramFiles%\\Google\\Chrome\\Application\\chrome.exe\r\n" +
                               mgfilter::DefaultSettingsText();
  EXPECT_EQ(Lines({TcpPacket(kClient, kServer, 1, 0, kSyn)}, programs),
            std::vector<std::string>{"tcp 10.0.0.2:50000 > 93.184.216.34:443 block program -"});
  EXPECT_EQ(Lines({TcpPacket(kClient, kServer, 1, 0, kSyn)}, programs, "C:\\Program Files\\Other\\other.exe"),
            std::vector<std::string>{"tcp 10.0.0.2:50000 > 93.184.216.34:443 allow - -"});
}

// Each query to port 53 gets its own line, even when queries repeat the same socket pair. The
// resolver's reply adds none. A payload that is not DNS still gets a line, with "-" for the name.
// "use-application-dns.net" is blocked under the reason "bypass".
TEST(UdpFlows, EachQueryToPort53IsALine) {
  const qv::Address resolver = V4(192, 168, 1, 1, 53);
  const qv::Address socket = V4(10, 0, 0, 2, 40000);
  const std::vector<Bytes> packets = {
      UdpPacket(socket, resolver, DnsQuery("example.com", 1)),
      UdpPacket(resolver, socket, DnsQuery("example.com", 1)),  // the answer: not judged, no line
      UdpPacket(socket, resolver, DnsQuery("www.pornhub.com", 2)),
      UdpPacket(socket, resolver, DnsQuery("use-application-dns.net", 3)),
      UdpPacket(socket, resolver, Text("not dns")),
  };
  EXPECT_EQ(Lines(packets), (std::vector<std::string>{
                                "udp 10.0.0.2:40000 > 192.168.1.1:53 allow - example.com",
                                "udp 10.0.0.2:40000 > 192.168.1.1:53 block adult www.pornhub.com",
                                "udp 10.0.0.2:40000 > 192.168.1.1:53 block bypass use-application-dns.net",
                                "udp 10.0.0.2:40000 > 192.168.1.1:53 allow - -"}));
}

// Lines follow the order in which flows began. The TCP SYN opens first, so its line leads, though
// its hello is judged last. The three datagrams between a and b make one line, and the query to
// the resolver makes another.
TEST(UdpFlows, AnyOtherConversationIsOneLineInTheOrderFlowsBegin) {
  // V6(n, port) prints as 2001:db8:: followed by n in hex. For example, V6(53, 53) shows as
  // [2001:db8::35]:53.
  const qv::Address a = V6(2, 40000), b = V6(1, 3478), resolver = V6(53, 53);
  const std::vector<Bytes> packets = {
      TcpPacket(kClient, kServer, 1, 0, kSyn),
      UdpPacket(a, b, Text("one")),
      UdpPacket(b, a, Text("two")),
      UdpPacket(a, b, Text("three")),
      UdpPacket(a, resolver, DnsQuery("example.com")),
      TcpPacket(kClient, kServer, 2, 1, kAck, TlsHello("www.pornhub.com")),  // judged last, listed first
  };
  EXPECT_EQ(Lines(packets), (std::vector<std::string>{
                                "tcp 10.0.0.2:50000 > 93.184.216.34:443 block adult www.pornhub.com",
                                "udp [2001:db8::2]:40000 > [2001:db8::1]:3478 allow - -",
                                "udp [2001:db8::2]:40000 > [2001:db8::35]:53 allow - example.com"}));
  // Outside the time window every datagram is refused, the first one's reason shown.
  const std::string settings = "Enable time limit:1\r\nWedStartTime:08:00:00\r\nWedEndTime:09:00:00\r\n" +
                               mgfilter::DefaultSettingsText();
  // With the time limit, both datagram flows are refused for time. The query's line still carries
  // its name, while the plain conversation has none.
  EXPECT_EQ(Lines({UdpPacket(a, b, Text("one")), UdpPacket(a, resolver, DnsQuery("example.com"))}, settings),
            (std::vector<std::string>{"udp [2001:db8::2]:40000 > [2001:db8::1]:3478 block time -",
                                      "udp [2001:db8::2]:40000 > [2001:db8::35]:53 block time example.com"}));
}

}  // namespace
