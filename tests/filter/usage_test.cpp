// The record of time online: the records' form and their check, damaged
// and foreign lines skipped alone, a minute of many processes counted once,
// the day's tally fed as the files grow, and the activity page's history.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "filter/recordrights.h"
#include "filter/usagerecord.h"
#include "filter/usagetally.h"

using namespace qv;

namespace {

const UtcMinute kNoon = 29953080;  // 2026-12-13 18:00 UTC
const uint64_t kGame = 0x3f2a9c0d11e0b7a4ull;

std::string Line(const std::string& record) {
  // A record without the line ends around it.
  return record.substr(2, record.size() - 4);
}

}  // namespace

TEST(UsageRecords, FormAndCheck) {
  EXPECT_EQ(UsageRecord(kNoon, kGame).substr(0, 30), "\r\nU 29953080 3f2a9c0d11e0b7a4 ");
  EXPECT_EQ(SiteRecord(kNoon, "WWW.Example.ORG", 15).substr(0, 29), "\r\nS 29953080 www.example.org ");
  EXPECT_EQ(SiteRecord(kNoon, "a b", 3), "");
  EXPECT_EQ(SiteRecord(kNoon, "", 0), "");
  EXPECT_EQ(SiteRecord(kNoon, std::string(254, 'a').c_str(), 254), "");

  const std::string good = Line(UsageRecord(kNoon, kGame));
  const std::string site = Line(SiteRecord(kNoon, "www.example.org", 15));
  RecordView r;
  ASSERT_TRUE(ParseRecordLine(good.data(), good.size(), &r));
  EXPECT_EQ(r.kind, RecordKind::kUsage);
  EXPECT_EQ(r.minute, kNoon);
  EXPECT_EQ(r.programKey, kGame);
  ASSERT_TRUE(ParseRecordLine(site.data(), site.size(), &r));
  EXPECT_EQ(r.kind, RecordKind::kSite);
  EXPECT_EQ(std::string(r.host, r.hostLength), "www.example.org");
  const std::string withCr = good + "\r";
  EXPECT_TRUE(ParseRecordLine(withCr.data(), withCr.size(), &r));

  // Any byte changed, a field cut or grown, another kind: no record.
  const std::string bad[] = {
      "",
      good.substr(0, good.size() - 1),
      "U 29953081" + good.substr(10),
      good.substr(0, 11) + "3f2a9c0d11e0b7a5" + good.substr(27),
      "X" + good.substr(1),
      " " + good,
      good + " ",
      "U 029953080" + good.substr(10),
      "S 29953080 www.exa mple.org 00000000",
      "U 99999999999 3f2a9c0d11e0b7a4 00000000",
  };
  for (const std::string& line : bad) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(ParseRecordLine(line.data(), line.size(), &r));
  }
  for (size_t i = 0; i < good.size(); ++i) {
    std::string flipped = good;
    flipped[i] = static_cast<char>(flipped[i] ^ 1);
    EXPECT_FALSE(ParseRecordLine(flipped.data(), flipped.size(), &r)) << i;
  }
}

TEST(UsageRecords, FileNames) {
  const std::string sid = "S-1-5-21-1004336348-1177238915-682003330-1001";
  EXPECT_EQ(RecordFileName(RecordKind::kUsage, 2026, 12, 3, sid), "usage-20261203-" + sid + ".txt");
  EXPECT_EQ(RecordFileName(RecordKind::kSite, 2026, 12, 3, sid, 2), "sites-20261203-" + sid + "-v2.txt");
  const struct {
    std::string name;
    RecordKind kind;
    int variant;
    std::string sid;
  } good[] = {
      {"sites-20261203-" + sid + ".txt", RecordKind::kSite, 0, sid},
      {"usage-20261203-" + sid + "-v1.txt", RecordKind::kUsage, 1, sid},
      {"usage-20261203-" + sid + "-v999999999.txt", RecordKind::kUsage, 999999999, sid},
      // A SID's last part is digits after '-': never taken for a variant.
      {"usage-20261203-" + sid + "-2.txt", RecordKind::kUsage, 0, sid + "-2"},
  };
  for (const auto& c : good) {
    SCOPED_TRACE(c.name);
    RecordKind k;
    int y, m, d, v = -1;
    std::string s;
    ASSERT_TRUE(ParseRecordFileName(c.name, &k, &y, &m, &d, &s, &v));
    EXPECT_EQ(k, c.kind);
    EXPECT_EQ(y * 10000 + m * 100 + d, 20261203);
    EXPECT_EQ(s, c.sid);
    EXPECT_EQ(v, c.variant);
  }
  RecordKind k;
  int y, m, d;
  std::string s;
  for (std::string other :
       {std::string("mossgrave-20261203.log"), std::string("usage-20261303-S-1-5-18.txt"),
        std::string("usage-2026120-S-1-5-18.txt"), std::string("usage-20261203-S-1-5-18.log"),
        std::string("usage-20261203-..\\x.txt"), std::string("usage-20261203-.txt"),
        "usage-20261203-" + sid + "-v.txt", "usage-20261203-" + sid + "-v01.txt",
        "usage-20261203-" + sid + "-v1234567890.txt", "usage-20261203-" + sid + "-v1x.txt",
        std::string("usage-20261203-v1.txt")})
    EXPECT_FALSE(ParseRecordFileName(other, &k, &y, &m, &d, &s)) << other;
}

// Many processes write the same minute; a reader that looks every second
// gets lines cut anywhere; bytes another writer left without a line end
// cannot take a record with them.
TEST(UsageRecords, TallyCountsEachMinuteOnceAsTheFileGrows) {
  std::string file;
  for (int p = 0; p < 3; ++p)
    for (UtcMinute m = kNoon; m < kNoon + 10; ++m) file += UsageRecord(m, p == 0 ? kGame : p);
  file += "garbage without a line end";
  file += UsageRecord(kNoon + 10, kGame);
  file += UsageRecord(kNoon + 11, 7).substr(0, 20);  // a write cut short by a crash
  file += "\r\n\r\n" + std::string(5000, 'x');       // a line far too long
  file += UsageRecord(kNoon + 12, 7);
  file += UsageRecord(kNoon - 1, kGame);          // before the day
  file += UsageRecord(kNoon + 1440, kGame);       // after it
  file += Line(UsageRecord(kNoon + 13, kGame));   // its line end still to come

  for (size_t piece : {file.size(), size_t{1}, size_t{7}, size_t{64}}) {
    SCOPED_TRACE(piece);
    UsageTally t;
    RecordLines lines;
    t.Start(kNoon, kNoon + 1440, kGame);
    for (size_t at = 0; at < file.size(); at += piece)
      t.Feed(&lines, file.data() + at, std::min(piece, file.size() - at));
    EXPECT_EQ(t.Used(), 12);  // 0..10 and 12
    EXPECT_EQ(t.ProgramUsed(), 11);
    EXPECT_TRUE(t.Has(kNoon + 12));
    EXPECT_FALSE(t.Has(kNoon + 11));
    t.Feed(&lines, "\r\n", 2);
    EXPECT_EQ(t.Used(), 13) << "the last record once its line ends";
  }
}

TEST(UsageRecords, HistoryOfDaysAndSites) {
  UsageHistory h;
  std::string first, second;
  for (UtcMinute m = 0; m < 90; ++m) first += UsageRecord(kNoon + m, 1);
  for (UtcMinute m = 30; m < 120; ++m) second += UsageRecord(kNoon + m, 2);  // another process, overlapping
  second += UsageRecord(kNoon + 1440 + 5, 2);
  h.AddFile(second.data(), second.size());
  h.AddFile(first.data(), first.size());
  EXPECT_EQ(h.MinutesPerDay({{kNoon - 1440, kNoon}, {kNoon, kNoon + 1440}, {kNoon + 1440, kNoon + 2880}}),
            (std::vector<int>{0, 120, 1}));

  SiteHistory s;
  std::string sites;
  for (UtcMinute m = 0; m < 5; ++m) {
    sites += SiteRecord(kNoon + m, "video.example", 13);
    sites += SiteRecord(kNoon + m, "video.example", 13);  // two processes
  }
  sites += SiteRecord(kNoon, "school.example", 14);
  sites += SiteRecord(kNoon + 1, "a.example", 9);
  sites += SiteRecord(kNoon + 2000, "later.example", 13);
  s.AddFile(sites.data(), sites.size(), kNoon, kNoon + 1440);
  const std::vector<SiteMinutes> got = s.Sites();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].host, "video.example");
  EXPECT_EQ(got[0].minutes, 5);
  EXPECT_EQ(got[1].host, "a.example");
  EXPECT_EQ(got[2].host, "school.example");
  EXPECT_EQ(got[2].minutes, 1);
}

// Sites go after the log's keep time, the minutes after a month at least,
// so that the activity page has its 30 days; no other file ever goes.
TEST(UsageRecords, OldFilesPastTheirKeepTime) {
  const std::string sid = "-S-1-5-21-1-2-3-1001.txt";
  const int64_t today = 20800;  // 2026-12-13
  const struct {
    const char* date;
    int keepDays;
    bool sitesGo, minutesGo;
  } cases[] = {
      {"20261213", 3, false, false}, {"20261211", 3, false, false}, {"20261210", 3, true, false},
      {"20261113", 3, true, false},  {"20261112", 3, true, true},   {"20261112", 60, false, false},
      {"20261010", 60, true, true},  {"20261210", 0, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.date) + " kept " + std::to_string(c.keepDays));
    const std::string sites = std::string("sites-") + c.date + sid, usage = std::string("usage-") + c.date + sid;
    // A variant goes with the day it belongs to.
    const std::string variant = std::string("usage-") + c.date + "-S-1-5-21-1-2-3-1001-v3.txt";
    const std::vector<std::string> gone = ExpiredRecordFiles(
        {sites, usage, variant, std::string("mossgrave-") + c.date + ".log", "notes.txt"}, today, c.keepDays);
    EXPECT_EQ(std::count(gone.begin(), gone.end(), sites), c.sitesGo ? 1 : 0);
    EXPECT_EQ(std::count(gone.begin(), gone.end(), usage), c.minutesGo ? 1 : 0);
    EXPECT_EQ(std::count(gone.begin(), gone.end(), variant), c.minutesGo ? 1 : 0);
    EXPECT_EQ(gone.size(), size_t{c.sitesGo} + 2 * size_t{c.minutesGo});
  }
}

// A file's rights keep its records when only the system and administrators
// may take them away; the owner's own rights count unless OWNER RIGHTS
// stands for them.
TEST(UsageRecords, WhichRightsKeepRecords) {
  const std::string kid = "S-1-5-21-1-2-3-1001", users = "S-1-5-32-545", owner = "S-1-3-4";
  const std::string system = "S-1-5-18", admins = "S-1-5-32-544";
  const uint32_t kRead = 0x120089, kAppend = 0x12008d, kAll = 0x1f01ff;
  const struct {
    const char* what;
    bool hasList;
    std::string fileOwner;
    std::vector<AccessEntry> list;
    bool keeps;
  } cases[] = {
      {"as the library makes it", true, kid,
       {{true, false, kAll, system}, {true, false, kAll, admins}, {true, false, kAppend, users}, {true, false, kAppend, owner}},
       true},
      {"made by an administrator's program", true, admins, {{true, false, kAll, admins}, {true, false, kAppend, users}}, true},
      {"the owner may change its rights", true, kid, {{true, false, kAll, system}, {true, false, kAppend, users}}, false},
      {"a denying OWNER RIGHTS entry holds the owner too", true, kid,
       {{false, false, 0x40000, owner}, {true, false, kAppend, users}}, true},
      {"the account may delete it", true, kid, {{true, false, kAppend | 0x10000, kid}, {true, false, 0, owner}}, false},
      {"users may write over it", true, system, {{true, false, kRead | 0x2, users}}, false},
      {"everyone by a generic right", true, system, {{true, false, 0x40000000, "S-1-1-0"}}, false},
      {"OWNER RIGHTS given everything", true, kid, {{true, false, kAll, owner}}, false},
      {"an entry only for what is made inside", true, system, {{true, true, kAll, users}}, true},
      {"no list: everyone may do anything", false, system, {}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(RightsKeepRecords(c.hasList, c.fileOwner, c.list), c.keeps) << c.what;
}
