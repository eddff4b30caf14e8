// `--used MINUTES`: the tool judges the daily budget as the filter library
// would with that many minutes used by the account on the day of --time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capturewriter.h"

using namespace mgtest;

namespace {

const char kChild[] = "S-1-5-21-1004336348-1177238915-682003330-1001";

// The child follows profile 2: 60 minutes on Wednesdays, none on Sundays,
// and 30 for the browser of its own. Profile 1 has no budget.
std::string Budgets() {
  return std::string("Enable adult filter:0\nProfile 2 name:Child\nProfile 2 Enable time budget:1\n") +
         "Profile 2 WedBudget:60\nProfile 2 SunBudget:\n" +
         "Profile 2 Program budget:30|C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe\n" +
         "Account:" + kChild + "=2\n";
}

TEST(Budget, UsedMinutesReplayTheBudgetsVerdicts) {
  TempFolder folder;
  ASSERT_TRUE(WriteFile(folder.file("budget.txt"), Budgets()));
  const char* wednesday = "2026-01-07 12:00:00";
  const char* sunday = "2026-01-11 12:00:00";
  const struct {
    const char* what;
    const char* user;
    const char* time;
    const char* used;  // null: not given
    const char* program;  // null: the default browser
    const char* lines;
  } cases[] = {
      {"not given: no budget judged", kChild, wednesday, nullptr, nullptr, "allow - example.com\n"},
      {"a minute left", kChild, wednesday, "29", nullptr, "allow - example.com\n"},
      {"the browser's own used", kChild, wednesday, "30", nullptr, "block budget example.com\n"},
      {"another program, the day's left", kChild, wednesday, "59", "C:\\Tools\\t.exe", "allow - example.com\n"},
      {"the day's used", kChild, wednesday, "60", "C:\\Tools\\t.exe", "block budget example.com\n"},
      {"Sunday has none, the browser still its own", kChild, sunday, "45", "C:\\Tools\\t.exe", "allow - example.com\n"},
      {"profile 1 has none", "S-1-5-21-1004336348-1177238915-682003330-1005", wednesday, "900", nullptr,
       "allow - example.com\n"},
      {"SYSTEM has none", "S-1-5-18", wednesday, "900", nullptr, "allow - example.com\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"names", "--settings", folder.file("budget.txt"), "--time", c.time,
                                     "--user", c.user};
    if (c.used) args.insert(args.end(), {"--used", c.used});
    if (c.program) args.insert(args.end(), {"--program", c.program});
    const RunResult r = RunTool(args, "example.com\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.lines);
  }
}

TEST(Budget, UsedMustBeMinutesOfADay) {
  for (const char* bad : {"", "-1", "1441", "60m", "99999"}) {
    SCOPED_TRACE(bad);
    const RunResult r = RunTool({"names", "--used", bad}, "example.com\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--used"), std::string::npos) << r.err;
  }
}

}  // namespace
