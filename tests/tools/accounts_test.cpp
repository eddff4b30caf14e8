// `--user SID`: the tool judges as the filter library would in a process of
// that account, by the profile the settings give it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capturewriter.h"
#include "mgfilter/packet.h"

using namespace mgtest;

namespace {

// The three accounts differ only in their last part; Family gives the parent and the child an
// Account: line, and the guest never gets one, so it falls to the default profile.
const char kParent[] = "S-1-5-21-1004336348-1177238915-682003330-1000";
const char kChild[] = "S-1-5-21-1004336348-1177238915-682003330-1001";
const char kGuest[] = "S-1-5-21-1004336348-1177238915-682003330-1002";  // no line of its own

// Writes the enable line and a 07:00 to 21:00 window for all seven days, each key preceded by
// prefix; an empty prefix gives the keys with no profile, as the older file below has them.
std::string Window(const std::string& prefix) {
  std::string lines = prefix + "Enable time limit:1\n";
  for (const char* day : {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"})
    lines += prefix + day + "StartTime:07:00:00\n" + prefix + day + "EndTime:21:00:00\n";
  return lines;
}

// Profile 1 with the adult filter off; profile 2 with it on at high and a
// 07:00 to 21:00 window. The parent is not filtered, the child follows 2.
std::string Family(int defaultProfile) {
  // The parent is mapped to profile 0 and the child to profile 2; defaultProfile only decides
  // where accounts with no Account: line go.
  return std::string("Enable adult filter:0\nProfile 2 name:Child\nProfile 2 Enable adult filter:1\n") +
         "Profile 2 Adult filter degree:1\n" + Window("Profile 2 ") + "Default profile:" +
         std::to_string(defaultProfile) + "\nAccount:" + kParent + "=0\nAccount:" + kChild + "=2\n";
}

const char kNames[] = "www.pornhub.com\nexample.com\n";
// Both times fall on the same day, one inside the 07:00 to 21:00 window and one after it.
const char kNoon[] = "2026-01-07 12:00:00";
const char kNight[] = "2026-01-07 22:00:00";

// SYSTEM and NETWORK SERVICE take the default profile's name filtering but not its window: with
// profile 2 at night they still get the adult verdict rather than a time block.
TEST(Accounts, EachAccountGetsItsOwnVerdict) {
  TempFolder folder;
  ASSERT_TRUE(WriteFile(folder.file("family1.txt"), Family(1)));
  ASSERT_TRUE(WriteFile(folder.file("family2.txt"), Family(2)));
  const struct {
    const char* what;
    const char* settings;
    const char* user;  // null: no --user
    const char* time;
    const char* lines;
  } cases[] = {
      {"the parent: not filtered", "family1.txt", kParent, kNoon, "allow - www.pornhub.com\nallow - example.com\n"},
      {"the parent at night", "family1.txt", kParent, kNight, "allow - www.pornhub.com\nallow - example.com\n"},
      {"the child: adult at high", "family1.txt", kChild, kNoon, "block adult www.pornhub.com\nallow - example.com\n"},
      {"the child: the window", "family1.txt", kChild, kNight,
       "block time www.pornhub.com\nblock time example.com\n"},
      {"unassigned, default profile 1", "family1.txt", kGuest, kNoon, "allow - www.pornhub.com\nallow - example.com\n"},
      {"no account, default profile 1", "family1.txt", nullptr, kNoon,
       "allow - www.pornhub.com\nallow - example.com\n"},
      {"unassigned, default profile 2", "family2.txt", kGuest, kNight,
       "block time www.pornhub.com\nblock time example.com\n"},
      {"SYSTEM, default profile 1", "family1.txt", "S-1-5-18", kNoon, "allow - www.pornhub.com\nallow - example.com\n"},
      {"SYSTEM, default profile 2: its names, not its window", "family2.txt", "S-1-5-18", kNight,
       "block adult www.pornhub.com\nallow - example.com\n"},
      {"NETWORK SERVICE as SYSTEM", "family2.txt", "S-1-5-20", kNight,
       "block adult www.pornhub.com\nallow - example.com\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"names", "--settings", folder.file(c.settings), "--time", c.time};
    // --user is added only when the case names an account, so the null row checks the tool with no
    // account at all.
    if (c.user) args.insert(args.end(), {"--user", c.user});
    // Each name on standard input gives one output line, in input order.
    const RunResult r = RunTool(args, kNames);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.lines);
  }
}

// A file with no Profile or Account lines: every --user must give exactly the lines of a run
// without --user, at both times.
TEST(Accounts, AnOlderFileJudgesEveryAccountAlike) {
  TempFolder folder;
  ASSERT_TRUE(WriteFile(folder.file("older.txt"), "Enable adult filter:1\n" + Window("")));
  for (const char* time : {kNoon, kNight}) {
    const RunResult plain = RunTool({"names", "--settings", folder.file("older.txt"), "--time", time}, kNames);
    // The unprefixed settings alone decide: the adult list at noon, the window at night.
    EXPECT_EQ(plain.out, time == kNoon ? "block adult www.pornhub.com\nallow - example.com\n"
                                       : "block time www.pornhub.com\nblock time example.com\n");
    for (const char* user : {kParent, kChild, kGuest}) {
      const RunResult r =
          RunTool({"names", "--settings", folder.file("older.txt"), "--time", time, "--user", user}, kNames);
      EXPECT_EQ(r.out, plain.out) << user << " at " << time;
    }
  }
}

TEST(Accounts, ReplayTakesTheAccountToo) {
  TempFolder folder;
  ASSERT_TRUE(WriteFile(folder.file("family.txt"), Family(1)));
  // The second packet carries the hello with the adult name, so each verdict line shows that name
  // with these addresses and ports.
  const qv::Address client = V4(10, 0, 0, 2, 50000), server = V4(93, 184, 216, 34, 443);
  ASSERT_TRUE(WritePcap(folder.file("c.pcap"),
                        Wrap(mgfilter::kLinkRaw, {TcpPacket(client, server, 1, 0, kSyn),
                                                  TcpPacket(client, server, 2, 1, kAck, TlsHello("www.pornhub.com"))})));
  const struct {
    const char* user;
    const char* line;
  } cases[] = {
      {kParent, "tcp 10.0.0.2:50000 > 93.184.216.34:443 allow - www.pornhub.com\n"},
      {kChild, "tcp 10.0.0.2:50000 > 93.184.216.34:443 block adult www.pornhub.com\n"},
  };
  for (const auto& c : cases) {
    // replay applies the same account-to-profile mapping as names.
    const RunResult r = RunTool({"replay", "--settings", folder.file("family.txt"), "--user", c.user, folder.file("c.pcap")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.line) << c.user;
  }
}

}  // namespace
