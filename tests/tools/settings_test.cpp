// The settings the tool loads: plain or stored, told apart by their bytes;
// the defaults; the time of the decisions.
#include <gtest/gtest.h>

#include <string>

#include "capturewriter.h"
#include "mgfilter/settingsload.h"
#include "settings/settingstext.h"

namespace {

// A failed seal is a non-fatal failure, so the test goes on with whatever out then holds.
std::string Sealed(const std::string& text) {
  std::string out;
  EXPECT_TRUE(SealSettingsText(text.c_str(), &out));
  return out;
}

// When ok, text is the exact plain text SettingsFromBytes must give; when not, error is a piece
// its message must contain.
struct BytesCase {
  const char* name;
  std::string bytes;
  bool ok;
  std::string text;   // when ok
  std::string error;  // a part of it, when not
};

class SettingsBytesTest : public ::testing::TestWithParam<BytesCase> {};

TEST_P(SettingsBytesTest, PlainStoredOrRefused) {
  const BytesCase& c = GetParam();
  std::string text, error;
  EXPECT_EQ(mgfilter::SettingsFromBytes(c.bytes, &text, &error), c.ok) << c.name << ": " << error;
  if (c.ok) EXPECT_EQ(text, c.text) << c.name;
  else EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
}

// Each accepted plain variant below, with LF ends, no last line end or a leading byte order mark,
// must come back as exactly this CR LF text.
const std::string kText = "Password:480273\r\nEnable adult filter:1\r\nAdult filter degree:3\r\n";

std::string Damaged() {
  std::string s = Sealed(kText);
  // Flipping the lowest bit of one sealed byte must make the load refuse with a checksum message
  // rather than return altered text.
  s[5] ^= 0x01;
  return s;
}

// The short cases fail differently: 30 sealed bytes say damaged, 3 bytes say too short. The
// too-large input is kSettingsCapacity plus two bytes.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsBytesTest, ::testing::Values(
    BytesCase{"plain CR LF", kText, true, kText, ""},
    BytesCase{"plain LF", "Password:480273\nEnable adult filter:1\nAdult filter degree:3\n", true, kText, ""},
    BytesCase{"no last line end", "Password:480273\r\nEnable adult filter:1\nAdult filter degree:3", true, kText, ""},
    BytesCase{"byte order mark", "\xEF\xBB\xBFPassword:480273\r\nEnable adult filter:1\r\nAdult filter degree:3\r\n",
              true, kText, ""},
    BytesCase{"stored", Sealed(kText), true, kText, ""},
    BytesCase{"stored, a fresh install's", Sealed(BuildDefaultSettingsText()), true, BuildDefaultSettingsText(), ""},
    BytesCase{"stored, one byte changed", Damaged(), false, "", "checksum"},
    BytesCase{"stored, cut short", Sealed(kText).substr(0, 30), false, "", "damaged"},
    BytesCase{"too short", std::string("\x01\x02\x03", 3), false, "", "too short"},
    BytesCase{"empty", "", false, "", "empty"},
    BytesCase{"no key at all", "just words\r\n", false, "", "damaged"},
    BytesCase{"too large", std::string(kSettingsCapacity + 1, 'a') + ":", false, "", "larger"}),
    [](const ::testing::TestParamInfo<BytesCase>& i) {
      // Test names allow only letters, digits and underscores, so "stored, cut short" runs as
      // stored__cut_short; the unsigned char cast keeps isalnum defined for high bytes.
      std::string n = i.param.name;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// A missing file must fail saying it cannot be read; a sealed file in a temporary folder must load
// back to the plain text.
TEST(Settings, AFileThatCannotBeReadSaysWhy) {
  std::string text, error;
  EXPECT_FALSE(mgfilter::LoadSettingsFile("/no/such/folder/settings.dat", &text, &error));
  EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
  mgtest::TempFolder folder;
  ASSERT_TRUE(mgtest::WriteFile(folder.file("s.dat"), Sealed(kText)));
  EXPECT_TRUE(mgfilter::LoadSettingsFile(folder.file("s.dat"), &text, &error)) << error;
  EXPECT_EQ(text, kText);
}

TEST(Settings, TheDefaultIsAFreshInstallWithTheAdultFilterOn) {
  const std::string text = mgfilter::DefaultSettingsText();
  char value[kValueSize];
  ASSERT_TRUE(FindSettingsValue(text.c_str(), kKeyEnableAdultFilter, value, sizeof value));
  EXPECT_STREQ(value, "1");
  // Nothing else differs from what a fresh install writes.
  std::string fresh = BuildDefaultSettingsText();
  // 21 is the length of "Enable adult filter:0"; were it absent, find gives npos and replace
  // throws, failing the test.
  fresh.replace(fresh.find("Enable adult filter:0"), 21, "Enable adult filter:1");
  EXPECT_EQ(text, fresh);
}

// The weekday of a refused case is never checked.
struct TimeCase {
  const char* text;
  bool ok;
  int weekday;  // 0 Sunday
};

class LocalTimeTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(LocalTimeTest, DateTimeAndWeekday) {
  qv::LocalTime t;
  EXPECT_EQ(mgfilter::ParseLocalTime(GetParam().text, &t), GetParam().ok) << GetParam().text;
  if (GetParam().ok) {
    EXPECT_EQ(t.weekday, GetParam().weekday) << GetParam().text;
  }
}

// 2026-01-07 is a Wednesday (3). 2000-02-29 exists, 2000 dividing by 400, while 1900-02-29 does
// not, 1900 dividing by 100 only. Times before 1970 parse, a T may replace the space, and
// one-digit months or days, hour 24, minute 60 or missing seconds are refused.
INSTANTIATE_TEST_SUITE_P(Cases, LocalTimeTest, ::testing::Values(
    TimeCase{"2026-01-07 12:00:00", true, 3}, TimeCase{"2026-01-11 00:00:00", true, 0},
    TimeCase{"2024-02-29 23:59:59", true, 4}, TimeCase{"2000-02-29 08:30:00", true, 2},
    TimeCase{"1970-01-01 00:00:00", true, 4}, TimeCase{"1969-12-31 23:59:59", true, 3},
    TimeCase{"2026-12-31T18:00:00", true, 4},
    TimeCase{"2025-02-29 12:00:00", false, 0}, TimeCase{"1900-02-29 12:00:00", false, 0},
    TimeCase{"2026-13-01 12:00:00", false, 0}, TimeCase{"2026-04-31 12:00:00", false, 0},
    TimeCase{"2026-01-07 24:00:00", false, 0}, TimeCase{"2026-01-07 12:60:00", false, 0},
    TimeCase{"2026-01-07 12:00", false, 0}, TimeCase{"2026-1-7 12:00:00", false, 0},
    TimeCase{"2026-01-07 12:00:0x", false, 0}, TimeCase{"", false, 0}));

TEST(Settings, TheDefaultTimeIsAWednesdayNoon) {
  const qv::LocalTime t = mgfilter::DefaultTime();
  qv::LocalTime parsed;
  ASSERT_TRUE(mgfilter::ParseLocalTime("2026-01-07 12:00:00", &parsed));
  EXPECT_EQ(t.weekday, 3);
  EXPECT_EQ(t.weekday, parsed.weekday);
  EXPECT_EQ(t.hour, 12);
}

}  // namespace

// The stored settings are GBK; the program's path, as a command line gives
// it, UTF-8. A Chinese path listed in the settings matches its UTF-8 form;
// a Korean one, which GBK cannot hold, matches nothing listed.
TEST(Settings, GbkSettingsAreComparedWithUtf8Paths) {
  // 游戏 and 聊天 in GBK.
  const std::string listed =
      "Enable program filter:1\r\nProgram filter type:0\r\nprogram name:x\r\n"
      "program path:C:\\\xD3\xCE\xCF\xB7\\Game.exe\r\nTalk limit name:\xC1\xC4\xCC\xEC.exe\r\n";
  mgtest::TempFolder folder;
  ASSERT_TRUE(mgtest::WriteFile(folder.file("s.dat"), Sealed(listed + BuildDefaultSettingsText())));
  qv::Engine engine;
  std::string error;
  ASSERT_TRUE(mgfilter::LoadEngine(folder.file("s.dat"), mgfilter::DefaultListFolder(), "none", &engine, &error))
      << error;
  // Case and slash direction are ignored, so c:/游戏/GAME.exe matches the listed path, but another
  // file in that folder does not. The chat name matches its file name in any folder. The raw GBK
  // bytes, as a program path, match nothing.
  const struct {
    const char* program;
    qv::Reason reason;
  } cases[] = {
      {u8"c:/游戏/GAME.exe", qv::Reason::kProgram},
      {u8"C:\\游戏\\게임.exe", qv::Reason::kNone},
      {u8"D:\\게임\\聊天.EXE", qv::Reason::kChat},
      {"C:\\\xD3\xCE\xCF\xB7\\Game.exe", qv::Reason::kNone},  // GBK is no path the engine is given
  };
  for (const auto& c : cases) {
    qv::Context context;
    context.programPath = c.program;
    // Time and remote are the same for every case, so only the program path changes the reason.
    context.now = mgfilter::DefaultTime();
    context.remote.family = 4;
    context.remote.bytes[0] = 93, context.remote.port = 443;
    EXPECT_EQ(engine.Decide(context).reason, c.reason) << c.program;
  }
  // Bytes that are no GBK: a lead byte with no second byte.
  ASSERT_TRUE(mgtest::WriteFile(folder.file("bad.dat"), Sealed(BuildDefaultSettingsText() + "x:\x81")));
  // A lead byte with nothing after it must fail the load, saying no GBK.
  EXPECT_FALSE(mgfilter::LoadEngine(folder.file("bad.dat"), mgfilter::DefaultListFolder(), "none", &engine, &error));
  EXPECT_NE(error.find("no GBK"), std::string::npos) << error;
}
