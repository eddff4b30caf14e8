// The reload helper: re-read only on a change, at most once a second.
#include <gtest/gtest.h>

#include "filter/settingsreload.h"

namespace {

// The fields are what StatFake reports for the watched file, and stats counts the calls, so a test
// can show that a check inside the interval does not stat at all.
struct FakeFile {
  bool present = true;
  uint64_t size = 100;
  int64_t mtime = 5;
  int stats = 0;
};

// Matches the stat callback SettingsReload takes with an opaque context; it fills size and mtime
// even when it reports the file as absent.
bool StatFake(void* ctx, uint64_t* size, int64_t* mtime) {
  FakeFile* f = static_cast<FakeFile*>(ctx);
  ++f->stats;
  *size = f->size;
  *mtime = f->mtime;
  return f->present;
}

TEST(SettingsReload, OnlyOnChangeAndAtMostOnceASecond) {
  FakeFile f;
  qv::SettingsReload r(StatFake, &f);
  EXPECT_TRUE(r.ShouldReload(10000));
  EXPECT_FALSE(r.ShouldReload(10500));  // within the second: not even a stat
  EXPECT_EQ(f.stats, 1);
  EXPECT_FALSE(r.ShouldReload(11000));  // unchanged
  f.mtime = 6;
  // The change is already there, but 11999 is 999 ms after the stat at 11000, so it is not seen
  // until 12000.
  EXPECT_FALSE(r.ShouldReload(11999));
  EXPECT_TRUE(r.ShouldReload(12000));
  f.size = 101;
  EXPECT_TRUE(r.ShouldReload(13000));
  f.present = false;
  EXPECT_TRUE(r.ShouldReload(14000));  // gone: read (and find no restriction)
  EXPECT_FALSE(r.ShouldReload(15000));
  f.present = true;
  EXPECT_TRUE(r.ShouldReload(16000));
}

TEST(SettingsReload, AFailedReadIsTriedAgainASecondLater) {
  FakeFile f;
  qv::SettingsReload r(StatFake, &f);
  EXPECT_TRUE(r.ShouldReload(0));
  // After a failed read, the next check a full interval later reloads even though nothing changed,
  // and the one after that does not.
  r.ReadFailed();
  EXPECT_FALSE(r.ShouldReload(500));
  EXPECT_TRUE(r.ShouldReload(1000));
  EXPECT_FALSE(r.ShouldReload(2000));
}

TEST(SettingsReload, AShorterIntervalForAProcessThatLooksAlone) {
  FakeFile f;
  qv::SettingsReload r(StatFake, &f, 200);
  EXPECT_TRUE(r.ShouldReload(0));
  f.mtime = 6;
  EXPECT_FALSE(r.ShouldReload(150));
  EXPECT_TRUE(r.ShouldReload(200));
  // Only the calls at 0 and 200 stat; the one at 150 falls inside the 200 ms interval.
  EXPECT_EQ(f.stats, 2);
}

}  // namespace
