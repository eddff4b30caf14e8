// The built mgfilter as a user runs it: captures of every link type and
// both file formats, the options, the names command, and every way the
// input can be wrong (exit status 1 for files, 2 for usage; never a crash).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "capturewriter.h"
#include "mgfilter/packet.h"
#include "settings/settingstext.h"

using namespace mgtest;

namespace {

// The client and server of the TLS flows; kBrowsingLines names these addresses and ports.
const qv::Address kClient = V4(10, 0, 0, 2, 50000);
const qv::Address kServer = V4(93, 184, 216, 34, 443);

// A small day of browsing: a blocked and an allowed hello, a DNS query.
std::vector<Bytes> Browsing() {
  // A second client port, plus a UDP socket talking to a resolver on port 53, make up the other
  // two judged flows.
  const qv::Address other = V4(10, 0, 0, 2, 50001), resolver = V4(10, 0, 0, 1, 53), socket = V4(10, 0, 0, 2, 40000);
  // Each SYN comes before its hello, and only packets that carry a hello or a query give a line,
  // so five packets give three lines.
  return {TcpPacket(kClient, kServer, 1, 0, kSyn),
          TcpPacket(kClient, kServer, 2, 1, kAck, TlsHello("www.pornhub.com")),
          TcpPacket(other, kServer, 70, 0, kSyn),
          TcpPacket(other, kServer, 71, 1, kAck, TlsHello("example.com")),
          UdpPacket(socket, resolver, DnsQuery("www.example.com"))};
}

// One line per judged packet: protocol, source > destination, verdict, reason ("-" when allowed
// for no reason) and name.
const char kBrowsingLines[] =
    "tcp 10.0.0.2:50000 > 93.184.216.34:443 block adult www.pornhub.com\n"
    "tcp 10.0.0.2:50001 > 93.184.216.34:443 allow - example.com\n"
    "udp 10.0.0.2:40000 > 10.0.0.1:53 allow - www.example.com\n";

// Counts newline characters, so a final line without one is not counted.
int Lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

// Loops over all seven link types, including two that carry bare IP, in both file formats,
// expecting the same lines each time and an empty standard error.
TEST(Replay, EveryLinkTypeAndBothFileFormatsGiveTheSameLines) {
  TempFolder folder;
  for (int link : {mgfilter::kLinkEthernet, mgfilter::kLinkLinuxSll, mgfilter::kLinkLinuxSll2, mgfilter::kLinkRaw,
                   mgfilter::kLinkIpv4, mgfilter::kLinkNull, mgfilter::kLinkLoop}) {
    const Capture c = Wrap(link, Browsing());
    // The same two paths are rewritten on each pass, so each run reads the current link type's
    // capture.
    const std::string pcap = folder.file("c.pcap"), pcapng = folder.file("c.pcapng");
    ASSERT_TRUE(WritePcap(pcap, c));
    ASSERT_TRUE(WritePcapng(pcapng, c));
    for (const std::string& file : {pcap, pcapng}) {
      const RunResult r = RunTool({"replay", file});
      EXPECT_EQ(r.status, 0) << link << " " << file << ": " << r.err;
      EXPECT_EQ(r.out, kBrowsingLines) << link << " " << file;
      EXPECT_EQ(r.err, "");
    }
  }
}

// Two captures of different link types and formats are read in the given order, and their lines
// follow one another.
TEST(Replay, SeveralCapturesInTurn) {
  TempFolder folder;
  ASSERT_TRUE(WritePcap(folder.file("a.pcap"), Wrap(mgfilter::kLinkRaw, Browsing())));
  ASSERT_TRUE(WritePcapng(folder.file("b.pcapng"), Wrap(mgfilter::kLinkEthernet, Browsing())));
  const RunResult r = RunTool({"replay", folder.file("a.pcap"), folder.file("b.pcapng")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string(kBrowsingLines) + kBrowsingLines);
}

TEST(Replay, OptionsChangeTheJudgement) {
  TempFolder folder;
  ASSERT_TRUE(WritePcap(folder.file("c.pcap"), Wrap(mgfilter::kLinkEthernet, Browsing())));
  const std::string capture = folder.file("c.pcap");
  // Plain settings with LF line ends: nothing filtered but the hours.
  ASSERT_TRUE(WriteFile(folder.file("hours.txt"), "Enable time limit:1\nWedStartTime:08:00:00\nWedEndTime:09:00:00\n" +
                                                    BuildDefaultSettingsText()));
  RunResult r = RunTool({"replay", "--settings", folder.file("hours.txt"), capture});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "tcp 10.0.0.2:50000 > 93.184.216.34:443 block time www.pornhub.com\n"
            "tcp 10.0.0.2:50001 > 93.184.216.34:443 block time example.com\n"
            "udp 10.0.0.2:40000 > 10.0.0.1:53 block time www.example.com\n");
  // --settings=path is accepted as well as a separate value; 08:30 on that Wednesday falls inside
  // the window, so all three flows are allowed.
  r = RunTool({"replay", "--settings=" + folder.file("hours.txt"), "--time", "2026-01-07 08:30:00", capture});
  EXPECT_EQ(r.out,
            "tcp 10.0.0.2:50000 > 93.184.216.34:443 allow - www.pornhub.com\n"
            "tcp 10.0.0.2:50001 > 93.184.216.34:443 allow - example.com\n"
            "udp 10.0.0.2:40000 > 10.0.0.1:53 allow - www.example.com\n");
  // A Thursday has its own window: the whole day, as a fresh install has it.
  r = RunTool({"replay", "--settings", folder.file("hours.txt"), "--time", "2026-01-08 23:00:00", capture});
  // Only the line count and the absence of "block" are checked here, not each line.
  EXPECT_EQ(Lines(r.out), 3);
  EXPECT_EQ(r.out.find("block"), std::string::npos) << r.out;

  // The stored form, with a program list that blocks this program alone.
  std::string sealed;
  // SealSettingsText gives the stored form, which the tool must read as it reads plain text; these
  // lines end in CRLF.
  ASSERT_TRUE(SealSettingsText(("Enable program filter:1\r\nprogram name:x\r\nprogram path:C:\\Games\\game.exe\r\n" +
                                BuildDefaultSettingsText()).c_str(),
                               &sealed));
  ASSERT_TRUE(WriteFile(folder.file("programs.dat"), sealed));
  // --program names the program making the connections; with it every flow is blocked for that
  // program.
  r = RunTool({"replay", "--settings", folder.file("programs.dat"), "--program", "C:\\Games\\game.exe", capture});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("allow"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("block program example.com"), std::string::npos) << r.out;
  r = RunTool({"replay", "--settings", folder.file("programs.dat"), capture});
  EXPECT_EQ(r.out.find("block"), std::string::npos) << "a fresh install filters no content:\n" << r.out;

  // A list folder of our own adds to the built-in lists.
  ASSERT_TRUE(WriteFile(folder.file("adult_domains.txt"), "# ours\nexample.com\n"));
  r = RunTool({"replay", "--lists", folder.file(""), capture});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "tcp 10.0.0.2:50000 > 93.184.216.34:443 block adult www.pornhub.com\n"
            "tcp 10.0.0.2:50001 > 93.184.216.34:443 block adult example.com\n"
            "udp 10.0.0.2:40000 > 10.0.0.1:53 block adult www.example.com\n");
}

// Blank lines and # comments are skipped, spaces are trimmed and CRLF is accepted, and each name
// is echoed with its case. The carriers judge differently: only tls blocks the fourth name, only
// dns blocks the fifth and marks the third for safe search, and http blocks only the adult name.
TEST(Names, EachNameAsItsCarrierBringsIt) {
  const std::string names = "# a comment\r\nwww.pornhub.com\r\n\r\n  example.com  \nWWW.YouTube.com\ndns.google\n"
                            "use-application-dns.net\n";
  struct Case {
    const char* carrier;
    const char* lines;
  } cases[] = {
      {"tls", "block adult www.pornhub.com\nallow - example.com\nallow - WWW.YouTube.com\nblock bypass dns.google\n"
              "allow - use-application-dns.net\n"},
      {"dns", "block adult www.pornhub.com\nallow - example.com\nallow safesearch WWW.YouTube.com\nallow - dns.google\n"
              "block bypass use-application-dns.net\n"},
      {"http", "block adult www.pornhub.com\nallow - example.com\nallow - WWW.YouTube.com\nallow - dns.google\n"
               "allow - use-application-dns.net\n"},
  };
  for (const Case& c : cases) {
    // names reads standard input when no file is given.
    const RunResult r = RunTool({"names", "--carrier", c.carrier}, names);
    EXPECT_EQ(r.status, 0) << c.carrier << ": " << r.err;
    EXPECT_EQ(r.out, c.lines) << c.carrier;
  }
  // tls is the default; a file instead of standard input; a video filter on.
  TempFolder folder;
  ASSERT_TRUE(WriteFile(folder.file("names.txt"), names));
  ASSERT_TRUE(WriteFile(folder.file("video.txt"), "Web Video filter:1\n"));
  // No --carrier is given, so tls is used; the settings hold only the video line, so the adult
  // filter is off.
  const RunResult r = RunTool({"names", "--settings", folder.file("video.txt"), folder.file("names.txt")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("block video WWW.YouTube.com\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("allow - www.pornhub.com\n"), std::string::npos) << "the adult filter is off in that text";
}

// Without --image the tool loads the built image; "--image none" leaves only the built-in lists
// and keywords.
TEST(Names, JudgedWithTheShippedImage) {
  // The image `make lists` built: its lists, and the analysis of a name on no list.
  const std::string names = "www.free-hot-porn-videos.example\nwww.expertsexchange.com\nyouku.com\n";
  RunResult r = RunTool({"names"}, names);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "block adult www.free-hot-porn-videos.example\nallow - www.expertsexchange.com\nallow - youku.com\n");
  TempFolder folder;
  ASSERT_TRUE(WriteFile(folder.file("video.txt"), "Web Video filter:1\n"));
  // The image's video list covers this name once the video filter is on.
  r = RunTool({"names", "--settings", folder.file("video.txt")}, "youku.com\n");
  EXPECT_EQ(r.out, "block video youku.com\n");
  // Without it, the built-in lists and keywords alone.
  r = RunTool({"names", "--image", "none"}, names);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "block adult www.free-hot-porn-videos.example\nallow - www.expertsexchange.com\nallow - youku.com\n");
  // This name is on no built-in list, so only the image's analysis blocks it.
  r = RunTool({"names", "--image", "none"}, "www.hot-babes-tube.example\n");
  EXPECT_EQ(r.out, "allow - www.hot-babes-tube.example\n");
  r = RunTool({"names"}, "www.hot-babes-tube.example\n");
  EXPECT_EQ(r.out, "block adult www.hot-babes-tube.example\n");
}

// The parent's own lists, in every carrier; a ticked chat program's web
// version with them.
TEST(Names, TheParentsSiteListsCount) {
  // A blocked site also covers its subdomains, an allowed site overrides the adult list, and the
  // Talk limit program blocks the matching site with the reason chat.
  TempFolder folder;
  ASSERT_TRUE(WriteFile(folder.file("sites.txt"),
                        "Enable adult filter:1\nBlocked site:example.org\nAllowed site:pornhub.com\n"
                        "Talk limit name:discord.exe\n"));
  // The same five lines are expected for all three carriers.
  for (const char* carrier : {"tls", "dns", "http"}) {
    const RunResult r = RunTool({"names", "--settings", folder.file("sites.txt"), "--carrier", carrier},
                                "www.example.org\npornhub.com\nexample.com\ndiscord.com\nwww.redtube.com\n");
    EXPECT_EQ(r.status, 0) << carrier << ": " << r.err;
    EXPECT_EQ(r.out,
              "block site www.example.org\nallow - pornhub.com\nallow - example.com\nblock chat discord.com\n"
              "block adult www.redtube.com\n")
        << carrier;
  }
}

TEST(Names, ANameNoQueryCanCarryIsReportedAndTheRestJudged) {
  // Over dns, the first name has an empty label and the third a 64-byte label; both are reported
  // on standard error with their line numbers and skipped, and the status is 1 even though the
  // middle name is judged.
  const RunResult r = RunTool({"names", "--carrier", "dns"}, "a..b\nexample.com\n" + std::string(64, 'x') + ".com\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "allow - example.com\n");
  EXPECT_EQ(Lines(r.err), 2) << r.err;
  EXPECT_NE(r.err.find("standard input:1:"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("standard input:3:"), std::string::npos) << r.err;
}

// One failing run: its arguments, the exit status it must give, and text that the first error line
// must contain.
struct ErrorCase {
  const char* name;
  std::vector<std::string> args;  // "@" stands for the test's folder
  int status;
  const char* message;  // a part of standard error's first line
};

// Parameterised over ErrorCase, so each case runs as its own named test.
class ErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// Every case gets the same prepared files in a fresh folder; only the arguments differ.
TEST_P(ErrorTest, OneLineAndTheExitStatus) {
  TempFolder folder;
  ASSERT_TRUE(WritePcap(folder.file("good.pcap"), Wrap(mgfilter::kLinkEthernet, Browsing())));
  // Cut in the middle of the last packet's record.
  std::string whole;
  {
    FILE* f = fopen(folder.file("good.pcap").c_str(), "rb");
    ASSERT_TRUE(f);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) whole.append(buf, n);
    fclose(f);
  }
  // Dropping the last 20 bytes leaves the final record promising more bytes than remain.
  ASSERT_TRUE(WriteFile(folder.file("cut.pcap"), whole.substr(0, whole.size() - 20)));
  ASSERT_TRUE(WriteFile(folder.file("text.pcap"), "this is no capture at all\n"));
  ASSERT_TRUE(WriteFile(folder.file("text.img"), "this is no list image at all\n"));
  Capture other = Wrap(mgfilter::kLinkEthernet, Browsing());
  // The tool must refuse this link type and name its number.
  other.linkType = 147;  // a private link type
  ASSERT_TRUE(WritePcap(folder.file("other.pcap"), other));
  std::string sealed;
  ASSERT_TRUE(SealSettingsText(BuildDefaultSettingsText().c_str(), &sealed));
  // Flipping one bit of the sealed text must make the tool call the file damaged.
  sealed[3] ^= 0x40;
  ASSERT_TRUE(WriteFile(folder.file("damaged.dat"), sealed));

  const ErrorCase& c = GetParam();
  std::vector<std::string> args;
  for (std::string a : c.args) {
    const size_t at = a.find('@');
    // Only the first @ is replaced; folder.file("") ends in a slash, so "@good.pcap" becomes the
    // file's full path.
    if (at != std::string::npos) a.replace(at, 1, folder.file(""));
    args.push_back(a);
  }
  const RunResult r = RunTool(args);
  EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
  // Only the first line is matched: it must begin with "mgfilter: " and contain the case's
  // message.
  const std::string first = r.err.substr(0, r.err.find('\n'));
  EXPECT_EQ(first.compare(0, 10, "mgfilter: "), 0) << c.name << ": " << r.err;
  EXPECT_NE(first.find(c.message), std::string::npos) << c.name << ": " << r.err;
  // Usage errors must be followed by the usage text; file errors give exactly one line.
  if (c.status == 2) {
    EXPECT_NE(r.err.find("usage: mgfilter replay"), std::string::npos) << c.name;
  } else {
    EXPECT_EQ(Lines(r.err), 1) << c.name << ": " << r.err;
  }
}

// Wrong arguments expect status 2, and files that are missing, unreadable or unusable expect 1.
INSTANTIATE_TEST_SUITE_P(Cases, ErrorTest, ::testing::Values(
    ErrorCase{"no command", {}, 2, "no command"},
    ErrorCase{"unknown command", {"play", "@good.pcap"}, 2, "unknown command 'play'"},
    ErrorCase{"unknown option", {"replay", "--fast", "@good.pcap"}, 2, "unknown option '--fast'"},
    ErrorCase{"carrier on replay", {"replay", "--carrier", "dns", "@good.pcap"}, 2, "unknown option '--carrier'"},
    ErrorCase{"no capture", {"replay"}, 2, "needs a capture"},
    ErrorCase{"no settings file", {"replay", "--settings"}, 2, "--settings needs a value"},
    ErrorCase{"no time", {"replay", "@good.pcap", "--time"}, 2, "--time needs a value"},
    ErrorCase{"bad time", {"replay", "--time", "yesterday", "@good.pcap"}, 2, "'yesterday'"},
    ErrorCase{"bad carrier", {"names", "--carrier", "smtp"}, 2, "'smtp'"},
    ErrorCase{"an account that is no SID", {"names", "--user", "kid"}, 2, "--user 'kid' is no SID"},
    ErrorCase{"no account given", {"replay", "@good.pcap", "--user"}, 2, "--user needs a value"},
    ErrorCase{"two name files", {"names", "a", "b"}, 2, "one file"},
    ErrorCase{"missing capture", {"replay", "@none.pcap"}, 1, "none.pcap"},
    ErrorCase{"not a capture", {"replay", "@text.pcap"}, 1, "text.pcap"},
    ErrorCase{"capture cut short", {"replay", "@cut.pcap"}, 1, "cut.pcap"},
    ErrorCase{"unknown link type", {"replay", "@other.pcap"}, 1, "link type 147"},
    ErrorCase{"missing settings", {"replay", "--settings", "@none.dat", "@good.pcap"}, 1, "none.dat: cannot be read"},
    ErrorCase{"damaged settings", {"replay", "--settings", "@damaged.dat", "@good.pcap"}, 1, "damaged.dat: is damaged"},
    ErrorCase{"missing list folder", {"replay", "--lists", "@nolists", "@good.pcap"}, 1, "nolists: is no list folder"},
    ErrorCase{"missing name file", {"names", "@none.txt"}, 1, "none.txt: cannot be read"},
    ErrorCase{"no image given", {"names", "--image"}, 2, "--image needs a value"},
    ErrorCase{"missing image", {"names", "--image", "@none.img"}, 1, "none.img: is no list image that can be read"},
    ErrorCase{"damaged image", {"names", "--image", "@text.img"}, 1, "text.img: list image refused"}),
    [](const ::testing::TestParamInfo<ErrorCase>& i) {
      // Test names may hold only letters, digits and underscores, so every other character of the
      // case name becomes _.
      std::string n = i.param.name;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// Cutting 10 bytes leaves the last record incomplete; the two lines read before it must still be
// printed, and the status is 1.
TEST(Replay, ACaptureCutShortStillShowsWhatWasRead) {
  TempFolder folder;
  ASSERT_TRUE(WritePcap(folder.file("good.pcap"), Wrap(mgfilter::kLinkRaw, Browsing())));
  std::string whole;
  FILE* f = fopen(folder.file("good.pcap").c_str(), "rb");
  ASSERT_TRUE(f);
  char buf[8192];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) whole.append(buf, n);
  fclose(f);
  ASSERT_TRUE(WriteFile(folder.file("cut.pcap"), whole.substr(0, whole.size() - 10)));
  const RunResult r = RunTool({"replay", folder.file("cut.pcap")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "tcp 10.0.0.2:50000 > 93.184.216.34:443 block adult www.pornhub.com\n"
            "tcp 10.0.0.2:50001 > 93.184.216.34:443 allow - example.com\n");
}

// --help at the top level or after a command, and -h, all print usage on standard output and exit
// with 0.
TEST(Replay, HelpExitsZero) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"replay", "--help"}, {"names", "-h"}}) {
    const RunResult r = RunTool(args);
    EXPECT_EQ(r.status, 0);
    // 22 is the length of "usage: mgfilter replay".
    EXPECT_EQ(r.out.compare(0, 22, "usage: mgfilter replay"), 0) << r.out;
    EXPECT_NE(r.out.find("LF line ends"), std::string::npos);
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
