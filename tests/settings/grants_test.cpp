// Pause and extra time of an account: the lines of the computer after every
// other line, read back, patched into a stored text, and expiring alone.
#include <string>

#include "gtest/gtest.h"
#include "settings/grants.h"
#include "settings/savetext.h"

namespace {

// Two SID-form account keys that differ only in the last part, so any grant stored under the wrong
// account shows at once.
const char kChild[] = "S-1-5-21-1004336348-1177238915-682003330-1001";
const char kOther[] = "S-1-5-21-1004336348-1177238915-682003330-1002";

// Counts UTC minutes from 1970 within the one month the tests use; At(13, 18, 0) is 20800 days
// times 1440 plus 18 * 60 = 1080 minutes.
UtcMinutes At(int day, int hour, int minute) { return UtcMinutesOf(2026, 12, day, hour, minute); }

}  // namespace

// Each good text must format back to exactly the same characters. Each bad one must leave the
// output alone: a leap day in a year that has none, hour 24, minute 60, month 13, a space for the
// T, no Z, a trailing space, and empty text.
TEST(Grants, TimesReadAsWritten) {
  const struct {
    const char* text;
    bool ok;
  } cases[] = {
      {"2026-12-13T18:00Z", true}, {"1970-01-01T00:00Z", true}, {"2028-02-29T23:59Z", true},
      {"2026-02-29T10:00Z", false}, {"2026-12-13T24:00Z", false}, {"2026-12-13T18:60Z", false},
      {"2026-13-01T00:00Z", false}, {"2026-12-13 18:00Z", false}, {"2026-12-13T18:00", false},
      {"2026-12-13T18:00Z ", false}, {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The value -7 marks untouched output: a refused text must not write to it.
    UtcMinutes m = -7;
    ASSERT_EQ(ParseUtcMinutes(c.text, &m), c.ok);
    if (c.ok) EXPECT_EQ(FormatUtcMinutes(m), c.text);
    else EXPECT_EQ(m, -7);
  }
  EXPECT_EQ(At(13, 18, 0), 20800 * 1440LL + 18 * 60) << "2026-12-13 is day 20800 of 1970";
}

// A pause lasts until its end minute and no longer. Extra time counts only before its day-end
// minute.
TEST(Grants, PauseAndExtraTimeExpireOnTheirOwn) {
  AccountGrants g;
  const UtcMinutes now = At(13, 15, 0);
  g.Pause(kChild, At(13, 18, 0), now);
  g.AddExtraTime(kChild, 30, At(13, 16, 0), now);  // today ends 16:00 UTC (midnight at UTC+8)
  EXPECT_EQ(g.PausedUntil(kChild, now), At(13, 18, 0));
  EXPECT_EQ(g.PausedUntil(kChild, At(13, 17, 59)), At(13, 18, 0));
  EXPECT_EQ(g.PausedUntil(kChild, At(13, 18, 0)), 0) << "back at the minute it ends";
  EXPECT_EQ(g.PausedUntil(kOther, now), 0);
  EXPECT_EQ(g.ExtraMinutes(kChild, now), 30);
  EXPECT_EQ(g.ExtraMinutes(kChild, At(13, 16, 0)), 0) << "today's only";
  EXPECT_EQ(g.ExtraMinutes(kOther, now), 0);

  // The same day adds up; another day starts over; a later grant drops
  // what has expired, of every account.
  g.AddExtraTime(kChild, 15, At(13, 16, 0), now);
  // Two grants with the same day end add up: 30 + 15 = 45.
  EXPECT_EQ(g.ExtraMinutes(kChild, now), 45);
  // The total is held at 1440 minutes, so 45 + 1440 gives 1440.
  g.AddExtraTime(kChild, 1440, At(13, 16, 0), now);
  EXPECT_EQ(g.ExtraMinutes(kChild, now), 1440);
  // A grant for the next day's end starts over instead of adding: 20, not 1460.
  g.AddExtraTime(kChild, 20, At(14, 16, 0), At(13, 17, 0));
  EXPECT_EQ(g.ExtraMinutes(kChild, At(13, 17, 0)), 20);
  // At 17:00 the child's pause is still running, so it is the only entry.
  EXPECT_EQ(g.pauses.size(), 1u);
  // A grant at 19:00, even one for another account, drops the child's pause that ended at 18:00.
  g.Pause(kOther, At(20, 0, 0), At(13, 19, 0));
  EXPECT_EQ(g.PausedUntil(kChild, At(13, 19, 0)), 0);
  EXPECT_EQ(g.pauses.size(), 1u) << "the child's pause had ended and is gone";
  // A pause to a time already past lifts the pause.
  g.Pause(kOther, At(13, 19, 0), At(13, 19, 0));
  // A pause ending at the current minute removes the entry instead of storing one that has already
  // ended.
  EXPECT_TRUE(g.pauses.empty());
}

// BuildSettingsText puts the grant lines after everything else: pauses before extra time, each
// line ending in CRLF, with times in the form ParseUtcMinutes reads.
TEST(Grants, SurviveASaveAndAPatchOfTheStoredText) {
  SaveValues v;
  v.password = "480273";
  v.installDate = "Mon Jan 05 08:09:10 2009\n";
  v.grants.Pause(kChild, At(14, 0, 0), At(13, 15, 0));
  v.grants.AddExtraTime(kOther, 30, At(13, 16, 0), At(13, 15, 0));
  const std::string text = BuildSettingsText(v);
  const std::string lines = "Pause:" + std::string(kChild) + "=2026-12-14T00:00Z\r\nExtra time:" + kOther +
                            "=30,2026-12-13T16:00Z\r\n";
  // Keeps substr from running past the start of a text shorter than the expected tail.
  ASSERT_GE(text.size(), lines.size());
  EXPECT_EQ(text.substr(text.size() - lines.size()), lines) << "last of all";

  // ReadAccountGrants scans the whole settings text and picks out only the grant lines.
  const AccountGrants back = ReadAccountGrants(text.c_str());
  EXPECT_EQ(back.PausedUntil(kChild, At(13, 15, 0)), At(14, 0, 0));
  EXPECT_EQ(back.ExtraMinutes(kOther, At(13, 15, 0)), 30);
  // Writing back what was read gives the same tail, so read and write make a round trip.
  EXPECT_EQ(GrantLines(back), lines);

  // The quick controls patch the stored text: every other byte stays.
  AccountGrants next = back;
  next.Pause(kChild, At(13, 15, 0), At(13, 15, 0));  // lifted
  // WithGrants replaces only the trailing grant lines; with the pause lifted, only the extra-time
  // line remains.
  const std::string patched = WithGrants(text, next);
  const std::string rest = text.substr(0, text.size() - lines.size());
  EXPECT_EQ(patched, rest + "Extra time:" + kOther + "=30,2026-12-13T16:00Z\r\n");
  // Empty grants remove every grant line and leave all other bytes as they were.
  EXPECT_EQ(WithGrants(patched, AccountGrants()), rest);
  // A text whose last line lacks its end keeps that line whole.
  EXPECT_EQ(WithGrants("Password:1", next), "Password:1\r\n" + GrantLines(next));
}

// A line counts only when it starts a line, names a SID-form account, holds a well-formed time and
// ends in CRLF. Of two pauses for one account the first holds. Extra minutes must be 1 to 1440,
// followed by a comma and a time.
TEST(Grants, DamagedLinesAreSkipped) {
  const std::string child = kChild;
  const struct {
    std::string lines;
    UtcMinutes paused;
    int extra;
  } cases[] = {
      {"Pause:" + child + "=2026-12-13T18:00Z\r\n", At(13, 18, 0), 0},
      {"Pause:" + child + "=2026-12-13T18:00\r\n", 0, 0},
      {"Pause:X-1-5=2026-12-13T18:00Z\r\n", 0, 0},
      {"Pause:" + child + "=2026-12-13T18:00Z", 0, 0},  // cut short
      {"Note Pause:" + child + "=2026-12-13T18:00Z\r\n", 0, 0},
      {"Pause:" + child + "=2026-12-13T18:00Z\r\nPause:" + child + "=2026-12-20T18:00Z\r\n", At(13, 18, 0), 0},
      {"Extra time:" + child + "=30,2026-12-13T18:00Z\r\n", 0, 30},
      {"Extra time:" + child + "=0,2026-12-13T18:00Z\r\n", 0, 0},
      {"Extra time:" + child + "=1441,2026-12-13T18:00Z\r\n", 0, 0},
      {"Extra time:" + child + "=30\r\n", 0, 0},
      {"Extra time:" + child + "=,2026-12-13T18:00Z\r\n", 0, 0},
      {"Extra time:" + child + "=-3,2026-12-13T18:00Z\r\n", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    const std::string text = "Password:1\r\n" + c.lines;
    const AccountGrants g = ReadAccountGrants(text.c_str());
    // 12:00 comes before every end time in the cases, so any line that was read would show up
    // here.
    EXPECT_EQ(g.PausedUntil(kChild, At(13, 12, 0)), c.paused);
    EXPECT_EQ(g.ExtraMinutes(kChild, At(13, 12, 0)), c.extra);
  }
}
