// The block log: its lines, its file names and which files are kept.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filter/blocklog.h"
#include "testutil.h"

namespace {

// Every day starts at 08:01:02, so only the date differs between lines and file names.
qv::LocalTime Day(int y, int m, int d) {
  qv::LocalTime t;
  t.year = y, t.month = m, t.day = d;
  t.hour = 8, t.minute = 1, t.second = 2;
  return t;
}

// Fields are tab-separated: time, program path, reason word, then the host if it is set, otherwise
// the address with its port.
TEST(BlockLog, OneLineWithHostOrAddress) {
  qv::Verdict v;
  v.block = true;
  v.reason = qv::Reason::kAdult;
  v.host = "www.beeg.com";
  qv::Address a;
  a.family = 4;
  a.bytes[0] = 93, a.bytes[1] = 184, a.bytes[2] = 216, a.bytes[3] = 34;
  a.port = 443;
  EXPECT_EQ(qv::BlockLog::FormatLine(Day(2026, 12, 11), "C:\\b\\b.exe", v, a),
            "2026-12-11 08:01:02\tC:\\b\\b.exe\tadult\twww.beeg.com\r\n");
  v.host.clear();
  v.reason = qv::Reason::kTime;
  EXPECT_EQ(qv::BlockLog::FormatLine(Day(2026, 12, 11), "C:\\b\\b.exe", v, a),
            "2026-12-11 08:01:02\tC:\\b\\b.exe\ttime\t93.184.216.34:443\r\n");
  v.host = "evil\r\nline";
  // A CR LF inside the host must not start a second line in the log.
  EXPECT_EQ(qv::BlockLog::FormatLine(Day(2026, 12, 11), "x", v, a).find("\r\nline"), std::string::npos);
}

TEST(BlockLog, WhatDecidedAnAdultBlockIsAFifthField) {
  qv::Verdict v;
  v.block = true;
  v.reason = qv::Reason::kAdult;
  v.host = "www.hot-tube.example";
  v.detail.assign("words:hot+tube", 14);
  qv::Address a;
  EXPECT_EQ(qv::BlockLog::FormatLine(Day(2026, 12, 11), "C:\\b\\b.exe", v, a),
            "2026-12-11 08:01:02\tC:\\b\\b.exe\tadult\twww.hot-tube.example\twords:hot+tube\r\n");
  // Only what a host name may hold, and ':' '+', gets into the detail.
  v.detail.assign("list\r\n\tX <b>", 12);
  // Traced: "list\r\n\tX <b>" (12 bytes) keeps l,i,s,t, turns X into x, drops CR, LF, tab, space,
  // '<' and '>', and keeps b, giving "listxb".
  EXPECT_EQ(qv::BlockLog::FormatLine(Day(2026, 12, 11), "x", v, a), "2026-12-11 08:01:02\tx\tadult\twww.hot-tube.example\tlistxb\r\n");
  const std::string longer(200, 'w');
  v.detail.assign(longer.data(), longer.size());
  // Assigning 200 bytes leaves the detail at its capacity.
  EXPECT_EQ(v.detail.size(), qv::VerdictDetail::kCapacity);
}

TEST(BlockLog, TheAccountFollowsAsASixthAndSeventhField) {
  qv::Verdict v;
  v.block = true;
  v.reason = qv::Reason::kChat;
  v.host = "wx.qq.com";
  qv::Address a;
  const std::string head = "2026-12-11 08:01:02\tC:\\b\\b.exe\tchat\twx.qq.com";
  const struct {
    const char* what;
    const char* detail;
    qv::LogAccount account;
    std::string tail;
  } cases[] = {
      {"SID and name: the fifth field written empty", "", {"S-1-5-21-1-2-3-1001", "PC\\kid"},
       "\t\tS-1-5-21-1-2-3-1001\tPC\\kid"},
      {"after what decided", "list", {"S-1-5-18", "NT AUTHORITY\\SYSTEM"}, "\tlist\tS-1-5-18\tNT AUTHORITY\\SYSTEM"},
      {"the name not known yet", "", {"S-1-5-21-1-2-3-1001", ""}, "\t\tS-1-5-21-1-2-3-1001\t"},
      {"no account learned: the older form", "", {"", ""}, ""},
      {"no account learned, what decided", "list", {"", ""}, "\tlist"},
      {"a name cannot break the line or its fields", "", {"S-1-5-18", "a\tb\r\nc"}, "\t\tS-1-5-18\ta?b??c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The detail is reassigned for each case because v is shared across the loop.
    v.detail.assign(c.detail, strlen(c.detail));
    EXPECT_EQ(qv::BlockLog::FormatLine(Day(2026, 12, 11), "C:\\b\\b.exe", v, a, &c.account), head + c.tail + "\r\n");
  }
  // A name longer than the log keeps is cut before a character that would not fit whole.
  std::string longName(qv::LogAccount::kMaxName - 1, 'n');
  // kMaxName-1 bytes of 'n' plus a three-byte character exceed kMaxName, so the whole character is
  // dropped and the line ends in "n\r\n".
  longName += "\xE5\xB0\x8F";
  const qv::LogAccount account{"S-1-5-18", longName};
  v.detail.clear();
  const std::string line = qv::BlockLog::FormatLine(Day(2026, 12, 11), "x", v, a, &account);
  EXPECT_EQ(line.substr(line.size() - 3), "n\r\n");
}

struct KeepCase {
  const char* name;
  int keepDays;
  bool expired;
};

class RetentionTest : public ::testing::TestWithParam<KeepCase> {};

TEST_P(RetentionTest, OlderThanTheKeepTime) {
  // Expired returns the names that have expired, so a non-empty result means this one name did.
  const auto out = qv::BlockLog::Expired({GetParam().name}, Day(2026, 3, 2), GetParam().keepDays);
  EXPECT_EQ(!out.empty(), GetParam().expired) << GetParam().name;
}

// Against 2026-03-02, a file expires once its age in days reaches keepDays: keep 3 keeps 0228 (2
// days) and drops 0227 (3); keep 62 keeps 20251231 (61 days) and drops 20251230 (62); -4 drops
// 0227 as keep 3 does.
INSTANTIATE_TEST_SUITE_P(Cases, RetentionTest, ::testing::Values(
    KeepCase{"mossgrave-20260302.log", 1, false}, KeepCase{"mossgrave-20260301.log", 1, true},
    KeepCase{"mossgrave-20260228.log", 3, false}, KeepCase{"mossgrave-20260227.log", 3, true},  // across February
    KeepCase{"mossgrave-20251231.log", 62, false}, KeepCase{"mossgrave-20251230.log", 62, true},
    KeepCase{"mossgrave-20260227.log", 0, true}, KeepCase{"mossgrave-20260228.log", 0, false},  // 0 reads as 3
    KeepCase{"mossgrave-20260310.log", 3, false},  // a later date (clock put back) is kept
    KeepCase{"notes-20200101.log", 1, false}, KeepCase{"mossgrave-2020010x.log", 1, false},
    KeepCase{"mossgrave-20201301.log", 1, false}, KeepCase{"mossgrave-20260227.log", -4, true},
    KeepCase{"old\\mossgrave-20200101.log", 1, false}, KeepCase{"mossgrave-20200101.log.txt", 1, false},
    // A variant goes with its day; other tails are no names of the log's.
    KeepCase{"mossgrave-20260227-v1.log", 3, true}, KeepCase{"mossgrave-20260228-v12.log", 3, false},
    KeepCase{"mossgrave-20200101-v0.log", 1, false}, KeepCase{"mossgrave-20200101-v.log", 1, false},
    KeepCase{"mossgrave-20200101-1.log", 1, false}, KeepCase{"mossgrave-20200101-v1x.log", 1, false},
    KeepCase{"mossgrave-20200101-v1234567890.log", 1, false}));

// Points at the running test's vector only during DeleteExpired, so RecordRemoval records each
// path instead of removing a file.
std::vector<std::string>* removed = nullptr;
bool RecordRemoval(const std::string& path) {
  removed->push_back(path);
  return true;
}

struct DeleteCase {
  int keepDays;
  std::vector<std::string> deleted;  // names in the folder
};

class DeleteExpiredTest : public ::testing::TestWithParam<DeleteCase> {};

TEST_P(DeleteExpiredTest, RemovesOnlyOldLogFilesOfTheFolder) {
  const std::vector<std::string> names = {"mossgrave-20261211.log", "mossgrave-20261210.log",
                                          "mossgrave-20261204.log", "mossgrave-20251211.log",
                                          "notes.txt",              "mossgrave-2025121.log"};
  std::vector<std::string> got;
  removed = &got;
  // Today is 2026-12-11: keep 1 also drops 1210 (1 day), keep 7 drops 1204 (7 days) but keep 8
  // keeps it, and 20251211 (365 days) goes at keep 365 but stays at 366; paths come back in the
  // order of the names.
  const int n = qv::BlockLog::DeleteExpired("C:\\log", names, Day(2026, 12, 11), GetParam().keepDays, RecordRemoval);
  removed = nullptr;
  std::vector<std::string> want;
  for (const std::string& name : GetParam().deleted) want.push_back("C:\\log\\" + name);
  EXPECT_EQ(got, want) << "keep " << GetParam().keepDays;
  EXPECT_EQ(n, static_cast<int>(want.size()));
}

INSTANTIATE_TEST_SUITE_P(KeepDays, DeleteExpiredTest, ::testing::Values(
    DeleteCase{1, {"mossgrave-20261210.log", "mossgrave-20261204.log", "mossgrave-20251211.log"}},
    DeleteCase{2, {"mossgrave-20261204.log", "mossgrave-20251211.log"}},
    DeleteCase{7, {"mossgrave-20261204.log", "mossgrave-20251211.log"}},
    DeleteCase{8, {"mossgrave-20251211.log"}},
    DeleteCase{0, {"mossgrave-20261204.log", "mossgrave-20251211.log"}},  // 0 reads as 3
    DeleteCase{365, {"mossgrave-20251211.log"}},
    DeleteCase{366, {}}));

TEST(BlockLog, DeletesExpiredFilesFromDisk) {
  TempDir dir;
  for (const char* name : {"mossgrave-20261211.log", "mossgrave-20261201.log", "keep.txt"})
    ASSERT_TRUE(WriteFileBytes(dir.file(name), "x\r\n"));
  // With keep 3, 20261201 is 10 days old and is deleted, today's file is kept and keep.txt is no
  // log name, so the count is 1.
  EXPECT_EQ(qv::BlockLog::DeleteExpired(dir.path(), {"mossgrave-20261211.log", "mossgrave-20261201.log", "keep.txt"},
                                        Day(2026, 12, 11), 3),
            1);
  EXPECT_TRUE(FileIsThere(dir.file("mossgrave-20261211.log")));
  EXPECT_FALSE(FileIsThere(dir.file("mossgrave-20261201.log")));
  EXPECT_TRUE(FileIsThere(dir.file("keep.txt")));
  // A file already gone is not counted.
  EXPECT_EQ(qv::BlockLog::DeleteExpired(dir.path(), {"mossgrave-20261201.log"}, Day(2026, 12, 11), 3), 0);
}

TEST(BlockLog, AppendsToTheDaysFileTheMarkOnlyFirst) {
  TempDir dir;
  ASSERT_TRUE(qv::BlockLog::Append(dir.path(), Day(2026, 12, 11), "a\r\n"));
  ASSERT_TRUE(qv::BlockLog::Append(dir.path(), Day(2026, 12, 11), "b\r\n"));
  // The UTF-8 mark is written only when the day's file is created; the second append adds just its
  // text.
  EXPECT_EQ(ReadFileBytes(dir.file("mossgrave-20261211.log")), "\xEF\xBB\xBF" "a\r\nb\r\n");
}

TEST(BlockLog, AFilesEncodingByItsFirstBytes) {
  using E = qv::BlockLog::Encoding;
  const struct {
    std::string head;
    E encoding;
  } cases[] = {
      {"", E::kNone},
      {"\xEF\xBB\xBF" "2026-12-11", E::kUtf8},
      {"\xEF\xBB\xBF", E::kUtf8},
      {"\xEF\xBB", E::kUtf8},  // cut short within the mark
      {"2026-12-11", E::kGbk},   // an older build's file
      {"\xEF\xBB\xBE", E::kGbk},
      {"\xEF", E::kUtf8},
  };
  for (const auto& c : cases)
    EXPECT_EQ(qv::BlockLog::EncodingOf(c.head.data(), c.head.size()), c.encoding) << c.head.size();
}

TEST(BlockLog, ALongPathIsCutBeforeACharacterThatWouldNotFitWhole) {
  qv::Verdict v;
  v.block = true;
  v.reason = qv::Reason::kProgram;
  v.host = "x.example";
  std::string path = "C:\\";
  while (path.size() < 1100) path += u8"\u6E38";  // three bytes each: 1024 falls inside one
  const std::string line = qv::BlockLog::FormatLine(Day(2026, 12, 11), path.c_str(), v, qv::Address());
  const size_t from = line.find('\t') + 1, to = line.find('\t', from);
  // The path field is "C:\" plus whole three-byte characters: 3 + 340 × 3 = 1023 bytes, and the
  // next character would end at 1026, so it is left out.
  EXPECT_EQ(to - from, 1023u);
  EXPECT_EQ(line.compare(from, to - from, path, 0, 1023), 0);
}

}  // namespace
