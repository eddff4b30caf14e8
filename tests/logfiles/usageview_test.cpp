// The usage view's data: minutes a local day per account from the record
// files (every variant of a day's file, damaged lines skipped, a minute
// counted once), and the sites of a day.
#include "logfiles/usageview.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "testutil.h"

namespace {

const std::string kKid = "S-1-5-21-1004336348-1177238915-682003330-1001";
const std::string kSister = "S-1-5-21-1004336348-1177238915-682003330-1002";

qv::UtcMinute At(int y, int mo, int d, int h, int mi) { return qv::DayNumber(y, mo, d) * 1440 + h * 60 + mi; }

std::string Minutes(qv::UtcMinute from, int count, uint64_t program = 7) {
  std::string out;
  for (int i = 0; i < count; ++i) out += qv::UsageRecord(from + i, program);
  return out;
}

std::string UsageName(int y, int m, int d, const std::string& sid, int variant = 0) {
  return qv::RecordFileName(qv::RecordKind::kUsage, y, m, d, sid, variant);
}

// Beijing time: the local day 12-13 is 12-12 16:00 to 12-13 16:00 UTC, so
// it takes minutes from two UTC dates' files.
ZoneRule China() {
  ZoneRule z;
  z.bias = -480;
  return z;
}
const qv::UtcSeconds kNow = At(2026, 12, 13, 4, 0) * 60;  // 12:00 local

struct Folder {
  std::map<std::string, std::string> files;
  ReadRecordFile Reader() const {
    return [this](const std::string& name, std::string* bytes) {
      auto it = files.find(name);
      if (it == files.end()) return false;
      *bytes = it->second;
      return true;
    };
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& f : files) names.push_back(f.first);
    return names;
  }
};

TEST(UsageView, TheLastDaysAreLocalDaysOldestFirst) {
  const std::vector<qv::LocalDay> days = LastLocalDays(China(), kNow, 7);
  ASSERT_EQ(days.size(), 7u);
  EXPECT_EQ(days.back().number, qv::DayNumber(2026, 12, 13));
  EXPECT_EQ(days.back().start, At(2026, 12, 12, 16, 0) * 60);
  EXPECT_EQ(days.front().number, qv::DayNumber(2026, 12, 7));
  for (size_t i = 1; i < days.size(); ++i) EXPECT_EQ(days[i].start, days[i - 1].end) << i;
  // A day across the change to summer time has 23 hours.
  ZoneRule europe;
  europe.bias = -60;
  europe.daylightBias = -60;
  europe.daylightDate.month = 3, europe.daylightDate.day = 5, europe.daylightDate.hour = 2;
  europe.standardDate.month = 10, europe.standardDate.day = 5, europe.standardDate.hour = 3;
  const std::vector<qv::LocalDay> spring = LastLocalDays(europe, At(2026, 3, 30, 12, 0) * 60, 3);
  ASSERT_EQ(spring.size(), 3u);
  EXPECT_EQ(spring[1].number, qv::DayNumber(2026, 3, 29));
  EXPECT_EQ(spring[1].end - spring[1].start, 23 * 3600);
  EXPECT_TRUE(LastLocalDays(China(), kNow, 0).empty());
}

TEST(UsageView, MinutesPerDayOfEachAccount) {
  Folder folder;
  std::string damaged = qv::UsageRecord(At(2026, 12, 13, 2, 0), 7);
  damaged[5] ^= 1;
  // The kid on local 12-13: 10 minutes before UTC midnight, 5 after.
  folder.files[UsageName(2026, 12, 12, kKid)] = Minutes(At(2026, 12, 12, 17, 0), 10);
  folder.files[UsageName(2026, 12, 13, kKid)] =
      Minutes(At(2026, 12, 13, 1, 0), 5) + damaged + "\r\nnot a record\r\n" + Minutes(At(2026, 12, 13, 3, 0), 1, 9);
  // A variant of the day: two minutes of its own, one another program wrote too.
  folder.files[UsageName(2026, 12, 13, kKid, 1)] = Minutes(At(2026, 12, 13, 1, 4), 3, 8);
  // Local 12-11 evening, and the last minute of local 12-12 and the first of 12-13.
  folder.files[UsageName(2026, 12, 11, kKid)] = Minutes(At(2026, 12, 11, 10, 0), 3);
  folder.files[UsageName(2026, 12, 12, kKid, 2)] = Minutes(At(2026, 12, 12, 15, 59), 1) + Minutes(At(2026, 12, 12, 16, 0), 1);
  // The sister, and a day too old for the month.
  folder.files[UsageName(2026, 12, 13, kSister)] = Minutes(At(2026, 12, 13, 0, 0), 4);
  folder.files[UsageName(2026, 11, 1, kSister)] = Minutes(At(2026, 11, 1, 0, 0), 50);
  // Sites are no minutes; other files are nothing.
  folder.files[qv::RecordFileName(qv::RecordKind::kSite, 2026, 12, 13, kSister, 0)] =
      qv::SiteRecord(At(2026, 12, 13, 1, 0), "a.example", 9);
  folder.files["mossgrave-20261213.log"] = "2026-12-13 08:00:00\tx.exe\tadult\ta.example\r\n";

  const std::vector<qv::LocalDay> days = LastLocalDays(China(), kNow, 30);
  const std::vector<AccountUsage> usage = UsageOfDays(RecordFilesAmong(folder.Names()), days, folder.Reader());
  ASSERT_EQ(usage.size(), 2u);
  EXPECT_EQ(usage[0].sid, kKid);
  EXPECT_EQ(usage[1].sid, kSister);
  const struct {
    size_t account;
    int daysAgo;
    int minutes;
  } cases[] = {
      {0, 0, 10 + 5 + 1 + 2 + 1},  // two UTC dates, a variant, the damaged line skipped, 00:00 local
      {0, 1, 1},                   // 23:59 local alone
      {0, 2, 3},
      {0, 3, 0},  // a day without a file
      {0, 29, 0},
      {1, 0, 4},
      {1, 29, 0},  // 11-01 is past the month
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.account) + " " + std::to_string(c.daysAgo));
    ASSERT_EQ(usage[c.account].minutes.size(), 30u);
    EXPECT_EQ(usage[c.account].minutes[29 - static_cast<size_t>(c.daysAgo)], c.minutes);
  }
  // A file that cannot be read is passed over alone.
  ReadRecordFile failing = [&folder](const std::string& name, std::string* bytes) {
    if (name == UsageName(2026, 12, 12, kKid)) return false;
    *bytes = folder.files.at(name);
    return true;
  };
  EXPECT_EQ(UsageOfDays(RecordFilesAmong(folder.Names()), days, failing)[0].minutes[29], 5 + 1 + 2 + 1);
}

TEST(UsageView, TheSitesOfADayWithTheirMinutes) {
  Folder folder;
  auto site = [](qv::UtcMinute m, const char* host) { return qv::SiteRecord(m, host, strlen(host)); };
  const qv::UtcMinute evening = At(2026, 12, 12, 20, 0);  // 12-13 04:00 local
  std::string day;
  for (int i = 0; i < 5; ++i) day += site(evening + i, "video.example") + site(evening + i, "video.example");
  day += site(evening, "school.example");
  folder.files[qv::RecordFileName(qv::RecordKind::kSite, 2026, 12, 12, kKid, 0)] = day;
  folder.files[qv::RecordFileName(qv::RecordKind::kSite, 2026, 12, 13, kKid, 3)] =
      site(At(2026, 12, 13, 1, 0), "school.example") + "S 1 broken 00000000\r\n";
  // The day before, and the sister's.
  folder.files[qv::RecordFileName(qv::RecordKind::kSite, 2026, 12, 11, kKid, 0)] = site(At(2026, 12, 11, 20, 0), "old.example");
  folder.files[qv::RecordFileName(qv::RecordKind::kSite, 2026, 12, 13, kSister, 0)] = site(At(2026, 12, 13, 1, 0), "game.example");

  const qv::LocalDay today = LastLocalDays(China(), kNow, 1)[0];
  const std::vector<qv::SiteMinutes> sites = SitesOfDay(RecordFilesAmong(folder.Names()), kKid, today, folder.Reader());
  ASSERT_EQ(sites.size(), 2u);
  EXPECT_EQ(sites[0].host, "video.example");
  EXPECT_EQ(sites[0].minutes, 5);
  EXPECT_EQ(sites[1].host, "school.example");
  EXPECT_EQ(sites[1].minutes, 2);
  EXPECT_TRUE(SitesOfDay(RecordFilesAmong(folder.Names()), "S-1-5-21-9", today, folder.Reader()).empty());
}

TEST(UsageView, MinutesAsText) {
  const struct {
    int minutes;
    const wchar_t* text;
  } cases[] = {{0, L"0分钟"}, {45, L"45分钟"}, {60, L"1小时"}, {65, L"1小时5分钟"}, {1440, L"24小时"}, {-3, L"0分钟"}};
  for (const auto& c : cases) EXPECT_EQ(MinutesText(c.minutes), c.text) << c.minutes;
}

// The folder: its record files by name, each read whole.
TEST(UsageView, TheFolderReaderReadsWholeFilesAndSkipsMissingOnes) {
  TempDir dir;
  const std::string bytes = Minutes(At(2026, 12, 13, 1, 0), 100);
  ASSERT_TRUE(WriteFileBytes(dir.file(UsageName(2026, 12, 13, kKid)), bytes));
  ASSERT_TRUE(WriteFileBytes(dir.file("notes.txt"), "x"));
  const std::vector<std::string> names = FolderNames(dir.path());
  EXPECT_EQ(RecordFilesAmong(names).size(), 1u);
  std::string got;
  EXPECT_TRUE(FolderReader(dir.path())(UsageName(2026, 12, 13, kKid), &got));
  EXPECT_EQ(got, bytes);
  EXPECT_FALSE(FolderReader(dir.path())(UsageName(2026, 12, 14, kKid), &got));
}

}  // namespace
