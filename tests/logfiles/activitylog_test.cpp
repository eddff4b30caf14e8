// The activity page's rows: batches, the day and reason shown, the summary.
#include "logfiles/activitylog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter/blocklog.h"

namespace {

const int32_t kToday = static_cast<int32_t>(qv::BlockLog::DaysFromCivil(2026, 3, 2));

ActivityRow Row(int32_t day, qv::Reason reason, uint32_t program, uint32_t site, int32_t second = 0) {
  ActivityRow r;
  r.day = day;
  r.second = second;
  r.reason = reason;
  r.program = program;
  r.site = site;
  return r;
}

std::vector<std::string> Names(const ActivityLog& log, const std::vector<TopEntry>& top) {
  std::vector<std::string> out;
  for (const TopEntry& t : top) out.push_back(log.Name(t.name) + " " + std::to_string(t.count));
  return out;
}

// Names 0 chrome.exe, 1 a.example, 2 qq.exe, 3 b.example; the second batch
// adds 4 firefox.exe.
ActivityLog Sample() {
  ActivityLog log;
  ActivityBatch first;
  first.names = {"chrome.exe", "a.example", "qq.exe", "b.example"};
  first.rows = {Row(kToday, qv::Reason::kAdult, 0, 1, 9 * 3600), Row(kToday, qv::Reason::kChat, 2, 3),
                Row(kToday - 1, qv::Reason::kAdult, 0, 1)};
  log.Append(std::move(first));
  ActivityBatch second;
  second.names = {"firefox.exe"};
  second.rows = {Row(kToday - 6, qv::Reason::kVideo, 4, 3), Row(kToday - 7, qv::Reason::kAdult, 4, 1),
                 Row(kToday - 30, qv::Reason::kSite, 0, 3)};
  log.Append(std::move(second));
  return log;
}

TEST(ActivityLog, TheDayAndReasonChosenDecideWhatShows) {
  ActivityLog log = Sample();
  EXPECT_EQ(log.Total(), 6u);
  EXPECT_EQ(log.Shown(), 6u) << "everything at first";
  const struct {
    DayChoice day;
    qv::Reason reason;
    std::vector<std::string> sites;  // of the rows shown, in order
  } cases[] = {
      {DayChoice::kToday, qv::Reason::kNone, {"a.example", "b.example"}},
      {DayChoice::kYesterday, qv::Reason::kNone, {"a.example"}},
      {DayChoice::kLastWeek, qv::Reason::kNone, {"a.example", "b.example", "a.example", "b.example"}},
      {DayChoice::kAll, qv::Reason::kNone, {"a.example", "b.example", "a.example", "b.example", "a.example", "b.example"}},
      {DayChoice::kAll, qv::Reason::kAdult, {"a.example", "a.example", "a.example"}},
      {DayChoice::kLastWeek, qv::Reason::kAdult, {"a.example", "a.example"}},
      {DayChoice::kToday, qv::Reason::kSite, {}},
  };
  for (const auto& c : cases) {
    log.SetFilter(FilterFor(c.day, c.reason, kToday));
    std::vector<std::string> sites;
    for (size_t i = 0; i < log.Shown(); ++i) sites.push_back(log.Name(log.ShownRow(i).site));
    EXPECT_EQ(sites, c.sites) << static_cast<int>(c.day) << " " << qv::ReasonName(c.reason);
  }
  // Rows that come while a choice stands are sorted in by it.
  log.SetFilter(FilterFor(DayChoice::kToday, qv::Reason::kNone, kToday));
  ActivityBatch more;
  more.rows = {Row(kToday, qv::Reason::kTime, 4, 1), Row(kToday - 2, qv::Reason::kTime, 4, 1)};
  EXPECT_EQ(log.Append(std::move(more)), 1u);
  EXPECT_EQ(log.Shown(), 3u);
}

TEST(ActivityLog, TheSummaryCountsTheRowsShown) {
  ActivityLog log = Sample();
  EXPECT_EQ(Names(log, log.TopSites(3)), (std::vector<std::string>{"a.example 3", "b.example 3"}))
      << "a tie goes by name";
  EXPECT_EQ(Names(log, log.TopPrograms(2)), (std::vector<std::string>{"chrome.exe 3", "firefox.exe 2"}));
  log.SetFilter(FilterFor(DayChoice::kToday, qv::Reason::kNone, kToday));
  EXPECT_EQ(Names(log, log.TopPrograms(5)), (std::vector<std::string>{"chrome.exe 1", "qq.exe 1"}));
  log.SetFilter(FilterFor(DayChoice::kAll, qv::Reason::kVideo, kToday));
  EXPECT_EQ(Names(log, log.TopSites(5)), (std::vector<std::string>{"b.example 1"}));
  log.Clear();
  EXPECT_TRUE(log.TopSites(3).empty());
  EXPECT_EQ(log.Name(0), "");
  EXPECT_EQ(log.Name(kNoName), "");
}

ActivityRow Of(ActivityRow r, uint32_t account, uint32_t name = kNoName) {
  r.account = account;
  r.accountName = name;
  return r;
}

ActivityFilter ByAccount(const std::string& sid) {
  ActivityFilter f = FilterFor(DayChoice::kAll, qv::Reason::kNone, kToday);
  f.byAccount = true;
  f.account = sid;
  return f;
}

std::vector<std::string> ShownSites(const ActivityLog& log) {
  std::vector<std::string> sites;
  for (size_t i = 0; i < log.Shown(); ++i) sites.push_back(log.Name(log.ShownRow(i).site));
  return sites;
}

// Names 0 chrome.exe, 1 kid.example, 2 S-1-...-1001, 3 PC\kid, 4 S-1-5-18,
// 5 sys.example, 6 old.example; an older line names no account, and the
// kid's newest line was written before its name was known.
ActivityBatch Accounts() {
  ActivityBatch b;
  b.names = {"chrome.exe", "kid.example", "S-1-5-21-1-2-3-1001", "PC\\kid", "S-1-5-18", "sys.example", "old.example"};
  b.rows = {Of(Row(kToday, qv::Reason::kAdult, 0, 1), 2), Of(Row(kToday, qv::Reason::kSite, 0, 5), 4),
            Of(Row(kToday - 1, qv::Reason::kAdult, 0, 1), 2, 3), Row(kToday - 9, qv::Reason::kAdult, 0, 6)};
  return b;
}

TEST(ActivityLog, TheAccountChosenDecidesWhatShows) {
  const struct {
    const char* what;
    ActivityFilter filter;
    std::vector<std::string> sites;
  } cases[] = {
      {"every account", FilterFor(DayChoice::kAll, qv::Reason::kNone, kToday),
       {"kid.example", "sys.example", "kid.example", "old.example"}},
      {"the kid", ByAccount("S-1-5-21-1-2-3-1001"), {"kid.example", "kid.example"}},
      {"SYSTEM", ByAccount("S-1-5-18"), {"sys.example"}},
      {"rows without an account", ByAccount(""), {"old.example"}},
      {"an account the log does not name", ByAccount("S-1-5-21-1-2-3-1009"), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Chosen before the rows are read (a new read keeps the choice), and after.
    ActivityLog before;
    before.SetFilter(c.filter);
    before.Append(Accounts());
    EXPECT_EQ(ShownSites(before), c.sites);
    ActivityLog after;
    after.Append(Accounts());
    after.SetFilter(c.filter);
    EXPECT_EQ(ShownSites(after), c.sites);
    after.Clear();
    after.Append(Accounts());
    EXPECT_EQ(ShownSites(after), c.sites) << "read again";
  }
  // The accounts to choose from, newest first, each by its name where a row gives one.
  ActivityLog log;
  log.Append(Accounts());
  ASSERT_EQ(log.Accounts(), (std::vector<uint32_t>{2, 4}));
  EXPECT_EQ(log.Name(log.AccountName(2)), "PC\\kid");
  EXPECT_EQ(log.AccountName(4), kNoName);
  EXPECT_TRUE(log.RowsWithoutAccount());
  const struct {
    const char* sid;
    const char* name;
    const char* label;
  } labels[] = {{"S-1-5-21-1-2-3-1001", "PC\\kid", "kid"},
                {"S-1-5-18", "NT AUTHORITY\\SYSTEM", "SYSTEM"},
                {"S-1-5-21-1-2-3-1001", "", "S-1-5-21-1-2-3-1001"},
                {"S-1-5-21-1-2-3-1001", "kid", "kid"}};
  for (const auto& l : labels) EXPECT_EQ(AccountLabel(l.sid, l.name), l.label);
}

// The summary names a name in the encoding of the rows that use it: UTF-8
// rows of today's files, GBK rows of older ones.
TEST(ActivityLog, ANameKnowsTheEncodingOfItsRows) {
  ActivityLog log;
  ActivityBatch batch;
  batch.names = {"\xE6\xB8\xB8\xE6\x88\x8F.exe", "a.example", "\xD3\xCE\xCF\xB7.exe", "b.example"};
  ActivityRow utf8Row = Row(kToday, qv::Reason::kAdult, 0, 1);
  utf8Row.utf8 = true;
  batch.rows = {utf8Row, Row(kToday - 1, qv::Reason::kAdult, 2, 3)};
  log.Append(std::move(batch));
  EXPECT_TRUE(log.NameIsUtf8(0));
  EXPECT_TRUE(log.NameIsUtf8(1));
  EXPECT_FALSE(log.NameIsUtf8(2));
  EXPECT_FALSE(log.NameIsUtf8(3));
  EXPECT_FALSE(log.NameIsUtf8(kNoName));
  log.Clear();
  EXPECT_FALSE(log.NameIsUtf8(0));
}

TEST(ActivityLog, TimesAndAddresses) {
  ActivityRow r;
  r.day = static_cast<int32_t>(qv::BlockLog::DaysFromCivil(2024, 2, 29));
  r.second = 23 * 3600 + 59 * 60 + 58;
  EXPECT_EQ(RowTimeText(r), "02-29 23:59:58");
  EXPECT_EQ(DayText(r.day), "2024-02-29");
  EXPECT_EQ(DayText(static_cast<int32_t>(qv::BlockLog::DaysFromCivil(2026, 12, 31)) + 1), "2027-01-01");
  EXPECT_EQ(DayText(0), "1970-01-01");
  const struct {
    const char* site;
    bool address;
  } cases[] = {{"93.184.216.34:443", true}, {"[2001:db8::1]:443", true}, {"www.example.com", false},
               {"example.com:8080", false}, {"", false}, {":443", false}, {"1.2.3.4", false}};
  for (const auto& c : cases) EXPECT_EQ(IsAddressText(c.site), c.address) << c.site;
  EXPECT_STREQ(ReasonText(qv::Reason::kSite), L"禁止的网站");
}

}  // namespace
