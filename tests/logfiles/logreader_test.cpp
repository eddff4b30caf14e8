// The log read on a thread of its own: every day's rows, newest first, the
// log's own files alone, and a read stopped half way.
#include "logfiles/logreader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testutil.h"

namespace {

// Runs the reader over folder to its end through a window's messages.
struct ReadOut {
  // Every batch's rows are appended in the order Take hands them over, so the ordering check below
  // sees the reader's order across batch boundaries.
  std::vector<ActivityRow> rows;
  // The tests look a row's program and site values up as indexes into this vector, so it must keep
  // the order in which names arrive.
  std::vector<std::string> names;
  // Filled by each Take; its done flag is what ends the loop in ReadAll.
  CLogReader::Progress progress;
  // Counted so a test can show that rows arrive in more than one batch.
  size_t batches = 0;
};

ReadOut ReadAll(const std::string& folder) {
  // A message-only window (parent HWND_MESSAGE) receives the reader's WM_APP notices without
  // anything being shown.
  HWND window = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  CLogReader reader;
  reader.Start(folder, window, WM_APP);
  ReadOut out;
  const DWORD start = GetTickCount();
  // Polls until the reader reports done, giving up after 20000 ms; the unsigned DWORD subtraction
  // stays correct even if GetTickCount wraps around.
  while (!out.progress.done && GetTickCount() - start < 20000) {
    MSG m;
    // Only WM_APP messages for this window are taken; when none is waiting, the loop sleeps a
    // millisecond instead of spinning.
    if (!PeekMessageA(&m, window, WM_APP, WM_APP, PM_REMOVE)) {
      Sleep(1);
      continue;
    }
    // One notice can cover several ready batches, so each notice drains all of them and refreshes
    // progress in the same call.
    for (ActivityBatch& b : reader.Take(&out.progress)) {
      ++out.batches;
      out.rows.insert(out.rows.end(), b.rows.begin(), b.rows.end());
      out.names.insert(out.names.end(), b.names.begin(), b.names.end());
    }
  }
  DestroyWindow(window);
  return out;
}

// Builds one CRLF-ended, tab-separated log line from n seconds into the day; for example, n = 3725
// gives the time " 01:02:05\t", and n / 3600 % 24 keeps the hour under 24.
std::string Line(const char* date, int n, const char* program, const char* reason, const std::string& site) {
  char time[32];
  snprintf(time, sizeof time, " %02d:%02d:%02d\t", n / 3600 % 24, n / 60 % 60, n % 60);
  return date + std::string(time) + program + "\t" + reason + "\t" + site + "\r\n";
}

TEST(LogReader, EveryDayNewestFirstTheDamagedLeftOut) {
  TempDir dir;
  // Three days of 4,000 lines each, over many pieces of the files.
  const char* days[] = {"2026-03-02", "2026-03-01", "2026-02-28"};
  const char* files[] = {"mossgrave-20260302.log", "mossgrave-20260301.log", "mossgrave-20260228.log"};
  for (int d = 0; d < 3; ++d) {
    std::string text;
    for (int i = 0; i < 4000; ++i)
      text += Line(days[d], i * 20, i % 2 ? "C:\\a\\chrome.exe" : "D:\\\xCC\xDA\xD1\xB6\\QQ.exe", i % 3 ? "adult" : "chat",
                   "site" + std::to_string(i % 50) + ".example");
    // Together with the cut-short line below, this adds two lines per file that are expected to be
    // dropped: six across the three files.
    text += "2026-03-02 23:59:59\tC:\\x.exe\tadult\tdamaged site\r\n";
    text += "2026-03-02 23:59:59\tC:\\x.exe\tadu";  // cut short
    ASSERT_TRUE(WriteFileBytes(dir.file(files[d]), text));
  }
  // A name with only a year and a .txt file hold valid lines, yet they must not be read: files
  // stays 3 and rows stay 12000.
  ASSERT_TRUE(WriteFileBytes(dir.file("mossgrave-2026.log"), Line("2026-03-03", 1, "C:\\z.exe", "adult", "z.example")));
  ASSERT_TRUE(WriteFileBytes(dir.file("notes.txt"), Line("2026-03-03", 1, "C:\\z.exe", "adult", "z.example")));

  const ReadOut out = ReadAll(dir.path());
  ASSERT_TRUE(out.progress.done);
  EXPECT_FALSE(out.progress.failed);
  EXPECT_FALSE(out.progress.cutOff);
  EXPECT_EQ(out.progress.files, 3u);
  EXPECT_EQ(out.progress.dropped, 6u);
  ASSERT_EQ(out.rows.size(), 12000u);
  EXPECT_GT(out.batches, 1u) << "the first rows come before the rest";
  // A strict comparison: newest day first, then a falling second within a day, so a duplicated or
  // misplaced row fails.
  for (size_t i = 1; i < out.rows.size(); ++i) {
    const ActivityRow &a = out.rows[i - 1], &b = out.rows[i];
    ASSERT_TRUE(a.day > b.day || (a.day == b.day && a.second > b.second)) << "row " << i;
  }
  // Names are handed over once each: two programs and fifty sites.
  EXPECT_EQ(out.names.size(), 52u);
  EXPECT_EQ(out.names[out.rows[0].program], "chrome.exe");
  EXPECT_EQ(out.names[out.rows[1].program], "QQ.exe");
  EXPECT_EQ(out.names[out.rows[0].site], "site49.example");
  EXPECT_EQ(out.rows.back().second, 0);
}

// A day's file that begins with the byte-order mark is UTF-8, one without it
// GBK as older builds wrote it: each row says which its names are in.
TEST(LogReader, EachFilesRowsInItsOwnEncoding) {
  TempDir dir;
  const std::string weixinUtf8 = "\xE5\xBE\xAE\xE4\xBF\xA1.exe";  // 微信.exe
  const std::string qqFolderGbk = "D:\\\xCC\xDA\xD1\xB6\\QQ.exe";      // D:\腾讯\QQ.exe
  // The three bytes before the line are the byte-order mark, so this file's row must come back
  // marked utf8.
  ASSERT_TRUE(WriteFileBytes(dir.file("mossgrave-20260302.log"),
                             "\xEF\xBB\xBF" + Line("2026-03-02", 7, ("D:\\\xE8\x85\xBE\xE8\xAE\xAF\\" + weixinUtf8).c_str(),
                                                  "chat", "wx.qq.com")));
  // There is no mark here, so the row is not utf8; the program name handed over is only the last
  // part of the path.
  ASSERT_TRUE(WriteFileBytes(dir.file("mossgrave-20260301.log"), Line("2026-03-01", 5, qqFolderGbk.c_str(), "chat", "qq.com")));

  const ReadOut out = ReadAll(dir.path());
  ASSERT_TRUE(out.progress.done);
  EXPECT_EQ(out.progress.dropped, 0u);
  ASSERT_EQ(out.rows.size(), 2u);
  EXPECT_TRUE(out.rows[0].utf8);
  EXPECT_EQ(out.names[out.rows[0].program], weixinUtf8);
  EXPECT_FALSE(out.rows[1].utf8);
  EXPECT_EQ(out.names[out.rows[1].program], "QQ.exe");
}

TEST(LogReader, NoFolderNoFilesAndAReadStoppedHalfWay) {
  TempDir dir;
  // A folder that does not exist still ends in done, with no files and no rows.
  ReadOut none = ReadAll(dir.file("missing"));
  EXPECT_TRUE(none.progress.done);
  EXPECT_EQ(none.progress.files, 0u);
  EXPECT_TRUE(none.rows.empty());

  std::string text;
  // 50000 lines make the read long enough that Stop comes while it is still going; i % 86400 keeps
  // each time within one day.
  for (int i = 0; i < 50000; ++i) text += Line("2026-03-02", i % 86400, "C:\\a.exe", "video", "v.example");
  ASSERT_TRUE(WriteFileBytes(dir.file("mossgrave-20260302.log"), text));
  CLogReader reader;
  // No window is given, so the test calls Take directly instead of waiting for notices.
  reader.Start(dir.path(), nullptr, WM_APP);
  reader.Stop();
  CLogReader::Progress p;
  EXPECT_TRUE(reader.Take(&p).empty()) << "what was read goes with the stopped read";
  EXPECT_TRUE(p.done);
  reader.Stop();  // twice is harmless
}

TEST(LogReader, OnlyTheLogsOwnFilesAreListedAndDeleted) {
  TempDir dir;
  for (const char* name : {"mossgrave-20260302.log", "mossgrave-20251231.log", "mossgrave-20260101.log",
                           "mossgrave-2026032.log", "mossgrave-20261301.log", "notes.txt", "Mossgrave-20260303.log.bak"})
    ASSERT_TRUE(WriteFileBytes(dir.file(name), "x\r\n"));
  // Only lower-case mossgrave-YYYYMMDD.log names with a real month are listed, newest first; a
  // seven-digit date, month 13, other names and a .bak copy are left out.
  EXPECT_EQ(ListLogFiles(dir.path()),
            (std::vector<std::string>{"mossgrave-20260302.log", "mossgrave-20260101.log", "mossgrave-20251231.log"}));
  EXPECT_EQ(DeleteLogFiles(dir.path()), 0);
  EXPECT_TRUE(ListLogFiles(dir.path()).empty());
  // Files that ListLogFiles does not list must survive DeleteLogFiles.
  for (const char* kept : {"mossgrave-2026032.log", "mossgrave-20261301.log", "notes.txt", "Mossgrave-20260303.log.bak"})
    EXPECT_TRUE(FileIsThere(dir.file(kept))) << kept;
}

}  // namespace
