// The parent's own site lists and the chat programs' web versions: which
// rule wins, and which names a listed name covers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter/sitelists.h"
#include "filtertestutil.h"

using namespace qvtest;

namespace {

// Builds a plain HTTP/1.1 request so the engine finds the name in its Host header, with any path
// for the path-based rules.
std::vector<uint8_t> HttpGet(const std::string& host, const std::string& path = "/") {
  return Bytes("GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\nUser-Agent: test\r\n\r\n");
}

enum class Carry { kTls, kDns, kHttp };

// Decides one connection to host for the program at the given hour, carrying the name the way the
// carry argument picks; the day passed to At is fixed.
qv::Verdict Judge(const qv::Engine& e, Carry carry, const std::string& host, const char* program = nullptr,
                  int hour = 12, const std::string& path = "/") {
  std::vector<uint8_t> bytes;
  qv::Context c = At(1, hour, 0, 0, program);
  switch (carry) {
    case Carry::kTls: bytes = TlsHello(host); break;
    // A lookup is recognised as DNS only as UDP to port 53, so both are set over At's context.
    case Carry::kDns:
      bytes = DnsQuery(host);
      c.protocol = qv::Protocol::kUdp;
      c.remote.port = 53;
      break;
    // Port 80 marks the bytes as plain HTTP.
    case Carry::kHttp:
      bytes = HttpGet(host, path);
      c.remote.port = 80;
      break;
  }
  // c.data points into the local vector, which stays alive until Decide has returned.
  c.data = bytes.data();
  c.dataLength = bytes.size();
  return e.Decide(c);
}

// Every rule on: adult (high), pop-ups, Flash, video, a time window from 8
// to 20 on Mondays, a program forbidden, QQ and WeChat ticked.
std::string Strict(std::initializer_list<std::string> sites) {
  std::string text = Settings({"Enable adult filter:1", "Adult filter degree:1", "Open Window filter:1",
                               "Flash Window filter:1", "Web Video filter:1", "Enable time limit:1",
                               "MonStartTime:08:00:00", "MonEndTime:20:00:00", "Enable program filter:1",
                               "Program filter type:0", "program name:Game",
                               "program path:C:\\Games\\game.exe", "Talk limit name:qq.exe",
                               "Talk limit name:wechat.exe", "Talk limit name:weixin.exe"});
  // The site lines follow Settings' text, each ended by CRLF, so every rule and every list is in
  // the one settings text the engine loads.
  for (const std::string& line : sites) text += line + "\r\n";
  return text;
}

TEST(SiteLists, BlockedOverEverythingAllowedOverTheContentRulesOnly) {
  qv::Engine e;
  LoadEngine(&e, Strict({"Allowed site:pornhub.com", "Allowed site:doubleclick.net", "Allowed site:youtube.com",
                         "Allowed site:dns.google", "Allowed site:school.example.edu", "Allowed site:wx.qq.com",
                         "Blocked site:example.org", "Blocked site:both.example", "Allowed site:both.example",
                         "Blocked site:Games.Example.NET."}));
  // Among the listed names, "both.example" is both blocked and allowed and must come out blocked.
  // "Games.Example.NET." is stored in capitals with a final dot and must still match
  // "games.example.net". "notexample.org" shows that cover goes by whole labels, not by a string
  // suffix. "wx.qq.com" is allowed, but it is still kChat because QQ and WeChat are ticked.
  const struct {
    const char* what;
    Carry carry;
    const char* host;
    const char* program;
    int hour;
    const char* path;
    qv::Reason reason;  // kNone: allowed
  } cases[] = {
      {"blocked, by TLS name", Carry::kTls, "example.org", nullptr, 12, "/", qv::Reason::kSite},
      {"blocked covers the names under it", Carry::kTls, "www.example.org", nullptr, 12, "/", qv::Reason::kSite},
      {"blocked, by lookup", Carry::kDns, "cdn.example.org", nullptr, 12, "/", qv::Reason::kSite},
      {"blocked, by HTTP Host", Carry::kHttp, "WWW.Example.org", nullptr, 12, "/", qv::Reason::kSite},
      {"blocked outside the time window", Carry::kTls, "example.org", nullptr, 22, "/", qv::Reason::kSite},
      {"blocked for a forbidden program", Carry::kTls, "example.org", "C:\\Games\\game.exe", 12, "/",
       qv::Reason::kSite},
      {"blocked for a chat program", Carry::kTls, "example.org", "D:\\QQ\\qq.exe", 12, "/", qv::Reason::kSite},
      {"blocked and allowed: blocked", Carry::kTls, "www.both.example", nullptr, 12, "/", qv::Reason::kSite},
      {"stored in another case, with a dot", Carry::kTls, "games.example.net", nullptr, 12, "/",
       qv::Reason::kSite},
      {"a longer name is no name under it", Carry::kTls, "notexample.org", nullptr, 12, "/", qv::Reason::kNone},
      {"a parent is not covered", Carry::kTls, "example.net", nullptr, 12, "/", qv::Reason::kNone},
      {"allowed past the adult list", Carry::kTls, "www.pornhub.com", nullptr, 12, "/", qv::Reason::kNone},
      {"allowed past the adult words", Carry::kHttp, "pornhub.com", nullptr, 12, "/porn/sex/xxx", qv::Reason::kNone},
      {"allowed past the pop-up list", Carry::kDns, "ad.doubleclick.net", nullptr, 12, "/", qv::Reason::kNone},
      {"allowed past the video list", Carry::kTls, "www.youtube.com", nullptr, 12, "/", qv::Reason::kNone},
      {"allowed past the video files", Carry::kHttp, "school.example.edu", nullptr, 12, "/clip.mp4",
       qv::Reason::kNone},
      {"allowed past Flash", Carry::kHttp, "school.example.edu", nullptr, 12, "/lesson.swf", qv::Reason::kNone},
      {"allowed past the encrypted DNS list", Carry::kTls, "dns.google", nullptr, 12, "/", qv::Reason::kNone},
      {"allowed, outside the time window", Carry::kTls, "www.pornhub.com", nullptr, 22, "/", qv::Reason::kTime},
      {"allowed, forbidden program", Carry::kTls, "school.example.edu", "C:\\Games\\game.exe", 12, "/",
       qv::Reason::kProgram},
      {"allowed, chat program", Carry::kTls, "school.example.edu", "D:\\QQ\\qq.exe", 12, "/", qv::Reason::kChat},
      {"allowed, but the web version of a ticked chat program", Carry::kTls, "wx.qq.com", nullptr, 12, "/",
       qv::Reason::kChat},
      {"not listed: the content rules as ever", Carry::kTls, "www.redtube.com", nullptr, 12, "/", qv::Reason::kAdult},
      {"not listed: video as ever", Carry::kHttp, "cdn.example.com", nullptr, 12, "/clip.mp4", qv::Reason::kVideo},
  };
  // Hour 22 lies outside Strict's 08:00–20:00 window, so those cases expect kTime unless the site
  // is blocked.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const qv::Verdict v = Judge(e, c.carry, c.host, c.program, c.hour, c.path);
    // A block is expected exactly when the expected reason is not kNone.
    EXPECT_EQ(v.block, c.reason != qv::Reason::kNone);
    // The reasons are compared by their names, so a failure prints which reason came out.
    EXPECT_EQ(qv::ReasonName(v.reason), std::string(qv::ReasonName(c.reason)));
  }
}

// The names read for the lists change nothing in what the other rules
// answer: a time or program block carries no name, as without lists.
TEST(SiteLists, OtherBlocksCarryNoNameAsBefore) {
  // The same checks run on an engine with a blocked list and on one without, and both must answer
  // alike.
  qv::Engine with, without;
  LoadEngine(&with, Strict({"Blocked site:example.org"}));
  LoadEngine(&without, Strict({}));
  for (const qv::Engine* e : {&with, &without}) {
    for (Carry carry : {Carry::kTls, Carry::kDns, Carry::kHttp}) {
      const qv::Verdict time = Judge(*e, carry, "www.example.com", nullptr, 22);
      EXPECT_EQ(time.reason, qv::Reason::kTime);
      EXPECT_TRUE(time.host.empty());
      EXPECT_EQ(time.carrier, qv::Carrier::kNone);
      // A forbidden program's block likewise carries no host.
      const qv::Verdict program = Judge(*e, carry, "www.example.com", "C:\\Games\\game.exe");
      EXPECT_EQ(program.reason, qv::Reason::kProgram);
      EXPECT_TRUE(program.host.empty());
    }
  }
  // A blocked site keeps its name: the lookup is answered, the page says which.
  const qv::Verdict dns = Judge(with, Carry::kDns, "www.example.org");
  // Unlike those two blocks, a listed site's block keeps the looked-up name and records DNS as its
  // carrier.
  EXPECT_EQ(dns.reason, qv::Reason::kSite);
  EXPECT_EQ(dns.carrier, qv::Carrier::kDns);
  EXPECT_TRUE(dns.host == "www.example.org");
}

// A connection known by its address alone carries no name for the lists.
TEST(SiteLists, AnAddressAloneIsNotCovered) {
  // The context has no data, only the remote address, so no name is read. The listed address does
  // not match, and neither does example.org, although that name is also listed.
  qv::Engine e;
  LoadEngine(&e, Settings({"Blocked site:93.184.216.34", "Blocked site:example.org"}));
  qv::Context c = At(1, 12, 0, 0);
  c.remote = V4(93, 184, 216, 34, 443);
  EXPECT_FALSE(e.Decide(c).block);
}

// The allowed line lets pornhub.com through the adult filter. The plain engine, loaded without
// that line, shows the same name is otherwise blocked as kAdult.
TEST(SiteLists, TheExampleOfTheToolsPage) {
  qv::Engine e;
  LoadEngine(&e, Settings({"Enable adult filter:1", "Blocked site:example.org", "Allowed site:pornhub.com"}));
  const qv::Verdict blocked = Judge(e, Carry::kTls, "www.example.org");
  EXPECT_TRUE(blocked.block);
  EXPECT_EQ(blocked.reason, qv::Reason::kSite);
  EXPECT_FALSE(Judge(e, Carry::kTls, "pornhub.com").block);
  qv::Engine plain;
  LoadEngine(&plain, Settings({"Enable adult filter:1"}));
  EXPECT_EQ(Judge(plain, Carry::kTls, "pornhub.com").reason, qv::Reason::kAdult);
}

// Each chat program the chat page offers, ticked: its web version is kept
// off in the browser; unticked, it is not.
TEST(ChatWeb, TheTickedProgramsWebVersionsAreBlocked) {
  // Each ticked program's name is paired with the web hosts that must then be blocked as chat.
  const struct {
    const char* exe;
    std::vector<const char*> hosts;
  } cases[] = {
      {"wechat.exe", {"wx.qq.com", "webpush.wx2.qq.com", "web.wechat.com", "filehelper.weixin.qq.com"}},
      {"weixin.exe", {"wx.qq.com", "web.wechat.com"}},
      {"dingtalk.exe", {"im.dingtalk.com"}},
      {"discord.exe", {"discord.com", "gateway.discord.gg", "cdn.discordapp.com", "media.discordapp.net"}},
      {"telegram.exe", {"web.telegram.org", "zws2.web.telegram.org", "webk.telegram.org"}},
      {"whatsapp.exe", {"web.whatsapp.com"}},
      {"qq.exe", {"w.qq.com"}},
      {"icq.exe", {"web.icq.com"}},
      {"skype.exe", {"web.skype.com"}},
      {"googletalk.exe", {"hangouts.google.com", "chat.google.com"}},
      {"msmsgs.exe", {"webmessenger.msn.com"}},
  };
  // An engine with no settings passes every one of these hosts, so each block comes from the tick
  // alone.
  qv::Engine none;
  LoadEngine(&none, Settings({}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exe);
    // A fresh engine per program means only that one program is ticked, so each program's hosts
    // are checked on their own.
    qv::Engine e;
    LoadEngine(&e, Settings({std::string("Talk limit name:") + c.exe}));
    for (const char* host : c.hosts) {
      const qv::Verdict v = Judge(e, Carry::kTls, host);
      EXPECT_TRUE(v.block) << host;
      EXPECT_EQ(v.reason, qv::Reason::kChat) << host;
      EXPECT_FALSE(Judge(none, Carry::kTls, host).block) << host;
    }
  }
  // The rest of those companies' sites stays open.
  qv::Engine e;
  // The chat lists name particular hosts, not whole domains. qq.com and mp.weixin.qq.com pass
  // although wx.qq.com is blocked, notdiscord.com is not covered by discord.com, and telegram.org
  // passes with no Telegram tick.
  LoadEngine(&e, Settings({"Talk limit name:wechat.exe", "Talk limit name:qq.exe", "Talk limit name:discord.exe"}));
  for (const char* host : {"www.qq.com", "mp.weixin.qq.com", "qq.com", "notdiscord.com", "telegram.org"})
    EXPECT_FALSE(Judge(e, Carry::kTls, host).block) << host;
  // The name is compared without case, as the program's file name is.
  qv::Engine upper;
  // The program name is ticked in mixed case and must still match the lower-case entry.
  LoadEngine(&upper, Settings({"Talk limit name:WeChat.exe"}));
  EXPECT_EQ(Judge(upper, Carry::kTls, "wx.qq.com").reason, qv::Reason::kChat);
  // A program with no web hosts gets a null list from ChatWebHosts instead of an empty one.
  EXPECT_EQ(qv::ChatWebHosts("aim.exe"), nullptr) << "AIM and Sina UC have no web version left";
  EXPECT_EQ(qv::ChatWebHosts("sinauc.exe"), nullptr);
}

}  // namespace
